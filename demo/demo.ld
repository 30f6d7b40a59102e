INCLUDE image/addresses.ld

ENTRY(demo_kernel)

SECTIONS
{
  . = load_address;
  .text : { *(.text.entry) *(.text .text.* .rodata .rodata.*) }
  .bss : { *(.bss) }
  /DISCARD/ : { *(*) }
}

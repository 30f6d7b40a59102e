/* The loader as it runs: code, strings and payload (the raw image), then BSS, stack, workspace. */

INCLUDE image/addresses.ld

cache_line_size = 32;
stack_size = 8K;

ENTRY(startup)

SECTIONS
{
  . = run_address;

  .text : {
    *(.text.startup)
    *(.text .text.*)
  }

  .rodata : {
    *(.rodata.closing_piece)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }

  .payload : {
    payload_start = .;
    *(.payload)
    image_end = .;
  }

  /* Start-up writes back whole lines up to bss_start, so it begins a line of its own. */
  .bss ALIGN(cache_line_size) (NOLOAD) : {
    bss_start = .;
    *(.bss.payload_cursor)
    *(.bss.decoder_state)
    *(.bss.uncompressed_size)
    *(.bss.kernel_address)
    bss_end = .;
  }

  /* The stack grows down from here, and the decoder's probability workspace up. */
  stack_top = bss_end + stack_size;

  .forbidden : {
    *(.data .data.* .bss .bss.* .sdata .sdata.* .sbss .sbss.* COMMON)
    *(.got .init_array .init_array.* .ctors .ctors.*)
  }

  /DISCARD/ : { *(.MIPS.abiflags .reginfo .pdr .eh_frame .note.*) }
}

ASSERT(startup == run_address,
       "startup must be the image's first word: keep it at the head of .text.startup")
ASSERT(payload_start == ADDR(.rodata) + SIZEOF(.rodata) && ADDR(.rodata) == run_address + SIZEOF(.text),
       "only code and strings may precede the payload: place or discard the new section in image/loader.ld")
ASSERT(SIZEOF(.forbidden) == 0,
       "the loader may have no writable data but its eight BSS words, and no constructors: use locals")
ASSERT(payload_cursor == bss_start && decoder_state == bss_start + 8 &&
       uncompressed_size == bss_start + 24 && kernel_address == bss_start + 28 &&
       bss_end == bss_start + 32,
       "BSS must be payload_cursor (2 words), decoder_state (4), uncompressed_size, kernel_address")
ASSERT(load_address + (bss_start - run_address) <= run_address,
       "the image is too large: as loaded, it would overlap the range that it is copied to; use a smaller kernel or payload")

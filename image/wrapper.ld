/* The image file: the raw image as one segment. The command line puts .text at the load address. */

ENTRY(startup)

SECTIONS
{
  .text : {
    startup = .;
    *(.text)
  }
}

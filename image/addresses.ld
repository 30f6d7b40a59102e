/* The three addresses that everything else follows from. The build's scripts read them here too. */

load_address = 0x80060000; /* firmware loads the image here; the kernel is decoded and entered here */
run_address = 0x81800000; /* the loader moves itself here, out of the kernel's way */
uart_address = 0xB8020000; /* uncached, through KSEG1 */

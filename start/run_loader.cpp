#include "console/printf.h"
#include "decode/payload.h"
#include "image/layout.h"
#include "start/startup.h"

uint32_t kernel_address;

namespace {

[[noreturn]] void halt_system() {
  console_printf("\nSystem halted!\n");
  for (;;) asm volatile("");
}

// A larger kernel would be decoded over the running loader, and the write-back of an empty one
// would run round the address space.
bool kernel_fits() {
  return uncompressed_size >= 1 &&
         uncompressed_size <= address_of(run_address) - address_of(load_address);
}

// A jump, not a call, which C++ has no way to demand.
[[noreturn]] void enter_kernel(const boot_args& args) {
  asm volatile(
      "lw $a0, %1\n"
      "lw $a1, %2\n"
      "lw $a2, %3\n"
      "lw $a3, %4\n"
      "jr %0"
      :
      : "r"(kernel_address), "m"(args.a0), "m"(args.a1), "m"(args.a2), "m"(args.a3)
      : "a0", "a1", "a2", "a3", "memory");
  __builtin_unreachable();
}

}  // namespace

void run_loader(boot_args args) {
  console_printf("\n\nQuenrik kernel loader for AR7XXX/AR9XXX\n");
  console_printf("Built for big-endian MIPS32r2\n");

  kernel_address = address_of(load_address);
  payload_cursor = {.remaining = address_of(image_end) - address_of(payload_start),
                    .next_byte = payload_start};
  if (read_payload_header() != header_status::valid || !kernel_fits()) {
    console_printf("Incorrect LZMA stream properties!\n");
    halt_system();
  }

  console_printf("Decompressing kernel... ");
  if (decode_payload() != decode_status::success) {
    console_printf("failed, ");
    console_printf("data error!\n");
    halt_system();
  }
  console_printf("done!\n");

  writeback_cache_range(kernel_address, kernel_address + uncompressed_size - 1);
  console_printf("Starting kernel at %08x...\n\n", kernel_address);
  enter_kernel(args);
}

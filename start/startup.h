// Where startup.S and the main sequence meet.
#pragma once

#include <stdint.h>

// Whatever the firmware left in a0-a3. Passed by value, it travels in those same registers.
struct boot_args {
  uint32_t a0, a1, a2, a3;
};

extern "C" {

[[noreturn]] void run_loader(boot_args args);

// Makes the bytes from `first` through `last` visible to instruction fetch. Has no barrier.
void writeback_cache_range(uint32_t first, uint32_t last);
}

// The addresses that the link fixes; image/loader.ld is the map.
#pragma once

#include <stdint.h>

extern "C" {
extern uint8_t load_address[];
extern const uint8_t run_address[];
extern const uint8_t payload_start[];
extern const uint8_t image_end[];
extern uint32_t stack_top[];
extern volatile uint32_t uart_address[];
}

inline uintptr_t address_of(const void* place) { return reinterpret_cast<uintptr_t>(place); }

#pragma once

#include <stdint.h>

// Renders `value` in `base` (2 or more), filled out to `width`, and returns the count of
// characters. `buffer` must hold max(width, 33) of them and gets no terminator. Any non-zero flag
// is set.
extern "C" int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative,
                                 int32_t width, uint32_t left_adjust, char pad_char,
                                 uint32_t upper_case);

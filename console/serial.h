// Polled output on the SoC's UART, which the firmware has already set up.
#pragma once

#include <stdint.h>

extern "C" {

// Sends the low 8 bits, and returns once the UART can take the next character.
void serial_putc(uint32_t character);

// Sends a piece of text, with a carriage return after each line feed. A piece that is a single NUL
// closes a message and sends nothing. `context` is ignored.
void console_write(void* context, const char* text, int32_t length);
}

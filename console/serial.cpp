/*
 * Sends text through the UART by polling: console_write feeds characters to serial_putc, which
 * waits for room both before and after each store.
 */
#include "console/serial.h"

#include "image/layout.h"

namespace {

// A 16550 with one 32-bit word for each register.
constexpr int transmit_holding = 0;
constexpr int line_status = 5;
constexpr uint32_t transmit_holding_empty = 0x20;

void wait_for_transmitter() {
  while ((uart_address[line_status] & transmit_holding_empty) == 0) continue;
}

}  // namespace

void serial_putc(uint32_t character) {
  wait_for_transmitter();
  uart_address[transmit_holding] = character;
  wait_for_transmitter();
}

void console_write(void* /*context*/, const char* text, int32_t length) {
  if (length == 1 && text[0] == '\0') return;
  for (int32_t i = 0; i < length; ++i) {
    // Sign-extends: 0xE9 is stored as 0xFFFFFFE9, of which the low 8 bits are sent.
    serial_putc(static_cast<int8_t>(text[i]));
    if (text[i] == '\n') serial_putc('\r');
  }
}

// Formatted output on the serial console. A conversion is written
//
//   % [l] [-] [0] [width] [.precision] letter
//
// and takes one 32-bit argument: b binary, o octal, d signed, u unsigned, x and X hexadecimal,
// c character, s string; D, O and U stand for d, o and u. The l and the precision are ignored. Any
// other letter prints itself and takes nothing.
//
// A run of literal text or a converted item of more than 256 characters stops the system.
#pragma once

#include <stdarg.h>

extern "C" {
void console_printf(const char* format, ...);
void lp_Print(const char* format, va_list arguments);
}

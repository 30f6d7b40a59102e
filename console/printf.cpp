/*
 * Formats a message and sends it to the console piece by piece. lp_Print alternates between a run
 * of literal text, sent straight from the format string, and one conversion, which is parsed into
 * a spec and built in a buffer on the stack. Lengths are checked before that buffer is filled. The
 * closing piece goes out last on every path that returns.
 */
#include "console/printf.h"

#include "console/number.h"
#include "console/serial.h"

namespace {

constexpr int32_t piece_limit = 256;

[[gnu::section(".rodata.closing_piece")]] constexpr char closing_piece[] = "";

struct conversion {
  bool left_adjust;
  char pad_char;
  int32_t width;
  char letter;
};

void write_piece(const char* text, int32_t length) { console_write(nullptr, text, length); }

[[gnu::noinline]] void check_piece_length(int32_t length) {
  if (length <= piece_limit) return;
  static constexpr char message[] = "fatal error in lp_Print!";
  write_piece(message, sizeof message - 1);
  // The volatile asm counts as a side effect, so the compiler may not assume that the loop ends
  // and drop it.
  for (;;) asm volatile("");
}

// The count of bytes before the first `stop` or NUL.
int32_t length_before(char stop, const char* text) {
  int32_t length = 0;
  while (text[length] != stop && text[length] != '\0') ++length;
  return length;
}

bool skip(char wanted, const char*& format) {
  if (*format != wanted) return false;
  ++format;
  return true;
}

// Wraps at 32 bits.
uint32_t parse_decimal(const char*& format) {
  uint32_t value = 0;
  while (*format >= '0' && *format <= '9') value = value * 10 + (*format++ - '0');
  return value;
}

// Starts just after the '%', and leaves `format` at the conversion letter.
conversion parse_conversion(const char*& format) {
  conversion spec;
  // The order is fixed. In "%0-8x" the zero is taken, then '-' is found where the letter belongs,
  // so it prints itself and "8x" follows as literal text.
  skip('l', format);
  spec.left_adjust = skip('-', format);
  spec.pad_char = skip('0', format) ? '0' : ' ';
  // A width of 2^31 or more turns negative here, passes the length check and adds no padding.
  spec.width = static_cast<int32_t>(parse_decimal(format));
  if (skip('.', format)) parse_decimal(format);
  spec.letter = *format;
  return spec;
}

// 0 for a letter that is no numeric conversion.
uint32_t base_of(char letter) {
  if (letter == 'b') return 2;
  if (letter == 'o' || letter == 'O') return 8;
  if (letter == 'd' || letter == 'D' || letter == 'u' || letter == 'U') return 10;
  if (letter == 'x' || letter == 'X') return 16;
  return 0;
}

void write_number(char* piece, const conversion& spec, uint32_t base, uint32_t word) {
  const bool is_signed = spec.letter == 'd' || spec.letter == 'D';
  const bool negative = is_signed && static_cast<int32_t>(word) < 0;
  check_piece_length(spec.width);  // sign and digits alone come to 33 at most
  // Negating as unsigned also works for the lowest value: 0x80000000 stays 0x80000000 and prints
  // as -2147483648.
  write_piece(piece, format_number(piece, negative ? -word : word, base, negative, spec.width,
                                   spec.left_adjust, spec.pad_char, spec.letter == 'X'));
}

void write_text(char* piece, const conversion& spec, uint32_t word) {
  const char character = static_cast<char>(word);
  const char* text = spec.letter == 'c' ? &character : reinterpret_cast<const char*>(word);
  const int32_t text_length = spec.letter == 'c' ? 1 : length_before('\0', text);
  const int32_t length = spec.width > text_length ? spec.width : text_length;
  check_piece_length(length);
  for (int32_t i = 0; i < length; ++i) piece[i] = ' ';
  // For "%5s" with "abc", length is 5 and the text starts at piece + 2, behind two spaces. The
  // zero flag has no effect on text.
  char* place = spec.left_adjust ? piece : piece + (length - text_length);
  for (int32_t i = 0; i < text_length; ++i) place[i] = text[i];
  write_piece(piece, length);
}

}  // namespace

[[gnu::flatten]] void lp_Print(const char* format, va_list arguments) {
  char piece[piece_limit];
  for (;; ++format) {
    const int32_t run_length = length_before('%', format);
    check_piece_length(run_length);
    write_piece(format, run_length);
    format += run_length;
    if (!skip('%', format)) break;

    const conversion spec = parse_conversion(format);
    // A format that breaks off after '%' ends here, before the loop's ++format could step past the
    // NUL.
    if (spec.letter == '\0') break;
    if (const uint32_t base = base_of(spec.letter)) {
      write_number(piece, spec, base, va_arg(arguments, uint32_t));
    } else if (spec.letter == 'c' || spec.letter == 's') {
      write_text(piece, spec, va_arg(arguments, uint32_t));
    } else {
      write_piece(format, 1);
    }
  }
  write_piece(closing_piece, sizeof closing_piece);
}

void console_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  lp_Print(format, arguments);
  va_end(arguments);
}

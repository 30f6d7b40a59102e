#include "console/number.h"

namespace {

void reverse(char* first, char* last) {
  for (; first < last; ++first, --last) {
    const char swapped = *first;
    *first = *last;
    *last = swapped;
  }
}

}  // namespace

// Division yields the last digit first, so the text is built backwards and then turned round.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative, int32_t width,
                      uint32_t left_adjust, char pad_char, uint32_t upper_case) {
  char* end = buffer;
  do {
    uint32_t digit = value % base;
    value /= base;
    if (digit >= 10) digit += (upper_case ? 'A' : 'a') - '0' - 10;
    *end++ = static_cast<char>('0' + digit);
  } while (value != 0);

  if (left_adjust) pad_char = ' ';
  if (negative) {
    // Zeros go between the sign and the digits; any other fill goes outside the sign.
    while (pad_char == '0' && end + 1 - buffer < width) *end++ = '0';
    *end++ = '-';
  }

  char* const text_end = end;
  while (end - buffer < width) *end++ = pad_char;
  reverse(buffer, (left_adjust ? text_end : end) - 1);
  return end - buffer;
}

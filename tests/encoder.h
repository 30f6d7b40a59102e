// An LZMA encoder that writes whatever symbols it is given, faulty ones included. It shares nothing
// with the decoder, and tells what a decoder must hold once it has read them.
#pragma once

#include "tests/support.h"

struct symbol {
  enum kind_type { literal, match, short_repeat, long_repeat } kind;
  uint32_t value = 0;  // the byte, the distance, or which of the four reps
  uint32_t length = 1;
};

using symbols = std::vector<symbol>;

inline symbol literal(uint8_t byte) { return {symbol::literal, byte}; }
inline symbol match(uint32_t distance, uint32_t length) {
  return {symbol::match, distance, length};
}
inline symbol short_repeat() { return {symbol::short_repeat}; }
inline symbol long_repeat(uint32_t rep, uint32_t length) {
  return {symbol::long_repeat, rep, length};
}
inline symbol end_marker() { return match(0xFFFFFFFF, 2); }

// The literals that spell `text`, and then `rest`.
symbols literals(const std::string& text, const symbols& rest = {});

// Every kind of symbol, length and near distance in a seeded jumble, all valid.
symbols jumble(uint32_t seed, size_t count);

struct encoded {
  bytes stream;  // its header declares the size of `output`
  bytes output;  // a copy from before the first byte adds nothing to it
  std::vector<uint32_t> cells;
};

// With `cut`, the result is that of a decoder that was given only so many bytes of the stream.
encoded encode(uint8_t properties, const symbols& list, size_t cut = SIZE_MAX);

size_t cell_count(uint8_t properties);

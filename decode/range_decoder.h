// The range decoder, through which every bit of the stream is taken.
#pragma once

#include "decode/workspace.h"

// A data error jumps straight back to decode_payload, so no bit, cell or byte can follow it and no
// caller in between has a result to test. The compiler expands both builtins itself.
struct error_exit {
  void* buffer[5];  // filled by __builtin_setjmp
};

[[noreturn]] inline void end_with_data_error(error_exit& exit) {
  __builtin_longjmp(exit.buffer, 1);
}

struct range_decoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* in_next;
  const uint8_t* in_end;
  error_exit& exit;
};

constexpr uint32_t min_range = 1 << 24;
constexpr uint32_t initial_code_bytes = 5;  // the first is shifted out again
constexpr uint32_t adaptation_shift = 5;

inline void rc_shift_in_byte(range_decoder& rc) {
  if (rc.in_next == rc.in_end) end_with_data_error(rc.exit);
  rc.code = rc.code << 8 | *rc.in_next++;
}

inline range_decoder rc_init(const uint8_t* next_byte, uint32_t remaining, error_exit& exit) {
  range_decoder rc{UINT32_MAX, 0, next_byte, next_byte + remaining, exit};
  for (uint32_t i = 0; i < initial_code_bytes; ++i) rc_shift_in_byte(rc);
  return rc;
}

// No bit narrows the range by more than one byte makes up for.
inline void rc_normalize(range_decoder& rc) {
  if (rc.range < min_range) [[unlikely]] {
    rc_shift_in_byte(rc);
    rc.range <<= 8;
  }
}

inline uint32_t rc_decode_bit(range_decoder& rc, cell& probability) {
  const cell before = probability;
  rc_normalize(rc);
  const uint32_t range = rc.range;
  const uint32_t bound = (range >> probability_bits) * before;

  // The product is five cycles in coming. Spend them on acting as if for a 0, the commoner bit.
  rc.range = bound;
  probability = before + ((certainty - before) >> adaptation_shift);
  if (__builtin_expect_with_probability(rc.code < bound, true, 0.6)) return 0;

  rc.range = range - bound;
  rc.code -= bound;
  probability = before - (before >> adaptation_shift);
  return 1;
}

inline uint32_t rc_decode_direct_bits(range_decoder& rc, uint32_t bits) {
  uint32_t value = 0;
  do {
    rc_normalize(rc);
    rc.range >>= 1;
    value <<= 1;
    if (rc.code >= rc.range) {
      rc.code -= rc.range;
      ++value;
    }
  } while (--bits != 0);
  return value;
}

// One step down a tree, in which the children of cell m are the cells 2m and 2m + 1.
inline uint32_t rc_descend(range_decoder& rc, cell* tree, cell*& node) {
  cell* const children = node + (node - tree);
  const uint32_t bit = rc_decode_bit(rc, *node);
  node = children + bit;
  return bit;
}

// The first bit is the most significant. `start` may name an inner cell in place of the root.
inline uint32_t rc_decode_tree(range_decoder& rc, cell* tree, uint32_t bits,
                               uint32_t start = root) {
  cell* const leaves = tree + (1 << bits);
  cell* node = tree + start;
  do rc_descend(rc, tree, node);
  while (node < leaves);
  return node - leaves;
}

// The first bit is the least significant.
inline uint32_t rc_decode_reverse_tree(range_decoder& rc, cell* tree, uint32_t bits) {
  cell* node = tree + root;
  uint32_t value = 0;
  uint32_t weight = 1;
  do {
    if (rc_descend(rc, tree, node)) value += weight;
    weight <<= 1;
  } while (weight != 1u << bits);
  return value;
}

// An encoder always writes the byte that the next bit would need.
inline void rc_final_check(const range_decoder& rc) {
  if (rc.range < min_range && rc.in_next == rc.in_end) end_with_data_error(rc.exit);
}

// The probability workspace: one adaptive cell for each context in which a bit can be decoded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "image/layout.h"

// The probability that the next bit is 0, in units of 1/2048.
using cell = uint32_t;

constexpr uint32_t probability_bits = 11;
constexpr cell certainty = 1 << probability_bits;

constexpr uint32_t state_count = 12;
constexpr uint32_t pos_state_count = 16;

// A tree of n bits is an array of 2^n cells. Cell 0 is never used.
constexpr uint32_t root = 1;
constexpr uint32_t literal_bits = 8;
constexpr uint32_t len_low_bits = 3;
constexpr uint32_t len_mid_bits = 3;
constexpr uint32_t len_high_bits = 8;
constexpr uint32_t pos_slot_bits = 6;
constexpr uint32_t align_bits = 4;

constexpr uint32_t byte_values = 1 << literal_bits;
constexpr uint32_t pos_slot_trees = 4;

struct length_decoder {
  cell LenChoice;
  cell LenChoice2;
  cell LenLow[pos_state_count][1 << len_low_bits];
  cell LenMid[pos_state_count][1 << len_mid_bits];
  cell LenHigh[1 << len_high_bits];
};

struct literal_coder {
  cell plain[byte_values];
  cell matched[2 * byte_values];  // two trees: for a 0 and for a 1 in the match byte
};

struct probability_workspace {
  cell IsMatch[state_count][pos_state_count];
  cell IsRep[state_count];
  cell IsRepG0[state_count];
  cell IsRepG1[state_count];
  cell IsRepG2[state_count];
  cell IsRep0Long[state_count][pos_state_count];
  cell PosSlot[pos_slot_trees][1 << pos_slot_bits];
  cell SpecPos[114];  // the trees of slots 4 to 13, packed without their cells 0
  cell Align[1 << align_bits];
  length_decoder LenCoder;
  length_decoder RepLenCoder;
  literal_coder Literal[];  // 2^(lc + lp) of them
};

static_assert(offsetof(probability_workspace, Literal) == 1846 * sizeof(cell));
static_assert(sizeof(literal_coder) == 768 * sizeof(cell));

// Lays the workspace out above the stack, with every bit as likely 0 as 1.
inline probability_workspace& fill_workspace(uint32_t lc, uint32_t lp) {
  const size_t size = sizeof(probability_workspace) + (sizeof(literal_coder) << (lc + lp));
  cell* next = stack_top;
  do *next++ = certainty / 2;
  while (next != stack_top + size / sizeof(cell));
  return *reinterpret_cast<probability_workspace*>(stack_top);
}

/*
 * Turns a list of symbols into an LZMA stream and tracks the output and probability cells a
 * decoder would hold after it. put breaks each symbol into bits; put_bit and put_direct_bits
 * narrow the interval and extend stream_, while cells, state and the last four distances adapt on
 * the way. Cells are chosen by output_ as it stood before the symbol, so a symbol is written first
 * and added to the output afterwards. finish comes last, since it puts the final size in the
 * header.
 */
#include "tests/encoder.h"

#include <bit>
#include <random>

namespace {

// The first cell of each group.
enum : uint32_t {
  IsMatch = 0,
  IsRep = 192,
  IsRepG0 = 204,
  IsRepG1 = 216,
  IsRepG2 = 228,
  IsRep0Long = 240,
  PosSlot = 432,
  SpecPos = 688,
  Align = 802,
  LenCoder = 818,
  RepLenCoder = 1332,
  Literal = 1846,
};

// By the kind of symbol and the state before it.
constexpr uint8_t next_state[4][12] = {
    {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5},
    {7, 7, 7, 7, 7, 7, 7, 10, 10, 10, 10, 10},
    {9, 9, 9, 9, 9, 9, 9, 11, 11, 11, 11, 11},
    {8, 8, 8, 8, 8, 8, 8, 11, 11, 11, 11, 11},
};

class encoder {
 public:
  encoder(uint8_t properties, size_t cut)
      : lc_(properties % 9),
        lp_(properties / 9 % 5),
        pb_(properties / 45),
        cut_(cut),
        stream_(with_properties(bytes(expected::header_size + 5), properties)),
        cells_(cell_count(properties), 1024) {}

  void put(const symbol& s) {
    const uint32_t pos_state = output_.size() % (1 << pb_);
    put_bit(IsMatch + 16 * state_ + pos_state, s.kind != symbol::literal);
    if (s.kind == symbol::literal) {
      put_literal(s.value);
    } else {
      put_bit(IsRep + state_, s.kind != symbol::match);
      s.kind == symbol::match ? put_match(s, pos_state) : put_repeat(s, pos_state);
    }
    state_ = next_state[s.kind][state_];

    // A decoder short of input cannot complete this symbol, so the output stands still. stream_
    // never shrinks, so every later symbol ends here too.
    if (is_cut_off()) return;
    if (s.kind == symbol::literal) {
      output_.push_back(s.value);
    } else if (distances_[0] < output_.size()) {
      // Byte by byte, since a copy may read what it has just written: distance 0 with length 3
      // after "a" adds "aaa".
      for (uint32_t i = 0; i < s.length; ++i) output_.push_back(back(distances_[0]));
    }
  }

  encoded finish() {
    normalize();
    return {with_size(stream_, output_.size()), output_, cells_};
  }

 private:
  // The stream so far is the low end of the interval, as one long big-endian number. It is exactly
  // as long as what a decoder has read at the same point.
  void raise_low_end(uint64_t carry) {
    // Adds from the last byte backwards until no carry is left: 01 FF plus 1 gives 02 00. Low end
    // plus range never passes the first range, 0xFFFFFFFF, shifted along with the stream, so a
    // carry stops short of the first of the five starting bytes and cannot reach the header.
    for (auto byte = stream_.rbegin(); carry != 0; ++byte, carry >>= 8) *byte = carry += *byte;
  }

  void normalize() {
    if (range_ >= 1 << 24) return;
    range_ <<= 8;
    stream_.push_back(0);
  }

  bool is_cut_off() const { return stream_.size() > cut_; }

  uint8_t back(uint32_t distance) const {
    return distance < output_.size() ? output_[output_.size() - 1 - distance] : 0;
  }

  void put_bit(uint32_t index, bool bit) {
    normalize();
    // The byte just asked for lies past the cut, so the cell must stay as it was.
    if (is_cut_off()) return;
    uint32_t& cell = cells_.at(index);
    const uint32_t bound = range_ / 2048 * cell;
    if (bit) raise_low_end(bound);
    range_ = bit ? range_ - bound : bound;
    // From 1024, a 0 gives 1056 and a 1 gives 992. Rounding keeps a cell within 31 to 2017, so
    // neither part of the interval is ever empty.
    cell = bit ? cell - cell / 32 : cell + (2048 - cell) / 32;
  }

  void put_direct_bits(int bits, uint32_t value) {
    while (bits-- > 0) {
      normalize();
      range_ /= 2;
      if (value >> bits & 1) raise_low_end(range_);
    }
  }

  void put_tree(uint32_t tree, int bits, uint32_t value) {
    // The leading 1 gives each prefix its own cell: 5 in 3 bits becomes 1101 and uses cells 1, 3
    // and 6 of the tree.
    value |= 1 << bits;
    while (bits-- > 0) put_bit(tree + (value >> (bits + 1)), value >> bits & 1);
  }

  void put_reverse_tree(uint32_t tree, int bits, uint32_t value) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed = reversed << 1 | (value >> i & 1);
    put_tree(tree, bits, reversed);
  }

  void put_literal(uint32_t byte) {
    const uint32_t context = (output_.size() % (1 << lp_) << lc_) + (back(0) >> (8 - lc_));
    const uint32_t match_byte = back(distances_[0]);
    for (int i = 7; i >= 0; --i) {
      // From state 7 on, bits are coded beside those of the byte at the last distance. After the
      // first bit that differs, the rest use the plain tree.
      const bool matched = state_ >= 7 && byte >> (i + 1) == match_byte >> (i + 1);
      const uint32_t tree = matched ? 0x100 + 0x100 * (match_byte >> i & 1) : 0;
      put_bit(Literal + 0x300 * context + tree + ((0x100 | byte) >> (i + 1)), byte >> i & 1);
    }
  }

  void put_length(uint32_t coder, uint32_t length, uint32_t pos_state) {
    put_bit(coder, length >= 10);
    if (length < 10) return put_tree(coder + 2 + 8 * pos_state, 3, length - 2);
    put_bit(coder + 1, length >= 18);
    if (length < 18) return put_tree(coder + 130 + 8 * pos_state, 3, length - 10);
    put_tree(coder + 258, 8, length - 18);
  }

  void put_distance(uint32_t distance, uint32_t length) {
    const uint32_t tree = PosSlot + 64 * (std::min(length, 5u) - 2);
    if (distance < 4) return put_tree(tree, 6, distance);

    // Distance 100 has 7 bits, which gives low_bits 5, slot 13 and base 96. Its low bits, 00100,
    // then go out lowest first.
    const int low_bits = std::bit_width(distance) - 2;
    const uint32_t slot = 2 * low_bits + (distance >> low_bits);
    const uint32_t base = distance >> low_bits << low_bits;
    put_tree(tree, 6, slot);
    if (slot < 14) return put_reverse_tree(SpecPos + base - slot - 1, low_bits, distance);
    put_direct_bits(low_bits - 4, distance >> 4);
    put_reverse_tree(Align, 4, distance);
  }

  void put_match(const symbol& s, uint32_t pos_state) {
    put_length(LenCoder, s.length, pos_state);
    put_distance(s.value, s.length);
    distances_ = {s.value, distances_[0], distances_[1], distances_[2]};
  }

  void put_repeat(const symbol& s, uint32_t pos_state) {
    const uint32_t rep = s.value;
    put_bit(IsRepG0 + state_, rep > 0);
    if (rep == 0) put_bit(IsRep0Long + 16 * state_ + pos_state, s.kind == symbol::long_repeat);
    if (rep > 0) put_bit(IsRepG1 + state_, rep > 1);
    if (rep > 1) put_bit(IsRepG2 + state_, rep > 2);
    if (s.kind == symbol::long_repeat) put_length(RepLenCoder, s.length, pos_state);
    // The distance used moves to the front: rep 2 turns {a, b, c, d} into {c, a, b, d}.
    std::rotate(distances_.begin(), distances_.begin() + rep, distances_.begin() + rep + 1);
  }

  const uint32_t lc_, lp_, pb_;
  const size_t cut_;
  bytes stream_;
  std::vector<uint32_t> cells_;
  bytes output_;
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t state_ = 0;
  std::array<uint32_t, 4> distances_{};
};

}  // namespace

symbols literals(const std::string& text, const symbols& rest) {
  symbols list;
  for (const char c : text) list.push_back(literal(c));
  list.insert(list.end(), rest.begin(), rest.end());
  return list;
}

symbols jumble(uint32_t seed, size_t count) {
  std::mt19937 generator(seed);
  const auto below = [&](uint32_t limit) -> uint32_t { return generator() % limit; };

  symbols list = {literal(0xE5)};
  // size follows the length of the output, so below(size) never points before the first byte. The
  // opening literal makes it 1 from the start.
  for (uint32_t size = 1; list.size() < count; size += list.back().length) {
    const uint32_t length = 2 + below(below(8) == 0 ? 272 : 16);
    switch (below(8)) {
      case 0: list.push_back(match(below(size), length)); break;
      case 1: list.push_back(match(below(std::min(size, 2u << below(7))), length)); break;
      case 2: list.push_back(long_repeat(below(4), length)); break;
      case 3: list.push_back(short_repeat()); break;
      case 4: list.push_back(literal(below(256))); break;
      // Bytes that are nearly alike part from their match byte at any bit, or at none.
      default: list.push_back(literal(0xE5 ^ (1 << below(12)))); break;
    }
  }
  return list;
}

encoded encode(uint8_t properties, const symbols& list, size_t cut) {
  encoder e(properties, cut);
  for (const symbol& s : list) e.put(s);
  return e.finish();
}

size_t cell_count(uint8_t properties) {
  // 0x6D means lc 1 and lp 2, so 8 contexts of 768 cells: 1846 + 6144 = 7990.
  return Literal + (0x300 << (properties % 9 + properties / 9 % 5));
}

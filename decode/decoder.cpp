// The LZMA grammar. A stream is a run of symbols, each a literal or a copy of earlier output:
//
//   0 byte                   literal
//   1 0 length distance      new match, or the end marker if the distance is all ones
//   1 1 0 0                  short repeat: one byte from rep0
//   1 1 0 1 length           long repeat of rep0
//   1 1 1 0 length           long repeat of rep1
//   1 1 1 1 0 length         long repeat of rep2
//   1 1 1 1 1 length         long repeat of rep3

#include "decode/payload.h"
#include "decode/range_decoder.h"

namespace {

constexpr uint32_t min_match_length = 2;
constexpr uint32_t first_spec_pos_slot = 4;
constexpr uint32_t first_align_slot = 14;
constexpr uint32_t end_marker = UINT32_MAX;

constexpr uint32_t min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The state sums up the last few symbols: 0..6 follow a literal, and 7..11 a copy.
constexpr bool follows_literal(uint32_t state) { return state < 7; }
constexpr uint32_t after_literal(uint32_t state) {
  return state - (state < 10 ? min(state, 3) : 6);
}
constexpr uint32_t after_match(uint32_t state) { return follows_literal(state) ? 7 : 10; }
constexpr uint32_t after_long_repeat(uint32_t state) { return follows_literal(state) ? 8 : 11; }
constexpr uint32_t after_short_repeat(uint32_t state) { return follows_literal(state) ? 9 : 11; }

enum class copy_kind { new_match, short_repeat, long_repeat };
enum class next_step { go_on, stop };

// The loop's variables. Everything here is inlined into decode_stream, where they are registers.
struct decoding {
  range_decoder rc;
  probability_workspace& cells;
  const uint32_t size;
  const uint32_t pos_state_mask;
  const uint32_t literal_pos_mask;
  const uint32_t literal_shift;

  uint32_t now_pos = 0;
  uint32_t state = 0;
  uint32_t previous_byte = 0;

  // The last four distances, newest first, each plus one. None exceeds now_pos once a byte is out.
  uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
};

uint32_t match_byte(const decoding& d) { return load_address[d.now_pos - d.rep0]; }

void put_byte(decoding& d, uint32_t byte) {
  load_address[d.now_pos++] = byte;
  d.previous_byte = byte;
}

// After a copy, the byte that it would have gone on with predicts the literal until a bit differs.
// Returns the bits so far, behind a leading 1: the cell at which the plain tree takes over.
uint32_t decode_matched_bits(range_decoder& rc, literal_coder& coder, uint32_t match) {
  uint32_t symbol = root;
  do {
    match <<= 1;
    const uint32_t match_bit = match & byte_values;
    cell& probability = coder.matched[match_bit + symbol];
    symbol <<= 1;
    if (rc_decode_bit(rc, probability)) {
      ++symbol;
      if (!match_bit) break;
    } else if (match_bit) {
      break;
    }
  } while (symbol < byte_values);
  return symbol;
}

uint32_t decode_literal(decoding& d) {
  const uint32_t context = (d.now_pos & d.literal_pos_mask) << literal_bits | d.previous_byte;
  literal_coder& coder = d.cells.Literal[context >> d.literal_shift];
  const uint32_t symbol =
      follows_literal(d.state) ? root : decode_matched_bits(d.rc, coder, match_byte(d));
  if (symbol >= byte_values) return symbol - byte_values;
  return rc_decode_tree(d.rc, coder.plain, literal_bits, symbol);
}

// Returns the match length less min_match_length.
uint32_t decode_length(range_decoder& rc, length_decoder& coder, uint32_t pos_state) {
  struct {
    cell* tree;
    uint32_t bits;
    uint32_t first_value;
  } band;
  if (rc_decode_bit(rc, coder.LenChoice) == 0) {
    band = {coder.LenLow[pos_state], len_low_bits, 0};
  } else if (rc_decode_bit(rc, coder.LenChoice2) == 0) {
    band = {coder.LenMid[pos_state], len_mid_bits, 1 << len_low_bits};
  } else {
    band = {coder.LenHigh, len_high_bits, (1 << len_low_bits) + (1 << len_mid_bits)};
  }
  return band.first_value + rc_decode_tree(rc, band.tree, band.bits);
}

// A slot gives the distance's top two bits and the count of those below them.
uint32_t decode_distance(decoding& d, uint32_t length_value) {
  cell* tree = d.cells.PosSlot[min(length_value, pos_slot_trees - 1)];
  const uint32_t slot = rc_decode_tree(d.rc, tree, pos_slot_bits);
  if (slot < first_spec_pos_slot) return slot;

  uint32_t low_bits = (slot >> 1) - 1;
  uint32_t base = (2 + (slot & 1)) << low_bits;
  if (slot < first_align_slot) {
    tree = d.cells.SpecPos + (base - slot) - root;
  } else {
    base += rc_decode_direct_bits(d.rc, low_bits - align_bits) << align_bits;
    low_bits = align_bits;
    tree = d.cells.Align;
  }
  return base + rc_decode_reverse_tree(d.rc, tree, low_bits);
}

// Moves the chosen one of rep1, rep2 and rep3 to the front.
void decode_older_rep(decoding& d) {
  uint32_t chosen = d.rep1;
  if (rc_decode_bit(d.rc, d.cells.IsRepG1[d.state])) {
    chosen = d.rep2;
    if (rc_decode_bit(d.rc, d.cells.IsRepG2[d.state])) {
      chosen = d.rep3;
      d.rep3 = d.rep2;
    }
    d.rep2 = d.rep1;
  }
  d.rep1 = d.rep0;
  d.rep0 = chosen;
}

// Leaves a repeat's distance in rep0, and makes room there for a new match's.
copy_kind decode_copy_kind(decoding& d, uint32_t pos_state) {
  if (rc_decode_bit(d.rc, d.cells.IsRep[d.state]) == 0) {
    d.rep3 = d.rep2;
    d.rep2 = d.rep1;
    d.rep1 = d.rep0;
    d.state = after_match(d.state);
    return copy_kind::new_match;
  }
  if (rc_decode_bit(d.rc, d.cells.IsRepG0[d.state])) {
    decode_older_rep(d);
  } else if (rc_decode_bit(d.rc, d.cells.IsRep0Long[d.state][pos_state]) == 0) {
    d.state = after_short_repeat(d.state);
    return copy_kind::short_repeat;
  }
  d.state = after_long_repeat(d.state);
  return copy_kind::long_repeat;
}

// Forward and byte by byte, since a match may run into the bytes that it writes.
void copy_match(decoding& d, uint32_t length) {
  uint8_t* to = load_address + d.now_pos;
  const uint8_t* from = to - d.rep0;
  d.now_pos += min(length, d.size - d.now_pos);
  do *to++ = d.previous_byte = *from++;
  while (to != load_address + d.now_pos);
}

[[nodiscard]] next_step decode_copy(decoding& d, uint32_t pos_state) {
  const copy_kind kind = decode_copy_kind(d, pos_state);
  uint32_t length = 1;
  if (kind != copy_kind::short_repeat) {
    const bool is_new = kind == copy_kind::new_match;
    const uint32_t length_value =
        decode_length(d.rc, is_new ? d.cells.LenCoder : d.cells.RepLenCoder, pos_state);
    if (is_new) {
      const uint32_t distance = decode_distance(d, length_value);
      if (distance == end_marker) return next_step::stop;
      d.rep0 = distance + 1;
    }
    length = length_value + min_match_length;
  }
  if (d.rep0 > d.now_pos) end_with_data_error(d.rc.exit);
  copy_match(d, length);
  return next_step::go_on;
}

// noipa keeps the workspace's address in one register, from which each group is a short offset.
[[gnu::flatten, gnu::noipa]] void decode_stream(probability_workspace& cells, error_exit& exit) {
  decoding d{.rc = rc_init(payload_cursor.next_byte, payload_cursor.remaining, exit),
             .cells = cells,
             .size = uncompressed_size,
             .pos_state_mask = (1u << decoder_state.pb) - 1,
             .literal_pos_mask = (1u << decoder_state.lp) - 1,
             .literal_shift = literal_bits - decoder_state.lc};

  while (d.now_pos < d.size) {
    const uint32_t pos_state = d.now_pos & d.pos_state_mask;
    if (rc_decode_bit(d.rc, cells.IsMatch[d.state][pos_state]) == 0) {
      put_byte(d, decode_literal(d));
      d.state = after_literal(d.state);
    } else if (decode_copy(d, pos_state) == next_step::stop) {
      break;
    }
  }
  rc_final_check(d.rc);
}

}  // namespace

decode_status decode_payload() {
  decoder_state.workspace = stack_top;
  probability_workspace& cells = fill_workspace(decoder_state.lc, decoder_state.lp);

  error_exit exit;
  if (__builtin_setjmp(exit.buffer)) return decode_status::data_error;
  decode_stream(cells, exit);
  return decode_status::success;
}

// The payload is one LZMA stream in the "alone" format. Its header is little-endian:
//
//   1 byte   properties, (pb * 5 + lp) * 9 + lc
//   4 bytes  dictionary size, unused: the output is its own dictionary
//   8 bytes  uncompressed size, of which the low half counts
//
// The range-coded data follows.
#pragma once

#include <stdint.h>

enum class header_status { valid, invalid_properties };
enum class decode_status { success, data_error };

struct payload_cursor_record {
  uint32_t remaining;
  const uint8_t* next_byte;
};

struct decoder_state_record {
  uint32_t lc;  // how many high bits of the previous byte choose a literal coder, 0..8
  uint32_t lp;  // how many low bits of the position do, 0..4
  uint32_t pb;  // how many low bits of the position make up pos_state, 0..4
  uint32_t* workspace;
};

extern "C" {

extern payload_cursor_record payload_cursor;
extern decoder_state_record decoder_state;
extern uint32_t uncompressed_size;

// The caller knows that a byte is left.
uint8_t fetch_payload_byte();

// Takes the whole header from the cursor and sets uncompressed_size; sets lc, lp and pb if valid.
[[nodiscard]] header_status read_payload_header();

// Decodes from the cursor, which stays as it is, to load_address: uncompressed_size bytes, or fewer
// if the end marker comes first. It is a data error when the input runs out, or when a copy reaches
// back before the first byte. Other damage goes unnoticed, for the format has no checksum.
[[nodiscard]] decode_status decode_payload();
}

/*
 * Reads the payload's header through a shared cursor that each fetched byte moves on, and leaves
 * the results in globals for the decoder.
 */
#include "decode/payload.h"

payload_cursor_record payload_cursor;
decoder_state_record decoder_state;
uint32_t uncompressed_size;

namespace {

constexpr uint32_t lc_values = 9;
constexpr uint32_t lp_values = 5;
constexpr uint32_t pb_values = 5;

uint32_t fetch_little_endian_word() {
  uint32_t word = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) word |= uint32_t{fetch_payload_byte()} << shift;
  return word;
}

}  // namespace

uint8_t fetch_payload_byte() {
  --payload_cursor.remaining;
  return *payload_cursor.next_byte++;
}

header_status read_payload_header() {
  const uint32_t properties = fetch_payload_byte();
  fetch_little_endian_word();  // the dictionary size
  uncompressed_size = fetch_little_endian_word();
  fetch_little_endian_word();  // the size's high half

  // The whole header has been taken by now, so the cursor stands at the range-coded data either
  // way. Properties 93 give pb 2, lp 0 and lc 3.
  if (properties >= pb_values * lp_values * lc_values) return header_status::invalid_properties;
  decoder_state.pb = properties / lc_values / lp_values;
  decoder_state.lp = properties / lc_values % lp_values;
  decoder_state.lc = properties % lc_values;
  return header_status::valid;
}

// What the tests share: building images as a user would, and comparing long sequences.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "board/board.h"

// Stated here a second time, so that a slip in the link scripts shows.
namespace expected {
constexpr uint32_t load_address = 0x80060000;
constexpr uint32_t run_address = 0x81800000;
constexpr uint32_t max_kernel_size = 24'772'608;
constexpr uint32_t header_size = 13;
}  // namespace expected

constexpr uint8_t usual_properties = 0x6D;  // lc 1, lp 2, pb 2

struct command_result {
  int status;
  std::string out;
  std::string err;
};

// Runs in the project's root, as the tests do.
command_result shell(const std::string& command);
std::string in_quotes(const std::string& word);

// A path in a folder that lasts as long as the test program.
std::string scratch(const std::string& name);
std::string scratch_file(const std::string& name, const bytes& contents);

// `variables` are shell words. The products land in scratch("build").
command_result make_image(const std::string& variables);

struct image {
  bytes file;
  bytes raw;
  std::map<std::string, uint32_t> symbols;
  std::string report;

  uint32_t operator[](const std::string& symbol) const { return symbols.at(symbol); }
};

image build_image(const std::string& variables);
const image& demo_image();  // built once, so scratch("build") may hold another by now
image image_of_kernel(const bytes& kernel);
image image_of_payload(const bytes& stream);

// A board with the loader at its run address, for calling its routines one by one.
struct loader_on_board : board {
  loader_on_board();
  const image& loader = demo_image();
};

bytes to_bytes(const std::string& text);
bytes noise(size_t size);
bytes operator+(bytes first, const bytes& second);

// The stream with other header fields.
bytes with_properties(bytes stream, uint8_t properties);
bytes with_size(bytes stream, uint64_t size);

// On a mismatch, reports the first element that differs.
template <typename Actual, typename Expected>
testing::AssertionResult same(const Actual& actual, const Expected& wanted) {
  const auto [a, w] = std::mismatch(actual.begin(), actual.end(), wanted.begin(), wanted.end());
  if (a == actual.end() && w == wanted.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "at index " << a - actual.begin() << ": "
         << (a == actual.end() ? "the end" : testing::PrintToString(*a)) << " instead of "
         << (w == wanted.end() ? "the end" : testing::PrintToString(*w));
}

testing::AssertionResult untouched(std::span<const uint8_t> memory);

std::ostream& operator<<(std::ostream& out, const event& e);

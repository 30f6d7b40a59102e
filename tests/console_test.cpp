// The console's routines, called in the image on the board.

#include <variant>

#include "tests/support.h"

namespace {

using namespace std::string_literals;

class Console : public testing::Test {
 protected:
  // A 32-bit word, or a string that is passed by its address.
  using argument = std::variant<int64_t, std::string>;

  ending call(const std::string& routine, const std::vector<argument>& arguments) {
    std::vector<uint32_t> words;
    uint32_t place = scratch_address;
    for (const argument& a : arguments) {
      const std::string* text = std::get_if<std::string>(&a);
      words.push_back(text ? place : std::get<int64_t>(a));
      if (text) b.store(std::exchange(place, place + text->size() + 1), to_bytes(*text + '\0'));
    }
    b.events.clear();
    return b.call(b.loader[routine], words);
  }

  static constexpr uint32_t scratch_address = 0x80100000;
  loader_on_board b;
};

TEST_F(Console, WritesPiecesAsWordsAndWaitsForTheLast) {
  const struct {
    std::string text;
    int length;
    std::vector<uint32_t> words;
  } cases[] = {
      {"a\nb", 3, {'a', '\n', '\r', 'b'}},
      {"\r\n", 2, {'\r', '\n', '\r'}},
      {"AB", 1, {'A'}},
      {"\xE9\x80\x7F", 3, {0xFFFFFFE9, 0xFFFFFF80, 0x7F}},
      {"\0"s, 1, {}},
      {"\0\0"s, 2, {0, 0}},
      {"A", 0, {}},
      {"A", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ASSERT_EQ(call("console_write", {0x1234, c.text, c.length}), ending::returned)
        << b.fault_reason;
    std::vector<uint32_t> words;
    for (const event& e : b.events) words.push_back(e.value);
    EXPECT_EQ(words, c.words);
    EXPECT_FALSE(b.uart_is_busy());
  }
}

// The board sees physical addresses alone, and would answer a cached one just as well.
TEST_F(Console, ReachesTheUartUncached) { EXPECT_EQ(b.loader["uart_address"], 0xB8020000); }

TEST_F(Console, RendersNumbersAndWritesNothingElse) {
  const struct {
    uint32_t value, base, negative;
    int width, left_adjust, pad_char, upper_case;
    std::string text;
  } cases[] = {
      {0, 10, 0, 0, 0, ' ', 0, "0"},
      {0, 10, 1, 0, 0, ' ', 0, "-0"},
      {42, 10, 0, 5, 0, '0', 0, "00042"},
      {42, 10, 0, 5, 1, '0', 0, "42   "},
      {42, 10, 1, 6, 0, '0', 0, "-00042"},
      {42, 10, 1, 4, 0, '0', 0, "-042"},
      {42, 10, 1, 3, 0, '0', 0, "-42"},
      {42, 10, 1, 6, 0, '*', 0, "***-42"},
      {42, 10, 0x100, 6, 0x200, '0', 0, "-42   "},
      {42, 10, 1, INT32_MIN, 0, '0', 0, "-42"},
      {12345, 10, 0, 2, 0, ' ', 0, "12345"},
      {0xFFFFFFFF, 2, 1, 0, 0, ' ', 0, "-" + std::string(32, '1')},
      {0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777"},
      {0x9ABCDEF0, 16, 0, 0, 0, ' ', 0x100, "9ABCDEF0"},
      {36 * 35 + 10, 36, 0, 0, 0, ' ', 0, "za"},
  };
  for (const auto& c : cases) {
    const std::span area = b.memory(scratch_address - 1, 64);
    std::ranges::fill(area, '#');
    ASSERT_EQ(call("format_number", {scratch_address, c.value, c.base, c.negative, c.width,
                                     c.left_adjust, c.pad_char, c.upper_case}),
              ending::returned);
    EXPECT_EQ(b.result(), c.text.size());
    EXPECT_EQ(std::string(area.begin(), area.end()),
              ("#" + c.text + std::string(64, '#')).substr(0, 64));
  }
}

TEST_F(Console, PrintsTheWholeFormatLanguage) {
  const std::string full(256, 'x');
  const std::pair<std::vector<argument>, std::string> cases[] = {
      {{""}, ""},
      {{"100%% %-5%\n"}, "100% %\n\r"},
      {{"abc%"}, "abc"},
      {{"abc%l-05.2"}, "abc"},
      {{"%q%B%C%S%\xE9%d", 7},
       "qBCS\xE9"
       "7"},
      {{"%d %D %d %d", -5, -5, 0x80000000, 0x7FFFFFFF}, "-5 -5 -2147483648 2147483647"},
      {{"%u %U %x %X", -1, -1, -1, 48879}, "4294967295 4294967295 ffffffff BEEF"},
      {{"%o %O %b %b", 8, 8, 5, -1}, "10 10 101 " + std::string(32, '1')},
      {{"[%8d][%08d][%-08d]", -42, -42, -42}, "[     -42][-0000042][-42     ]"},
      {{"%008x %00x %ld [%l-5d]", 42, 42, 42, 42}, "0000002a 2a 42 [42   ]"},
      {{"%lld [%-l5d][%0-5d][%--5d][%5-d][%.5.5d][%5]%d", 42}, "ld [l5d][-5d][-5d][-d][.5d][]42"},
      {{"[%5.3d][%.d][%5.x]", 42, 42, 42}, "[   42][42][   2a]"},
      {{"[%c][%5c][%-5c][%05c]", 0x12345641, 'B', 'C', 'D'}, "[A][    B][C    ][    D]"},
      {{"[%c][%1c][%2c]", 0, 0, 0}, "[][][ \0]"s},
      {{"[%05s][%-5.2s][%2s]", "abc", "abc", "a%c"}, "[  abc][abc  ][a%c]"},
      {{"[%s][%3s]", "", ""}, "[][   ]"},
      {{"%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7}, "1234567"},
      {{full + "%d" + full, 1}, full + "1" + full},
      {{"%256d%s", 5, full}, std::string(255, ' ') + "5" + full},
      {{"%4294967298d|%4294967295d|%2147483648s|%4294967295c", 4, 4, "s", 'c'}, " 4|4|s|c"},
  };
  for (const auto& [arguments, text] : cases) {
    EXPECT_EQ(call("console_printf", arguments), ending::returned) << text;
    EXPECT_EQ(b.console(), text);
  }
}

TEST_F(Console, StopsForGoodAtAPieceOverTheLimit) {
  const std::string too_long(257, 'x');
  const std::pair<std::vector<argument>, std::string> cases[] = {
      {{too_long}, ""},
      {{"xy%d" + too_long, 1}, "xy1"},
      {{"[%257d]", 5}, "["},
      {{"[%-257c]", 'c'}, "["},
      {{"[%257s]", "s"}, "["},
      {{"[%s]", too_long}, "["},
      {{"[%4294967553d]", 5}, "["},
  };
  for (const auto& [arguments, before] : cases) {
    EXPECT_EQ(call("console_printf", arguments), ending::halt);
    EXPECT_EQ(b.console(), before + "fatal error in lp_Print!");
  }
}

}  // namespace

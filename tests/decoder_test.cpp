// The decoder, twice over: its sources on the host under the sanitizers, and its code in the image.

#include <sanitizer/asan_interface.h>

#include <random>

#include "decode/payload.h"
#include "tests/encoder.h"

// The host's stand-ins for the two link-time addresses lie inside arenas that are poisoned all
// over, but for exactly the bytes that one decoding may touch.
constexpr size_t guard_size = 4096;
alignas(8) uint8_t output_arena[expected::max_kernel_size + 2 * guard_size];
alignas(8) uint8_t workspace_arena[13 << 20];
asm(".globl load_address, stack_top\n"
    ".set load_address, output_arena + 4096\n"
    ".set stack_top, workspace_arena + 4096");

// The decoder allocates nothing, and the leak checker cannot run where tracing is forbidden.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

using enum decode_status;

struct decoded {
  decode_status status;
  bytes output;  // all of the declared region, with dirt where nothing was written
  std::vector<uint32_t> cells;
};

size_t output_room(const bytes& stream) {
  const uint32_t declared = __builtin_bswap32(big_endian_word(stream, 5));
  return std::min(declared, expected::max_kernel_size);
}

decoded decode_on_host(const bytes& stream) {
  [[maybe_unused]] static const bool poisoned = [] {
    __asan_poison_memory_region(output_arena, sizeof output_arena);
    __asan_poison_memory_region(workspace_arena, sizeof workspace_arena);
    return true;
  }();
  const bytes input(stream);  // a copy has no spare capacity
  const std::span output(output_arena + guard_size, output_room(stream));
  const std::span cells(reinterpret_cast<uint32_t*>(workspace_arena + guard_size),
                        cell_count(stream[0]));
  __asan_unpoison_memory_region(output.data(), output.size_bytes());
  __asan_unpoison_memory_region(cells.data(), cells.size_bytes());
  std::ranges::fill(output, board::dirt);

  payload_cursor = {static_cast<uint32_t>(input.size()), input.data()};
  EXPECT_EQ(read_payload_header(), header_status::valid);
  const decode_status status = decode_payload();
  decoded result{status, {output.begin(), output.end()}, {cells.begin(), cells.end()}};

  __asan_poison_memory_region(output.data(), output.size_bytes());
  __asan_poison_memory_region(cells.data(), cells.size_bytes());
  return result;
}

decoded decode_on_board(const bytes& stream) {
  constexpr uint32_t input = 0x83000000;
  static loader_on_board b;
  const std::span output = b.memory(expected::load_address, output_room(stream));
  std::ranges::fill(output, board::dirt);
  b.store(input, stream);
  b.store(b.loader["payload_cursor"],
          big_endian_bytes({static_cast<uint32_t>(stream.size()), input}));

  EXPECT_EQ(b.call(b.loader["read_payload_header"]), ending::returned);
  EXPECT_EQ(b.call(b.loader["decode_payload"]), ending::returned) << b.fault_reason;
  decoded result{static_cast<decode_status>(b.result()), {output.begin(), output.end()}, {}};
  const std::span cells = b.memory(b.loader["stack_top"], 4 * cell_count(stream[0]));
  for (size_t i = 0; i < cells.size(); i += 4) result.cells.push_back(big_endian_word(cells, i));
  return result;
}

class Decoder : public testing::TestWithParam<decoded (*)(const bytes&)> {
 protected:
  // The output and every cell must be just as the encoder left them.
  testing::AssertionResult decodes(const bytes& stream, decode_status status,
                                   const encoded& model) {
    const decoded result = GetParam()(stream);
    bytes output = model.output;
    output.resize(result.output.size(), board::dirt);
    if (result.status != status) return testing::AssertionFailure() << "wrong status";
    if (auto check = same(result.output, output); !check) return check << " in the output";
    return same(result.cells, model.cells) << " in the workspace";
  }
};

INSTANTIATE_TEST_SUITE_P(, Decoder, testing::Values(decode_on_host, decode_on_board),
                         [](const auto& place) { return place.index == 0 ? "Host" : "Board"; });

TEST_P(Decoder, RestoresWhatXzCompressed) {
  const std::pair<const char*, bytes> samples[] = {
      {"text", read_file("decode/decoder.cpp") + read_file("board/board.cpp")},
      {"machine code", demo_image().raw},
      {"noise", noise(40'000)},
      {"long runs", bytes(300'000, 0) + noise(7) + bytes(100'000, 0xFF)},
      {"one byte", {42}},
  };
  for (const auto& [name, data] : samples) {
    for (const std::string options :
         {"lc=1,lp=2,pb=2", "lc=3,lp=0,pb=2", "lc=0,lp=4,pb=4,nice=273"}) {
      SCOPED_TRACE(name + (" with " + options));
      const command_result xz =
          shell("xz --format=lzma --lzma1=" + options + " <" + scratch_file("sample", data));
      const decoded result = GetParam()(with_size(to_bytes(xz.out), data.size()));
      EXPECT_EQ(result.status, success);
      EXPECT_TRUE(same(result.output, data));
    }
  }
}

TEST_P(Decoder, TakesEveryKindOfSymbolUnderEveryPropertiesByte) {
  // The board is slow to fill a large workspace. A step of 16 still meets every lc, lp and pb.
  const int step = GetParam() == decode_on_board ? 16 : 1;
  for (int properties = 0; properties < 225; properties += step) {
    const encoded e = encode(properties, jumble(properties, 600));
    ASSERT_TRUE(decodes(e.stream, success, e)) << "properties " << properties;
  }
}

TEST_P(Decoder, TakesEveryLengthAndEveryNearDistance) {
  const bytes start = noise(300);
  symbols list = literals({start.begin(), start.end()});
  for (uint32_t i = 0; i < 272; ++i) {
    list.insert(list.end(), {match(i, 2 + i), literal(i), long_repeat(i % 4, 273 - i)});
  }
  const encoded e = encode(usual_properties, list);
  EXPECT_TRUE(decodes(e.stream, success, e));
}

constexpr uint32_t slot_base(uint32_t slot) { return (2 + slot % 2) << (slot / 2 - 1); }
constexpr uint32_t last_slot_in_reach = 48;
static_assert(slot_base(last_slot_in_reach + 1) > expected::max_kernel_size);

TEST_P(Decoder, ReachesTheFirstByteFromEveryFarSlot) {
  const uint32_t last_slot = GetParam() == decode_on_board ? 40 : last_slot_in_reach;  // for time
  symbols list = literals("<>");
  uint32_t size = 2;
  for (uint32_t slot = 14; slot <= last_slot; ++slot) {
    list.insert(list.end(), {literal('.'), match(0, 2)});
    size += 3;
    for (const uint32_t goal = slot_base(slot) + slot_base(slot) / 7; size < goal;
         size += list.back().length) {
      list.push_back(long_repeat(0, std::clamp(goal - size, 2u, 273u)));
    }
    list.push_back(match(size - 1, 2));
    size += 2;
  }
  const encoded e = encode(usual_properties, list);
  EXPECT_TRUE(decodes(e.stream, success, e));
}

TEST_P(Decoder, StopsBySizeOrAtTheEndMarker) {
  const struct {
    const char* name;
    symbols list;
    uint64_t size;
    std::string output;
  } cases[] = {
      {"overlapping match", literals("xyz", {match(2, 7)}), 10, "xyzxyzxyzx"},
      {"size cuts a match", literals("abcde", {match(4, 20)}), 8, "abcdeabc"},
      {"size cuts a repeat to one byte", literals("a", {long_repeat(3, 273)}), 2, "aa"},
      {"short repeat as the last byte", literals("a", {short_repeat()}), 2, "aa"},
      {"early end marker", literals("abcde", {end_marker()}), 100, "abcde"},
      {"end marker alone", {end_marker()}, 100, ""},
      {"size 0", {}, 0, ""},
      {"size of all ones", literals("abc", {end_marker()}), UINT64_MAX, "abc"},
      {"size with a high half", literals("abc"), (1ull << 32) + 3, "abc"},
  };
  for (const auto& c : cases) {
    encoded e = encode(usual_properties, c.list);
    e.output = to_bytes(c.output);
    EXPECT_TRUE(decodes(with_size(e.stream, c.size), success, e)) << c.name;
  }
}

TEST_P(Decoder, IgnoresTheDictionarySizeTheFirstCodeByteAndWhatFollows) {
  const symbols wanted = jumble(1, 100);
  const encoded e = encode(usual_properties, wanted);
  bytes stream = with_size(encode(usual_properties, jumble(1, 200)).stream, e.output.size());
  std::fill_n(&stream[1], 4, 0xFF);
  stream[expected::header_size] = 0xA5;
  EXPECT_TRUE(decodes(stream, success, e));
}

TEST_P(Decoder, RefusesACopyFromBeforeTheFirstByteAndChangesNothingMore) {
  std::vector<symbols> cases = {
      {short_repeat()},
      {long_repeat(0, 2)},
      {long_repeat(1, 2)},
      {long_repeat(2, 2)},
      {long_repeat(3, 2)},
      {match(0, 2)},
      literals("abcde", {match(5, 2)}),
      literals("abcde", {match(0xFFFFFFFE, 2)}),
  };
  for (uint32_t slot = last_slot_in_reach + 1; slot < 64; ++slot) {
    cases.push_back(literals("abcde", {match(slot_base(slot) + slot, 2)}));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const encoded e = encode(usual_properties, cases[i]);
    EXPECT_TRUE(decodes(with_size(e.stream, 100) + noise(100), data_error, e)) << "case " << i;
  }
}

TEST_P(Decoder, StopsAtTheVeryBitForWhichInputIsMissing) {
  const symbols list = jumble(7, 200);
  const bytes stream = encode(usual_properties, list).stream;
  for (size_t cut = expected::header_size; cut < stream.size(); ++cut) {
    ASSERT_TRUE(decodes({stream.begin(), stream.begin() + cut}, data_error,
                        encode(usual_properties, list, cut)))
        << "cut at " << cut;
  }
}

// Some streams end in a byte that no bit needs. Only the final check can miss that one.
TEST_P(Decoder, MissesTheLastByteEvenWhenEverySymbolIsOut) {
  for (const symbols& last : {symbols{}, symbols{end_marker()}}) {
    for (uint32_t seed = 0;; ++seed) {
      ASSERT_LT(seed, 1000u) << "no stream ends in such a byte";
      symbols list = jumble(seed, 20);
      list.insert(list.end(), last.begin(), last.end());
      const encoded whole = encode(usual_properties, list);
      if (encode(usual_properties, list, whole.stream.size() - 1).cells != whole.cells) continue;

      bytes stream = with_size(whole.stream, whole.output.size() + last.size());
      EXPECT_TRUE(decodes(stream, success, whole));
      stream.pop_back();
      EXPECT_TRUE(decodes(stream, data_error, whole));
      break;
    }
  }
}

TEST(DecoderOnHost, StaysInBoundsOnMutatedStreams) {
  std::mt19937 random(1);
  std::map<decode_status, int> outcomes;
  for (uint32_t seed = 0; seed < 50; ++seed) {
    const bytes sound = encode(random() % 225 / 9 * 9 + random() % 3, jumble(seed, 200)).stream;
    for (int round = 0; round < 100; ++round) {
      bytes stream = round % 4 ? sound : with_size(sound, random() % 10'000);
      if (round == 0) stream[0] = random() % 225;
      for (int hits = 1 + random() % 3; hits > 0; --hits) {
        stream[expected::header_size + random() % (stream.size() - expected::header_size)] ^=
            1 << random() % 8;
      }
      ++outcomes[decode_on_host(stream).status];
    }
  }
  EXPECT_GT(outcomes[success], 0);
  EXPECT_GT(outcomes[data_error], 0);
}

TEST(Header, IsReadWholeAndSplitOnlyIfValid) {
  const struct {
    uint8_t properties;
    std::array<uint32_t, 3> lc_lp_pb;
  } cases[] = {{0, {0, 0, 0}},   {44, {8, 4, 0}},  {45, {0, 0, 1}}, {0x5D, {3, 0, 2}},
               {224, {8, 4, 4}}, {225, {0, 0, 0}}, {255, {0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(+c.properties);
    const bytes header = {c.properties, 1, 2, 3, 4, 0xF1, 0xE2, 0xD3, 0xC4, 5, 6, 7, 8};
    payload_cursor = {20, header.data()};
    decoder_state = {};

    EXPECT_EQ(read_payload_header() == header_status::valid, c.properties < 225);
    EXPECT_EQ((std::array{decoder_state.lc, decoder_state.lp, decoder_state.pb}), c.lc_lp_pb);
    EXPECT_EQ(uncompressed_size, 0xC4D3E2F1);
    EXPECT_EQ(payload_cursor.next_byte, header.data() + 13);
    EXPECT_EQ(payload_cursor.remaining, 7u);
  }
}

}  // namespace

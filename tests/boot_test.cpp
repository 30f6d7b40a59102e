// Whole boots of the image file on the board.

#include "tests/encoder.h"

namespace {

using expected::load_address;
using expected::run_address;

constexpr board::arguments boot_args = {0x00000000, 0xFFFFFFFF, 0x80001234, 0xDEADBEEF};

const std::string banner =
    "\n\nQuenrik kernel loader for AR7XXX/AR9XXX\nBuilt for big-endian MIPS32r2\n";
const std::string halted = "\nSystem halted!\n";

uint8_t* payload_in_file(image& img) {
  return &img.file[0x1000 + img["payload_start"] - run_address];
}

class Boot : public testing::Test {
 protected:
  Boot() {
    b.budget = 500'000'000;
    b.write_cp0(cp0_status, 0x0040FF1F);  // BEV, the interrupt mask, KSU, ERL, EXL and IE
    b.write_cp0(cp0_config, b.read_cp0(cp0_config) | 7);
    b.write_cp0(cp0_cause, 0x00800300);
    b.write_cp0(cp0_compare, 0x12345678);
    b.write_cp0(cp0_watch_lo, 0x87654320);
    b.write_cp0(cp0_watch_hi, 0x00120FF8);
    loader_config = b.read_cp0(cp0_config) - 7 + 3;
  }

  void expect_text(const std::string& text) {
    for (const uint8_t c : text) {
      story.push_back({event::uart, 0, c});
      if (c == '\n') story.push_back({event::uart, 0, '\r'});
    }
  }

  // Each line must already have held what it holds at the end.
  void expect_write_back(uint32_t start, uint32_t end) {
    for (uint32_t line = start; line < end; line += 32) {
      story.push_back({event::writeback_d, line, b.word(line)});
      story.push_back({event::invalidate_i, line, b.word(line)});
    }
  }

  void expect_startup(const image& img, uint32_t place) {
    story = {{event::mtc0, cp0_watch_lo, 0},
             {event::mtc0, cp0_watch_hi, 0},
             {event::mtc0, cp0_cause, 0},
             {event::mtc0, cp0_status, loader_status},
             {event::ehb},
             {event::mtc0, cp0_config, loader_config},
             {event::mtc0, cp0_count, 0},
             {event::mtc0, cp0_compare, 0},
             {event::ehb}};
    if (place != run_address) {
      expect_write_back(run_address, img["bss_start"]);
      story.push_back({event::sync});
      story.push_back({event::far_jump, img["run_loader"], img["stack_top"] - 16});
    }
    expect_text(banner);
  }

  void check_hand_off(const image& img, const bytes& kernel, uint32_t declared_size,
                      uint32_t place = load_address) {
    ASSERT_EQ(b.boot(img.file, boot_args, place), ending::hand_off)
        << b.console() << b.fault_reason;
    expect_startup(img, place);
    expect_text("Decompressing kernel... done!\n");
    expect_write_back(load_address, load_address + declared_size);
    expect_text("Starting kernel at 80060000...\n\n");
    EXPECT_TRUE(same(b.events, story));
    EXPECT_EQ(b.argument_registers(), boot_args);
    EXPECT_TRUE(same(b.memory(load_address, kernel.size()), kernel));
    EXPECT_TRUE(same(b.memory(run_address, img.raw.size()), img.raw));
  }

  void check_halt(const image& img, const std::string& messages) {
    ASSERT_EQ(b.boot(img.file, boot_args), ending::halt) << b.console() << b.fault_reason;
    expect_startup(img, load_address);
    expect_text(messages + halted);
    EXPECT_TRUE(same(b.events, story));
  }

  void check_bss(const image& img, const std::array<uint32_t, 4>& decoder_state, uint32_t size) {
    const auto [lc, lp, pb, workspace] = decoder_state;
    const uint32_t data_start = img["payload_start"] + expected::header_size;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 8; ++i) words.push_back(b.word(img["bss_start"] + 4 * i));
    EXPECT_EQ(words, (std::vector{img["image_end"] - data_start, data_start, lc, lp, pb, workspace,
                                  size, load_address}));
  }

  std::span<uint8_t> between(uint32_t start, uint32_t end) { return b.memory(start, end - start); }

  board b;
  uint32_t loader_status = 0x1040FF00;
  uint32_t loader_config;
  std::vector<event> story;
};

struct entry_case {
  uint32_t place;
  uint32_t kernel_size;
};

class BootFrom : public Boot, public testing::WithParamInterface<entry_case> {};

INSTANTIATE_TEST_SUITE_P(, BootFrom,
                         testing::Values(entry_case{load_address, 1},
                                         entry_case{load_address, 20'001},
                                         entry_case{run_address, 32}, entry_case{0x83000004, 33}));

TEST_P(BootFrom, StartsTheKernel) {
  const auto [place, size] = GetParam();
  const bytes kernel = noise(size);
  const image img = image_of_kernel(kernel);
  check_hand_off(img, kernel, size, place);

  check_bss(img, {1, 2, 2, img["stack_top"]}, size);
  EXPECT_EQ(b.read_cp0(cp0_status), loader_status);
  EXPECT_EQ(b.read_cp0(cp0_config), loader_config);
  for (const auto cleared : {cp0_cause, cp0_compare, cp0_watch_lo, cp0_watch_hi}) {
    const uint32_t writable_bits = b.read_cp0(cleared) & 0x7FFFFFFF;
    EXPECT_EQ(writable_bits, 0u) << "register " << cleared;
  }
}

TEST_F(Boot, SetsUpACpuThatWasLeftBlankAndUncached) {
  b.write_cp0(cp0_status, 0);
  b.write_cp0(cp0_config, loader_config - 3 + 2);
  loader_status = 0x10000000;
  check_hand_off(image_of_kernel({1}), {1}, 1);
}

TEST_F(Boot, WritesOnlyWhereTheMemoryMapAllows) {
  constexpr uint32_t stack_limit = 1024;
  const bytes kernel = noise(3000) + bytes(50'001, 7);
  const image img = image_of_kernel(kernel);
  check_hand_off(img, kernel, kernel.size());

  const uint32_t workspace_end = img["stack_top"] + 31'960;
  EXPECT_TRUE(untouched(between(board::ram_start, load_address)));
  EXPECT_TRUE(untouched(between(load_address + kernel.size(), run_address)));
  EXPECT_TRUE(untouched(between(img["bss_end"], img["stack_top"] - stack_limit)));
  EXPECT_TRUE(untouched(between(workspace_end, board::ram_start + board::ram_size)));
}

TEST_F(Boot, WritesBackTheDeclaredSizeAfterAnEarlyEndMarker) {
  const encoded e = encode(usual_properties, literals("short", {end_marker()}));
  check_hand_off(image_of_payload(with_size(e.stream, 100'000)), e.output, 100'000);
}

TEST_F(Boot, StartsTheLargestKernelAndStaysIntact) {
  const bytes kernel = bytes(expected::max_kernel_size - 1000, 0x5A) + noise(1000);
  check_hand_off(image_of_kernel(kernel), kernel, kernel.size());
}

TEST_F(Boot, StartsAKernelWithTheLargestWorkspaceInTheRamThatTheBuildNames) {
  const encoded e = encode(224, jumble(1, 2000));
  const image img = image_of_payload(e.stream);
  check_hand_off(img, e.output, e.output.size());

  const uint32_t ram_end = std::stoul(img.report.substr(img.report.rfind("0x")), nullptr, 16);
  EXPECT_EQ(ram_end, img["stack_top"] + 12'590'296);
  EXPECT_FALSE(untouched(b.memory(ram_end - 1, 1)));
  EXPECT_TRUE(untouched(b.memory(ram_end, 4096)));
}

TEST_F(Boot, HaltsOnADataError) {
  bytes stream = encode(usual_properties, jumble(1, 100)).stream;
  stream.pop_back();
  check_halt(image_of_payload(stream), "Decompressing kernel... failed, data error!\n");
}

struct header_case {
  uint8_t properties;
  uint32_t size;
};

class BootWithHeader : public Boot, public testing::WithParamInterface<header_case> {};

INSTANTIATE_TEST_SUITE_P(, BootWithHeader,
                         testing::Values(header_case{225, 1}, header_case{255, 1},
                                         header_case{0, 0},
                                         header_case{0, expected::max_kernel_size + 1},
                                         header_case{0, 0x80000000}, header_case{0, 0xFFFFFFFF}));

// The build refuses these headers, so the damage is done to the finished file, as flash would.
TEST_P(BootWithHeader, HaltsBeforeDecoding) {
  const auto [properties, size] = GetParam();
  image img = demo_image();
  const bytes header = with_size(with_properties(bytes(expected::header_size), properties), size);
  std::ranges::copy(header, payload_in_file(img));
  check_halt(img, "Incorrect LZMA stream properties!\n");

  check_bss(img, {0, 0, 0, 0}, size);
  EXPECT_TRUE(untouched(b.memory(img["stack_top"], 4096)));
}

TEST_F(Boot, ClearsBssAlsoWhenItDoesNotMove) {
  image img = demo_image();
  *payload_in_file(img) = 225;
  ASSERT_EQ(b.boot(img.file, boot_args, run_address), ending::halt);
  EXPECT_TRUE(same(b.memory(img["decoder_state"], 16), bytes(16, 0)));
}

TEST_F(Boot, TheDemoKernelPrintsItsArguments) {
  ASSERT_EQ(b.boot(demo_image().file, boot_args), ending::hand_off);
  b.events.clear();
  EXPECT_EQ(b.run_kernel(), ending::halt);
  EXPECT_EQ(b.console(), "Demo kernel: a0=00000000 a1=ffffffff a2=80001234 a3=deadbeef\n\r");
}

TEST(Run, TellsAHandOffFromAHaltAndFromARefusal) {
  const bytes stream = encode(usual_properties, jumble(1, 100)).stream;
  const struct {
    std::string variable;
    int status;
    std::string last_words;
  } cases[] = {
      {"", 0, "a3=44444444\n\r"},
      {"PAYLOAD=" + scratch_file("cut", {stream.begin(), stream.end() - 1}), 1, "halted!\n\r"},
      {"KERNEL=no-such-file", 2, ""},
  };
  for (const auto& c : cases) {
    const command_result run = shell("scripts/run BUILD=" + scratch("build") + " " + c.variable);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.last_words)) << run.out;
  }
}

TEST(Board, EndsEveryRun) {
  const std::pair<std::vector<uint32_t>, ending> programs[] = {
      {{0x00000000, 0x1000FFFE, 0x00000000}, ending::budget_spent},  // a loop of three instructions
      {{0x3C089000, 0x8D080000}, ending::fault},                     // a load from no memory
      {{0x3C08B802, 0xAD000000}, ending::fault},                     // a character, without a poll
      {{0x0000000D}, ending::fault},                                 // break
  };
  for (const auto& [program, end] : programs) {
    board b;
    b.budget = 1000;
    b.store(load_address, big_endian_bytes(program));
    EXPECT_EQ(b.call(load_address), end) << std::hex << program.back();
  }
}

}  // namespace

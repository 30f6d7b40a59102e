// What `make image` writes, and what it refuses.

#include <filesystem>
#include <set>

#include "tests/encoder.h"

namespace {

using namespace std::string_literals;
using expected::load_address;
using expected::run_address;

const bytes small_stream = encode(usual_properties, literals("a kernel")).stream;

// Fills up with zeros to the next multiple: 81 bytes become 84, and 84 stay 84.
bytes padded(bytes data, size_t multiple) {
  data.resize((data.size() + multiple - 1) / multiple * multiple);
  return data;
}

// Spells out the whole ELF file: headers, the image at 0x1000, symbols, names and the section
// table. The offsets are worked out first because the headers and the section table hold them. 96
// is six symbols of 16 bytes; 81 and 33 are the lengths of the two string tables in names.
bytes image_file_around(const bytes& raw) {
  const uint32_t size = raw.size();
  const uint32_t symtab = (0x1000 + size + 3) & ~3, strtab = symtab + 96, shstrtab = strtab + 81;
  const uint32_t sections = (shstrtab + 33 + 3) & ~3;
  // clang-format off
  const bytes headers = big_endian_bytes({
      0x7F454C46, 0x01020100, 0, 0, 0x0002'0008, 1, load_address, 52, sections, 0,
      0x0034'0020, 0x0001'0028, 0x0005'0004,
      1, 0x1000, load_address, load_address, size, size, 5, 0x1000});
  // A row is the name's offset, the value, the size, and one word for info, other and section
  // index. 0x10 marks a global symbol, and section 0xFFF1 an absolute value, as a size is no
  // address.
  const bytes symbol_table = big_endian_bytes({
      0,  0,                   0, 0,
      0,  load_address,        0, 0x03'00'0001,
      1,  load_address,        0, 0x10'00'0001,
      9,  size,                0, 0x10'00'FFF1,
      33, load_address,        0, 0x10'00'0001,
      58, load_address + size, 0, 0x10'00'0001});
  // Each row starts with its name's offset in the second string table. In the symbol table's row,
  // 3 is the section that holds its names and 2 the index of its first global symbol.
  const bytes section_table = big_endian_bytes({
      0,  0, 0, 0,            0,        0,    0, 0, 0, 0,
      27, 1, 6, load_address, 0x1000,   size, 0, 0, 1, 0,
      1,  2, 0, 0,            symtab,   96,   3, 2, 4, 16,
      9,  3, 0, 0,            strtab,   81,   0, 0, 1, 0,
      17, 3, 0, 0,            shstrtab, 33,   0, 0, 1, 0});
  // clang-format on
  const bytes names = to_bytes(
      "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0"
      "\0.symtab\0.strtab\0.shstrtab\0.text\0"s);
  // names depends on its s suffix: made from a plain literal, the string would end at the first
  // zero byte.
  return padded(headers, 0x1000) + padded(raw, 4) + symbol_table + padded(names, 4) + section_table;
}

TEST(Image, IsLaidOutExactlyWhereverThePayloadEnds) {
  const uint32_t payload_start = demo_image()["payload_start"];
  for (const uint32_t past_line : {0, 1, 2, 3, 31}) {
    SCOPED_TRACE(past_line);
    // The noise brings the payload's end to past_line bytes after a multiple of 32. The
    // subtraction may wrap around, but the remainder stays right because 32 divides the range of
    // the unsigned types.
    const bytes stream =
        small_stream + noise((past_line - payload_start - small_stream.size()) % 32);
    const image img = image_of_payload(stream);

    EXPECT_TRUE(same(img.file, image_file_around(img.raw)));
    EXPECT_TRUE(same(std::span(img.raw).subspan(payload_start - run_address), stream));
    EXPECT_EQ(img["startup"], run_address);
    EXPECT_EQ(img["image_end"], run_address + img.raw.size());
    // The bss starts at the next multiple of 32: an end 31 past leaves a gap of 1, and an end 0
    // past leaves none.
    EXPECT_EQ(img["bss_start"], img["image_end"] + (32 - past_line) % 32);
    EXPECT_EQ(img["bss_end"], img["bss_start"] + 32);
    EXPECT_EQ(img["stack_top"], img["bss_end"] + 8192);
  }
}

TEST(Image, HoldsTheEmptyStringAndThenTheMessagesBeforeThePayload) {
  std::set<std::string> messages = {
      "fatal error in lp_Print!",
      "\n\nQuenrik kernel loader for AR7XXX/AR9XXX\n",
      "Built for big-endian MIPS32r2\n",
      "Incorrect LZMA stream properties!\n",
      "\nSystem halted!\n",
      "Decompressing kernel... ",
      "done!\n",
      "failed, ",
      "data error!\n",
      "Starting kernel at %08x...\n\n",
  };
  const image& img = demo_image();
  std::string rest(img.raw.begin(), img.raw.begin() + (img["payload_start"] - run_address));
  EXPECT_LE(rest.size(), 5644u) << "the loader has outgrown its budget";

  // Matches a text as it is stored, with its zero and padded to 4 bytes, so "failed, " takes up
  // 12.
  const auto take_from_end = [&](const std::string& text) {
    const bytes stored = padded(to_bytes(text + '\0'), 4);
    if (!rest.ends_with(std::string(stored.begin(), stored.end()))) return false;
    rest.resize(rest.size() - stored.size());
    return true;
  };
  while (std::erase_if(messages, take_from_end) > 0) continue;
  // The set's order need not be the image's, so the passes go on until one takes nothing. A
  // message still here is absent or lies before something unexpected.
  EXPECT_EQ(messages, std::set<std::string>{});
  EXPECT_TRUE(take_from_end(""));
}

TEST(Image, UsesNoFloatingPointAndNoGlobalPointer) {
  build_image("");
  // cut keeps the third tab-separated field onwards, the instruction and its operands, and -s
  // drops lines without tabs, such as headings.
  const std::string code = shell("${CROSS_COMPILE-mips-linux-gnu-}objdump -d -j .text " +
                                 scratch("build/loader.elf") + " | cut -sf3-")
                               .out;
  // Shows that there is a listing at all; with an empty one, both checks below would pass.
  EXPECT_NE(code.find("cache"), code.npos);
  EXPECT_EQ(code.find("$f"), code.npos);
  EXPECT_EQ(code.find("gp"), code.npos);
}

TEST(Build, StatesTheKernelsSizeInTheHeader) {
  // Three different bytes make the order visible: 0x012345 is stored as 45 23 01, after the
  // properties byte and the dictionary size 0x800000.
  const image img = image_of_kernel(bytes(0x012345));
  EXPECT_TRUE(same(std::span(img.raw).subspan(img["payload_start"] - run_address, 13),
                   bytes{0x6D, 0, 0, 0x80, 0, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0}));
}

TEST(Build, DependsOnTheInputsBytesAlone) {
  const bytes kernel = noise(100);
  const std::string odd_path = scratch_file("it's an \"old\" $(kernel); #1", kernel);
  // Now older than the products, so a build that only compared times would keep a stale image.
  std::filesystem::last_write_time(
      odd_path, std::filesystem::last_write_time(odd_path) - std::chrono::hours(24));
  const bytes first = image_of_kernel(kernel).file;
  const bytes debug_file = read_file(scratch("build/loader.elf"));
  // Leaves another kernel's products in the folder, so the next build there has to replace them.
  // The debug file is read before this overwrites it.
  ASSERT_NE(image_of_kernel(noise(101)).file, first);

  for (const std::string folder : {"build", "elsewhere"}) {
    const command_result make =
        make_image("KERNEL=" + in_quotes(odd_path) + " BUILD=" + scratch(folder));
    ASSERT_EQ(make.status, 0) << make.err;
    EXPECT_NE(make.out.find(odd_path), make.out.npos) << make.out;
    EXPECT_TRUE(same(read_file(scratch(folder + "/quenrik.elf")), first));
    EXPECT_TRUE(same(read_file(scratch(folder + "/loader.elf")), debug_file));
  }
}

TEST(Build, RefusesBadInputAndKeepsTheLastImage) {
  const image before = build_image("");
  // The kernel's limit is also the distance from load_address to run_address. The payload gets
  // what the loader's own part leaves of it.
  const size_t payload_room = expected::max_kernel_size - (before["payload_start"] - run_address);
  int files = 0;
  // Each file needs its own name, since all the cases are written out before the first one is
  // built.
  const auto file = [&](const bytes& contents) {
    return scratch_file("bad" + std::to_string(++files), contents);
  };

  // Several cases lie one step past a limit: 17 bytes where the header and the coder's start take
  // 18, or properties byte 225 where the highest is (4 * 5 + 4) * 9 + 8 = 224. UINT64_MAX is the
  // format's mark for an unknown size.
  const std::pair<std::string, const char*> cases[] = {
      {"KERNEL=no-such-file", "is missing"},
      {"PAYLOAD=no-such-file", "is missing"},
      {"KERNEL=tests", "no readable file"},
      {"KERNEL=" + file({1}) + " PAYLOAD=" + file(small_stream), "not both"},
      {"KERNEL=" + file({}), "is empty"},
      {"KERNEL=" + file(bytes(expected::max_kernel_size + 1)), "only 24772608 fit"},
      {"KERNEL=" + file(before.file), "objcopy -O binary"},
      {"KERNEL=" + file(before.file + noise(100)), "objcopy -O binary"},
      {"KERNEL=" + file(to_bytes("\177ELF")), "objcopy -O binary"},
      {"PAYLOAD=" + file(with_size(bytes(17), 1)), "too short"},
      {"PAYLOAD=" + file(with_properties(small_stream, 225)), "properties byte 225"},
      {"PAYLOAD=" + file(with_size(small_stream, 1ull << 32)), "size of 0 bytes"},
      {"PAYLOAD=" + file(with_size(small_stream, expected::max_kernel_size + 1)),
       "size of 24772609"},
      {"PAYLOAD=" + file(with_size(small_stream, UINT64_MAX)), "uncompressed kernel as KERNEL"},
      {"PAYLOAD=" + file(with_size(bytes(payload_room + 1), 1)), "would overlap"},
  };
  for (const auto& [variables, message] : cases) {
    const command_result make = make_image(variables);
    SCOPED_TRACE(variables + "\n" + make.err);
    EXPECT_NE(make.status, 0);
    EXPECT_NE(make.err.find(message), make.err.npos);
    EXPECT_EQ(std::ranges::count(make.err, '\n'), 2) << "one message, and make's own last line";
    EXPECT_TRUE(same(read_file(scratch("build/quenrik.elf")), before.file));
    EXPECT_TRUE(same(read_file(scratch("build/loader.bin")), before.raw));
  }

  // These builds succeed and replace the products, so they must follow the comparisons with
  // before.
  for (const std::string& just_inside :
       {"PAYLOAD=" + file(with_size(bytes(18), expected::max_kernel_size)),
        "PAYLOAD=" + file(with_size(bytes(payload_room), 1)),
        "KERNEL=" + file(before.file + before.file)}) {
    EXPECT_EQ(make_image(just_inside).status, 0) << just_inside;
  }
}

}  // namespace

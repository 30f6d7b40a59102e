/*
 * Runs the project's make from the tests, reads back what it produced, and supplies the byte
 * sequences they feed it. The image builders all end in make_image and shell, which work in one
 * scratch folder under fixed names. A later build or command therefore overwrites the files of an
 * earlier one, and results are returned as copies in memory.
 */
#include "tests/support.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

struct scratch_folder {
  std::string path = std::filesystem::temp_directory_path() / "quenrik-XXXXXX";
  scratch_folder() {
    // mkdtemp replaces the X's within path itself, so path then names the real folder.
    if (!mkdtemp(path.data())) throw std::runtime_error("cannot create " + path);
  }
  ~scratch_folder() { std::filesystem::remove_all(path); }
};

std::string read_text(const std::string& path) {
  const bytes data = read_file(path);
  return {data.begin(), data.end()};
}

}  // namespace

command_result shell(const std::string& command) {
  const std::string out = scratch("stdout"), err = scratch("stderr");
  // Settings of a make that runs the tests would otherwise leak into the one under test. The
  // parentheses let the redirections cover a whole pipeline.
  const std::string line =
      "unset MAKEFLAGS MAKELEVEL KERNEL PAYLOAD; (" + command + ") >" + out + " 2>" + err;
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

std::string in_quotes(const std::string& word) {
  std::string text = "'";
  // A single quote has to close the quotes, stand escaped and reopen them: it's becomes 'it'\''s'.
  for (const char c : word) text += c == '\'' ? "'\\''" : std::string(1, c);
  return text + "'";
}

std::string scratch(const std::string& name) {
  // Created on first use and removed with its contents when the program exits normally.
  static const scratch_folder folder;
  return folder.path + "/" + name;
}

std::string scratch_file(const std::string& name, const bytes& contents) {
  // The temporary stream closes at the end of this statement, so the file is written out before
  // its path is returned.
  std::ofstream(scratch(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(contents.data()), contents.size());
  return scratch(name);
}

command_result make_image(const std::string& variables) {
  // variables come last, so a BUILD among them overrides this one.
  return shell("make -j4 image BUILD=" + scratch("build") + " " + variables);
}

image build_image(const std::string& variables) {
  const command_result make = make_image(variables);
  if (make.status != 0) throw std::runtime_error(make.err);

  image built{read_file(scratch("build/quenrik.elf")),
              read_file(scratch("build/loader.bin")),
              {},
              make.out};
  std::istringstream listing(
      shell("${CROSS_COMPILE-mips-linux-gnu-}nm " + scratch("build/loader.elf")).out);
  uint64_t value;
  // nm prints a hexadecimal value, a type and a name per line. A line without a value would end
  // the loop.
  for (std::string type, name; listing >> std::hex >> value >> type >> name;)
    built.symbols[name] = value;
  return built;
}

const image& demo_image() {
  static const image demo = build_image("");
  return demo;
}

image image_of_kernel(const bytes& kernel) {
  return build_image("KERNEL=" + scratch_file("kernel.bin", kernel));
}

image image_of_payload(const bytes& stream) {
  return build_image("PAYLOAD=" + scratch_file("payload.lzma", stream));
}

loader_on_board::loader_on_board() {
  budget = 500'000'000;
  store(expected::run_address, loader.raw);
}

bytes to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

bytes noise(size_t size) {
  bytes data(size);
  // Seeded by the size: equal sizes give equal bytes, and another size gives another sequence.
  std::ranges::generate(data, std::mt19937(size));
  return data;
}

bytes operator+(bytes first, const bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

bytes with_properties(bytes stream, uint8_t properties) {
  stream.at(0) = properties;
  return stream;
}

bytes with_size(bytes stream, uint64_t size) {
  // Little-endian in bytes 5 to 12, so 24772609 becomes 01 00 7A 01 and four zeros. A stream under
  // 13 bytes makes at throw.
  for (int i = 0; i < 8; ++i) stream.at(5 + i) = size >> 8 * i;
  return stream;
}

testing::AssertionResult untouched(std::span<const uint8_t> memory) {
  return same(memory, bytes(memory.size(), board::dirt));
}

std::ostream& operator<<(std::ostream& out, const event& e) {
  constexpr const char* names[] = {"uart",        "mtc0",         "ehb",         "sync",
                                   "writeback_d", "invalidate_i", "other_cache", "far_jump"};
  // names is indexed by kind and must keep the order of its enum.
  return out << names[e.kind] << std::hex << "(0x" << e.target << ", 0x" << e.value << ")"
             << std::dec;
}

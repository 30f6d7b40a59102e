// simulator IMAGE_FILE: boots the image and shows the serial console.

#include <iostream>

#include "board/board.h"

namespace {

enum exit_status { handed_off = 0, halted = 1, bad_usage = 2, faulted = 3, out_of_budget = 4 };

constexpr board::arguments boot_args = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

// Enough for the demo. A real kernel soon asks for hardware that this board does not have.
constexpr uint64_t kernel_budget = 1'000'000;

exit_status boot(const bytes& image_file) {
  board b;
  b.terminal = stdout;
  const ending end = b.boot(image_file, boot_args);
  const uint64_t instructions = b.instructions;

  switch (end) {
    case ending::hand_off:
      b.budget = kernel_budget;
      b.run_kernel();
      std::cerr << "board: the loader started the kernel after " << instructions
                << " instructions\n";
      return handed_off;
    case ending::halt: std::cerr << "board: the loader halted\n"; return halted;
    case ending::budget_spent:
      std::cerr << "board: the loader was still running after " << instructions
                << " instructions\n";
      return out_of_budget;
    default: std::cerr << "board: fault: " << b.fault_reason << "\n"; return faulted;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) return boot(read_file(argv[1]));
    std::cerr << "usage: simulator IMAGE_FILE\n";
  } catch (const std::exception& error) {
    std::cerr << "board: " << error.what() << "\n";
  }
  return bad_usage;
}

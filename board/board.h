// A simulated board: a 24Kc, 64 MiB of RAM that starts dirty, the UART, and a little firmware.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

bytes read_file(const std::string& path);
uint32_t big_endian_word(std::span<const uint8_t> data, size_t offset);
bytes big_endian_bytes(const std::vector<uint32_t>& words);

enum class ending { hand_off, halt, fault, budget_spent, returned };

// What a program did that RAM does not show. The emulator has no caches and no hazards, so it would
// run a program that forgot them just as well; only this record tells the two apart.
struct event {
  enum kind_type {
    uart,  // value: the word written
    mtc0,  // target: the register; value: the word written
    ehb,
    sync,
    writeback_d,   // target: the address; value: the word that RAM then held there
    invalidate_i,  // likewise
    other_cache,   // likewise
    far_jump,      // into another copy of the code; target: the address; value: the stack pointer
  } kind;
  uint32_t target = 0;
  uint32_t value = 0;

  bool operator==(const event&) const = default;
};

enum cp0_register : uint32_t {
  cp0_count = 9,
  cp0_compare = 11,
  cp0_status = 12,
  cp0_cause = 13,
  cp0_config = 16,
  cp0_watch_lo = 18,
  cp0_watch_hi = 19,
};

class board {
 public:
  using arguments = std::array<uint32_t, 4>;

  static constexpr uint32_t ram_start = 0x80000000;
  static constexpr uint32_t ram_size = 64 << 20;
  static constexpr uint8_t dirt = 0xA5;

  board();
  board(const board&) = delete;

  // As firmware does: loads the file's segment, at `place` if given, and enters it. The hand-off
  // is when control comes to the file's entry address anew.
  ending boot(const bytes& image_file, const arguments& args, std::optional<uint32_t> place = {});

  // Lets the kernel run after a hand-off.
  ending run_kernel();

  // Calls a routine by the o32 convention, with a stack at the end of RAM.
  ending call(uint32_t routine, const std::vector<uint32_t>& args = {});

  std::span<uint8_t> memory(uint32_t address, size_t size);
  void store(uint32_t address, std::span<const uint8_t> data);
  uint32_t word(uint32_t address);
  uint32_t result() const;
  arguments argument_registers() const;
  uint32_t read_cp0(cp0_register number);
  void write_cp0(cp0_register number, uint32_t value);

  std::string console() const;
  bool uart_is_busy() const { return busy_polls_ > 0; }

  uint64_t budget = 10'000'000'000;  // instructions for each run; the largest kernel takes half
  std::FILE* terminal = nullptr;     // shows the console as it goes

  uint64_t instructions = 0;  // of the last run
  std::vector<event> events;
  std::string fault_reason;

 private:
  ending run(uint32_t start);
  void stop(ending how);
  void fail(const std::string& reason);
  void before_instruction(uint32_t address);
  void record_cache_operation(uint32_t instruction);
  uint32_t read_uart(uint64_t offset, unsigned size);
  void write_uart(uint64_t offset, unsigned size, uint32_t value);
  uint32_t get(int cpu_register) const;
  void set(int cpu_register, uint32_t value);

  bytes ram_ = bytes(ram_size, dirt);
  std::unique_ptr<uc_engine, decltype(&uc_close)> cpu_{nullptr, uc_close};
  std::optional<uint32_t> kernel_entry_;
  std::optional<ending> ending_;
  uint32_t last_address_ = 0;
  uint32_t busy_polls_ = 2;  // the firmware's last character is still going out
};

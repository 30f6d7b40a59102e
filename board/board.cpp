/*
 * Runs big-endian MIPS32 code in the Unicorn emulator and keeps a record of what it does to the
 * hardware. The constructor maps RAM, a small ROM and the UART, and hooks the instruction stream.
 * boot, run_kernel and call prepare registers and memory, then go through run, which holds control
 * until a callback names an ending or the emulator gives up. The callbacks append to events in
 * program order, and console picks its text out of that list. boot has to come before run_kernel,
 * for it sets the kernel's entry address.
 */
#include "board/board.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t region_size = 1 << 20;  // a jump is far when it leaves its region
// Drops the top three bits, so the cached and uncached views of a place meet: 0x80001000 and
// 0xA0001000 both give 0x1000.
constexpr uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }

constexpr uint32_t uart_physical = 0x18020000;
constexpr uint32_t transmit_holding = 0x00;
constexpr uint32_t line_status = 0x14;
constexpr uint32_t transmit_holding_empty = 0x20;

// Instruction encodings.
constexpr uint32_t op_nop = 0x00000000;
constexpr uint32_t op_sync = 0x0000000F;
constexpr uint32_t op_ehb = 0x000000C0;
constexpr uint32_t op_jr_ra = 0x03E00008;
constexpr uint32_t op_branch_to_self = 0x1000FFFF;
constexpr uint32_t op_mfc0 = 0x40000000;
constexpr uint32_t op_mtc0 = 0x40800000;
constexpr uint32_t op_cache = 0xBC000000;
constexpr uint32_t opcode_mask = 0xFC000000;
constexpr uint32_t cp0_move_mask = 0xFFE007FF;
constexpr uint32_t hit_invalidate_i = 0x10;
constexpr uint32_t hit_writeback_inv_d = 0x15;
constexpr uint32_t rs_shift = 21, rt_shift = 16, rd_shift = 11;
constexpr uint32_t v0 = 2, a0 = 4;
constexpr uint32_t field(uint32_t instruction, uint32_t shift) { return instruction >> shift & 31; }

// The emulator hides most of coprocessor 0, so the ROM has a routine to read each register and one
// to write it. Every call returns to the ROM's last word.
constexpr uint32_t rom_start = 0xBFC00000;
constexpr uint32_t rom_return = rom_start + page_size - 4;
constexpr uint32_t cp0_registers = 32;
constexpr uint32_t rom_routine_size = 12;
// Reader and writer alternate in the order in which rom_contents emits them: register 12 is read
// at 0xBFC00120 and written at 0xBFC0012C.
constexpr uint32_t cp0_reader(uint32_t number) { return rom_start + 2 * number * rom_routine_size; }
constexpr uint32_t cp0_writer(uint32_t number) { return cp0_reader(number) + rom_routine_size; }

// Offsets in the ELF header and in a program header.
constexpr uint32_t elf_magic = 0x7F454C46;
constexpr size_t e_entry = 24, e_phoff = 28;
constexpr size_t p_offset = 4, p_paddr = 12, p_filesz = 16;

void check(uc_err error) {
  if (error != UC_ERR_OK) throw std::runtime_error(uc_strerror(error));
}

bytes rom_contents() {
  std::vector<uint32_t> words;
  for (uint32_t number = 0; number < cp0_registers; ++number) {
    words.insert(words.end(), {op_mfc0 | v0 << rt_shift | number << rd_shift, op_jr_ra, op_nop});
    words.insert(words.end(), {op_mtc0 | a0 << rt_shift | number << rd_shift, op_jr_ra, op_nop});
  }
  return big_endian_bytes(words);
}

}  // namespace

bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return bytes(std::istreambuf_iterator<char>(file), {});
}

uint32_t big_endian_word(std::span<const uint8_t> data, size_t offset) {
  if (offset + 4 > data.size()) throw std::runtime_error("the data ends too early");
  return data[offset] << 24 | data[offset + 1] << 16 | data[offset + 2] << 8 | data[offset + 3];
}

bytes big_endian_bytes(const std::vector<uint32_t>& words) {
  bytes data;
  for (const uint32_t word : words) {
    for (const int shift : {24, 16, 8, 0}) data.push_back(word >> shift);
  }
  return data;
}

board::board() {
  uc_engine* cpu;
  check(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &cpu));
  // Ownership passes on at once, so a later check that throws still closes the engine.
  cpu_.reset(cpu);
  check(uc_ctl_set_cpu_model(cpu, UC_CPU_MIPS32_24KC));
  // The emulator works on ram_ itself, so memory() sees the CPU's stores without a copy. The
  // vector must not be resized while the engine lives.
  check(uc_mem_map_ptr(cpu, physical(ram_start), ram_size, UC_PROT_ALL, ram_.data()));

  const bytes rom = rom_contents();
  check(uc_mem_map(cpu, physical(rom_start), page_size, UC_PROT_READ | UC_PROT_EXEC));
  check(uc_mem_write(cpu, physical(rom_start), rom.data(), rom.size()));

  // Unicorn takes plain function pointers, so the lambdas capture nothing and get the board back
  // through self. That ties the engine to this object's address.
  const auto on_read = [](uc_engine*, uint64_t offset, unsigned size, void* self) -> uint64_t {
    return static_cast<board*>(self)->read_uart(offset, size);
  };
  const auto on_write = [](uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    static_cast<board*>(self)->write_uart(offset, size, value);
  };
  check(uc_mmio_map(cpu, uart_physical, page_size, on_read, this, on_write, this));

  const uc_cb_hookcode_t on_instruction = [](uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<board*>(self)->before_instruction(address);
  };
  uc_hook hook;
  // A range whose begin, 1, lies above its end, 0, makes Unicorn call the hook for every address.
  check(uc_hook_add(cpu, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), this, 1, 0));
}

ending board::boot(const bytes& image_file, const arguments& args, std::optional<uint32_t> place) {
  if (big_endian_word(image_file, 0) != elf_magic) throw std::runtime_error("not an ELF file");
  const size_t segment = big_endian_word(image_file, e_phoff);
  const size_t offset = big_endian_word(image_file, segment + p_offset);
  const size_t size = big_endian_word(image_file, segment + p_filesz);
  if (offset + size > image_file.size()) throw std::runtime_error("the image file is cut short");

  store(place.value_or(big_endian_word(image_file, segment + p_paddr)),
        std::span(image_file).subspan(offset, size));
  for (size_t i = 0; i < args.size(); ++i) set(UC_MIPS_REG_A0 + i, args[i]);
  kernel_entry_ = big_endian_word(image_file, e_entry);
  // With a place given, control enters at the first loaded byte and not at the file's entry
  // address.
  return run(place.value_or(*kernel_entry_));
}

ending board::run_kernel() { return run(kernel_entry_.value()); }

ending board::call(uint32_t routine, const std::vector<uint32_t>& args) {
  const uint32_t stack_pointer = ram_start + ram_size - page_size;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i < 4) {
      set(UC_MIPS_REG_A0 + i, args[i]);
    } else {
      // The fifth argument goes to sp + 16, since o32 keeps the first four words there for the
      // register arguments.
      store(stack_pointer + 4 * i, big_endian_bytes({args[i]}));
    }
  }
  set(UC_MIPS_REG_SP, stack_pointer);
  set(UC_MIPS_REG_RA, rom_return);
  return run(routine);
}

std::span<uint8_t> board::memory(uint32_t address, size_t size) {
  // An address below RAM wraps to a huge offset, so one comparison covers both ends. Uncached
  // addresses fail too: 0xA0000000 gives offset 0x20000000.
  const size_t offset = address - ram_start;
  if (offset + size > ram_size) throw std::runtime_error("no RAM at that address");
  return std::span(ram_).subspan(offset, size);
}

void board::store(uint32_t address, std::span<const uint8_t> data) {
  std::ranges::copy(data, memory(address, data.size()).begin());
}

uint32_t board::word(uint32_t address) { return big_endian_word(memory(address, 4), 0); }

uint32_t board::result() const { return get(UC_MIPS_REG_V0); }

board::arguments board::argument_registers() const {
  return {get(UC_MIPS_REG_A0), get(UC_MIPS_REG_A1), get(UC_MIPS_REG_A2), get(UC_MIPS_REG_A3)};
}

// Counts as a run of its own: it resets instructions and overwrites sp, ra and v0. Code in the ROM
// adds no events.
uint32_t board::read_cp0(cp0_register number) {
  call(cp0_reader(number));
  return result();
}

void board::write_cp0(cp0_register number, uint32_t value) { call(cp0_writer(number), {value}); }

std::string board::console() const {
  std::string text;
  for (const event& e : events) {
    if (e.kind == event::uart) text += static_cast<char>(e.value);
  }
  return text;
}

ending board::run(uint32_t start) {
  instructions = 0;
  // Makes the first instruction's region the current one, so that entering the code is not a far
  // jump.
  last_address_ = start;
  ending_.reset();
  const uc_err error = uc_emu_start(cpu_.get(), start, 0, 0, 0);
  // If the emulator returns before a callback has set an ending, fail supplies a fault, so the
  // dereference below has a value.
  if (!ending_) fail(error == UC_ERR_OK ? "the CPU stopped" : uc_strerror(error));
  return *ending_;
}

void board::stop(ending how) {
  if (!ending_) ending_ = how;
  uc_emu_stop(cpu_.get());
}

void board::fail(const std::string& reason) {
  char place[32];
  std::snprintf(place, sizeof place, ", near 0x%08X", get(UC_MIPS_REG_PC));
  if (!ending_) fault_reason = reason + place;
  stop(ending::fault);
}

void board::before_instruction(uint32_t address) {
  // At the start of a run instructions is 0, so starting at the kernel's own entry is no hand-off.
  // These three tests come before the count, which leaves out the instruction they stop at.
  if (address == kernel_entry_ && instructions > 0) return stop(ending::hand_off);
  if (address == rom_return) return stop(ending::returned);
  if (instructions >= budget) return stop(ending::budget_spent);
  ++instructions;
  // Equal high bits cancel: 0x80000100 to 0x80000200 gives 0x300, but 0x800FFFFC to 0x80100000
  // gives 0x1FFFFC, so running straight across a 1 MiB boundary counts as well.
  if ((address ^ std::exchange(last_address_, address)) >= region_size) {
    events.push_back({event::far_jump, address, get(UC_MIPS_REG_SP)});
  }
  if (physical(address) >= ram_size) return;

  const uint32_t instruction = big_endian_word(ram_, physical(address));
  if (instruction == op_branch_to_self) {
    stop(ending::halt);
  } else if (instruction == op_sync) {
    events.push_back({event::sync});
  } else if (instruction == op_ehb) {
    events.push_back({event::ehb});
  } else if ((instruction & cp0_move_mask) == op_mtc0) {
    // The hook runs before the instruction, so the register already holds the value about to be
    // written. For 0x40806000, rt is 0 and the target is 12.
    const uint32_t value = get(UC_MIPS_REG_0 + field(instruction, rt_shift));
    events.push_back({event::mtc0, field(instruction, rd_shift), value});
  } else if ((instruction & opcode_mask) == op_cache) {
    record_cache_operation(instruction);
  }
}

void board::record_cache_operation(uint32_t instruction) {
  const uint32_t base = get(UC_MIPS_REG_0 + field(instruction, rs_shift));
  const uint32_t address = base + static_cast<int16_t>(instruction);
  // Wraps like the test in memory(), and keeps word() below from throwing inside a callback.
  if (address - ram_start >= ram_size) return fail("a cache operation outside cached RAM");

  const uint32_t operation = field(instruction, rt_shift);
  const event::kind_type kind = operation == hit_writeback_inv_d ? event::writeback_d
                                : operation == hit_invalidate_i  ? event::invalidate_i
                                                                 : event::other_cache;
  events.push_back({kind, address, word(address & ~3)});
}

uint32_t board::read_uart(uint64_t offset, unsigned size) {
  if (offset != line_status || size != 4) fail("a UART read other than the line status word");
  if (!uart_is_busy()) return transmit_holding_empty;
  // Only polling uses up the wait, so a program that sends its next character without reading the
  // status ends in a fault.
  --busy_polls_;
  return ~transmit_holding_empty;  // every other bit is set, to mislead a wrong mask
}

void board::write_uart(uint64_t offset, unsigned size, uint32_t value) {
  if (offset != transmit_holding || size != 4) return fail("a UART write other than a character");
  if (uart_is_busy()) return fail("a character written to a busy UART");
  events.push_back({event::uart, 0, value});
  // One to three busy polls, varying with the record's length: after the seventh event, 1 + 7 % 3
  // makes 2.
  busy_polls_ = 1 + events.size() % 3;
  if (terminal) {
    std::fputc(value, terminal);
    std::fflush(terminal);
  }
}

uint32_t board::get(int cpu_register) const {
  uint32_t value = 0;
  check(uc_reg_read(cpu_.get(), cpu_register, &value));
  return value;
}

void board::set(int cpu_register, uint32_t value) {
  check(uc_reg_write(cpu_.get(), cpu_register, &value));
}

# make image [KERNEL=FILE | PAYLOAD=FILE]   the image file, $(BUILD)/quenrik.elf
# make board                                the simulated board, $(BUILD)/host/simulator
# make test                                 builds and runs the tests
# make bench                                the loader's size and speed
#
# Nothing here installs anything; the commands in scripts/ do.

BUILD ?= build
CROSS_COMPILE ?= mips-linux-gnu-

ifneq ($(words $(BUILD)),1)
$(error BUILD must name one folder, with no space in its path)
endif

# The inputs' paths travel in the environment, where neither make nor a shell interprets them.
override KERNEL := $(value KERNEL)
override PAYLOAD := $(value PAYLOAD)
export BUILD CROSS_COMPILE KERNEL PAYLOAD DEMO_KERNEL TARGET_FLAGS

MAKEFLAGS += --no-builtin-rules
.DELETE_ON_ERROR:
.PHONY: image board test bench FORCE

# Warnings are errors in CI. Elsewhere, a newer compiler's new warning should not stop the build.
COMMON_FLAGS := -std=c++20 -g -I. -MMD -MP -Wall -Wextra -Wshadow $(if $(CI),-Werror)

# $(call objects,FOLDER,SOURCE_PATTERNS)
objects = $(patsubst %,$(BUILD)/$1/%.o,$(basename $(sort $(wildcard $2))))

# ---- The image

TARGET_FLAGS := -EB -mabi=32 -march=24kc -msoft-float -mno-abicalls -fno-pic -G0
TARGET_COMPILE = $(CROSS_COMPILE)g++ $(TARGET_FLAGS) $(COMMON_FLAGS) $(OPTIMIZE) -ffreestanding \
  -fno-exceptions -fno-rtti -fno-stack-protector -fno-asynchronous-unwind-tables -fno-jump-tables \
  -ffunction-sections -fdata-sections -mno-check-zero-division -ffile-prefix-map="$$PWD"=.

# Only the decoder's speed matters. Left to itself, the compiler would move the cell update out of
# the multiplication's shadow, work out a tree's address anew for each bit, and decide bits with the
# kind of branch that the 24Kc always predicts as taken.
OPTIMIZE := -Os
$(BUILD)/mips/decode/decoder.o: OPTIMIZE := -O2 -fno-tree-sink -fno-tree-forwprop -mno-branch-likely

LOADER_OBJECTS := $(call objects,mips,start/*.S start/*.cpp decode/*.cpp console/*.cpp)
DEMO_OBJECTS := $(call objects,mips,demo/*.S console/*.cpp)
DEMO_KERNEL := $(BUILD)/mips/demo.bin

# Always assembled anew: a file's date cannot tell whether it is the one that went in last time.
image: $(LOADER_OBJECTS) $(DEMO_KERNEL)
	@image/assemble $(LOADER_OBJECTS)

$(DEMO_KERNEL): $(DEMO_OBJECTS) demo/demo.ld image/addresses.ld
	@$(CROSS_COMPILE)ld -EB -T demo/demo.ld $(DEMO_OBJECTS) -o $(@:.bin=.elf)
	@$(CROSS_COMPILE)objcopy -O binary $(@:.bin=.elf) $@

$(BUILD)/mips/%.o: %.cpp Makefile $(BUILD)/mips/toolchain
	@mkdir -p $(@D)
	@$(TARGET_COMPILE) -c $< -o $@

$(BUILD)/mips/%.o: %.S Makefile $(BUILD)/mips/toolchain
	@mkdir -p $(@D)
	@$(TARGET_COMPILE) -c $< -o $@

# Rewritten only when the compiler is another one, which then rebuilds every object.
$(BUILD)/mips/toolchain: FORCE
	@mkdir -p $(@D)
	@now="$(CROSS_COMPILE) $$($(CROSS_COMPILE)g++ --version)" && \
	  { echo "$$now" | cmp -s - $@ || echo "$$now" >$@; }

# ---- The board, the tests and the benchmark, on the host

SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=all
SIMULATOR := $(BUILD)/host/simulator
BOARD_OBJECTS := $(call objects,host,board/*.cpp)
TEST_OBJECTS := $(call objects,host,tests/*.cpp decode/*.cpp board/board.cpp)

board: $(SIMULATOR)

test: $(BUILD)/host/run-tests
	@$<

bench: $(SIMULATOR)
	@tests/bench $<

$(SIMULATOR): $(BOARD_OBJECTS)
	@$(CXX) $^ -lunicorn -o $@

# At a random address, the program may collide with AddressSanitizer's own memory.
$(BUILD)/host/run-tests: $(TEST_OBJECTS)
	@$(CXX) $(SANITIZE) -no-pie $^ -lgtest_main -lgtest -lunicorn -o $@

$(BUILD)/host/decode/%.o: HOST_FLAGS := $(SANITIZE)
$(BUILD)/host/%.o: %.cpp Makefile
	@mkdir -p $(@D)
	@$(CXX) $(COMMON_FLAGS) -O2 $(HOST_FLAGS) -c $< -o $@

-include $(patsubst %.o,%.d,$(LOADER_OBJECTS) $(BOARD_OBJECTS) $(TEST_OBJECTS))

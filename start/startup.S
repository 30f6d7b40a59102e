// The image's entry point. In order, it
//
//   1. puts coprocessor 0 into a known state,
//   2. moves the image to run_address, unless it is there already,
//   3. clears BSS and sets the stack pointer,
//   4. jumps to run_loader in the moved image.
//
// Until that jump there is no stack, and the code runs wherever the firmware put it: every branch
// must be relative, and a link-time address is only a value. Delay slots are indented by one space.

#define CP0_COUNT       $9
#define CP0_COMPARE     $11
#define CP0_STATUS      $12
#define CP0_CAUSE       $13
#define CP0_CONFIG      $16
#define CP0_WATCHLO     $18
#define CP0_WATCHHI     $19

#define STATUS_IE       0x00000001
#define STATUS_EXL      0x00000002
#define STATUS_ERL      0x00000004
#define STATUS_KSU      0x00000018
#define STATUS_CU0      0x10000000
#define STATUS_MODE     (STATUS_IE | STATUS_EXL | STATUS_ERL | STATUS_KSU)

#define CONFIG_K0       7
#define K0_WRITE_BACK   3       // cacheable, noncoherent, write-back, write-allocate

#define CACHE_LINE_SIZE         32
#define HIT_INVALIDATE_I        0x10
#define HIT_WRITEBACK_INV_D     0x15

#define ARGUMENT_AREA   16      // where the calling convention lets a callee keep a0-a3

        .set    noreorder
        .section .text.startup, "ax"

// startup
//   in:       a0-a3, the boot arguments
//   out:      never returns; enters run_loader with a0-a3 untouched and sp set
//   clobbers: t0-t4, ra
        .globl  startup
        .type   startup, @function
startup:
        mtc0    $zero, CP0_WATCHLO
        mtc0    $zero, CP0_WATCHHI
        mtc0    $zero, CP0_CAUSE

        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_CU0 | STATUS_MODE
        or      $t0, $t1
        xori    $t0, STATUS_MODE        // interrupts off, no exception level, kernel mode
        mtc0    $t0, CP0_STATUS
        ehb

        mfc0    $t0, CP0_CONFIG
        li      $t1, ~CONFIG_K0
        and     $t0, $t1
        ori     $t0, K0_WRITE_BACK
        mtc0    $t0, CP0_CONFIG
        nop

        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        la      $t0, .Lhere
        bal     .Lhere
         nop
.Lhere:
        subu    $t2, $ra, $t0           // the load offset: where we are, less where we belong
        la      $t3, bss_start
        la      $t0, run_address
        beqz    $t2, .Lin_place
         move   $t1, $t0                // the copy's destination

        addu    $t2, $t0                // and its source
.Lcopy:
        lw      $t4, 0($t2)
        addiu   $t1, 4
        sw      $t4, -4($t1)
        sltu    $t4, $t1, $t3
        bnez    $t4, .Lcopy
         addiu  $t2, 4

        bal     .Lwriteback_t0_to_t1
         addiu  $t1, $t3, -1
        sync

.Lin_place:
        la      $t1, bss_end
.Lclear:
        beq     $t3, $t1, .Lcleared
         addiu  $t3, 4
        b       .Lclear
         sw     $zero, -4($t3)
.Lcleared:

        la      $sp, stack_top - ARGUMENT_AREA
        la      $t0, run_loader
        jr      $t0
         nop
        .size   startup, . - startup

// writeback_cache_range
//   in:       a0, a1, the first and the last byte of the range
//   clobbers: t0-t2
// Start-up may not spend a0 and a1, so it enters two instructions late with the range in t0, t1.
        .globl  writeback_cache_range
        .type   writeback_cache_range, @function
writeback_cache_range:
        move    $t0, $a0
        move    $t1, $a1
.Lwriteback_t0_to_t1:
        li      $t2, -CACHE_LINE_SIZE
        and     $t0, $t2
        and     $t1, $t2
.Lnext_line:
        cache   HIT_WRITEBACK_INV_D, 0($t0)
        cache   HIT_INVALIDATE_I, 0($t0)
        bne     $t0, $t1, .Lnext_line
         addiu  $t0, CACHE_LINE_SIZE
        jr      $ra
         nop
        .size   writeback_cache_range, . - writeback_cache_range

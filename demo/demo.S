// A stand-in kernel: it prints the four arguments that it was started with, and stops.

#define STACK_SIZE      1024
#define FRAME_SIZE      24      // five arguments, rounded up to keep the stack aligned

        .set    noreorder
        .section .text.entry, "ax"

        .globl  demo_kernel
demo_kernel:
        la      $sp, stack + STACK_SIZE - FRAME_SIZE
        sw      $a3, 16($sp)            // the format comes first, so each argument moves along
        move    $a3, $a2
        move    $a2, $a1
        move    $a1, $a0
        la      $a0, message
        jal     console_printf
         nop
        b       .
         nop

        .section .rodata
message:
        .asciz  "Demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n"

        .bss
        .balign 8
stack:
        .space  STACK_SIZE

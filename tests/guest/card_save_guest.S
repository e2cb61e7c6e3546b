# guest-base: 0x80100000
# A program on the boot program's saved-game load: it starts the interrupt environment through its
# operation table, starts the card layer as the card start-up wrapper does (a0 = 1), waits until the
# kernel's card services have no request in flight and clears the service events they delivered, then
# runs the load once, keeps its result in `results`, shuts the card layer down and calls `DONE`. `READY`
# (the environment started) and `DONE` are words of the boot program's data where the test has rows.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    START_UP, 0x801D1B88
        .equ    SHUTDOWN, 0x801D1D50
        .equ    LOAD, 0x801D13BC
        .equ    SERVICE_CLEAR, 0x801D1F08
        .equ    PORT_STATES, 0x4BA4             # the card services' two port words: 0 idle
        .equ    DONE, 0x801DE1C0                # data words, never code: the test's rows
        .equ    READY, 0x801DE1C4

        .section .text.start, "ax"
        .globl  _start
_start:
        ENVIRONMENT_START start_result
        jal     READY
        nop
        jal     START_UP
        addiu   $a0, $zero, 1
.Lidle:
        lw      $t1, PORT_STATES($zero)
        lw      $t2, PORT_STATES + 4($zero)
        nop
        or      $t1, $t1, $t2
        bne     $t1, $zero, .Lidle
        nop
        jal     SERVICE_CLEAR
        nop
        jal     LOAD
        nop
        la      $t0, results
        sw      $v0, 0($t0)
        jal     SHUTDOWN
        nop
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

        .data
        .globl  results, start_result
results:
        .word   0x55555555
start_result:
        .word   0x55555555

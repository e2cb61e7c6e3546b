# guest-base: 0x80100000
# A program on the boot program's memory-card events: it starts the interrupt environment through its
# operation table (its dispatcher acknowledges the vertical blank, which the card start-up leaves to the
# program), starts the card layer as the card start-up wrapper does (a0 = 1) and checks the card in
# channel 0 three times, the test emptying the slot before the third; then it shuts the card layer down
# and calls `DONE`. Before each check it waits until the kernel's card services have no request in
# flight on either port (the boot's loads of both cards, a check's load of the header) and clears the
# service events those requests delivered. The results go to `results`. `READY` (the environment
# started), `STARTED`, `EMPTY` and `DONE` are words of the boot program's data where the test has rows.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    START_UP, 0x801D1B88
        .equ    SHUTDOWN, 0x801D1D50
        .equ    CHECK, 0x801D2214
        .equ    SERVICE_CLEAR, 0x801D1F08
        .equ    PORT_STATES, 0x4BA4             # the card services' two port words: 0 idle
        .equ    DONE, 0x801DE1C0                # data words, never code: the test's rows
        .equ    READY, 0x801DE1C4
        .equ    STARTED, 0x801DE1C8
        .equ    EMPTY, 0x801DE1CC

        .section .text.start, "ax"
        .globl  _start
_start:
        ENVIRONMENT_START start_result
        jal     READY
        nop
        la      $s0, results
        jal     START_UP
        addiu   $a0, $zero, 1
        jal     STARTED
        addiu   $s1, $zero, 3           # the checks left
.Lcheck:
        addiu   $t0, $zero, 1
        bne     $s1, $t0, .Lslot_kept
        nop
        jal     EMPTY
        nop
.Lslot_kept:
        jal     idle_and_clear
        nop
        addu    $a0, $zero, $zero
        jal     CHECK
        addu    $a1, $zero, $zero
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, .Lcheck
        addiu   $s0, $s0, 4
        jal     SHUTDOWN
        nop
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

idle_and_clear:
        lw      $t1, PORT_STATES($zero)
        lw      $t2, PORT_STATES + 4($zero)
        nop
        or      $t1, $t1, $t2
        bne     $t1, $zero, idle_and_clear
        nop
        j       SERVICE_CLEAR           # it returns to the caller
        nop

        .data
        .globl  results, start_result
results:
        .word   0x55555555, 0x55555555, 0x55555555
start_result:
        .word   0x55555555

# guest-base: 0x80010000
# A word that is no instruction of the CPU, in the middle of a run: the console raises the reserved-
# instruction exception. The program's handler logs Cause and EPC, steps over the word and returns;
# the program goes on to its end. Called like a function; returns with jr.
#include "guest.h"
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        mtc0    $zero, $12              # BEV off: exceptions enter the vector in RAM
        nop
        VECTOR_JUMP ri_handler

        li      $t4, 1
        .globl  ri_word
ri_word:
        .word   0x4C000000              # COP3: no coprocessor 3 on this console
        addiu   $t4, $t4, 2
        la      $t0, ri_after
        sw      $t4, 0($t0)
        jr      $ra
        nop

ri_handler:
        la      $k1, ri_cause
        mfc0    $k0, $13
        nop
        sw      $k0, 0($k1)
        mfc0    $k0, $14
        nop
        sw      $k0, 4($k1)
        addiu   $k0, $k0, 4
        jr      $k0
        rfe

        .data
        .balign 4
        .globl  ri_cause, ri_epc, ri_after
ri_cause:
        .word   0
ri_epc:
        .word   0
ri_after:
        .word   0

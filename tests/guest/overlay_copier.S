# guest-base: 0x80010000
# Loads a routine as a game loads an overlay and runs it: copies a2 bytes from a0 to a1 a word at a
# time, calls the routine's entry a3, and keeps what it returned in copier_result. Called like a
# function; returns with jr.
#include "guest.h"
        .set    noreorder

        .section .text.start, "ax"
        .globl  _start
_start:
        move    $s0, $ra
        move    $s1, $a3                # the routine's entry
copy_word_loop:
        lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t0, 0($a1)
        addiu   $a2, $a2, -4
        bgtz    $a2, copy_word_loop
        addiu   $a1, $a1, 4
        jalr    $s1
        nop
        la      $t1, copier_result
        sw      $v0, 0($t1)
        jr      $s0
        nop

        .data
        .balign 4
        .globl  copier_result
copier_result:
        .word   0

# guest-base: 0x800A0000
# A routine that runs where overlays load (above the end of the game text): a checksum loop over a
# table of its own that calls a helper for each word, with the sum returned in v0 and kept in
# routine_sum. The copier (overlay_copier.S) copies it into RAM and calls it.
#include "guest.h"
        .set    noreorder

        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s0, 8($sp)
        sw      $s1, 4($sp)
        la      $s0, routine_table
        li      $s1, 8                  # words in the table
        move    $v0, $zero
sum_word_loop:
        lw      $a0, 0($s0)
        jal     routine_mix
        move    $a1, $v0
        addiu   $s1, $s1, -1
        bgtz    $s1, sum_word_loop
        addiu   $s0, $s0, 4
        la      $t0, routine_sum
        sw      $v0, 0($t0)
        lw      $s1, 4($sp)
        lw      $s0, 8($sp)
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16

        # v0 = (a1 rotated left by 5) xor a0 plus a0 times 3.
        .globl  routine_mix
routine_mix:
        sll     $t0, $a1, 5
        srl     $t1, $a1, 27
        or      $t0, $t0, $t1
        xor     $t0, $t0, $a0
        sll     $t1, $a0, 1
        addu    $t1, $t1, $a0
        jr      $ra
        addu    $v0, $t0, $t1

        .data
        .balign 4
        .globl  routine_table, routine_sum
routine_table:
        .word   0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978, 0x87968594, 0xA3B2C1D0, 0x01020304, 0xFFFFFFFF
routine_sum:
        .word   0

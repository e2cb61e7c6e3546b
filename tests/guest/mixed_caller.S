# guest-base: 0x80010000
# Interpreted code calling out: a compiled ROM routine (v0 = a0 + 100) and a game-text routine
# (v0 = a0 * 3 + 1) through jalr t9, and a routine of its own through jalr with t0 as the link register.
# Each result goes to mixed_results, with the stack pointer's offset after the first call.
# Called like a function; returns with jr.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s0, 8($sp)
        sw      $s1, 4($sp)
        move    $s0, $sp
        la      $s1, mixed_results

        li      $a0, 5
        lui     $t9, 0xBFC0
        ori     $t9, $t9, 0x0200
        .globl  mixed_call_rom
mixed_call_rom:
        jalr    $t9
        nop
        sw      $v0, 0($s1)
        subu    $t0, $sp, $s0
        sw      $t0, 4($s1)

        li      $a0, 7
        lui     $t9, 0x801C
        ori     $t9, $t9, 0x8400
        .globl  mixed_call_text
mixed_call_text:
        jalr    $t9
        nop
        sw      $v0, 8($s1)

        la      $t1, mixed_local
        .globl  mixed_call_local
mixed_call_local:
        jalr    $t0, $t1
        nop
        sw      $v0, 12($s1)

        lw      $s1, 4($sp)
        lw      $s0, 8($sp)
        lw      $ra, 12($sp)
        addiu   $sp, $sp, 16
        jr      $ra
        nop

mixed_local:
        jr      $t0
        addiu   $v0, $zero, 42

        .data
        .balign 4
        .globl  mixed_results
mixed_results:
        .space  16

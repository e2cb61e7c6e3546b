# guest-base: 0x801C8000
# Game text for the lockstep checks: store_sum(a0, a1, a2, a3) keeps a0 + a1 at a2, adds the word at
# a2 + 4, adds one more when a3 is not zero, and keeps the sum at a2 + 8: a write, a read, a branch
# and a write in the delay slot of its return, over three blocks.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        addu    $v0, $a0, $a1
        sw      $v0, 0($a2)
        lw      $v1, 4($a2)
        nop
        addu    $v0, $v0, $v1
        beq     $a3, $zero, 1f
        nop
        addiu   $v0, $v0, 1
1:      jr      $ra
        sw      $v0, 8($a2)

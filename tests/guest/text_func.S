# guest-base: 0x801C8400
# A routine of the game text, v0 = a0 * 3 + 1, whose compiled twin the tests write in the generated-
# function shape. Its last word (the delay slot) is the one the tests overwrite.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        jr      $ra
        addiu   $v0, $v0, 1

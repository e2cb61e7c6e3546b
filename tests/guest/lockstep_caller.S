# guest-base: 0x80010000
# Interpreted code calling the game text's store_sum (tests/guest/lockstep_text.S) with the caller's
# arguments, then keeping its result at 12(a2). Called like a function; returns with jr.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $a2, 8($sp)
        lui     $t9, 0x801C
        ori     $t9, $t9, 0x8000
        jalr    $t9
        nop
        lw      $a2, 8($sp)
        lw      $ra, 12($sp)
        sw      $v0, 12($a2)
        jr      $ra
        addiu   $sp, $sp, 16

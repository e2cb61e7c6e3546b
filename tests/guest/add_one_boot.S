# A boot program that a mod plug-in may change: _start calls add_one(5) and count_call twice, keeps
# add_one's answer at add_one_result and returns to the BIOS. exe_data_word is a data word a package's
# main-executable write may change at the entry; the guest never touches it.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, add_one, count_call, add_one_result, exe_data_word

# Calls add_one(5), then count_call twice; changes v0, a0, t0.
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        jal     add_one
        li      $a0, 5
        la      $t0, add_one_result
        sw      $v0, 0($t0)
        jal     count_call
        nop
        jal     count_call
        nop
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# Answers a0 + 1; changes v0.
add_one:
        addiu   $v0, $a0, 1
        jr      $ra
        nop

# Does nothing: a call a plug-in's function-entry hook counts.
count_call:
        jr      $ra
        nop

        .data
        .align  2
add_one_result:
        .word   0
exe_data_word:
        .word   0x5EED0001

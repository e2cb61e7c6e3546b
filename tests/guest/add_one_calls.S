# A caller of one small function that host code may override: _start calls add_one with a0 and keeps the
# result at result_word (0x80000220), away from the text, so its page stays clean. spin is a long call.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, add_one, spin

        .equ    result_word, 0x220      # 0x80000220: what add_one answered

# Calls add_one(a0) and stores its answer; changes v0, t0.
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        jal     add_one
        nop
        lui     $t0, 0x8000
        sw      $v0, result_word($t0)
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# Answers a0 + 1; changes v0.
add_one:
        addiu   $v0, $a0, 1
        jr      $ra
        nop

# Goes a0 + 1 times round a loop and answers 0; changes v0, a0.
spin:
        move    $v0, $zero
.Lspin_loop:
        bnez    $a0, .Lspin_loop
        addiu   $a0, $a0, -1
        jr      $ra
        nop

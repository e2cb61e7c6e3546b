# guest-base: 0x80010000
# The program a test disc boots: it notes the registers it was started with and the words of its bss
# (which the test's header places over data that is not 0, so that only the start's clearing makes
# them 0), prints its line through the character port's kernel call (B0 0x3D) and returns.
        .set    noreorder
        .set    noat

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, started
        sw      $sp, 0($t0)
        sw      $fp, 4($t0)
        sw      $gp, 8($t0)
        sw      $a0, 12($t0)
        sw      $a1, 16($t0)
        la      $t1, bss_words
        lw      $t2, 0($t1)
        lw      $t3, 4($t1)
        sw      $t2, 20($t0)
        sw      $t3, 24($t0)
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s0, 8($sp)
        la      $s0, line
.Lnext:
        lb      $a0, 0($s0)
        nop
        beq     $a0, $zero, .Ldone
        nop
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x3D
        b       .Lnext
        addiu   $s0, $s0, 1
.Ldone:
        lw      $ra, 12($sp)
        lw      $s0, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16

        .data
        .globl  started, bss_words, line
started:                                # sp, fp, gp, a0, a1, then the two bss words as found
        .word   0, 0, 0, 0, 0, 0, 0
bss_words:                              # the header's bss: the start clears them
        .word   0xDEADBEEF, 0xFEEDFACE
line:
        .asciz  "TEST.EXE runs\n"

# The boot shell's start: the expansion-2 delay/size field widened to at least 0x80000, the shell's
# zero-initialised area cleared, and its main routine entered by a plain jump, so that the main routine
# returns straight to the boot sequence (ra is not changed).
        .include "bios.inc"

        .equ    IO_HI, 0x1F80
        .equ    EXPANSION2_DELAY, 0x101C
        .equ    SHELL_MAIN, 0x80030064
        .equ    SHELL_ARGUMENT, 0x80033B5C      # handed in a1; the main routine reads neither argument

# Changes v0, v1, a0-a3, t0 and t1.
        shell_routine shell_start, 0x80030000, 0x80030064
        lui     $v1, IO_HI
        lw      $v0, EXPANSION2_DELAY($v1)
        lui     $a0, 0x0008                     # the size field's least
        lui     $a1, 0x0001                     # one step of it; the low 16 bits never change
expansion_widen:
        slt     $a2, $v0, $a0
        beq     $a2, $zero, expansion_store
        nop
        b       expansion_widen
        add     $v0, $v0, $a1                   # a signed add: it cannot overflow from below 0x80000
expansion_store:
        sw      $v0, EXPANSION2_DELAY($v1)
        lui     $t0, 0x8004
        ori     $t0, $t0, 0x3D44                # the zero-initialised area, to 0x80045088
        lui     $t1, 0x8004
        ori     $t1, $t1, 0x5088
        nop
        beq     $t0, $t1, clear_done
        nop
clear_word:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, clear_word
        nop
clear_done:
        lui     $a1, %hi(SHELL_ARGUMENT)
        addiu   $a1, $a1, %lo(SHELL_ARGUMENT)
        j       SHELL_MAIN
        addiu   $a0, $zero, 1

# The boot shell's byte fill and the three tests of its drive state that the main sequence's disc
# decisions ask. Leaf routines without a frame.
        .include "bios.inc"

        .equ    SHELL_HI, 0x8004                # the shell's globals, from 0x80040000
        .equ    CD_STATE, 0x3D8C                # 0 idle or failed, 1-13 probing, 14 probe finished
        .equ    CD_ERROR_COUNT, 0x4590

# Fills a2 bytes from a0 with the low byte of a1, in rising order. v0 = a0; changes v1 and a2.
        shell_routine shell_memset, 0x80030C60, 0x80030C84
        move    $v0, $a0
        addu    $a2, $a0, $a2                   # the end
        move    $v1, $a0
fill_byte_loop:
        beq     $v1, $a2, fill_done
        addiu   $v1, $v1, 1
        b       fill_byte_loop
        sb      $a1, -1($v1)
fill_done:
        jr      $ra
        nop

# v0 = 1 when the drive is idle or failed (state 0) or has failed ten times or more, else 0. Changes v1.
        shell_routine cd_state_zero_or_errors, 0x80030D50, 0x80030D80
        lui     $v1, SHELL_HI
        lw      $v0, CD_STATE($v1)
        nop
        beq     $v0, $zero, state_answer        # state 0: 1, the counter not read
        addiu   $v0, $zero, 1
        lw      $v0, CD_ERROR_COUNT($v1)
        nop
        sltiu   $v0, $v0, 10
        addiu   $v1, $zero, 1
        subu    $v0, $v1, $v0
state_answer:
        jr      $ra
        nop

# v0 = 1 when the drive's state is 14 or 15 (the difference from 14 below 2, unsigned), else 0.
        shell_routine cd_state_14_or_15, 0x80030D80, 0x80030D98
        lui     $v0, SHELL_HI
        lw      $v0, CD_STATE($v0)
        nop
        addiu   $v0, $v0, -14
        jr      $ra
        sltiu   $v0, $v0, 2

# v0 = 1 when the drive's state is 15, else 0.
        shell_routine cd_state_15, 0x80030D98, 0x80030DB0
        lui     $v0, SHELL_HI
        lw      $v0, CD_STATE($v0)
        nop
        xori    $v0, $v0, 15
        jr      $ra
        sltiu   $v0, $v0, 1

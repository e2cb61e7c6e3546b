# The boot shell's change of animation phase: records 0-5 of the tween table restart from the
# current values of what they drive, and the colour ends, the word ends of records 3-5 and the
# steps take the new phase's values.
        .include "bios.inc"

        .equ    SHELL_HI, 0x8004
        .equ    TWEEN, 0x3C74                   # shell_tween_table, 24 bytes a record
        .equ    TWEEN_STEP, 0x4DD4              # the progress step of a quarter-second track
        .equ    START, 0
        .equ    END, 4
        .equ    BLUE, 6                         # the end's third colour byte
        .equ    TARGET, 8
        .equ    PROGRESS, 12
        .equ    STEP, 16


# a0 = the phase: 3 fades the colours to white in one second and stops records 3-5, 4 fades them
# to black, 1 and 2 are the countdown's and the drive attention's colours and motion, any other
# value the start-up's. A leaf without a frame; record 2 keeps its step but in phases 3 and 4, and
# only phase 3 writes record 6, its step alone. The nops are spare words that keep the resume points.
        shell_routine set_animation_phase, 0x80031C10, 0x80031DAC
        lui     $t8, SHELL_HI
        lw      $t0, TWEEN + TARGET($t8)
        lw      $t1, TWEEN + 24 + TARGET($t8)
        lw      $t9, TWEEN_STEP($t8)            # v
        lw      $v0, 0($t0)
        lw      $t2, TWEEN + 48 + TARGET($t8)
        sw      $v0, TWEEN + START($t8)         # every record starts from its target's value
        lw      $v1, 0($t1)
        sw      $zero, TWEEN + PROGRESS($t8)
        lw      $t3, TWEEN + 72 + TARGET($t8)
        sw      $v1, TWEEN + 24 + START($t8)
        lw      $a1, 0($t2)
        sw      $zero, TWEEN + 24 + PROGRESS($t8)
        sw      $t9, TWEEN + 24 + STEP($t8)
        sw      $a1, TWEEN + 48 + START($t8)
        lw      $a2, 0($t3)
        lw      $t4, TWEEN + 96 + TARGET($t8)
        sw      $zero, TWEEN + 48 + PROGRESS($t8)
        sw      $a2, TWEEN + 72 + START($t8)
        lw      $a3, 0($t4)
        lw      $t5, TWEEN + 120 + TARGET($t8)
        sw      $zero, TWEEN + 72 + PROGRESS($t8)
        sw      $t9, TWEEN + 72 + STEP($t8)
        sw      $a3, TWEEN + 96 + START($t8)
        lw      $v0, 0($t5)
        sw      $zero, TWEEN + 96 + PROGRESS($t8)
        sw      $t9, TWEEN + 96 + STEP($t8)
        sw      $v0, TWEEN + 120 + START($t8)
        sw      $zero, TWEEN + 120 + PROGRESS($t8)
        sw      $t9, TWEEN + 120 + STEP($t8)
        sw      $t9, TWEEN + STEP($t8)
        addiu   $t5, $zero, -9060               # the start-up's second colour, red and green
        addiu   $t0, $zero, 3
        beq     $a0, $t0, phase_white
        sra     $t7, $t9, 2                     # the one-second step
        addiu   $t0, $zero, 4
        beq     $a0, $t0, phase_black
        addiu   $t0, $zero, 1
        addiu   $t2, $zero, 2
        beq     $a0, $t0, phase_countdown
        ori     $t6, $zero, 0x5B24              # the countdown's first colour, red and green
        beq     $a0, $t2, phase_attention
        ori     $t3, $zero, 0x4000              # the start-up's first colour, red and green
        sh      $t3, TWEEN + END($t8)           # any other phase: the start-up's
        addiu   $t4, $zero, 0x5B
        sb      $t4, TWEEN + BLUE($t8)
        sh      $t5, TWEEN + 24 + END($t8)
        addiu   $t6, $zero, -38
        sb      $t6, TWEEN + 24 + BLUE($t8)
phase_motion:
        ori     $t4, $zero, 0x3000              # records 3-5 head for the start-up's motion
        sw      $t4, TWEEN + 72 + END($t8)
        ori     $t5, $zero, 0x2AAA
        sw      $t5, TWEEN + 96 + END($t8)
        ori     $t6, $zero, 0x2000
        sw      $t6, TWEEN + 120 + END($t8)
        jr      $ra
        nop
phase_countdown:
        sh      $t6, TWEEN + END($t8)
        addiu   $t1, $zero, -8040
        sh      $t1, TWEEN + 24 + END($t8)
        sb      $zero, TWEEN + BLUE($t8)
        addiu   $t2, $zero, -101
        j       phase_motion
        sb      $t2, TWEEN + 24 + BLUE($t8)
phase_attention:
        ori     $t0, $zero, 0x123C
        sh      $t0, TWEEN + END($t8)
        addiu   $t1, $zero, -25380
        sh      $t1, TWEEN + 24 + END($t8)
        addiu   $t2, $zero, -100
        sb      $t2, TWEEN + 24 + BLUE($t8)
        sb      $zero, TWEEN + BLUE($t8)
        sw      $zero, TWEEN + 72 + END($t8)
        ori     $t3, $zero, 0x0AAA
        sw      $t3, TWEEN + 96 + END($t8)
        jr      $ra
        sw      $zero, TWEEN + 120 + END($t8)
phase_white:
        addiu   $t0, $zero, -1
        sh      $t0, TWEEN + END($t8)
        sb      $t0, TWEEN + BLUE($t8)
        sh      $t0, TWEEN + 24 + END($t8)
        sb      $t0, TWEEN + 24 + BLUE($t8)
        sh      $t0, TWEEN + 48 + END($t8)
        sb      $t0, TWEEN + 48 + BLUE($t8)
        sw      $t7, TWEEN + 144 + STEP($t8)    # record 6's step, and only that
        sw      $t7, TWEEN + 48 + STEP($t8)
        sw      $t7, TWEEN + 24 + STEP($t8)
        sw      $t7, TWEEN + STEP($t8)
        sw      $zero, TWEEN + 120 + STEP($t8)  # records 3-5 stop
        sw      $zero, TWEEN + 96 + STEP($t8)
        nop
        jr      $ra
        sw      $zero, TWEEN + 72 + STEP($t8)
phase_black:
        sh      $zero, TWEEN + END($t8)
        sb      $zero, TWEEN + BLUE($t8)
        sh      $zero, TWEEN + 24 + END($t8)
        sb      $zero, TWEEN + 24 + BLUE($t8)
        sh      $zero, TWEEN + 48 + END($t8)
        sb      $zero, TWEEN + 48 + BLUE($t8)
        sw      $t7, TWEEN + 48 + STEP($t8)
        sw      $t7, TWEEN + 24 + STEP($t8)
        nop
        jr      $ra
        sw      $t7, TWEEN + STEP($t8)

# guest-base: 0x801C8000
# Game text for routines with several entries: two routines that jump through a table of case labels,
# each compiled as one shared body with a forwarder per label (tests/kivrel/alias_switch.entries).
# stage_step takes one step of a four-stage sequence, with ordinary functions beginning inside it;
# pick_step runs one of three cases chosen by a0 and has no other entry. _start runs the whole sequence
# and the three picks for a number of rounds. The words they keep lie at 0x80000210, away from the text
# (a store there would make its page dirty).
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, helper, stage_step, stage_mid, step_zero, step_ret, pick_step

        .equ    stage, 0x210            # 0x80000210: stage of the sequence, 0 to 3
        .equ    calls, 0x214            # 0x80000214: calls of helper
        .equ    pick_sum, 0x218         # 0x80000218: sum of the picks' results
        .equ    rounds, 24

_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s1, 8($sp)
        lui     $t0, 0x8000
        sw      $zero, calls($t0)
        sw      $zero, pick_sum($t0)
        addiu   $s1, $zero, rounds
.Lround_loop:
        lui     $t0, 0x8000
        sw      $zero, stage($t0)
.Lstep_loop:
        jal     stage_step
        nop
        beq     $v0, $zero, .Lstep_loop   # until the last stage answers 1
        nop
        jal     pick_step
        addu    $a0, $zero, $zero
        jal     pick_step
        addiu   $a0, $zero, 1
        jal     pick_step
        addiu   $a0, $zero, 2
        addiu   $s1, $s1, -1
        bne     $s1, $zero, .Lround_loop
        nop
        lw      $s1, 8($sp)
        lw      $ra, 12($sp)
        addiu   $sp, $sp, 16
        jr      $ra
        nop

        .org    0x80
# Counts its call and returns a0 plus the count (changes v0, t1, t2).
helper:
        lui     $t1, 0x8000
        lw      $t2, calls($t1)
        nop
        addiu   $t2, $t2, 1
        sw      $t2, calls($t1)
        jr      $ra
        addu    $v0, $a0, $t2

        .org    0x100
# One step of the sequence: v0 = 1 at the last stage, else 0 (changes v0, v1, a0, at, t0 to t2).
stage_step:                             # 0x801C8100
        addiu   $sp, $sp, -24
        lui     $v1, 0x8000
        lw      $v1, stage($v1)
        nop
        sltiu   $v0, $v1, 4
        beq     $v0, $zero, step_zero
        sw      $ra, 16($sp)
        sll     $v0, $v1, 2
        lui     $at, %hi(.Lstage_cases)
        addu    $at, $at, $v0
        lw      $v0, %lo(.Lstage_cases)($at)
        nop
        jr      $v0
        nop
.Lstage0:                               # 0x801C8138
        addiu   $a0, $zero, 7
stage_mid:                              # 0x801C813C: an ordinary entry one word into the first case
        jal     helper
        nop
        beq     $v0, $zero, step_zero   # 0x801C8144: the call's return
        addiu   $v0, $zero, 1
        lui     $t0, 0x8000
        sw      $v0, stage($t0)
        j       step_ret
        addu    $v0, $zero, $zero
.Lstage1:                               # 0x801C815C
        addiu   $a0, $zero, 3
        jal     helper
        nop
        lui     $t0, 0x8000             # 0x801C8168: the call's return
        addiu   $t1, $zero, 2
        sw      $t1, stage($t0)
        j       step_ret
        addu    $v0, $zero, $zero
.Lstage2:                               # 0x801C817C: a loop inside the case
        addiu   $t2, $zero, 5
.Lcountdown_loop:
        addiu   $t2, $t2, -1
        bne     $t2, $zero, .Lcountdown_loop
        nop
        lui     $t0, 0x8000
        addiu   $t1, $zero, 3
        sw      $t1, stage($t0)
        j       step_ret
        addu    $v0, $zero, $zero
.Lstage3:                               # 0x801C81A0
        b       step_ret
        addiu   $v0, $zero, 1
step_zero:                              # 0x801C81A8
        addu    $v0, $zero, $zero
step_ret:                               # 0x801C81AC
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop                             # 0x801C81B8, the routine's last word

        .org    0x200
# One pick: case a0 of three adds a value to pick_sum; v0 = that value (changes v0, a0, at, t0 to t2).
pick_step:                              # 0x801C8200
        addiu   $sp, $sp, -24
        sltiu   $v0, $a0, 3
        beq     $v0, $zero, .Lpick_out
        sw      $ra, 16($sp)
        sll     $v0, $a0, 2
        lui     $at, %hi(.Lpick_cases)
        addu    $at, $at, $v0
        lw      $v0, %lo(.Lpick_cases)($at)
        nop
        jr      $v0
        nop
.Lpick0:                                # 0x801C822C
        jal     helper
        addiu   $a0, $zero, 1
        j       .Lpick_add              # 0x801C8234: the call's return
        nop
.Lpick1:                                # 0x801C823C
        jal     helper
        addiu   $a0, $zero, 2
        addiu   $v0, $v0, 100           # 0x801C8244: the call's return
.Lpick_add:
        lui     $t0, 0x8000
        lw      $t1, pick_sum($t0)
        nop
        addu    $t1, $t1, $v0
        j       .Lpick_out
        sw      $t1, pick_sum($t0)
.Lpick2:                                # 0x801C8260
        addiu   $v0, $zero, 9
.Lpick_out:                             # 0x801C8264: the epilogue is a label too
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop                             # 0x801C8270, the routine's last word

        .org    0x300
.Lstage_cases:
        .word   .Lstage0, .Lstage1, .Lstage2, .Lstage3
.Lpick_cases:
        .word   .Lpick0, .Lpick1, .Lpick2

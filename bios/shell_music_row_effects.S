# The row effects: what each effect does when its row is played (the per-tick part runs between rows).
# They are jumped to from the row player's table with its registers (t0 the parameter, s5 and t2 its
# nibbles, t4 the period, t8 the sample number less one, t1 the channel, a3 its record, t5 the cell,
# t6 the voice registers, s1 the sample table, the bases = 0x80040000) and go on at the loop tail, or,
# after a call, at its second entry with the cell already passed. Also here: the row player's
# end-of-pattern step and its pattern-delay step.
        .include "bios.inc"

        .equ    LOOP_COUNTER, 0x3D4C
        .equ    LOOP_ROW, 0x3D50
        .equ    DELAY, 0x3D54
        .equ    JUMP_TARGET, 0x3D58
        .equ    JUMP_PENDING, 0x3D5C
        .equ    BREAK_ROW, 0x3D60
        .equ    BREAK_PENDING, 0x3D64
        .equ    SPEED, 0x3D74
        .equ    ROW, 0x3D78
        .equ    PATTERN, 0x3D7C
        .equ    POSITION, 0x3D80
        .equ    LENGTH, 0x3D84
        .equ    ORDER_TABLE, 0x5008
        .equ    EXTENDED_TABLE, 0x379C
        .equ    PERIOD_TABLE, 0x37D4

# 3xx: the portamento speed (kept if 0) and, with a note, the target: the note's period.
        shell_routine music_effect_tone_portamento, 0x80033800, 0x80033834
        beq     $t0, $zero, 1f
        nop
        sb      $t0, 6($a3)
1:      beq     $t4, $zero, music_loop_tail
        nop
        lhu     $v0, 0($a3)
        nop
        sll     $v0, $v0, 1
        addu    $v0, $v0, $t7
        lhu     $v0, PERIOD_TABLE($v0)
        nop
        j       music_loop_tail
        sh      $v0, 4($a3)

        shell_routine music_loop_tail, 0x80033834, 0x80033848
        addiu   $t5, $t5, 4
music_loop_next:                                # the cell already passed
        .globl  music_loop_next
        addiu   $t1, $t1, 1
        addiu   $a3, $a3, 16
        j       music_channel_test
        addiu   $t6, $t6, 16

# 4xy: the vibrato's speed (low nibble) from x and, if y is not 0, its depth (high nibble) from x too.
        shell_routine music_effect_vibrato, 0x80033848, 0x80033884
        beq     $s5, $zero, 1f
        nop
        lbu     $v0, 11($a3)
        nop
        andi    $v0, $v0, 0xF0
        or      $v0, $v0, $s5
        sb      $v0, 11($a3)
1:      beq     $t2, $zero, music_loop_tail
        nop
        lbu     $v0, 11($a3)
        andi    $v1, $t0, 0xF0
        andi    $v0, $v0, 0x0F
        or      $v0, $v0, $v1
        j       music_loop_tail
        sb      $v0, 11($a3)

# 7xy: the tremolo's speed from x and depth from y, each kept if 0.
        shell_routine music_effect_tremolo, 0x80033884, 0x800338C0
        beq     $s5, $zero, 1f
        nop
        lbu     $v0, 12($a3)
        nop
        andi    $v0, $v0, 0xF0
        or      $v0, $v0, $s5
        sb      $v0, 12($a3)
1:      beq     $t2, $zero, music_loop_tail
        nop
        lbu     $v0, 12($a3)
        sll     $v1, $t2, 4
        andi    $v0, $v0, 0x0F
        or      $v0, $v0, $v1
        j       music_loop_tail
        sb      $v0, 12($a3)

# 9xx: the sample offset, xx x 128 (kept if 0).
        shell_routine music_effect_sample_offset, 0x800338C0, 0x800338D0
        beq     $t0, $zero, music_loop_tail
        sll     $v0, $t0, 7
        j       music_loop_tail
        sh      $v0, 14($a3)

# Bxx: a position jump, unless one is pending already (the first in a row wins).
        shell_routine music_effect_position_jump, 0x800338D0, 0x800338F0
        lw      $v0, JUMP_PENDING($s4)
        nop
        bne     $v0, $zero, music_loop_tail
        nop
        ori     $v0, $zero, 1
        sw      $v0, JUMP_PENDING($s4)
        j       music_loop_tail
        sw      $t0, JUMP_TARGET($s4)

# Cxx: the volume, 64 at most (65 and up give 63), stored and sent. The volume tail takes v0 = the
# volume: both sides get (volume << 8) as a signed 16-bit level.
        shell_routine music_effect_volume, 0x800338F0, 0x80033950
        sltiu   $v1, $t0, 65
        nop
        bne     $v1, $zero, 1f
        move    $v0, $t0
        ori     $v0, $zero, 63
        nop
1:      sb      $v0, 7($a3)
music_volume_tail:
        .globl  music_volume_tail
        sll     $a1, $v0, 8
        andi    $a1, $a1, 0xFFFF
        andi    $v1, $a1, 0x8000
        move    $a0, $t1
        nop
        beq     $v1, $zero, 1f
        nop
        lui     $v1, 0xFFFF
        or      $a1, $a1, $v1
        b       2f
        move    $a2, $a1
1:      move    $a2, $a1
        nop
2:      jal     sound_voice_volume
        nop
        j       music_loop_next
        addiu   $t5, $t5, 4

# Dxx: a pattern break, unless one is pending already.
        shell_routine music_effect_pattern_break, 0x80033950, 0x80033970
        lw      $v0, BREAK_PENDING($s0)
        nop
        bne     $v0, $zero, music_loop_tail
        nop
        ori     $v0, $zero, 1
        sw      $v0, BREAK_PENDING($s0)
        j       music_loop_tail
        sw      $t0, BREAK_ROW($s0)

# Exy: E1 to EE through the extended table; E0 and EF do nothing.
        shell_routine music_effect_extended, 0x80033970, 0x800339A0
        addiu   $v0, $s5, -1
        andi    $v0, $v0, 0xFF
        sltiu   $v1, $v0, 14
        beq     $v1, $zero, music_loop_tail
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v0, $v0, $v1
        lw      $v0, EXTENDED_TABLE($v0)
        nop
        jr      $v0
        nop
        nop

# E1y: fine portamento up, unbounded; then the pitch tail (v0 = the new period), which E2 shares.
        shell_routine music_effect_fine_up, 0x800339A0, 0x800339F4
        lh      $v0, 2($a3)
        nop
        subu    $v0, $v0, $t2
music_pitch_tail:
        .globl  music_pitch_tail
        sh      $v0, 2($a3)
        lui     $v1, 0x006C
        ori     $v1, $v1, 0x3E1D                # 7,093,789
        sll     $v0, $v0, 1
        bne     $v0, $zero, 1f
        div     $zero, $v1, $v0
        break   7
1:      mflo    $v0
        ori     $v1, $zero, 0xAC44              # 44,100
        sll     $v0, $v0, 12
        nop
        bne     $v1, $zero, 1f
        div     $zero, $v0, $v1
        break   7
1:      mflo    $v0
        addiu   $t5, $t5, 4
        j       music_loop_next
        sh      $v0, 4($t6)

# E2y: fine portamento down.
        shell_routine music_effect_fine_down, 0x800339F4, 0x80033A00
        lh      $v0, 2($a3)
        j       music_pitch_tail
        addu    $v0, $v0, $t2

# E4y: the vibrato waveform.
        shell_routine music_effect_vibrato_waveform, 0x80033A00, 0x80033A18
        lbu     $v0, 13($a3)
        nop
        andi    $v0, $v0, 0xF0
        or      $v0, $v0, $t2
        j       music_loop_tail
        sb      $v0, 13($a3)

# E5y: the finetune of the cell's sample (of sample-table entry 0 if the cell names none).
        shell_routine music_effect_finetune, 0x80033A18, 0x80033A30
        sll     $v0, $t8, 2
        addu    $v0, $v0, $s1
        nop
        sb      $t2, 2($v0)
        j       music_loop_tail
        nop

# E6y: the pattern loop. The counter starts at y and counts down; while it is not 0 the row word takes
# the loop row word, so that play goes on after that row.
        shell_routine music_effect_pattern_loop, 0x80033A30, 0x80033A68
        lui     $v1, 0x8004
        lw      $v0, LOOP_COUNTER($v1)
        nop
        bne     $v0, $zero, 1f
        addiu   $v0, $v0, -1
        move    $v0, $t2
1:      beq     $v0, $zero, 2f
        sw      $v0, LOOP_COUNTER($v1)
        lw      $v0, LOOP_ROW($v1)
        nop
        j       music_loop_tail
        sw      $v0, ROW($t7)
2:      j       music_loop_tail
        nop

# E7y: the tremolo waveform.
        shell_routine music_effect_tremolo_waveform, 0x80033A68, 0x80033A80
        lbu     $v0, 13($a3)
        sll     $v1, $t2, 4
        andi    $v0, $v0, 0x0F
        or      $v0, $v0, $v1
        j       music_loop_tail
        sb      $v0, 13($a3)

# EAy: fine volume up, 63 at most; the store and the volume tail are shared with EB.
        shell_routine music_effect_fine_volume_up, 0x80033A80, 0x80033AAC
        lbu     $v0, 7($a3)
        nop
        addu    $v0, $v0, $t2
        nop
        andi    $v1, $v0, 0xFFFF
        sltiu   $v1, $v1, 64
        bne     $v1, $zero, music_fine_volume_store
        nop
        ori     $v0, $zero, 63
music_fine_volume_store:
        .globl  music_fine_volume_store
        j       music_volume_tail
        sb      $v0, 7($a3)

# EBy: fine volume down, 0 at least.
        shell_routine music_effect_fine_volume_down, 0x80033AAC, 0x80033AD4
        lbu     $v0, 7($a3)
        nop
        subu    $v0, $v0, $t2
        sll     $v1, $v0, 16
        sra     $v1, $v1, 16
        nop
        bgez    $v1, music_fine_volume_store
        nop
        j       music_fine_volume_store
        move    $v0, $zero

# EEy: the pattern delay, read again when the row ends.
        shell_routine music_effect_pattern_delay, 0x80033AD4, 0x80033ADC
        j       music_loop_tail
        sb      $t2, DELAY($t9)

# Fxx: 0 nothing, 1-31 the speed, 32-255 the tempo. Then the row player's end-of-pattern step (row 0
# of the next position, position 0 after the last) and its pattern-delay step.
        shell_routine music_effect_speed, 0x80033ADC, 0x80033B50
        .globl  music_end_of_pattern, music_delay_step
        beq     $t0, $zero, music_loop_tail
        sltiu   $v0, $t0, 32
        beq     $v0, $zero, 1f
        nop
        j       music_loop_tail
        sw      $t0, SPEED($s7)
1:      jal     music_set_tempo
        move    $a0, $t0
        j       music_loop_next
        addiu   $t5, $t5, 4
music_end_of_pattern:
        lw      $v0, POSITION($s4)
        lw      $v1, LENGTH($s4)
        addiu   $v0, $v0, 1
        sltu    $v1, $v0, $v1
        sw      $zero, ROW($t7)
        bne     $v1, $zero, 1f
        nop
        move    $v0, $zero
1:      sw      $v0, POSITION($s4)
        lw      $v1, ORDER_TABLE($s3)
        nop
        addu    $v1, $v1, $v0
        lbu     $v0, 0($v1)
        b       music_tick_epilogue
        sw      $v0, PATTERN($s2)
        nop
        nop
music_delay_step:
        j       music_tick_effects_only
        addiu   $fp, $fp, -1

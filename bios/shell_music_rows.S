# The music player's tick: every speed-th tick plays a row (pending jumps and breaks first, then each
# channel's cell: sample, volume, note and key-on, pitch, and its row effect through the effect table);
# the other ticks, and the ticks a pattern delay holds the row for, run the per-tick effects instead.
# The player's words live from 0x80040000 on; while a row plays:
#   t5 the cell, t1 the channel, a3 its record, t6 its voice registers, t4 the cell's period,
#   t0 the parameter, s5 its high nibble, t2 its low nibble, t8 the sample number less one (0 if none),
#   t3 the effect, s1 the sample table, s6 the channel count, fp the pattern delay byte,
#   s0, s2, s3, s4, s7, t7, t9 = 0x80040000.
# The row effects end at the loop tail, or after a call at its second entry with the cell passed.
        .include "bios.inc"

        .equ    DELAY, 0x3D54                   # byte
        .equ    JUMP_TARGET, 0x3D58
        .equ    JUMP_PENDING, 0x3D5C
        .equ    BREAK_ROW, 0x3D60
        .equ    BREAK_PENDING, 0x3D64
        .equ    ROW_CELLS, 0x3D68
        .equ    TICK, 0x3D70
        .equ    SPEED, 0x3D74
        .equ    ROW, 0x3D78
        .equ    PATTERN, 0x3D7C
        .equ    POSITION, 0x3D80
        .equ    LENGTH, 0x3D84
        .equ    CHANNELS, 0x3D88
        .equ    ORDER_TABLE, 0x5008
        .equ    EFFECT_TABLE, 0x3768
        .equ    PERIOD_TABLE, 0x37D4
        .equ    PERIOD_34, 0x3818               # the finetune-0 row's entry 34
        .equ    CHANNEL_RECORDS, 0x80044E88
        .equ    SAMPLES, 0x8004500C

        shell_routine music_tick, 0x800333C4, 0x80033800
        .globl  music_tick_effects_only, music_channel_test, music_tick_epilogue
        addiu   $sp, $sp, -64
        sw      $ra, 60($sp)
        sw      $fp, 56($sp)
        sw      $s7, 52($sp)
        sw      $s6, 48($sp)
        sw      $s5, 44($sp)
        sw      $s4, 40($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        lui     $s7, 0x8004
        lw      $v1, TICK($s7)
        lw      $a0, SPEED($s7)
        addiu   $v1, $v1, 1
        sw      $v1, TICK($s7)                  # counted at once
        lbu     $fp, DELAY($s7)
        sltu    $v0, $v1, $a0
        lui     $s4, 0x8004
        beq     $v0, $zero, tick_row_due
        lui     $s0, 0x8004
music_tick_effects_only:
        jal     music_tick_effects
        nop
        b       music_tick_epilogue
        nop
tick_row_due:
        bne     $fp, $zero, music_delay_step    # the row is held: the delay counts down
        sw      $zero, TICK($s7)

# A pending position jump: its target if within the song, else position 0; row 0.
        lui     $s2, 0x8004
        lui     $s3, 0x8004
        lui     $t7, 0x8004
        lw      $a0, JUMP_PENDING($s4)
        lui     $t9, 0x8004
        nop
        beq     $a0, $zero, tick_break
        nop
        lw      $v0, JUMP_TARGET($s4)
        lw      $v1, LENGTH($s4)
        sw      $zero, ROW($t7)
        sltu    $v1, $v0, $v1
        subu    $v1, $zero, $v1
        and     $v0, $v0, $v1                   # the target, or 0 past the end
        sw      $v0, POSITION($s4)
        lw      $v1, ORDER_TABLE($s3)
        nop
        addu    $v1, $v1, $v0
        lbu     $v1, 0($v1)
        nop
        sw      $v1, PATTERN($s2)
        nop
        nop
        nop

# A pending pattern break: its row (two decimal digits; 64 and up give 0), in the next position if a
# jump was pending too.
tick_break:
        lw      $v0, BREAK_PENDING($s0)
        lw      $v1, BREAK_ROW($s0)
        nop
        beq     $v0, $zero, tick_row_start
        nop
        srl     $v0, $v1, 4
        sll     $a1, $v0, 2
        addu    $a1, $a1, $v0
        sll     $a1, $a1, 1                     # ten tens
        andi    $v1, $v1, 15
        addu    $a1, $a1, $v1
        sltiu   $v0, $a1, 64
        subu    $v0, $zero, $v0
        and     $a1, $a1, $v0
        sw      $a1, ROW($t7)
        nop
        beq     $a0, $zero, tick_row_start
        nop
        lw      $v0, POSITION($s4)
        lw      $v1, LENGTH($s4)
        addiu   $v0, $v0, 1
        sltu    $v1, $v0, $v1
        nop
        nop
        bne     $v1, $zero, 1f
        nop
        move    $v0, $zero
1:      sw      $v0, POSITION($s4)
        lw      $v1, ORDER_TABLE($s3)
        nop
        addu    $v1, $v1, $v0
        lbu     $v1, 0($v1)
        nop
        sw      $v1, PATTERN($s2)

# The row's first cell, the flags cleared, and the channel loop set up.
tick_row_start:
        lw      $v0, PATTERN($s2)
        lw      $v1, ROW($t7)
        sll     $v0, $v0, 6
        addu    $v0, $v0, $v1
        lw      $s6, CHANNELS($s7)
        lw      $a0, ORDER_TABLE($s3)
        mult    $v0, $s6
        sw      $zero, BREAK_PENDING($s0)
        sw      $zero, JUMP_PENDING($s4)
        mflo    $v0
        addiu   $v0, $v0, 33                    # the patterns begin 132 bytes after the order table
        sll     $v0, $v0, 2
        addu    $t5, $a0, $v0
        sw      $t5, ROW_CELLS($s7)
        addiu   $v0, $s7, EFFECT_TABLE
        sw      $v0, 16($sp)
        move    $t1, $zero
        lui     $a3, %hi(CHANNEL_RECORDS)
        ori     $a3, $a3, %lo(CHANNEL_RECORDS)
        lui     $s1, %hi(SAMPLES)
        ori     $s1, $s1, %lo(SAMPLES)
        lui     $t6, 0x1F80
        bne     $s6, $zero, tick_first_channel
        move    $t8, $zero
music_channel_test:
        bne     $t1, $s6, tick_channel
        move    $t8, $zero

# After the row: the delay byte again (EE may have set it), then the next row, or row 0 of the next
# position after row 63 or a pattern break.
tick_row_end:
        lw      $v0, ROW($t7)
        lbu     $fp, DELAY($t9)
        addiu   $v0, $v0, 1
        slti    $a0, $v0, 64
        beq     $a0, $zero, music_end_of_pattern
        nop
        lw      $v1, BREAK_PENDING($s0)
        nop
        bne     $v1, $zero, music_end_of_pattern
        nop
        sw      $v0, ROW($t7)
music_tick_epilogue:
        sb      $fp, DELAY($s7)
        lw      $ra, 60($sp)
        lw      $fp, 56($sp)
        lw      $s7, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 64

# One channel's cell: b0 b1 b2 b3 = sample high nibble and period high nibble, period low byte,
# sample low nibble and effect, parameter.
tick_first_channel:
        ori     $t6, $t6, 0x1C00
        move    $t8, $zero
tick_channel:
        lbu     $v0, 0($t5)
        lbu     $v1, 2($t5)
        lbu     $t4, 1($t5)
        lbu     $t0, 3($t5)
        andi    $a0, $v0, 0xF0
        srl     $a1, $v1, 4
        or      $a0, $a0, $a1                   # the sample number
        andi    $v0, $v0, 0x0F
        sll     $v0, $v0, 8
        or      $t4, $v0, $t4                   # the period
        andi    $t3, $v1, 15                    # the effect
        srl     $s5, $t0, 4
        andi    $t2, $t0, 15
        ori     $v0, $zero, 9
        beq     $t3, $v0, 1f
        ori     $a2, $zero, 7
        sh      $zero, 14($a3)                  # no sample offset but with effect 9
1:      beq     $a0, $zero, tick_note
        sll     $v0, $a0, 2

# A sample: its index, its default volume (64 and up play as 63) sent unless the effect is 7, and its
# start address from the sample offset (which is a multiple of 128, so the start does not move).
        addu    $v0, $v0, $s1                   # entry s - 1 lies 4 bytes before
        lhu     $v1, 14($a3)
        lbu     $a1, -1($v0)
        lhu     $s5, -4($v0)
        addiu   $t8, $a0, -1
        sltiu   $v0, $a1, 64
        sb      $t8, 8($a3)
        bne     $v0, $zero, 1f
        addiu   $v1, $v1, 4
        ori     $a1, $zero, 63
1:      sb      $a1, 7($a3)
        beq     $t3, $a2, tick_start_address
        sllv    $s5, $s5, $v1
        sll     $a1, $a1, 8
        sll     $a1, $a1, 16
        sra     $a1, $a1, 16
        move    $a2, $a1
        move    $a0, $t1
        jal     sound_voice_volume
        nop
        srl     $v0, $s5, 3
        sh      $v0, 6($t6)
        j       tick_sample_done
        srl     $s5, $t0, 4
tick_start_address:
        srl     $v0, $s5, 3
        sh      $v0, 6($t6)
tick_sample_done:
        srl     $s5, $t0, 4                     # the parameter's high nibble again
        nop

# A note: its index in the period table (searched in the finetune-0 row, entries 34 down to 0; -1 if
# none matches) plus 36 x the sample's finetune; the vibrato and tremolo restart unless their
# waveforms say otherwise; the voice keyed on and the period taken from the table, except with tone
# portamento (3 and 5), which keeps the period; then the pitch.
tick_note:
        lui     $v1, 0x8004
        addiu   $v1, $v1, PERIOD_34
        ori     $a1, $zero, 34
        nop
        nop
        beq     $t4, $zero, tick_dispatch
        nop
        nop
        nop
1:      lhu     $v0, 0($v1)
        nop
        beq     $v0, $t4, tick_note_found
        nop
        addiu   $a1, $a1, -1
        addiu   $v1, $v1, -2
        bgez    $a1, 1b
        nop
        nop                                     # none: a1 = -1
        nop
        nop
tick_note_found:
        lbu     $v0, 8($a3)
        nop
        sll     $v0, $v0, 2
        addu    $v0, $v0, $s1
        lbu     $v0, 2($v0)                     # the finetune
        nop
        sll     $v1, $v0, 3
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 2
        addu    $a1, $v1, $a1
        sh      $a1, 0($a3)                     # the note index
        lbu     $v0, 13($a3)
        nop
        andi    $v1, $v0, 0x0C
        bne     $v1, $zero, 1f
        andi    $a1, $a1, 0xFFFF                # the index as stored, for the table
        sb      $zero, 9($a3)
1:      sltiu   $v1, $v0, 64
        beq     $v1, $zero, 1f
        nop
        sb      $zero, 10($a3)
1:      addiu   $v0, $t3, -3
        andi    $v0, $v0, 0xFFFD                # 0 for effects 3 and 5
        beq     $v0, $zero, tick_pitch
        nop
        jal     sound_wait_idle                 # keeps a0 and a1
        nop
        ori     $v0, $zero, 1
        sllv    $v0, $v0, $t1
        lui     $v1, 0x1F80
        andi    $a0, $v0, 0xFFFF
        sh      $a0, 0x1D88($v1)                # key-on, voices 0-15
        srl     $v0, $v0, 16
        sh      $v0, 0x1D8A($v1)                # and 16-23
        sll     $v0, $a1, 1
        addu    $v0, $v0, $t7
        lhu     $v0, PERIOD_TABLE($v0)
        nop
        sh      $v0, 2($a3)
tick_pitch:
        lh      $v0, 2($a3)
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
        sh      $v0, 4($t6)

# Effects 3 to F through the effect table; 0 to 2 have nothing to do at the row.
tick_dispatch:
        addiu   $v0, $t3, -3
        sltiu   $v1, $v0, 13
        sll     $v0, $v0, 2
        beq     $v1, $zero, music_loop_tail
        nop
        lw      $v1, 16($sp)
        nop
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jr      $v0
        nop

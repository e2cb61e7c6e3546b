# The music player's pass over the current row on the ticks between rows: arpeggio, the portamentos,
# tone portamento, vibrato, tremolo, the volume slides, retrigger and note cut. One routine, cut into
# pieces at the places its table and its other pieces jump to. While it runs:
#   t0 channel, t1 the channel's voice registers, t2 7,093,789 (the period clock), t3 the channel's cell,
#   t4 the tick-effect table, t5 the first channel record, t6 the channel count, t7 1, a3 the record;
#   a body is entered with v0 = the parameter, a0 = its high nibble, a1 its low nibble, a2 = 1,
#   v1 = the body's address.
# A period becomes an SPU pitch as ((7,093,789 / (2 x period)) << 12) / 44,100; a period of 0 traps.
# The frame (24 bytes, ra at sp+20) is opened at the first channel that has an effect to run.
        .include "bios.inc"

        .equ    ROW_CELLS, 0x3D68               # the current row's first cell, from 0x80040000
        .equ    TICK, 0x3D70
        .equ    CHANNELS, 0x3D88
        .equ    TICK_EFFECT_TABLE, 0x8004372C
        .equ    PERIOD_TABLE, 0x37D4            # from 0x80040000
        .equ    SINE_TABLE, 0x3C54
        .equ    CHANNEL_RECORDS, 0x80044E88

        shell_routine music_tick_effects, 0x80032B24, 0x80032B70
        lui     $v0, 0x8004
        lw      $t3, ROW_CELLS($v0)
        lui     $a3, %hi(CHANNEL_RECORDS)
        ori     $a3, $a3, %lo(CHANNEL_RECORDS)
        lui     $t1, 0x1F80
        ori     $t1, $t1, 0x1C00
        lui     $t4, %hi(TICK_EFFECT_TABLE)
        ori     $t4, $t4, %lo(TICK_EFFECT_TABLE)
        lui     $t2, 0x006C
        ori     $t2, $t2, 0x3E1D
        lw      $t6, CHANNELS($v0)
        move    $t0, $zero
        move    $t5, $a3
        ori     $t7, $zero, 1
        nop
ticks_frameless_test:                           # no frame yet: the channels so far had effect F
        bne     $t0, $t6, ticks_frameless_cell
        nop
        jr      $ra
        nop

# The framed loop's head: the cell's effect; F skips the channel.
        shell_routine music_tick_channel, 0x80032B70, 0x80032B8C
        lbu     $v1, 2($t3)
        lbu     $v0, 3($t3)
        andi    $v1, $v1, 15
        sltiu   $a2, $v1, 15
        andi    $a1, $v0, 15
        beq     $a2, $zero, music_tick_next
        srl     $a0, $v0, 4

        shell_routine music_tick_dispatch, 0x80032B8C, 0x80032BA4
        sll     $v1, $v1, 2
        addu    $v1, $v1, $t4
        lw      $v1, 0($v1)
        nop
        jr      $v1
        nop

# Arpeggio: on ticks 0, 1, 2 (mod 3) the stored period, then the notes x and y above the note index.
# The stored period is left alone. Ends with the period-to-pitch tail that the others share.
        shell_routine music_arpeggio, 0x80032BA4, 0x80032C1C
        beq     $v0, $zero, music_tick_next
        lui     $v1, 0x8004
        lbu     $v1, TICK($v1)
        ori     $t8, $zero, 3
        bne     $t8, $zero, 1f
        divu    $zero, $v1, $t8
        break   7
1:      mfhi    $v1
        ori     $v0, $zero, 2
        beq     $v1, $t7, music_arpeggio_x
        nop
        nop
        beq     $v1, $v0, music_arpeggio_y
        nop
        lh      $v0, 2($a3)
ticks_pitch_of_period:                          # v0 = the period
        lui     $v1, 0x006C
ticks_pitch_of_period_high:                     # the same with v1 = 0x006C0000 already
        sll     $v0, $v0, 1
        ori     $v1, $v1, 0x3E1D
        bne     $v0, $zero, 1f
        div     $zero, $v1, $v0
        break   7
1:      nop
ticks_pitch_of_rate:                            # lo = the rate in Hz
        mflo    $v0
        ori     $v1, $zero, 0xAC44              # 44,100
        sll     $v0, $v0, 12
        bne     $v1, $zero, 1f
        div     $zero, $v0, $v1
        break   7
1:      mflo    $v0
        sh      $v0, 4($t1)

        shell_routine music_tick_next, 0x80032C1C, 0x80032C40
        addiu   $t0, $t0, 1
ticks_next_counted:                             # t0 already advanced
        addiu   $t3, $t3, 4
        addiu   $a3, $a3, 16
        bne     $t0, $t6, music_tick_channel
        addiu   $t1, $t1, 16
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

        shell_routine music_arpeggio_x, 0x80032C40, 0x80032C68
        lhu     $v0, 0($a3)
        nop
        addu    $v0, $v0, $a0
ticks_period_of_note:                           # v0 = a note index, unbounded
        sll     $v0, $v0, 1
        lui     $v1, 0x8004
        addu    $v0, $v0, $v1
        lhu     $v0, PERIOD_TABLE($v0)
        j       ticks_pitch_of_period_high
        lui     $v1, 0x006C
        nop

        shell_routine music_arpeggio_y, 0x80032C68, 0x80032C74
        lhu     $v0, 0($a3)
        j       ticks_period_of_note
        addu    $v0, $v0, $a1

# Portamento up by the whole parameter, down to 108 at most.
        shell_routine music_portamento_up, 0x80032C74, 0x80032C98
        lh      $v1, 2($a3)
        nop
        subu    $v1, $v1, $v0
        slti    $v0, $v1, 108
        beq     $v0, $zero, ticks_store_period
        move    $v0, $v1
        ori     $v0, $zero, 108
ticks_store_period:
        j       ticks_pitch_of_period
        sh      $v0, 2($a3)

# Portamento down, up to 907 at most.
        shell_routine music_portamento_down, 0x80032C98, 0x80032CB8
        lh      $v1, 2($a3)
        nop
        addu    $v1, $v1, $v0
        slti    $v0, $v1, 908
        bne     $v0, $zero, ticks_store_period
        move    $v0, $v1
        j       ticks_store_period
        ori     $v0, $zero, 907

# Volume slide, then tone portamento. A parameter below 17 slides down by all of it (to 0 at least),
# one of 17 and up slides up by its high nibble (to 63 at most). The upward half lies in the tone
# portamento's piece; both halves store the volume, send it, and return to tone portamento.
        shell_routine music_slide_tone_portamento, 0x80032CB8, 0x80032D14
        lbu     $v1, 7($a3)
        sltiu   $a2, $v0, 17
        beq     $a2, $zero, ticks_slide_tone_up
        subu    $v0, $v1, $v0
        bgez    $v0, 1f
        move    $a0, $t0
        move    $v0, $zero
1:      sb      $v0, 7($a3)
        sll     $v0, $v0, 8
        sll     $a1, $v0, 16
        sra     $a1, $a1, 16
        move    $a2, $a1
        j       ticks_slide_tone_call
        nop
        nop
ticks_slide_tone_store:                         # the upward half's volume, a0 = the channel
        sb      $v0, 7($a3)
        sll     $v0, $v0, 8
        sll     $a1, $v0, 16
        sra     $a1, $a1, 16
ticks_slide_tone_call:
        jal     sound_voice_volume
        move    $a2, $a1
        j       music_tone_portamento
        nop

# Tone portamento: the period moves by the speed towards the target, and stops on it.
        shell_routine music_tone_portamento, 0x80032D14, 0x80032D9C
        lh      $v1, 2($a3)
        lhu     $a0, 4($a3)
        lbu     $a1, 6($a3)
        slt     $v0, $v1, $a0
        beq     $v0, $zero, tone_not_below
        subu    $a2, $v1, $a1                   # the period moved down, for the other way
        addu    $v1, $v1, $a1
        slt     $v0, $a0, $v1
        beq     $v0, $zero, tone_store
        nop
tone_reached:
        move    $v1, $a0
        nop
tone_store:
        sh      $v1, 2($a3)
tone_stored:
        sll     $v0, $v1, 1
        nop
ticks_pitch_of_double:                          # v0 = twice the period; the clock is in t2
        bne     $v0, $zero, 1f
        div     $zero, $t2, $v0
        break   7
1:      j       ticks_pitch_of_rate
        nop
ticks_slide_tone_up:                            # v1 = the volume, a0 = the high nibble
        addu    $v0, $v1, $a0
        slti    $a2, $v0, 64
        bne     $a2, $zero, ticks_slide_tone_store
        move    $a0, $t0
        j       ticks_slide_tone_store
        ori     $v0, $zero, 63
tone_not_below:                                 # at or above the target; a2 = the period less the speed
        slt     $v0, $a2, $a0
        bne     $v0, $zero, tone_reached
        move    $v1, $a2
        j       tone_stored
        sh      $v1, 2($a3)
        nop
        nop
        nop

# Volume slide as above, then vibrato.
        shell_routine music_slide_vibrato, 0x80032D9C, 0x80032DF8
        lbu     $v1, 7($a3)
        sltiu   $a2, $v0, 17
        beq     $a2, $zero, ticks_slide_vibrato_up
        subu    $v0, $v1, $v0
        bgez    $v0, 1f
        move    $a0, $t0
        move    $v0, $zero
1:      sb      $v0, 7($a3)
        sll     $v0, $v0, 8
        sll     $a1, $v0, 16
        sra     $a1, $a1, 16
        move    $a2, $a1
        j       ticks_slide_vibrato_call
        nop
        nop
ticks_slide_vibrato_store:
        sb      $v0, 7($a3)
        sll     $v0, $v0, 8
        sll     $a1, $v0, 16
        sra     $a1, $a1, 16
ticks_slide_vibrato_call:
        jal     sound_voice_volume
        move    $a2, $a1
        j       music_vibrato
        nop

# Vibrato: the voice's pitch follows the period moved by depth x wave >> 7, where the wave is a sine
# (waveforms 0 and 3), a ramp (1) or a square (2) at the position, which then advances by the speed
# and wraps from 32 to -32. The stored period stays.
        shell_routine music_vibrato, 0x80032DF8, 0x80032EA8
        lbu     $v1, 13($a3)
        lb      $a0, 9($a3)                     # the position
        andi    $v1, $v1, 3
        beq     $v1, $t7, vibrato_ramp
        andi    $a1, $a0, 31
        ori     $v0, $zero, 2
        beq     $v1, $v0, vibrato_wave
        ori     $v0, $zero, 255                 # the square
        lui     $v0, 0x8004
        addu    $v0, $v0, $a1
        lbu     $v0, SINE_TABLE($v0)
        nop
vibrato_wave:                                   # v0 = the wave's value
        lbu     $t8, 11($a3)
        lh      $v1, 2($a3)
        srl     $a2, $t8, 4
        multu   $a2, $v0
        andi    $t8, $t8, 15
        mflo    $v0
        bgez    $a0, 1f
        srl     $v0, $v0, 7
        subu    $v0, $zero, $v0
1:      addu    $v1, $v1, $v0
        addu    $a0, $a0, $t8
        sll     $v0, $a0, 24
        sra     $v0, $v0, 24
        slti    $v0, $v0, 32
        bne     $v0, $zero, 1f
        nop
        addiu   $a0, $a0, -64
1:      sb      $a0, 9($a3)
        j       ticks_pitch_of_double
        sll     $v0, $v1, 1
ticks_slide_vibrato_up:                         # the upward half of the slide in front of vibrato
        addu    $v0, $v1, $a0
        slti    $a2, $v0, 64
        bne     $a2, $zero, ticks_slide_vibrato_store
        move    $a0, $t0
        j       ticks_slide_vibrato_store
        ori     $v0, $zero, 63
vibrato_ramp:
        bgez    $a0, vibrato_wave
        sll     $v0, $a1, 3
        ori     $a2, $zero, 255
        subu    $v0, $a2, $v0
        j       vibrato_wave
        nop

# Tremolo: the voice's volume (not the stored one) moved by depth x wave >> 6, up to 63; the waveform
# and the table index come from channel 0's record, the depth from the high nibble of the current
# record's waveform byte, the speed from its tremolo byte. Then the volume output that the volume
# slide shares, and the channel's end.
        shell_routine music_tremolo, 0x80032EA8, 0x80032FA0
        lbu     $v1, 13($t5)
        lbu     $a1, 10($t5)
        lb      $a0, 10($a3)                    # the position
        andi    $v1, $v1, 3
        andi    $a1, $a1, 31
        nop
        beq     $v1, $t7, tremolo_ramp
        nop
        ori     $t8, $zero, 2
        beq     $v1, $t8, tremolo_wave
        ori     $v0, $zero, 255                 # the square
        lui     $v0, 0x8004
        addu    $v0, $v0, $a1
        lbu     $v0, SINE_TABLE($v0)
        nop
tremolo_wave:                                   # v0 = the wave's value
        lbu     $v1, 13($a3)
        lbu     $a2, 12($a3)
        lbu     $a1, 7($a3)
        srl     $v1, $v1, 4
        multu   $v1, $v0
        mflo    $v0
        bgez    $a0, 1f
        srl     $v0, $v0, 6
        subu    $v0, $zero, $v0
1:      addu    $v0, $a1, $v0
        sll     $v0, $v0, 16
        andi    $a2, $a2, 15
        addu    $a0, $a0, $a2
        sll     $v1, $a0, 24
        sra     $v1, $v1, 24
        slti    $v1, $v1, 32
        bne     $v1, $zero, 1f
        sra     $v0, $v0, 16                    # the volume as a signed 16-bit value
        addiu   $a0, $a0, -64
1:      sb      $a0, 10($a3)
        slti    $v1, $v0, 64
        bne     $v1, $zero, ticks_volume_out
        nop
        ori     $v0, $zero, 63
ticks_volume_out:                               # v0 = the volume to send; no lower limit
        sll     $v0, $v0, 8
        sll     $a1, $v0, 16
        sra     $a1, $a1, 16
        move    $a2, $a1
        move    $a0, $t0
        jal     sound_voice_volume
        nop
        j       ticks_next_counted
        addiu   $t0, $t0, 1
        nop
        nop
ticks_retrigger_done:
        j       ticks_next_counted
        addiu   $t0, $t0, 1
ticks_volume_call:                              # a1 = a2 = the level
        jal     sound_voice_volume
        move    $a0, $t0
        j       ticks_next_counted
        addiu   $t0, $t0, 1
tremolo_ramp:
        bgez    $a0, tremolo_wave
        sll     $v0, $a1, 3
        ori     $a2, $zero, 255
        subu    $v0, $a2, $v0
        j       tremolo_wave
        nop

# Volume slide on its own.
        shell_routine music_volume_slide, 0x80032FA0, 0x80032FDC
        lbu     $v1, 7($a3)
        sltiu   $a2, $v0, 17
        beq     $a2, $zero, slide_up
        subu    $v0, $v1, $v0
        bgez    $v0, slide_store
        nop
        move    $v0, $zero
slide_store:
        j       ticks_volume_out
        sb      $v0, 7($a3)
slide_up:
        addu    $v0, $v1, $a0
        slti    $a2, $v0, 64
        bne     $a2, $zero, slide_store
        nop
        j       slide_store
        ori     $v0, $zero, 63

# Extended effects: E9y keys the voice on again every y ticks (y = 0 traps), ECy cuts the note (volume
# 0) when the tick count equals y. Then the frameless part of the loop: a channel with effect F is
# passed over, the first one with another effect opens the frame.
        shell_routine music_tick_extended, 0x80032FDC, 0x80033088
        ori     $v1, $zero, 9
        beq     $a0, $v1, extended_retrigger
        ori     $v1, $zero, 12
        bne     $a0, $v1, music_tick_next
        lui     $v1, 0x8004
        lw      $v1, TICK($v1)
        move    $a2, $zero
        bne     $v1, $a1, music_tick_next
        nop
        sb      $zero, 7($a3)
        j       ticks_volume_call
        move    $a1, $zero
extended_retrigger:
        lui     $v1, 0x8004
        lw      $v1, TICK($v1)
        nop
        bne     $a1, $zero, 1f
        divu    $zero, $v1, $a1
        break   7
1:      mfhi    $v0
        bne     $v0, $zero, music_tick_next
        nop
        sllv    $v0, $t7, $t0
        lui     $v1, 0x1F80
        sh      $v0, 0x1D88($v1)
        srl     $v0, $v0, 16
        sh      $v0, 0x1D8A($v1)
        j       ticks_retrigger_done
        nop
ticks_frameless_cell:
        lbu     $v1, 2($t3)
        lbu     $v0, 3($t3)
        andi    $v1, $v1, 15
        sltiu   $a2, $v1, 15
        andi    $a1, $v0, 15
        bne     $a2, $zero, 1f
        srl     $a0, $v0, 4
        addiu   $t3, $t3, 4
        addiu   $t0, $t0, 1
        addiu   $a3, $a3, 16
        j       ticks_frameless_test
        addiu   $t1, $t1, 16
1:      addiu   $sp, $sp, -24
        j       music_tick_dispatch
        sw      $ra, 20($sp)

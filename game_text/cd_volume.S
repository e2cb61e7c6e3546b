# The CD audio level: the output mode (1 mono, any other value stereo, at gp+0), the level in use and
# the pending one a stream starts with (0 to 0x1000 each), and the four mixing volumes the drive's
# mixer takes for a level: left into left, left into right, right into right, right into left, 0x80
# unity and 0xFF the largest. Stereo keeps the channels apart at level x 255 / 4096; mono sends each
# channel to both sides at half that, level x 255 / 8192. Set level, the ramp step and volume apply
# each end with one write of a four-byte record through the drive library's mixer routine.
        .include "game_text.inc"
        .include "disc_item.inc"

        .equ    MIXER, 0x801D959C               # the drive library's mixer write (a0 = the record)
        .equ    MIXER_DONE, 0x801CEC7C          # the routine told of the mixer's use, a0 = 1 after it
        .equ    FULL, 0x1000                    # the largest level
        .equ    MONO, 1

# Idle words that keep a routine to its fixed extent: the entries after it lie at fixed addresses that
# callers and the drive events rely on.
.macro fill_words count
        .rept   \count
        nop
        .endr
.endm

# A requested level L (already sign-extended from its low half) clamped to 0..FULL; T is scratch.
.macro level_clamp L, T
        bgez    \L, 1\@f
        slti    \T, \L, FULL + 1
        addu    \L, $zero, $zero
1\@:    bne     \T, $zero, 2\@f
        nop
        addiu   \L, $zero, FULL
2\@:
.endm

# P = level x 255 divided by 2^SHIFT, rounded toward zero.
.macro mixing_scale P, SHIFT
        bgez    \P, 1\@f
        nop
        addiu   \P, \P, (1 << \SHIFT) - 1
1\@:    sra     \P, \P, \SHIFT
.endm

# V made a byte: 256 or more gives 255, a negative value 0; T is scratch.
.macro mixing_byte V, T
        slti    \T, \V, 256
        bne     \T, $zero, 1\@f
        nop
        j       2\@f
        addiu   \V, $zero, 255
1\@:    bgez    \V, 2\@f
        nop
        addu    \V, $zero, $zero
2\@:
.endm

# The ramp's new level in v1: clamped and kept, and its record built at sp+16, both modes' scaling
# sharing one byte clamp; bytes 1 and 3 are the byte in mono and 0 in stereo.
.macro ramp_level_record
        sll     $v1, $v1, 16
        sra     $v1, $v1, 16
        level_clamp $v1, $a2
        sh      $v1, LEVEL($gp)
        lh      $v1, LEVEL($gp)
        lh      $a3, OUTPUT_MODE($gp)
        sll     $v0, $v1, 8
        subu    $v0, $v0, $v1
        addiu   $a2, $zero, MONO
        bne     $a3, $a2, 1\@f
        nop
        mixing_scale $v0, 13
        j       2\@f
        nop
1\@:    mixing_scale $v0, 12
2\@:    mixing_byte $v0, $a2
        xori    $a2, $a3, MONO
        sltiu   $a2, $a2, 1
        subu    $a2, $zero, $a2         # all ones in mono
        and     $a2, $v0, $a2
        sb      $v0, 16($sp)
        sb      $a2, 17($sp)
        sb      $v0, 18($sp)
        sb      $a2, 19($sp)
.endm

# Set output mode: a0's low half is the mode. A stream in play hears the change at once, through set
# level with the level in use. The 24-byte frame keeps ra at sp+16.
        game_routine cd_output_mode_set, 0x801CFEE4, 0x801CFF30
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        sh      $a0, OUTPUT_MODE($gp)
        lw      $v1, KIND($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, 1f
        nop
        placed_at 0x801CFF00
        lw      $v1, STATE($gp)
        addiu   $v0, $zero, 5
        bne     $v1, $v0, 1f
        nop
        placed_at 0x801CFF10
        lh      $a0, LEVEL($gp)
        nop
        jal     cd_level_set
        nop
        placed_at 0x801CFF20
1:      lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Set level: a0's low half, taken as signed, clamped and kept as the level in use, and its record
# written for the output mode. Answers the mixer's answer. The 32-byte frame keeps ra at sp+24 and the
# record at sp+16.
        game_routine cd_level_set, 0x801CFF30, 0x801D0040
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        fill_words 11
        sll     $a0, $a0, 16
        sra     $v1, $a0, 16
        level_clamp $v1, $v0
        sh      $v1, LEVEL($gp)
        lh      $v1, LEVEL($gp)
        lh      $a0, OUTPUT_MODE($gp)
        sll     $v0, $v1, 8
        subu    $v0, $v0, $v1
        addiu   $a1, $zero, MONO
        bne     $a0, $a1, 1f
        nop
        mixing_scale $v0, 13
        mixing_byte $v0, $a0
        sb      $v0, 16($sp)
        sb      $v0, 17($sp)
        sb      $v0, 18($sp)
        j       2f
        sb      $v0, 19($sp)
1:      mixing_scale $v0, 12
        mixing_byte $v0, $a0
        sb      $v0, 16($sp)
        sb      $zero, 17($sp)
        sb      $v0, 18($sp)
        sb      $zero, 19($sp)
2:      jal     MIXER
        addiu   $a0, $sp, 16
        lw      $ra, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The ramp step: a0 = the target level, a1 = the step (both their low halves, signed). A target within
# one step is set directly, clamped, and the step answers 1; otherwise the level in use moves one step
# toward it (clamped) and the step answers 0. A step of 0 never arrives. The 32-byte frame keeps ra at
# sp+24 and the record at sp+16.
        game_routine cd_ramp_step, 0x801D0040, 0x801D009C
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        lhu     $v1, LEVEL($gp)
        sll     $a0, $a0, 16
        sra     $a0, $a0, 16
        subu    $v0, $v1, $a0
        sll     $v0, $v0, 16
        sra     $v0, $v0, 16            # the distance, signed
        bgez    $v0, 1f
        addu    $a2, $v0, $zero
        subu    $a2, $zero, $v0
1:      sll     $a1, $a1, 16
        sra     $a1, $a1, 16
        slt     $a3, $a1, $a2
        bne     $a3, $zero, cd_ramp_step_toward
        nop
# The target within reach: clamped, 0 below and FULL above.
        bgez    $a0, 2f
        nop
        addu    $a0, $zero, $zero
2:      addiu   $a3, $zero, FULL
        slt     $a3, $a3, $a0
        beq     $a3, $zero, cd_ramp_step_set
        nop

        game_routine cd_ramp_step_full, 0x801D009C, 0x801D00A0
        addiu   $a0, $zero, FULL

        game_routine cd_ramp_step_set, 0x801D00A0, 0x801D00AC
        sh      $a0, LEVEL($gp)
        lh      $v0, OUTPUT_MODE($gp)
        addiu   $v1, $zero, MONO

        game_routine cd_ramp_step_bytes, 0x801D00AC, 0x801D015C
        fill_words 10
        bne     $v0, $v1, 1f
        sll     $v0, $a0, 8
        subu    $v0, $v0, $a0
        mixing_scale $v0, 13
        mixing_byte $v0, $v1
        sb      $v0, 16($sp)
        sb      $v0, 17($sp)
        sb      $v0, 18($sp)
        j       cd_ramp_step_write
        sb      $v0, 19($sp)
1:      subu    $v0, $v0, $a0
        mixing_scale $v0, 12
        mixing_byte $v0, $v1
        sb      $v0, 16($sp)

        game_routine cd_ramp_step_stereo, 0x801D015C, 0x801D0168
        sb      $zero, 17($sp)
        sb      $v0, 18($sp)
        sb      $zero, 19($sp)

        game_routine cd_ramp_step_write, 0x801D0168, 0x801D0178
        jal     MIXER
        addiu   $a0, $sp, 16
        placed_at 0x801D0170
        j       cd_ramp_step_return
        addiu   $v0, $zero, 1

# One step: down while the level is above the target, up otherwise; the new level clamped and kept,
# and its record written. v1 = the level in use, v0 = its distance to the target, a1 = the step.
        game_routine cd_ramp_step_toward, 0x801D0178, 0x801D0348
        blez    $v0, 1f
        nop
        subu    $v1, $v1, $a1
        fill_words 11
        ramp_level_record
        j       2f
        nop
1:      addu    $v1, $v1, $a1
        fill_words 12
        ramp_level_record
2:      jal     MIXER
        addiu   $a0, $sp, 16
        placed_at 0x801D0344
        addu    $v0, $zero, $zero

        game_routine cd_ramp_step_return, 0x801D0348, 0x801D0358
        lw      $ra, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# Volume apply: a0 = 0 applies the level in use (clamped and kept again), any other value mutes the CD
# audio with an all-zero record and leaves the level as it is, so that a later apply brings it back.
# Answers 1, the mixer's answer. The 40-byte frame keeps ra at sp+32, the mute record at sp+16 and the
# level's at sp+24.
        game_routine cd_volume_apply, 0x801D0358, 0x801D0424
        addiu   $sp, $sp, -40
        fill_words 7
        beq     $a0, $zero, 1f
        sw      $ra, 32($sp)
        jal     MIXER_DONE
        addu    $a0, $zero, $zero
        sb      $zero, 16($sp)
        sb      $zero, 17($sp)
        sb      $zero, 18($sp)
        sb      $zero, 19($sp)
        jal     MIXER
        addiu   $a0, $sp, 16
        j       cd_volume_apply_return
        nop
1:      lh      $v1, LEVEL($gp)
        nop
        level_clamp $v1, $v0
        sh      $v1, LEVEL($gp)
        lh      $a0, OUTPUT_MODE($gp)
        sll     $v0, $v1, 16
        addiu   $a1, $zero, MONO
        bne     $a0, $a1, cd_volume_apply_stereo
        nop
        sll     $a0, $v1, 8
        subu    $v1, $a0, $v1
        mixing_scale $v1, 13
        mixing_byte $v1, $a0
        sb      $v1, 24($sp)
        sb      $v1, 25($sp)
        sb      $v1, 26($sp)

        game_routine cd_volume_apply_mono, 0x801D0424, 0x801D042C
        j       cd_volume_apply_write
        sb      $v1, 27($sp)

# Stereo: v0 = the level in its upper half.
        game_routine cd_volume_apply_stereo, 0x801D042C, 0x801D0480
        sra     $a0, $v0, 16
        nop
        sll     $v0, $a0, 8
        subu    $v0, $v0, $a0
        mixing_scale $v0, 12
        mixing_byte $v0, $a0
        andi    $v1, $v0, 0xFF
        sb      $v1, 24($sp)
        sb      $zero, 25($sp)
        sb      $v1, 26($sp)
        sb      $zero, 27($sp)

        game_routine cd_volume_apply_write, 0x801D0480, 0x801D0490
        jal     MIXER
        addiu   $a0, $sp, 24
        placed_at 0x801D0488
        jal     MIXER_DONE
        addiu   $a0, $zero, 1

        game_routine cd_volume_apply_return, 0x801D0490, 0x801D04A0
        lw      $ra, 32($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The pending level: a0's low half, taken as signed, kept for the next stream's start; above FULL, and
# negative too, it is FULL (a stream starts at full level rather than silent). A leaf; v0 keeps the
# argument in its upper half, or FULL's.
        game_routine cd_pending_level_set, 0x801D04A0, 0x801D04D8
        sll     $a0, $a0, 16
        sra     $v1, $a0, 16
        slti    $v1, $v1, FULL + 1
        bne     $v1, $zero, 1f
        addu    $v0, $a0, $zero
        j       2f
        lui     $v0, FULL
1:      bgez    $v0, 2f
        nop
        lui     $v0, FULL
2:      sra     $v1, $v0, 16
        sh      $v1, PENDING_LEVEL($gp)
        jr      $ra
        nop

# The boot shell's music: its clock on root counter 1 (counting scan lines), the frame callback that
# runs the CD-ROM driver and a player tick whenever one is due, the cues by which the main sequence moves
# the song, the module loader and the tempo. The player's words live from 0x80040000 on:
        .include "bios.inc"

        .equ    MUSIC_SNAPSHOT_PATTERN, 0x3D30
        .equ    MUSIC_SNAPSHOT_POSITION, 0x3D34
        .equ    MUSIC_SNAPSHOT_ROW, 0x3D38
        .equ    MUSIC_CUE_ARMED, 0x3D3C
        .equ    MUSIC_TICK_INTERVAL, 0x3D44     # scan lines a tick
        .equ    MUSIC_LOOP_COUNTER, 0x3D4C
        .equ    MUSIC_LOOP_ROW, 0x3D50
        .equ    MUSIC_DELAY, 0x3D54             # byte: row periods the current row is held for
        .equ    MUSIC_JUMP_TARGET, 0x3D58
        .equ    MUSIC_JUMP_PENDING, 0x3D5C
        .equ    MUSIC_BREAK_PENDING, 0x3D64
        .equ    MUSIC_ROW_CELLS, 0x3D68         # the current row's first cell
        .equ    MUSIC_TEMPO, 0x3D6C
        .equ    MUSIC_TICK, 0x3D70
        .equ    MUSIC_SPEED, 0x3D74
        .equ    MUSIC_ROW, 0x3D78
        .equ    MUSIC_PATTERN, 0x3D7C
        .equ    MUSIC_POSITION, 0x3D80
        .equ    MUSIC_LENGTH, 0x3D84
        .equ    MUSIC_CHANNELS, 0x3D88
        .equ    MUSIC_SAVED_MODE, 0x4E84        # halfword: root counter 1's mode before the music
        .equ    MUSIC_DUE, 0x4E86               # halfword: the next tick's counter value
        .equ    MUSIC_ORDER_TABLE, 0x5008
        .equ    MUSIC_SAMPLES, 0x500C           # 31 entries: SPU address / 16, finetune, volume
        .equ    MUSIC_CHANNEL_RECORDS, 0x80044E88
        .equ    SHELL_MODULE, 0x80033B6C
        .equ    SHELL_MEMSET, 0x80030C60
        .equ    CD_SERVICE, 0x80030DB0
        .equ    MUSIC_TICK_ROUTINE, 0x800333C4
        .equ    REGION_BYTE, 0xBFC7FF52         # 'E' on a European console

# wait_vsync's callback: a step of the CD-ROM driver that counts no retry delay, then a tick if one is
# due. Keeps s0-s2 and sp.
        shell_routine frame_service_callback, 0x80031DAC, 0x80031DC8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     CD_SERVICE
        move    $a0, $zero
        lw      $ra, 20($sp)
        j       music_tick_if_due
        addiu   $sp, $sp, 24

# Starts the tune: root counter 1 counts scan lines, the module is loaded with its samples, and the
# first tick falls one interval after the load has returned.
        shell_routine music_start, 0x80032740, 0x80032798
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        lui     $s0, 0xBF80
        lhu     $v0, 0x1114($s0)                # root counter 1's mode
        lui     $v1, 0x8004
        sh      $v0, MUSIC_SAVED_MODE($v1)
        ori     $v0, $zero, 0x0100
        sh      $v0, 0x1114($s0)                # horizontal blanks, free-running, no interrupt
        lui     $a0, %hi(SHELL_MODULE)
        jal     music_load_module_with_samples
        ori     $a0, $a0, %lo(SHELL_MODULE)
        lhu     $v0, 0x1110($s0)
        lui     $v1, 0x8004
        lw      $a0, MUSIC_TICK_INTERVAL($v1)
        nop
        addu    $v0, $v0, $a0
        sh      $v0, MUSIC_DUE($v1)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# One player tick when root counter 1 has reached the due time (a 16-bit signed window, so the counter
# may wrap); the next due time counts from this one. At any song position but 0 the row after row 59
# is held back to 59, so the song waits there for a cue; then the row, position and pattern are noted.
        shell_routine music_tick_if_due, 0x80032798, 0x80032874
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $v0, 0xBF80
        lhu     $v0, 0x1110($v0)                # now
        lui     $s0, 0x8004
        lhu     $v1, MUSIC_DUE($s0)
        sw      $ra, 20($sp)
        subu    $v1, $v1, $v0
        sll     $v1, $v1, 16
        sra     $v1, $v1, 16
        nop
        bgtz    $v1, tick_if_due_return         # not yet
        nop
        jal     MUSIC_TICK_ROUTINE
        nop
        lhu     $v0, MUSIC_DUE($s0)
        lw      $v1, MUSIC_TICK_INTERVAL($s0)
        nop
        addu    $v0, $v0, $v1
        andi    $v0, $v0, 0xFFFF
        sh      $v0, MUSIC_DUE($s0)
        lw      $a1, MUSIC_POSITION($s0)
        nop
        nop
        beq     $a1, $zero, tick_snapshot       # position 0 plays on
        nop
        lw      $v1, MUSIC_ROW($s0)
        ori     $a0, $zero, 60
        bne     $v1, $a0, tick_snapshot_row     # v0 = the row
        move    $v0, $v1
        ori     $v0, $zero, 59
        sw      $v0, MUSIC_ROW($s0)
tick_snapshot:
        lw      $v0, MUSIC_ROW($s0)
tick_snapshot_row:
        lw      $v1, MUSIC_SNAPSHOT_ROW($s0)
        lw      $a2, MUSIC_PATTERN($s0)
        nop
        nop
        nop
        bne     $v0, $v1, tick_snapshot_store
        nop
        lw      $v1, MUSIC_SNAPSHOT_POSITION($s0)
        nop
        bne     $a1, $v1, tick_snapshot_store
        nop
        lw      $v1, MUSIC_SNAPSHOT_PATTERN($s0)
        nop
        beq     $a2, $v1, tick_if_due_return
        nop
tick_snapshot_store:
        sw      $v0, MUSIC_SNAPSHOT_ROW($s0)
        sw      $a1, MUSIC_SNAPSHOT_POSITION($s0)
        sw      $a2, MUSIC_SNAPSHOT_PATTERN($s0)
tick_if_due_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Puts root counter 1's mode back and resets the SPU; sound_reset returns to the caller.
        shell_routine music_stop, 0x80032874, 0x8003288C
        lui     $v0, 0x8004
        lhu     $v0, MUSIC_SAVED_MODE($v0)
        lui     $v1, 0xBF80
        sh      $v0, 0x1114($v1)
        j       sound_reset
        nop

# The cues. A request is a position jump the player makes at its next row start (pending, then target).
# The cue gate refuses position 0 and rows 0-30 of position 1 (the row is read only at position 1).

# While armed, and past the gate: position 2 again.
        shell_routine music_recue_position2, 0x8003288C, 0x800328EC
        lui     $v0, 0x8004
        lw      $v0, MUSIC_CUE_ARMED($v0)
        nop
        beq     $v0, $zero, recue_return
        lui     $v1, 0x8004
        lw      $v0, MUSIC_POSITION($v1)
        nop
        beq     $v0, $zero, recue_return
        ori     $a0, $zero, 1
        bne     $v0, $a0, recue_request
        nop
        lw      $v0, MUSIC_ROW($v1)
        nop
        sltiu   $v0, $v0, 31
        bne     $v0, $zero, recue_return
        nop
recue_request:
        lui     $v1, 0x8004
        ori     $v0, $zero, 1
        sw      $v0, MUSIC_JUMP_PENDING($v1)
        ori     $v0, $zero, 2
        jr      $ra
        sw      $v0, MUSIC_JUMP_TARGET($v1)
recue_return:
        jr      $ra
        nop

# Unless armed already: armed, and position 2 requested.
        shell_routine music_arm_position2, 0x800328EC, 0x80032920
        lui     $v0, 0x8004
        lw      $v0, MUSIC_CUE_ARMED($v0)
        nop
        bne     $v0, $zero, arm_return
        ori     $v0, $zero, 1
        lui     $v1, 0x8004
        sw      $v0, MUSIC_CUE_ARMED($v1)
        sw      $v0, MUSIC_JUMP_PENDING($v1)
        ori     $v0, $zero, 2
        jr      $ra
        sw      $v0, MUSIC_JUMP_TARGET($v1)
arm_return:
        jr      $ra
        nop

# Disarmed; past the gate, position 3.
        shell_routine music_cue_position3, 0x80032920, 0x80032978
        lui     $v0, 0x8004
        sw      $zero, MUSIC_CUE_ARMED($v0)
        lui     $v1, 0x8004
        lw      $v0, MUSIC_POSITION($v1)
        nop
        beq     $v0, $zero, cue3_return
        ori     $a0, $zero, 1
        bne     $v0, $a0, cue3_request
        nop
        lw      $v0, MUSIC_ROW($v1)
        nop
        sltiu   $v0, $v0, 31
        bne     $v0, $zero, cue3_return
        nop
cue3_request:
        lui     $v1, 0x8004
        ori     $v0, $zero, 1
        sw      $v0, MUSIC_JUMP_PENDING($v1)
        ori     $v0, $zero, 3
        jr      $ra
        sw      $v0, MUSIC_JUMP_TARGET($v1)
cue3_return:
        jr      $ra
        nop

# Disarmed, and position 4 requested whatever plays.
        shell_routine music_cue_position4, 0x80032978, 0x8003299C
        lui     $v0, 0x8004
        sw      $zero, MUSIC_CUE_ARMED($v0)
        lui     $v1, 0x8004
        ori     $v0, $zero, 1
        sw      $v0, MUSIC_JUMP_PENDING($v1)
        ori     $v0, $zero, 4
        jr      $ra
        sw      $v0, MUSIC_JUMP_TARGET($v1)
        nop

# The tempo a0 (beats a minute) as the tick interval in scan lines: 2.5 seconds of scan lines of the
# video mode, on a console of the region byte's kind, divided by the tempo. A tempo of 0 traps.
# Changes v0, v1, a1, hi and lo.
        shell_routine music_set_tempo, 0x80032AC0, 0x80032B24
        lui     $v0, 0x8004
        sw      $a0, MUSIC_TEMPO($v0)
        lui     $v0, 0x1F80
        lw      $v0, 0x1814($v0)                # GPUSTAT
        lui     $v1, %hi(REGION_BYTE)
        lb      $v1, %lo(REGION_BYTE)($v1)
        lui     $a1, 0x0010
        and     $v0, $v0, $a1                   # PAL video
        ori     $a1, $zero, 0x45
        beq     $v0, $zero, tempo_ntsc
        ori     $v0, $zero, 0x99FE              # PAL on another console
        bne     $v1, $a1, tempo_divide
        nop
        ori     $v0, $zero, 0x9896              # PAL on a European console: 15,625 lines a second
tempo_divide:
        bne     $a0, $zero, 1f
        divu    $zero, $v0, $a0
        break   7
1:      mflo    $v0
        lui     $v1, 0x8004
        jr      $ra
        sw      $v0, MUSIC_TICK_INTERVAL($v1)
tempo_ntsc:
        bne     $v1, $a1, tempo_divide
        ori     $v0, $zero, 0x99A8              # NTSC: about 15,734 lines a second
        j       tempo_divide
        ori     $v0, $zero, 0x9841              # NTSC on a European console

# The channel count of the module a0 from its signature: "HIT" and a digit, or "HM" and two digits
# (not checked); 0 for anything else. Changes v1.
        shell_routine music_module_channels, 0x80033124, 0x80033198
        lb      $v1, 1080($a0)
        ori     $v0, $zero, 0x48                # 'H'
        beq     $v1, $v0, channels_second_letter
        nop
channels_unknown:
        jr      $ra
        move    $v0, $zero
channels_second_letter:
        lb      $v1, 1081($a0)
        ori     $v0, $zero, 0x49                # 'I'
        bne     $v1, $v0, channels_two_digits
        nop
        lb      $v1, 1082($a0)
        ori     $v0, $zero, 0x54                # 'T'
        bne     $v1, $v0, channels_unknown
        nop
        lbu     $v0, 1083($a0)
channels_digit:
        jr      $ra
        addiu   $v0, $v0, -48
channels_two_digits:
        ori     $v0, $zero, 0x4D                # 'M'
        bne     $v1, $v0, channels_unknown
        nop
        lbu     $v1, 1082($a0)
        lbu     $v0, 1083($a0)
        nop
        addiu   $v1, $v1, -48
        sll     $v1, $v1, 1
        addu    $v0, $v0, $v1
        sll     $v1, $v1, 2
        j       channels_digit
        addu    $v0, $v0, $v1                   # the ones' character plus ten tens

# Loads the module a0 with its samples from a1: 0 for the data behind the patterns, 0xFFFFFFFF for none
# (already in sound RAM), else their address. The SPU is set up, the sample table built from 0x1010,
# the samples uploaded, the player reset to position 0 at speed 6 and tempo 125, the voices reset and
# the SPU unmuted. v0 = 132 + the pattern bytes (the order table to the patterns' end), 0 for a module
# without a known signature, which changes nothing else. Keeps s0, s1 and sp.
        shell_routine music_load_module, 0x80033198, 0x80033384
        addiu   $sp, $sp, -32
        sw      $s0, 20($sp)
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        jal     sound_init
        move    $t0, $a0                        # sound_init keeps t0
        jal     music_module_channels
        move    $a0, $t0
        lui     $t7, 0x8004
        beq     $v0, $zero, load_unknown
        sw      $v0, MUSIC_CHANNELS($t7)
        move    $s0, $t0
        addiu   $t1, $s0, 20                    # sample record 0
        ori     $t2, $zero, 0x1010              # its SPU RAM address
        addiu   $t4, $t7, MUSIC_SAMPLES
        addiu   $t5, $s0, 950                   # past record 30
        nop
load_sample_record:
        lbu     $v0, 22($t1)                    # the length, big-endian
        lbu     $v1, 23($t1)
        srl     $t3, $t2, 4
        sh      $t3, 0($t4)
        sll     $v0, $v0, 8
        or      $v0, $v0, $v1
        addu    $t2, $t2, $v0
        lbu     $v0, 24($t1)                    # finetune
        lbu     $v1, 25($t1)                    # default volume
        addiu   $t1, $t1, 30
        sb      $v0, 2($t4)
        sb      $v1, 3($t4)
        bne     $t1, $t5, load_sample_record
        addiu   $t4, $t4, 4
        lbu     $v0, 950($s0)                   # the song length
        addiu   $t6, $t2, -0x1010               # the sample bytes
        sw      $v0, MUSIC_LENGTH($t7)
        addiu   $t1, $s0, 952                   # the order table: its highest entry, all 128 counted
        addiu   $t5, $s0, 1080
        move    $t3, $zero
        nop
load_order_entry:
        lbu     $v0, 0($t1)
        nop
        sltu    $v1, $t3, $v0
        beq     $v1, $zero, load_order_next
        nop
        move    $t3, $v0
load_order_next:
        addiu   $t1, $t1, 1
        bne     $t1, $t5, load_order_entry
        nop
        addiu   $t3, $t3, 1                     # patterns
        sll     $s1, $t3, 8                     # kept as patterns x 256
        addiu   $v0, $s0, 952
        addiu   $v1, $a1, 1
        beq     $v1, $zero, load_player         # 0xFFFFFFFF: the samples are in sound RAM already
        sw      $v0, MUSIC_ORDER_TABLE($t7)
        beq     $a1, $zero, load_samples_behind
        move    $a0, $a1
load_upload:
        jal     sound_upload
        move    $a1, $t6
load_player:
        lw      $v0, MUSIC_ORDER_TABLE($t7)
        lw      $v1, MUSIC_CHANNELS($t7)
        lbu     $v0, 0($v0)                     # order[0]
        sw      $zero, MUSIC_POSITION($t7)
        sw      $v0, MUSIC_PATTERN($t7)
        sw      $zero, MUSIC_ROW($t7)
        ori     $a0, $zero, 6
        sw      $a0, MUSIC_SPEED($t7)
        sw      $a0, MUSIC_TICK($t7)
        mult    $v0, $v1
        lw      $a0, MUSIC_ORDER_TABLE($t7)
        mflo    $v0
        sll     $v0, $v0, 8
        addu    $v0, $v0, $a0
        addiu   $v0, $v0, 132                   # the patterns follow the order table and signature
        sw      $v0, MUSIC_ROW_CELLS($t7)
        nop
        nop
        nop
        nop
        move    $v1, $zero
        ori     $a1, $zero, 24
        move    $a0, $zero
load_voice_reset:
        jal     sound_voice_reset
        addiu   $v1, $v1, 1
        bne     $v1, $a1, load_voice_reset
        move    $a0, $v1
        sw      $zero, MUSIC_BREAK_PENDING($t7)
        sw      $zero, MUSIC_JUMP_PENDING($t7)
        sw      $zero, MUSIC_LOOP_ROW($t7)
        sw      $zero, MUSIC_LOOP_COUNTER($t7)
        sb      $zero, MUSIC_DELAY($t7)
        lui     $a0, %hi(MUSIC_CHANNEL_RECORDS)
        ori     $a0, $a0, %lo(MUSIC_CHANNEL_RECORDS)
        move    $a1, $zero
        nop
        nop
        nop
        nop
        nop
        jal     SHELL_MEMSET
        ori     $a2, $zero, 384                 # 24 records of 16 bytes
        lui     $v0, 0x1F80
        ori     $v1, $zero, 0xC000
        sh      $v1, 0x1DAA($v0)                # SPU enabled, output on
        jal     music_set_tempo
        ori     $a0, $zero, 125
        lui     $v1, 0x8004
        lw      $v1, MUSIC_CHANNELS($v1)
        nop
        mult    $s1, $v1
        mflo    $v0
        addiu   $v0, $v0, 132
load_return:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
load_unknown:
        b       load_return
        move    $v0, $zero
load_samples_behind:                            # the sample data follows the patterns
        lw      $v1, MUSIC_CHANNELS($t7)
        addiu   $a0, $s0, 1084
        mult    $s1, $v1
        mflo    $v0
        j       load_upload
        addu    $a0, $a0, $v0

# The module with the samples behind its patterns.
        shell_routine music_load_module_with_samples, 0x80033384, 0x8003338C
        j       music_load_module
        move    $a1, $zero

# The disc item module: one item at a time, a data load whose sectors the sector-ready callback checks
# and copies into RAM, or an XA stream the drive plays while the poll counts its play time down. The
# item start sends the seek and the drive-event handler takes the item on from there; the poll watches
# for stalls and, after a drive error, waits for the lid to close and starts the saved item again; the
# stop pauses the drive, the end poll tells the item's end and the channel change retunes a playing
# stream. Drive requests' results are not checked: a busy drive makes the routines answer 0, and their
# callers ask again on a later poll.
        .include "game_text.inc"
        .include "disc_item.inc"

        .equ    DRIVE_STATE, 0x801D9184         # the drive library: the last request's state,
        .equ    DRIVE_RESULT, 0x801D91A4        # the latest result bytes (neither waits),
        .equ    EVENT_HOOK, 0x801D91C4          # the event and sector-ready hooks (0 removes one),
        .equ    READY_HOOK, 0x801D91DC
        .equ    REQUEST, 0x801D932C             # a request (code, parameter bytes or 0),
        .equ    SECTOR_COPY, 0x801D95BC         # words of the current sector copied out,
        .equ    SECTOR_NUMBER, 0x801D9724       # a BCD position as a sector number
        .equ    EVENT_HANDLER, 0x801CF5BC       # the drive-event handler, the item's event hook
        .equ    LOAD_POLL, 0x801D0F60           # the disc transfer's poll, run on every poll
        .equ    VOLUME_APPLY, 0x801D0358        # the CD audio muted (a0 = 1)
        .equ    ITEM_START, 0x801CFA68

        .equ    REQUEST_STATUS, 1               # the request codes
        .equ    REQUEST_SEEK, 2
        .equ    REQUEST_PAUSE, 9
        .equ    REQUEST_FILTER, 13
        .equ    REQUEST_TRACKS, 0x13
        .equ    DONE, 2                         # the last request completed,
        .equ    FAILED, 5                       # or failed
        .equ    LID_OPEN, 0x10                  # the status byte's bits
        .equ    READING_BIT, 0x20
        .equ    STREAM_STALL, 151               # polls a stream may take to be seen reading,
        .equ    LOAD_STALL, 181                 # and a data load to deliver its first sector
        .equ    RECIPROCAL, 0x88888889          # 1/15 (shift 3) and 1/60 (shift 5), by multiplying

# The poll, installed as a callback. Its first word, which no compiled entry holds, fetches the recovery
# switch (flags bit 0) into v0, which the compiled entry after it tests.
        game_data disc_item_poll_switch, 0x801CF7D0, 0x801CF7D4
        lw      $v0, FLAGS($gp)

# The poll from its compiled entry. The 32-byte frame keeps ra at sp+24 and the result bytes at sp+16.
# In recovery every eighth call looks at the drive: with the lid open it asks for the status again,
# closed it asks for the track numbers, and that request's completion ends the recovery.
        game_routine disc_item_poll, 0x801CF7D4, 0x801CF884
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $zero, 16($sp)
        sw      $zero, 20($sp)
        andi    $v0, $v0, 1
        beq     $v0, $zero, disc_item_poll_normal
        nop
        placed_at 0x801CF7F0
        lw      $v0, POLL_COUNT($gp)
        nop
        addiu   $v0, $v0, 1
        sw      $v0, POLL_COUNT($gp)
        lw      $v0, POLL_COUNT($gp)
        nop
        andi    $v0, $v0, 7
        bne     $v0, $zero, disc_item_poll_leave
        addiu   $a0, $zero, 1
        placed_at 0x801CF814
        jal     DRIVE_STATE
        addiu   $a1, $sp, 16
        placed_at 0x801CF81C
        lw      $v1, STATE($gp)
        nop
        beq     $v1, $zero, 1f
        addiu   $a0, $zero, 1
        placed_at 0x801CF82C
        beq     $v1, $a0, disc_item_poll_tracks
        nop
        placed_at 0x801CF834
        j       disc_item_poll_leave
        nop
        placed_at 0x801CF83C
# Waiting for the lid.
1:      addiu   $v1, $zero, DONE
        bne     $v0, $v1, disc_item_poll_leave
        nop
        placed_at 0x801CF848
        lbu     $v0, 16($sp)
        nop
        andi    $v0, $v0, LID_OPEN
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801CF85C
        addiu   $a0, $zero, REQUEST_STATUS
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF868
        j       disc_item_poll_leave
        nop
        placed_at 0x801CF870
2:      addiu   $a0, $zero, REQUEST_TRACKS
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF87C
        addiu   $v0, $zero, 1
        sw      $v0, STATE($gp)

        game_routine disc_item_poll_leave, 0x801CF884, 0x801CF88C
        j       disc_item_poll_return
        addu    $v0, $zero, $zero

# The track numbers asked for: done ends the recovery, failed starts the wait for the lid over.
        game_routine disc_item_poll_tracks, 0x801CF88C, 0x801CF8B8
        addiu   $v1, $zero, DONE
        beq     $v0, $v1, 1f
        addiu   $v1, $zero, FAILED
        placed_at 0x801CF898
        bne     $v0, $v1, disc_item_poll_leave
        addiu   $a0, $zero, REQUEST_STATUS
        placed_at 0x801CF8A0
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF8A8
        sw      $zero, STATE($gp)
        j       disc_item_poll_leave
        nop
        placed_at 0x801CF8B4
1:      sw      $zero, READING($gp)

# The end of the recovery: the switch cleared and the saved item started again; its answer is the
# poll's.
        game_routine disc_item_poll_recovered, 0x801CF8B8, 0x801CF8E8
        sw      $zero, STATE($gp)
        lw      $v0, FLAGS($gp)
        lui     $v1, 0xFFFF
        ori     $v1, $v1, 0xFFFE
        and     $v0, $v0, $v1
        sw      $v0, FLAGS($gp)
        lui     $a0, %hi(DISC_ITEM_RECORD)
        addiu   $a0, $a0, %lo(DISC_ITEM_RECORD)
        jal     ITEM_START
        nop
        placed_at 0x801CF8E0
        j       disc_item_poll_return
        nop

# The normal poll: the result bytes kept, the reading seen, the disc transfer's poll run, then the
# item's watchdogs. A stream seen reading counts its play time down and is paused at its end; one not
# seen reading within its stall count is started again. A data load with no sector within its stall
# count gets a pause, which the event handler takes as the read's end.
        game_routine disc_item_poll_normal, 0x801CF8E8, 0x801CFA50
        addiu   $a0, $zero, 1
        jal     DRIVE_RESULT
        addiu   $a1, $sp, 16
        placed_at 0x801CF8F4
        lw      $v0, 16($sp)
        lw      $v1, 20($sp)
        sw      $v0, RESULT($gp)
        sw      $v1, RESULT + 4($gp)
        lw      $v0, READING($gp)
        nop
        bgez    $v0, 1f
        nop
        placed_at 0x801CF914
        lbu     $v0, 16($sp)
        nop
        andi    $v0, $v0, READING_BIT
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        placed_at 0x801CF928
        sw      $v0, READING($gp)
1:      jal     LOAD_POLL
        nop
        placed_at 0x801CF934
        lw      $v1, STATE($gp)
        nop
        beq     $v1, $zero, disc_item_poll_return
        nop
        placed_at 0x801CF944
        lw      $a0, KIND($gp)
        addiu   $a1, $zero, 1
        beq     $a0, $a1, 3f
        slti    $a1, $a0, 2
        placed_at 0x801CF954
        beq     $a1, $zero, disc_item_poll_return
        nop
        placed_at 0x801CF95C
        bltz    $a0, disc_item_poll_return
        addiu   $a1, $zero, 4
        placed_at 0x801CF964
# A data load reading.
        bne     $v1, $a1, disc_item_poll_return
        nop
        placed_at 0x801CF96C
        lw      $a0, READY_COUNT($gp)
        nop
        bne     $a0, $zero, disc_item_poll_return
        nop
        placed_at 0x801CF97C
        lw      $a0, POLL_COUNT($gp)
        nop
        addiu   $a0, $a0, 1
        sw      $a0, POLL_COUNT($gp)
        lw      $a0, POLL_COUNT($gp)
        nop
        slti    $a0, $a0, LOAD_STALL
        bne     $a0, $zero, disc_item_poll_return
        addiu   $a0, $zero, REQUEST_PAUSE
        jal     REQUEST
        addu    $a1, $zero, $zero
        j       disc_item_poll_return
        nop
# A stream playing.
3:      addiu   $a1, $zero, 5
        bne     $v1, $a1, disc_item_poll_return
        nop
        lw      $a0, READING($gp)
        nop
        blez    $a0, 4f
        nop
        lw      $a0, LEFT($gp)
        nop
        blez    $a0, 5f
        nop
        lw      $a0, LEFT($gp)
        nop
        addiu   $a0, $a0, -1
        sw      $a0, LEFT($gp)
        lw      $a0, LEFT($gp)
        j       disc_item_poll_return
        nop
        placed_at 0x801CF9F8
5:      jal     VOLUME_APPLY
        addiu   $a0, $zero, 1
        placed_at 0x801CFA00
        addiu   $a0, $zero, REQUEST_PAUSE
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CFA0C
        sw      $zero, READING($gp)
        j       disc_item_poll_return
        nop
        placed_at 0x801CFA18
4:      lw      $a0, POLL_COUNT($gp)
        nop
        addiu   $a0, $a0, 1
        sw      $a0, POLL_COUNT($gp)
        lw      $a0, POLL_COUNT($gp)
        nop
        slti    $a0, $a0, STREAM_STALL
        bne     $a0, $zero, disc_item_poll_return
        nop
        placed_at 0x801CFA3C
        jal     EVENT_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801CFA44
        sw      $zero, STATE($gp)
        nop
        lui     $a0, %hi(DISC_ITEM_RECORD)

        game_routine disc_item_poll_restart, 0x801CFA50, 0x801CFA58
        jal     ITEM_START
        addiu   $a0, $a0, %lo(DISC_ITEM_RECORD)

        game_routine disc_item_poll_return, 0x801CFA58, 0x801CFA68
        lw      $ra, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The item start: a0 = the item record. Answers 0 while an item is in progress or the drive's last
# request has not completed; otherwise the item is recorded (a data load's sector count, a stream's
# play time, channel and level, the stream muted until it is heard), its first sector's number kept, the
# event hook installed and the seek sent, and it answers 1. A kind other than 0 and 1 is recorded and
# sought all the same but leaves the state idle. The 40-byte frame keeps s0 at sp+24, s1 at sp+28, ra
# at sp+32 and the seek's position at sp+16.
        game_routine disc_item_start, 0x801CFA68, 0x801CFA6C
        lw      $v0, STATE($gp)

        game_routine disc_item_start_frame, 0x801CFA6C, 0x801CFA7C
        addiu   $sp, $sp, -40
        sw      $s0, 24($sp)
        sw      $s1, 28($sp)
        sw      $ra, 32($sp)

        game_routine disc_item_start_checks, 0x801CFA7C, 0x801CFB34
        addu    $s1, $a0, $zero
        bne     $v0, $zero, 1f
        addiu   $a0, $zero, 1
        placed_at 0x801CFA88
        jal     DRIVE_STATE
        addu    $a1, $zero, $zero
        placed_at 0x801CFA90
        addiu   $v1, $zero, DONE
        beq     $v0, $v1, 2f
        nop
        placed_at 0x801CFA9C
1:      j       disc_item_start_return
        addu    $v0, $zero, $zero
        placed_at 0x801CFAA4
2:      lw      $v1, 4($s1)
        nop
        bne     $v1, $zero, 3f
        addiu   $v0, $zero, 1
        placed_at 0x801CFAB4
# A data load: its destination, and its length in words made whole sectors of 2048 bytes.
        lw      $v0, 8($s1)
        nop
        sw      $v0, DESTINATION($gp)
        lw      $v0, 0($s1)
        nop
        lw      $v0, 0($v0)
        nop
        sll     $v0, $v0, 4                 # the length's 28 bits, times 4
        srl     $v0, $v0, 2
        addiu   $v0, $v0, -1
        srl     $v0, $v0, 11
        addiu   $v0, $v0, 1
        sw      $v0, LEFT($gp)
        addiu   $v0, $zero, 1
        j       disc_item_start_seek
        sw      $v0, STATE($gp)
        placed_at 0x801CFAF4
3:      bne     $v1, $v0, disc_item_start_seek
        nop
        placed_at 0x801CFAFC
# A stream: 48 x length / 15 (signed) ...
        lw      $v0, 0($s1)
        nop
        lw      $s0, 0($v0)
        nop
        sll     $v0, $s0, 4
        srl     $v0, $v0, 4
        sll     $v1, $v0, 1
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 4
        lui     $v0, RECIPROCAL >> 16
        ori     $v0, $v0, RECIPROCAL & 0xFFFF
        mult    $v1, $v0
        sra     $a0, $v1, 31
        srl     $s0, $s0, 28

# ... then 50 x that / 60 (unsigned) polls of play time; the channel from the entry's tag, the CD audio
# muted and the pending level taken as the level in use.
        game_routine disc_item_start_stream, 0x801CFB34, 0x801CFB8C
        mfhi    $v0
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 3
        subu    $v0, $v0, $a0
        sll     $v1, $v0, 1
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 3
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 1
        lui     $v0, RECIPROCAL >> 16
        ori     $v0, $v0, RECIPROCAL & 0xFFFF
        multu   $v1, $v0
        andi    $s0, $s0, 7
        mfhi    $v0
        sb      $s0, XA_CHANNEL($gp)
        srl     $v0, $v0, 5
        placed_at 0x801CFB74
        jal     VOLUME_APPLY
        sw      $v0, LEFT($gp)
        placed_at 0x801CFB7C
        lhu     $v0, PENDING_LEVEL($gp)
        addiu   $v1, $zero, 1
        sh      $v0, LEVEL($gp)
        sw      $v1, STATE($gp)

# The seek: the result bytes zeroed, the reading flag at -1 until the poll sees the drive reading, the
# record kept, the first sector's number and the seek to its position.
        game_routine disc_item_start_seek, 0x801CFB8C, 0x801CFC04
        sw      $zero, RESULT + 4($gp)
        lw      $v0, RESULT + 4($gp)
        addiu   $v1, $zero, -1
        sw      $v0, RESULT($gp)
        sw      $v1, READING($gp)
        lw      $a0, 0($s1)
        lw      $a1, 4($s1)
        lw      $a2, 8($s1)
        lui     $v0, %hi(DISC_ITEM_RECORD)
        sw      $a0, %lo(DISC_ITEM_RECORD)($v0)
        sw      $a1, %lo(DISC_ITEM_RECORD) + 4($v0)
        sw      $a2, %lo(DISC_ITEM_RECORD) + 8($v0)
        lw      $v0, 4($s1)
        nop
        sw      $v0, KIND($gp)
        lw      $v0, 0($s1)
        nop
        lw      $v0, 4($v0)
        nop
        sw      $v0, 16($sp)
        jal     SECTOR_NUMBER
        addiu   $a0, $sp, 16
        placed_at 0x801CFBE4
        sw      $v0, FIRST_SECTOR($gp)
        lui     $a0, %hi(EVENT_HANDLER)
        jal     EVENT_HOOK
        addiu   $a0, $a0, %lo(EVENT_HANDLER)
        placed_at 0x801CFBF4
        addiu   $a0, $zero, REQUEST_SEEK
        jal     REQUEST
        addiu   $a1, $sp, 16
        placed_at 0x801CFC00
        addiu   $v0, $zero, 1

        game_routine disc_item_start_return, 0x801CFC04, 0x801CFC1C
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The item length: a0 = the item record. A data load's sector count or a stream's play time as the item
# start computes them (the division by 60 here signed), -1 for any other kind. No frame; writes no
# memory.
        game_routine disc_item_length, 0x801CFC1C, 0x801CFC48
        lw      $v1, 4($a0)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, disc_item_length_stream
        nop
        placed_at 0x801CFC2C
        beq     $v1, $zero, 1f
        nop
        placed_at 0x801CFC34
        j       disc_item_length_return
        addiu   $v0, $zero, -1
        placed_at 0x801CFC3C
1:      lw      $v0, 0($a0)
        nop
        lw      $v0, 0($v0)

        game_routine disc_item_length_sectors, 0x801CFC48, 0x801CFC6C
        nop
        lui     $a1, 0x0FFF
        ori     $a1, $a1, 0xFFFF
        and     $v0, $v0, $a1
        sll     $v0, $v0, 2
        addiu   $v0, $v0, -1
        srl     $v0, $v0, 11
        j       disc_item_length_return
        addiu   $v0, $v0, 1

        game_routine disc_item_length_stream, 0x801CFC6C, 0x801CFCD4
        lw      $v0, 0($a0)
        lui     $a1, RECIPROCAL >> 16
        lw      $v0, 0($v0)
        ori     $a1, $a1, RECIPROCAL & 0xFFFF
        sll     $v0, $v0, 4
        srl     $v0, $v0, 4
        sll     $v1, $v0, 1
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 4
        mult    $v1, $a1
        sra     $a2, $v1, 31
        mfhi    $v0
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 3
        subu    $v0, $v0, $a2
        sll     $v1, $v0, 1
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 3
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 1
        mult    $v1, $a1
        sra     $a2, $v1, 31
        mfhi    $v0
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 5
        subu    $v0, $v0, $a2

        game_routine disc_item_length_return, 0x801CFCD4, 0x801CFCDC
        jr      $ra
        nop

# The stop: answers 1 with nothing in progress, 0 while the drive's last request has not completed or
# the item cannot stop yet (a data load not reading, a stream not in play or not yet seen reading, any
# other kind); otherwise the item's hooks go, the drive pauses, the module is idle and it answers 1. The
# 24-byte frame keeps ra at sp+16.
        game_routine disc_item_stop, 0x801CFCDC, 0x801CFCE0
        lw      $v0, STATE($gp)

        game_routine disc_item_stop_checks, 0x801CFCE0, 0x801CFD78
        kivrel function 0x801CFCE0 end 0x801CFD7C
        addiu   $sp, $sp, -24
        bne     $v0, $zero, 1f
        sw      $ra, 16($sp)
        placed_at 0x801CFCEC
        j       disc_item_stop_return
        addiu   $v0, $zero, 1
        placed_at 0x801CFCF4
1:      addiu   $a0, $zero, 1
        jal     DRIVE_STATE
        addu    $a1, $zero, $zero
        placed_at 0x801CFD00
        addiu   $v1, $zero, DONE
        bne     $v0, $v1, disc_item_stop_return
        addu    $v0, $zero, $zero
        placed_at 0x801CFD0C
        lw      $v1, KIND($gp)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, 2f
        slti    $v0, $v1, 2
        placed_at 0x801CFD1C
        beq     $v0, $zero, disc_item_stop_refused
        nop
        placed_at 0x801CFD24
        bltz    $v1, disc_item_stop_refused
        nop
        placed_at 0x801CFD2C
# A data load stops while it reads, its sector-ready hook removed.
        lw      $v1, STATE($gp)
        addiu   $v0, $zero, 4
        bne     $v1, $v0, disc_item_stop_return
        addu    $v0, $zero, $zero
        placed_at 0x801CFD3C
        lw      $v1, READING($gp)
        nop
        bltz    $v1, disc_item_stop_return
        nop
        placed_at 0x801CFD4C
        jal     READY_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801CFD54
        j       disc_item_stop_pause
        nop
        placed_at 0x801CFD5C
# A stream stops while it plays, once it has been seen reading, muted first.
2:      lw      $v1, STATE($gp)
        addiu   $v0, $zero, 5
        bne     $v1, $v0, disc_item_stop_return
        addu    $v0, $zero, $zero
        placed_at 0x801CFD6C
        lw      $v1, READING($gp)
        nop
        bltz    $v1, disc_item_stop_return

# The stop's tail. Its first word, the delay slot of the last branch above (compiled with it), is an entry
# of its own too.
        game_routine disc_item_stop_stream, 0x801CFD78, 0x801CFD7C
        addu    $v0, $zero, $zero

        game_routine disc_item_stop_mute, 0x801CFD7C, 0x801CFD84
        jal     VOLUME_APPLY
        addiu   $a0, $zero, 1

        game_routine disc_item_stop_pause, 0x801CFD84, 0x801CFDAC
        jal     EVENT_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801CFD8C
        addiu   $a0, $zero, REQUEST_PAUSE
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CFD98
        addiu   $v0, $zero, 1
        sw      $zero, STATE($gp)
        sw      $zero, READING($gp)
        j       disc_item_stop_return
        nop

        game_routine disc_item_stop_refused, 0x801CFDAC, 0x801CFDB0
        addu    $v0, $zero, $zero

        game_routine disc_item_stop_return, 0x801CFDB0, 0x801CFDC0
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The end poll: 0 with nothing in progress; 1 once the item has reached its end (a data load's state 5,
# a stream's 6), which makes the module idle; 2 while it is under way, and always for a kind other than
# 0 and 1. A leaf.
        game_routine disc_item_end_poll, 0x801CFDC0, 0x801CFE2C
        lw      $v1, STATE($gp)
        nop
        beq     $v1, $zero, 4f
        addu    $v0, $zero, $zero
        placed_at 0x801CFDD0
        lw      $a0, KIND($gp)
        nop
        addiu   $v0, $zero, 1
        beq     $a0, $v0, 1f
        slti    $v0, $a0, 2
        placed_at 0x801CFDE4
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801CFDEC
        bltz    $a0, 3f
        nop
        placed_at 0x801CFDF4
        j       2f
        addiu   $a1, $zero, 5
        placed_at 0x801CFDFC
1:      addiu   $a1, $zero, 6
2:      lw      $v1, STATE($gp)
        nop
        bne     $v1, $a1, 3f
        nop
        placed_at 0x801CFE10
        sw      $zero, READING($gp)
        sw      $zero, STATE($gp)
        j       4f
        addiu   $v0, $zero, 1
        placed_at 0x801CFE20
3:      addiu   $v0, $zero, 2
4:      jr      $ra
        nop

# The channel change: a0 = the record of the stream to hear. Answers 1 with nothing in progress or for a
# data load (once the drive's last request has completed); 0 while that request runs or the stream is
# not in play; otherwise the record is kept, the XA filter set to the record's channel (state 4 until the
# event handler sees it done) and it answers 1. The 24-byte frame keeps s0 at sp+16 and ra at sp+20.
        game_routine disc_item_channel, 0x801CFE2C, 0x801CFE30
        lw      $v0, STATE($gp)

        game_routine disc_item_channel_change, 0x801CFE30, 0x801CFEE4
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        addu    $s0, $a0, $zero
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        placed_at 0x801CFE48
        addiu   $a0, $zero, 1
        jal     DRIVE_STATE
        addu    $a1, $zero, $zero
        placed_at 0x801CFE54
        addiu   $v1, $zero, DONE
        bne     $v0, $v1, 1f
        addu    $v0, $zero, $zero
        placed_at 0x801CFE60
        lw      $v1, KIND($gp)
        lw      $a0, STATE($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, 1f
        addiu   $v1, $zero, 5
        placed_at 0x801CFE74
        bne     $a0, $v1, 1f
        addu    $v0, $zero, $zero
        placed_at 0x801CFE7C
        addiu   $v0, $zero, 4
        sw      $v0, STATE($gp)
        lw      $v0, 0($s0)
        lw      $v1, 4($s0)
        lw      $a0, 8($s0)
        lui     $a1, %hi(DISC_ITEM_RECORD)
        sw      $v0, %lo(DISC_ITEM_RECORD)($a1)
        sw      $v1, %lo(DISC_ITEM_RECORD) + 4($a1)
        sw      $a0, %lo(DISC_ITEM_RECORD) + 8($a1)
        lw      $v0, 0($s0)
        nop
        lw      $v0, 0($v0)
        nop
        srl     $v0, $v0, 28
        andi    $v0, $v0, 7
        sb      $v0, XA_CHANNEL($gp)
        lui     $a1, %hi(DISC_ITEM_XA_FILE)
        addiu   $a1, $a1, %lo(DISC_ITEM_XA_FILE)
        jal     REQUEST
        addiu   $a0, $zero, REQUEST_FILTER
        placed_at 0x801CFECC
        addiu   $v0, $zero, 1
1:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The sector-ready callback of a data load, called by the drive library with each interrupt code (a0,
# its low byte; 1: a sector is ready) while it is installed. A sector must be the item's first one, or
# follow the last one read; it is copied to the destination all the same, the destination moves on by
# 2048 bytes and the sectors left count down. At 0 left, or on any fault (a wrong sector, an interrupt
# that brings none), the callback removes itself and pauses the drive; a fault also makes the sectors
# left -1, which fails the load. The calls are counted whatever they bring. The 40-byte frame keeps s0
# (the fault: 1 wrong first sector, 2 a gap, 3 no sector) at sp+32, ra at sp+36 and the sector's first
# three words at sp+16.
        game_routine disc_item_sector_ready, 0x801D04D8, 0x801D05E4
        addiu   $sp, $sp, -40
        sw      $s0, 32($sp)
        sw      $ra, 36($sp)
        lw      $v0, READY_COUNT($gp)
        andi    $a0, $a0, 0xFF
        addiu   $v0, $v0, 1
        sw      $v0, READY_COUNT($gp)
        addiu   $v0, $zero, 1
        bne     $a0, $v0, 3f
        addiu   $s0, $zero, 3
        placed_at 0x801D0500
        addu    $s0, $zero, $zero
        addiu   $a0, $sp, 16
        jal     SECTOR_COPY
        addiu   $a1, $zero, 3
        placed_at 0x801D0510
        jal     SECTOR_NUMBER
        addiu   $a0, $sp, 16
        placed_at 0x801D0518
        lw      $v1, LAST_SECTOR($gp)
        nop
        bne     $v1, $zero, 1f
        nop
        placed_at 0x801D0528
        lw      $v1, FIRST_SECTOR($gp)
        nop
        beq     $v0, $v1, 2f
        nop
        placed_at 0x801D0538
        j       2f
        addiu   $s0, $zero, 1
        placed_at 0x801D0540
1:      addiu   $v1, $v1, 1
        beq     $v0, $v1, 2f
        nop
        placed_at 0x801D054C
        addiu   $s0, $zero, 2
2:      sw      $v0, LAST_SECTOR($gp)
        lw      $a0, DESTINATION($gp)
        nop
        addiu   $a1, $zero, 512
        placed_at 0x801D0560
        jal     SECTOR_COPY
        nop
        placed_at 0x801D0568
        lw      $v0, LEFT($gp)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, LEFT($gp)
        lw      $v0, DESTINATION($gp)
        lw      $v1, LEFT($gp)
        addiu   $v0, $v0, 2048
        sw      $v0, DESTINATION($gp)
        bne     $v1, $zero, 3f
        nop
        placed_at 0x801D0590
        jal     READY_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801D0598
        addiu   $a0, $zero, REQUEST_PAUSE
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801D05A4
3:      bne     $s0, $zero, 4f
        nop
        placed_at 0x801D05AC
        j       5f
        addiu   $v0, $zero, -1
        placed_at 0x801D05B4
4:      addiu   $v0, $zero, -1
        sw      $v0, LEFT($gp)
        jal     READY_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801D05C4
        addiu   $a0, $zero, REQUEST_PAUSE
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801D05D0
5:      lw      $ra, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The drive events: the set-up that clears the disc item's words and installs the periodic poll, and
# the handler the drive library calls with each event code, which steps the item in progress through its
# drive requests, one request an event. Only codes 5 and 2 count: 5 acts once (flags bit 0) until the
# set-up clears the flags; 2 advances the state by the item's kind, a data load (0) in the handler's
# own code, an XA stream (1) through the table of its five cases.
        .include "game_text.inc"
        .include "disc_item.inc"

        .equ    CASE_TABLE, 0x801CBE34          # the stream's cases, one a state from 1 to 5
        .equ    CASE_COUNT, 5
        .equ    POLL, 0x801CF7D0                # the periodic poll, installed as a callback

        .equ    OUTPUT_MODE_SET, 0x801CFEE4     # the CD audio routines: output mode, level,
        .equ    LEVEL_SET, 0x801CFF30
        .equ    PENDING_LEVEL_SET, 0x801D04A0   # the level a stream starts with,
        .equ    VOLUME_APPLY, 0x801D0358        # the kept level applied (a0 = 0) or muted
        .equ    CALLBACK_INSTALL, 0x801DC638
        .equ    EVENT_HOOK, 0x801D91C4          # and those the handler calls: the hook it is,
        .equ    READY_HOOK, 0x801D91DC          # the sector-ready hook,
        .equ    SECTOR_READY, 0x801D04D8
        .equ    REQUEST, 0x801D932C             # a drive request (code, parameter bytes or 0),
        .equ    ITEM_RESTART, 0x801CFA68        # the item started again from its record,
        .equ    REQUEST_STATUS, 1               # the request codes
        .equ    REQUEST_READ, 6
        .equ    REQUEST_FILTER, 13
        .equ    REQUEST_MODE, 14
        .equ    READ_MODE, 0xA0                 # the mode byte of a data load,
        .equ    STREAM_MODE, 0xC8               # and of a stream
        .equ    EVENT_DONE, 2                   # the event codes
        .equ    EVENT_ERROR, 5

# The set-up from its first entry: the item's state, kind and flags cleared, the result bytes zeroed and
# the reading flag cleared, with the output mode kept at gp+0.
        game_routine drive_events_reset, 0x801CF54C, 0x801CF570
        sw      $zero, FLAGS($gp)
        sw      $zero, STATE($gp)
        sw      $zero, KIND($gp)
        sw      $zero, RESULT + 4($gp)
        lw      $v0, RESULT + 4($gp)
        nop
        sw      $v0, RESULT($gp)
        sw      $zero, READING($gp)
        lhu     $a0, OUTPUT_MODE($gp)

# The set-up from a0 (the output mode, its low half sign-extended): the CD audio's output mode, level 0
# and a pending level of 0x1000, the XA file number 1 and the poll installed. Returns what the install
# returns; ra is kept in the 24-byte frame.
        game_routine drive_events_set_up, 0x801CF570, 0x801CF58C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        sll     $a0, $a0, 16
        jal     OUTPUT_MODE_SET
        sra     $a0, $a0, 16
        placed_at 0x801CF584
        jal     LEVEL_SET
        addu    $a0, $zero, $zero

        game_routine drive_events_install, 0x801CF58C, 0x801CF5BC
        jal     PENDING_LEVEL_SET
        addiu   $a0, $zero, 0x1000
        placed_at 0x801CF594
        lui     $a0, %hi(POLL)
        addiu   $a0, $a0, %lo(POLL)
        addiu   $v0, $zero, 1
        sb      $v0, XA_FILE($gp)
        jal     CALLBACK_INSTALL
        nop
        placed_at 0x801CF5AC
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The handler: a0 = the event code (its low byte). No result. s0 and ra are kept in the 32-byte frame,
# whose byte at sp+16 is the parameter of a mode request. Entered at the five cases of its table too,
# each compiled in one shared body with the rest of the routine.
        kivrel alias 0x801CF5BC 0x214 0x801CF754 0x801CF76C 0x801CF788 0x801CF79C 0x801CF7B4
        game_routine drive_events_handle, 0x801CF5BC, 0x801CF6AC
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        andi    $s0, $a0, 0xFF
        addiu   $v0, $zero, EVENT_ERROR
        sw      $ra, 28($sp)
        bne     $s0, $v0, 1f
        addiu   $v0, $zero, EVENT_DONE
        placed_at 0x801CF5D8
# The first error: the state back to 0, the handler's own hook removed and the drive's status asked.
        lw      $v0, FLAGS($gp)
        nop
        andi    $v0, $v0, 1
        bne     $v0, $zero, drive_events_return
        nop
        placed_at 0x801CF5EC
        lw      $v0, FLAGS($gp)
        sw      $zero, STATE($gp)
        ori     $v0, $v0, 1
        sw      $v0, FLAGS($gp)
        sw      $zero, POLL_COUNT($gp)
        jal     EVENT_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801CF608
        addiu   $a0, $zero, REQUEST_STATUS
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF614
        j       drive_events_return
        nop
        placed_at 0x801CF61C
1:      beq     $s0, $v0, 2f
        nop
        placed_at 0x801CF624
        j       drive_events_return
        nop
        placed_at 0x801CF62C
# A request done: by the kind, 1 through the table, 0 here, any other nothing.
2:      lw      $v1, KIND($gp)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, drive_events_stream
        nop
        placed_at 0x801CF63C
        slti    $v0, $v1, 2
        beq     $v0, $zero, drive_events_return
        nop
        placed_at 0x801CF648
        bgez    $v1, 3f
        nop
        placed_at 0x801CF650
        j       drive_events_return
        nop
        placed_at 0x801CF658
3:      lw      $v1, STATE($gp)
        addiu   $v0, $zero, 2
        beq     $v1, $v0, drive_events_read
        slti    $v0, $v1, 3
        placed_at 0x801CF668
        beq     $v0, $zero, 4f
        addiu   $v0, $zero, 1
        placed_at 0x801CF670
        bne     $v1, $v0, drive_events_return
        addiu   $v0, $zero, READ_MODE
        placed_at 0x801CF678
# The seek done: the data load's read mode.
        sb      $v0, 16($sp)
        addiu   $a0, $zero, REQUEST_MODE
        jal     REQUEST
        addiu   $a1, $sp, 16
        placed_at 0x801CF688
        j       drive_events_state_v0
        addiu   $v0, $zero, 2
        placed_at 0x801CF690
4:      addiu   $v0, $zero, 3
        beq     $v1, $v0, drive_events_reading
        addiu   $v0, $zero, 4           # the state that follows 3
        placed_at 0x801CF69C
        beq     $v1, $v0, drive_events_read_done
        nop
        placed_at 0x801CF6A4
        j       drive_events_return
        nop

# The mode set: the sector-ready hook installed and the read asked for.
        game_routine drive_events_read, 0x801CF6AC, 0x801CF6D4
        lui     $a0, %hi(SECTOR_READY)
        addiu   $a0, $a0, %lo(SECTOR_READY)
        sw      $zero, LAST_SECTOR($gp)
        jal     READY_HOOK
        nop
        placed_at 0x801CF6C0
        addiu   $a0, $zero, REQUEST_READ
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF6CC
        j       drive_events_state_v0
        addiu   $v0, $zero, 3

# The read begun: its counts start from 0.
        game_routine drive_events_reading, 0x801CF6D4, 0x801CF6E4
        sw      $zero, POLL_COUNT($gp)
        sw      $zero, READY_COUNT($gp)
        j       drive_events_state_v0
        nop

# The read done: with no sector left the load has finished and the handler's hook goes; otherwise the
# item starts again from its record.
        game_routine drive_events_read_done, 0x801CF6E4, 0x801CF714
        lw      $v0, LEFT($gp)
        nop
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, 5
        placed_at 0x801CF6F4
        sw      $v0, STATE($gp)
        jal     EVENT_HOOK
        addu    $a0, $zero, $zero
        placed_at 0x801CF700
        j       drive_events_return
        nop
        placed_at 0x801CF708
1:      sw      $zero, STATE($gp)
        lui     $a0, %hi(DISC_ITEM_RECORD)
        addiu   $a0, $a0, %lo(DISC_ITEM_RECORD)

        game_routine drive_events_restart, 0x801CF714, 0x801CF724
        jal     ITEM_RESTART
        nop
        placed_at 0x801CF71C
        j       drive_events_return
        nop

# A stream: states 1 to 5 select their case from the table; any other does nothing.
        game_routine drive_events_stream, 0x801CF724, 0x801CF744
        lw      $v0, STATE($gp)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v1, $v0, CASE_COUNT
        beq     $v1, $zero, drive_events_return
        sll     $v0, $v0, 2
        placed_at 0x801CF73C
        lui     $at, %hi(CASE_TABLE)
        addu    $at, $at, $v0

# The table jump, and the five cases: each makes its request and sets the state that follows.
        game_routine drive_events_stream_case, 0x801CF744, 0x801CF7B8
        lw      $v0, %lo(CASE_TABLE)($at)
        nop
        jr      $v0
        nop
        placed_at 0x801CF754
stream_seek_done:                       # the XA filter: file and channel
        lui     $a1, %hi(DISC_ITEM_XA_FILE)
        addiu   $a1, $a1, %lo(DISC_ITEM_XA_FILE)
        jal     REQUEST
        addiu   $a0, $zero, REQUEST_FILTER
        placed_at 0x801CF764
        j       drive_events_state_v0
        addiu   $v0, $zero, 2
        placed_at 0x801CF76C
stream_filter_set:                      # the stream's mode
        addiu   $a0, $zero, REQUEST_MODE
        addiu   $a1, $sp, 16
        addiu   $v0, $zero, STREAM_MODE
        jal     REQUEST
        sb      $v0, 16($sp)
        placed_at 0x801CF780
        j       drive_events_state_v0
        addiu   $v0, $zero, 3
        placed_at 0x801CF788
stream_mode_set:                        # the play
        addiu   $a0, $zero, REQUEST_READ
        jal     REQUEST
        addu    $a1, $zero, $zero
        placed_at 0x801CF794
        j       drive_events_state_v0
        addiu   $v0, $zero, 4
        placed_at 0x801CF79C
stream_playing:                         # the stream heard at the kept level
        jal     VOLUME_APPLY
        addu    $a0, $zero, $zero
        placed_at 0x801CF7A4
        addiu   $v0, $zero, 5
        sw      $zero, POLL_COUNT($gp)
        j       drive_events_state_v0
        nop
        placed_at 0x801CF7B4
stream_ended:                           # the stream's end
        addiu   $v0, $zero, 6

        game_routine drive_events_state_v0, 0x801CF7B8, 0x801CF7BC
        sw      $v0, STATE($gp)

        game_routine drive_events_return, 0x801CF7BC, 0x801CF7D0
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The stream's cases by state: state s selects the case that sets s + 1.
        game_data drive_events_cases, 0x801CBE34, 0x801CBE48
        .word   stream_seek_done, stream_filter_set, stream_mode_set, stream_playing, stream_ended

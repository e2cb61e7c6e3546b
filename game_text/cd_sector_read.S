# The sector read: one read of whole sectors in flight at a time, its state in the read block
# (READ_DONE_CALLBACK to READ_SAVED_DATA_CALLBACK). The begin takes the drive's two callback cells, the
# start sends the read (and sends it again after a failure: the whole count from the recorded position
# into the first destination), the sector-ready routine takes one sector on each data-ready interrupt and
# ends the read, the wait polls it and restarts a read that failed or stalled, the synchronous read does
# all of it for a number of sectors from a sector number. Ticks are the VBlank counts; a read that has not
# ended 1200 ticks after it began has failed, one without progress for 60 ticks is restarted.
        .include "game_text.inc"

        .equ    VSYNC, 0x801DC3B4               # a0 = -1: the VBlank count, the tick
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    SET_COMMAND_CALLBACK, 0x801D91C4        # a0 the routine -> v0 the one before
        .equ    SET_DATA_CALLBACK, 0x801D91DC
        .equ    LAST_STATUS, 0x801D9038         # -> the cached status byte
        .equ    LAST_MODE, 0x801D9048           # -> the cached mode byte
        .equ    LAST_POSITION, 0x801D9068       # -> the address of the kept position
        .equ    COMMAND, 0x801D91F4             # a0 the command, a1 its parameters or 0: retried; 0 failed
        .equ    COMMAND_COMPLETED, 0x801D9458   # the same, waited on until it completes
        .equ    COMMAND_SENT, 0x801D932C        # a0 the command, a1 its parameters or 0
        .equ    CLEAR_PENDING, 0x801D90E4
        .equ    SECTOR_WORDS, 0x801D95BC        # a0 the destination, a1 the words of the sector to move
        .equ    TO_POSITION, 0x801D9620         # a0 the sector number, a1 the 3-byte position written
        .equ    TO_SECTOR, 0x801D9724           # a0 a 3-byte position -> v0 its sector number
        .equ    DATA_WAIT, 0x801D91A4
        .equ    SECTOR_READY, 0x801DB930

        .equ    STATUS_LID_OPEN, 0x10
        .equ    STATUS_BUSY, 0xE0               # reading, seeking or playing
        .equ    MODE_RAW, 0x20                  # 2340-byte sectors, the header carried
        .equ    CMD_SETLOC, 2
        .equ    CMD_READN, 6
        .equ    CMD_PAUSE, 9
        .equ    CMD_SETMODE, 14
        .equ    CMD_STATUS, 1
        .equ    DATA_READY, 1
        .equ    READ_COMPLETE, 2                # the completion codes, the drive's interrupt types
        .equ    READ_FAILED, 5
        .equ    TIME_LIMIT, 1200
        .equ    STALL_LIMIT, 60

        .equ    LID_OPEN_TEXT, 0x801CCA94
        .equ    RESTART_TEXT, 0x801CCAAC
        .equ    ORDER_TEXT, 0x801CCA7C

# The synchronous read: a0 sectors from sector a1 into a2, mode 0x80, waited on -> v0 = 1 when every
# sector came. A failed set-location goes unnoticed here; the header check and the wait's restart catch
# it. Frame of 40 bytes: the position at sp+16, s0 at sp+24, s1 at sp+28, ra at sp+32.
        game_routine sector_read_sync, 0x801DB7AC, 0x801DB818
        addiu   $sp, $sp, -40
        sw      $s1, 28($sp)
        addu    $s1, $a0, $zero
        sw      $ra, 32($sp)
        sw      $s0, 24($sp)
        addu    $a0, $a1, $zero
        addiu   $a1, $sp, 16
        jal     TO_POSITION
        addu    $s0, $a2, $zero
        placed_at 0x801DB7D0
        addiu   $a0, $zero, CMD_SETLOC
        addiu   $a1, $sp, 16
        jal     COMMAND
        addu    $a2, $zero, $zero
        placed_at 0x801DB7E0
        addu    $a0, $s1, $zero
        addu    $a1, $s0, $zero
        jal     sector_read_begin
        addiu   $a2, $zero, 0x80
        placed_at 0x801DB7F0
        addu    $a0, $zero, $zero
        jal     sector_read_wait
        addu    $a1, $zero, $zero
        placed_at 0x801DB7FC
        sltiu   $v0, $v0, 1
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The sector-ready routine, called from the drive's interrupt routine through the data callback cell:
# a0 the interrupt type (its low byte), a1 handed on to the completion callback. Frame of 48 bytes: the
# sector's header at sp+16, s0 at sp+32, s1 (a1) at sp+36, ra at sp+40.
        game_routine sector_ready, 0x801DB930, 0x801DB9C0
        addiu   $sp, $sp, -48
        sw      $s1, 36($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 40($sp)
        andi    $a0, $a0, 0xFF
        addiu   $v0, $zero, DATA_READY
        bne     $a0, $v0, sector_ready_failed
        sw      $s0, 32($sp)
        placed_at 0x801DB950
        lui     $s0, %hi(READ_REMAINING)
        addiu   $s0, $s0, %lo(READ_REMAINING)
        lw      $v0, 0($s0)
        nop
        blez    $v0, sector_ready_watch         # nothing is being read: no sector is taken
        nop
        placed_at 0x801DB968
        lui     $v1, %hi(READ_SECTOR_WORDS)
        lw      $v1, %lo(READ_SECTOR_WORDS)($v1)
        addiu   $v0, $zero, 512
        bne     $v1, $v0, 2f                    # the whole sector goes to the destination
        addiu   $a0, $sp, 16
        placed_at 0x801DB97C
        jal     SECTOR_WORDS                    # the header's three words
        addiu   $a1, $zero, 3
        placed_at 0x801DB984
        jal     TO_SECTOR
        addiu   $a0, $sp, 16
        placed_at 0x801DB98C
        lui     $v1, %hi(READ_EXPECTED)
        lw      $v1, %lo(READ_EXPECTED)($v1)
        nop
        beq     $v0, $v1, 2f
        nop
        placed_at 0x801DB9A0
        lui     $a0, %hi(ORDER_TEXT)
        addiu   $a0, $a0, %lo(ORDER_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801DB9B0
        addiu   $v0, $zero, -1                  # restarted below, the sector still taken
        sw      $v0, 0($s0)
        placed_at 0x801DB9B8
2:      lui     $s0, %hi(READ_NEXT)
        addiu   $s0, $s0, %lo(READ_NEXT)

        game_routine sector_ready_take, 0x801DB9C0, 0x801DBA2C
        lw      $a0, 0($s0)
        lui     $a1, %hi(READ_SECTOR_WORDS)
        lw      $a1, %lo(READ_SECTOR_WORDS)($a1)
        jal     SECTOR_WORDS
        nop
        placed_at 0x801DB9D4
        lui     $v1, %hi(READ_SECTOR_WORDS)
        lw      $v1, %lo(READ_SECTOR_WORDS)($v1)
        lw      $v0, 0($s0)
        sll     $v1, $v1, 2
        addu    $v0, $v0, $v1
        sw      $v0, 0($s0)
        lui     $v1, %hi(READ_REMAINING)
        lw      $v1, %lo(READ_REMAINING)($v1)
        nop
        addiu   $v1, $v1, -1
        lui     $at, %hi(READ_REMAINING)
        sw      $v1, %lo(READ_REMAINING)($at)
        lui     $v0, %hi(READ_REMAINING)
        lw      $v0, %lo(READ_REMAINING)($v0)
        lui     $v1, %hi(READ_EXPECTED)
        lw      $v0, %lo(READ_EXPECTED)($v1)    # the expected number wins over the count
        nop
        addiu   $v0, $v0, 1
        lui     $at, %hi(READ_EXPECTED)
        sw      $v0, %lo(READ_EXPECTED)($at)
        j       sector_ready_watch
        nop

# Any other interrupt type: the read failed and is restarted below.
        game_routine sector_ready_failed, 0x801DBA2C, 0x801DBA38
        addiu   $v0, $zero, -1
        lui     $at, %hi(READ_REMAINING)
        sw      $v0, %lo(READ_REMAINING)($at)

# Every call: the progress tick, the restart of a failed read, the time limit, and the end of a read that
# is complete or past its limit (the cells back, the drive paused, the completion callback). A read past
# its limit fails only while sectors remain: a count of 0 stays, so a complete read ends with 2 even when
# its last sector came late.
        game_routine sector_ready_watch, 0x801DBA38, 0x801DBB44
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBA40
        lui     $at, %hi(READ_PROGRESS)
        sw      $v0, %lo(READ_PROGRESS)($at)
        lui     $v0, %hi(READ_REMAINING)
        lw      $v0, %lo(READ_REMAINING)($v0)
        nop
        bgez    $v0, 1f
        nop
        placed_at 0x801DBA5C
        jal     sector_read_start
        addiu   $a0, $zero, 1
        placed_at 0x801DBA64
1:      jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBA6C
        lui     $at, %hi(READ_BEGUN)
        lw      $v1, %lo(READ_BEGUN)($at)
        lw      $a0, %lo(READ_REMAINING)($at)
        addiu   $v1, $v1, TIME_LIMIT
        slt     $v1, $v1, $v0
        beq     $v1, $zero, 2f
        sltu    $a0, $zero, $a0                 # 1 while sectors remain or after a failure
        placed_at 0x801DBA88
        subu    $v0, $zero, $a0                 # -1 then, and 0 stays 0
        sw      $v0, %lo(READ_REMAINING)($at)
        placed_at 0x801DBA90
2:      lui     $v0, %hi(READ_REMAINING)
        lw      $v0, %lo(READ_REMAINING)($v0)
        nop
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801DBAA4
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBAAC
        lui     $v1, %hi(READ_BEGUN)
        lw      $v1, %lo(READ_BEGUN)($v1)
        nop
        addiu   $v1, $v1, TIME_LIMIT
        slt     $v1, $v1, $v0
        beq     $v1, $zero, 5f                  # the read goes on
        nop
        placed_at 0x801DBAC8
3:      lui     $a0, %hi(READ_SAVED_COMMAND_CALLBACK)
        lw      $a0, %lo(READ_SAVED_COMMAND_CALLBACK)($a0)
        jal     SET_COMMAND_CALLBACK
        nop
        placed_at 0x801DBAD8
        lui     $a0, %hi(READ_SAVED_DATA_CALLBACK)
        lw      $a0, %lo(READ_SAVED_DATA_CALLBACK)($a0)
        jal     SET_DATA_CALLBACK
        nop
        placed_at 0x801DBAE8
        addiu   $a0, $zero, CMD_PAUSE
        addu    $a1, $zero, $zero
        jal     COMMAND
        addu    $a2, $zero, $zero
        placed_at 0x801DBAF8
        lui     $v1, %hi(READ_DONE_CALLBACK)
        lw      $v1, %lo(READ_DONE_CALLBACK)($v1)
        nop
        beq     $v1, $zero, 5f
        nop
        placed_at 0x801DBB0C
        lui     $v0, %hi(READ_REMAINING)
        lw      $v0, %lo(READ_REMAINING)($v0)
        nop
        bne     $v0, $zero, 4f
        addiu   $a0, $zero, READ_FAILED
        placed_at 0x801DBB20
        addiu   $a0, $zero, READ_COMPLETE
        placed_at 0x801DBB24
4:      jalr    $v1
        addu    $a1, $s1, $zero
        placed_at 0x801DBB2C
5:      lw      $ra, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The start: a0 nonzero for a restart. -> v0 = the remaining count: the count once the read command is
# out, -1 while the lid is open (a status query sent, the begin tick renewed so that the limit waits for
# the lid) or when the set-location of a restart or the set-mode fails. Frame of 40 bytes: the mode byte
# sent at sp+16, s0 (the mode byte) at sp+24, s1 (a0) at sp+28, ra at sp+32.
        game_routine sector_read_start, 0x801DBB44, 0x801DBCBC
        addiu   $sp, $sp, -40
        sw      $s1, 28($sp)
        addu    $s1, $a0, $zero
        sw      $ra, 32($sp)
        sw      $s0, 24($sp)
        jal     SET_COMMAND_CALLBACK
        addu    $a0, $zero, $zero
        placed_at 0x801DBB60
        jal     SET_DATA_CALLBACK
        addu    $a0, $zero, $zero
        placed_at 0x801DBB68
        jal     LAST_STATUS
        nop
        placed_at 0x801DBB70
        andi    $v0, $v0, STATUS_LID_OPEN
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801DBB7C
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBB84
        andi    $v0, $v0, 0x3F                  # the message once in 64 ticks
        bne     $v0, $zero, 1f
        addu    $a1, $zero, $zero
        placed_at 0x801DBB90
        lui     $a0, %hi(LID_OPEN_TEXT)
        addiu   $a0, $a0, %lo(LID_OPEN_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801DBBA0
        addu    $a1, $zero, $zero
        placed_at 0x801DBBA4
1:      jal     COMMAND_SENT
        addiu   $a0, $zero, CMD_STATUS
        placed_at 0x801DBBAC
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBBB4
        lui     $at, %hi(READ_BEGUN)
        sw      $v0, %lo(READ_BEGUN)($at)
        addiu   $v0, $zero, -1
        lui     $at, %hi(READ_REMAINING)
        sw      $v0, %lo(READ_REMAINING)($at)
        j       sector_read_start_end
        nop
        placed_at 0x801DBBD0
2:      beq     $s1, $zero, 3f
        nop
        placed_at 0x801DBBD8
        lui     $a0, %hi(RESTART_TEXT)
        addiu   $a0, $a0, %lo(RESTART_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801DBBE8
        addiu   $a0, $zero, CMD_PAUSE
        addu    $a1, $zero, $zero
        jal     COMMAND
        addu    $a2, $zero, $zero
        placed_at 0x801DBBF8
        jal     LAST_POSITION
        nop
        placed_at 0x801DBC00
        addiu   $a0, $zero, CMD_SETLOC
        addu    $a1, $v0, $zero
        jal     COMMAND
        addu    $a2, $zero, $zero
        placed_at 0x801DBC10
        bne     $v0, $zero, 3f
        nop
        placed_at 0x801DBC18
        addiu   $v0, $zero, -1
        lui     $at, %hi(READ_REMAINING)
        j       sector_read_start_end
        sw      $v0, %lo(READ_REMAINING)($at)
        placed_at 0x801DBC28
3:      jal     CLEAR_PENDING
        nop
        placed_at 0x801DBC30
        lui     $v0, %hi(READ_MODE_WORD)
        lw      $v0, %lo(READ_MODE_WORD)($v0)
        nop
        andi    $s0, $v0, 0xFF
        sb      $s0, 16($sp)
        jal     LAST_MODE
        nop
        placed_at 0x801DBC4C
        bne     $v0, $s0, 4f
        addu    $a2, $zero, $zero
        placed_at 0x801DBC54
        beq     $s1, $zero, 5f                  # the drive runs in the mode already
        nop
        placed_at 0x801DBC5C
4:      addiu   $a0, $zero, CMD_SETMODE
        jal     COMMAND
        addiu   $a1, $sp, 16
        placed_at 0x801DBC68
        bne     $v0, $zero, 5f
        nop
        placed_at 0x801DBC70
        addiu   $v0, $zero, -1
        lui     $at, %hi(READ_REMAINING)
        j       sector_read_start_end
        sw      $v0, %lo(READ_REMAINING)($at)
        placed_at 0x801DBC80
5:      jal     LAST_POSITION
        nop
        placed_at 0x801DBC88
        jal     TO_SECTOR
        addu    $a0, $v0, $zero
        placed_at 0x801DBC90
        lui     $at, %hi(READ_EXPECTED)
        sw      $v0, %lo(READ_EXPECTED)($at)
        lui     $a0, %hi(SECTOR_READY)
        addiu   $a0, $a0, %lo(SECTOR_READY)
        jal     SET_DATA_CALLBACK
        nop
        placed_at 0x801DBCA8
        lui     $v0, %hi(READ_FIRST)
        lw      $v0, %lo(READ_FIRST)($v0)
        addiu   $a0, $zero, CMD_READN
        addu    $a1, $zero, $zero
        lui     $at, %hi(READ_NEXT)

        game_routine sector_read_start_send, 0x801DBCBC, 0x801DBCF0
        sw      $v0, %lo(READ_NEXT)($at)
        jal     COMMAND_SENT
        nop
        placed_at 0x801DBCC8
        lui     $v0, %hi(READ_COUNT)            # the count only once the command is out
        lw      $v0, %lo(READ_COUNT)($v0)
        nop
        lui     $at, %hi(READ_REMAINING)
        sw      $v0, %lo(READ_REMAINING)($at)
        addiu   $a0, $zero, -1
        jal     VSYNC
        nop
        placed_at 0x801DBCE8
        lui     $at, %hi(READ_PROGRESS)
        sw      $v0, %lo(READ_PROGRESS)($at)

        game_routine sector_read_start_end, 0x801DBCF0, 0x801DBD10
        lui     $v0, %hi(READ_REMAINING)
        lw      $v0, %lo(READ_REMAINING)($v0)
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The abort: the saved callbacks back, the drive paused -> v0 = the pause's result (0 failed). The rest
# of the read block stays as it is. Frame of 24 bytes, ra at sp+16.
        game_routine sector_read_abort, 0x801DBD18, 0x801DBD60
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, %hi(READ_SAVED_COMMAND_CALLBACK)
        lw      $a0, %lo(READ_SAVED_COMMAND_CALLBACK)($a0)
        jal     SET_COMMAND_CALLBACK
        nop
        placed_at 0x801DBD30
        lui     $a0, %hi(READ_SAVED_DATA_CALLBACK)
        lw      $a0, %lo(READ_SAVED_DATA_CALLBACK)($a0)
        jal     SET_DATA_CALLBACK
        nop
        placed_at 0x801DBD40
        addiu   $a0, $zero, CMD_PAUSE
        addu    $a1, $zero, $zero
        jal     COMMAND
        addu    $a2, $zero, $zero
        placed_at 0x801DBD50
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The begin: a0 sectors into a1, a2 the mode -> v0 = 1 while the read runs. The words a sector follow
# the mode asked for (2048 bytes, 2340 with bit 5, 2328 with bit 4); the drive always runs with bit 5,
# so a 2048-byte read checks each sector's header. The callback cells are saved and cleared, a busy
# drive paused first. Frame of 24 bytes, ra at sp+16.
        game_routine sector_read_begin, 0x801DBD60, 0x801DBE40
        addiu   $sp, $sp, -24
        lui     $at, %hi(READ_MODE_WORD)
        sw      $a2, %lo(READ_MODE_WORD)($at)
        lw      $v1, %lo(READ_MODE_WORD)($at)
        sw      $ra, 16($sp)
        andi    $v1, $v1, 0x30
        addu    $a3, $a0, $zero
        beq     $v1, $zero, 2f
        addiu   $v0, $zero, 512
        placed_at 0x801DBD84
        addiu   $v0, $zero, MODE_RAW
        bne     $v1, $v0, 1f
        nop
        placed_at 0x801DBD90
        j       2f
        addiu   $v0, $zero, 585
        placed_at 0x801DBD98
1:      addiu   $v0, $zero, 582
        placed_at 0x801DBD9C
2:      lui     $at, %hi(READ_SECTOR_WORDS)
        sw      $v0, %lo(READ_SECTOR_WORDS)($at)
        lui     $v0, %hi(READ_MODE_WORD)
        lw      $v0, %lo(READ_MODE_WORD)($v0)
        nop
        ori     $v0, $v0, MODE_RAW
        lui     $at, %hi(READ_MODE_WORD)
        sw      $v0, %lo(READ_MODE_WORD)($at)
        lui     $at, %hi(READ_FIRST)
        sw      $a1, %lo(READ_FIRST)($at)
        lui     $at, %hi(READ_COUNT)
        sw      $a3, %lo(READ_COUNT)($at)
        addu    $a0, $zero, $zero
        jal     SET_COMMAND_CALLBACK
        nop
        placed_at 0x801DBDD8
        lui     $at, %hi(READ_SAVED_COMMAND_CALLBACK)
        sw      $v0, %lo(READ_SAVED_COMMAND_CALLBACK)($at)
        addu    $a0, $zero, $zero
        jal     SET_DATA_CALLBACK
        nop
        placed_at 0x801DBDEC
        lui     $at, %hi(READ_SAVED_DATA_CALLBACK)
        sw      $v0, %lo(READ_SAVED_DATA_CALLBACK)($at)
        addiu   $a0, $zero, -1
        jal     VSYNC
        nop
        placed_at 0x801DBE00
        lui     $at, %hi(READ_BEGUN)
        sw      $v0, %lo(READ_BEGUN)($at)
        jal     LAST_STATUS
        nop
        placed_at 0x801DBE10
        andi    $v0, $v0, STATUS_BUSY
        beq     $v0, $zero, 3f
        addiu   $a0, $zero, CMD_PAUSE
        placed_at 0x801DBE1C
        addu    $a1, $zero, $zero
        jal     COMMAND_COMPLETED
        addu    $a2, $zero, $zero
        placed_at 0x801DBE28
3:      jal     sector_read_start
        addu    $a0, $zero, $zero
        placed_at 0x801DBE30
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        slt     $v0, $zero, $v0

# The wait: a0 = 0 waits until the read is over, any other value looks once; a1 handed to the data wait at
# the end. -> v0 = -1 past the read's limit, else the sectors still to read, or the whole count when this
# call restarted the read (it failed, or made no progress for more than 60 ticks). It never ends a read
# itself. Frame of 40 bytes: s0 (the result) at sp+16, s1 (READ_BEGUN, the block reached from it) at
# sp+20, s2 (a0) at sp+24, s3 (a1) at sp+28, ra at sp+32.
        game_routine sector_read_wait, 0x801DBE40, 0x801DBF0C
        addiu   $sp, $sp, -40
        sw      $s2, 24($sp)
        addu    $s2, $a0, $zero
        sw      $s3, 28($sp)
        addu    $s3, $a1, $zero
        sw      $s1, 20($sp)
        lui     $s1, %hi(READ_BEGUN)
        addiu   $s1, $s1, %lo(READ_BEGUN)
        sw      $ra, 32($sp)
        sw      $s0, 16($sp)
        placed_at 0x801DBE68
1:      jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBE70
        lw      $v1, 0($s1)
        addiu   $s0, $zero, -1
        addiu   $v1, $v1, TIME_LIMIT
        slt     $v1, $v1, $v0
        bne     $v1, $zero, 4f
        nop
        placed_at 0x801DBE88
        lw      $v0, READ_REMAINING - READ_BEGUN($s1)
        nop
        bltz    $v0, 2f
        nop
        placed_at 0x801DBE98
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DBEA0
        lw      $v1, READ_PROGRESS - READ_BEGUN($s1)
        nop
        addiu   $v1, $v1, STALL_LIMIT
        slt     $v1, $v1, $v0
        beq     $v1, $zero, 3f
        nop
        placed_at 0x801DBEB8
2:      jal     sector_read_start
        addiu   $a0, $zero, 1
        placed_at 0x801DBEC0
        lw      $s0, READ_COUNT - READ_BEGUN($s1)
        j       4f
        nop
        placed_at 0x801DBECC
3:      lw      $s0, READ_REMAINING - READ_BEGUN($s1)
        placed_at 0x801DBED0
4:      bne     $s2, $zero, 5f
        nop
        placed_at 0x801DBED8
        bgtz    $s0, 1b
        nop
        placed_at 0x801DBEE0
5:      jal     DATA_WAIT                       # a0 as the last call left it
        addu    $a1, $s3, $zero
        placed_at 0x801DBEE8
        addu    $v0, $s0, $zero
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# Texts of the read, the project's own words.
        game_data sector_read_texts, 0x801CCA7C, 0x801CCAC0
sector_order_text:
        .asciz  "sector out of order\n"
        cell_at LID_OPEN_TEXT
lid_open_text:
        .asciz  "drive lid open\n"
        cell_at RESTART_TEXT
restart_text:
        .asciz  "read restarted\n"
        cell_at 0x801CCAC0

# The CD-ROM library's command routines: the issue of one command (its parameter bytes, the kept
# position and mode, the answer waited for under the shared time-out guard), and the three routines that
# retry a command up to four times: before each attempt a drive whose lid reads open is asked for its
# status, and a command whose parameters are a disc position is preceded by set-location with them.
# The command callback is held off (0) during those preparations and is the caller's again for the
# command itself and after every return. The per-command tables are indexed by the command's low 8 bits.
        .include "game_text.inc"

        .equ    ISSUE, 0x801DA278
        .equ    COMMAND_WAIT, 0x801D9D2C        # cd_waits.S
        .equ    RESULT, 0x801D97A4              # cd_results.S
        .equ    RESET, 0x801DA71C               # cd_controller.S
        .equ    VSYNC, 0x801DC3B4               # a0 = -1: the VBlank count
        .equ    IN_DISPATCH, 0x801DC6FC         # nonzero inside the game's interrupt dispatcher
        .equ    PRINT, 0x801D2464
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    TIME_OUT_TEXT, 0x801CC77C       # cd_waits.S
        .equ    TIME_OUT_FORMAT, 0x801CC78C
        .equ    TRACE_FORMAT, 0x801CC818
        .equ    MISSING_FORMAT, 0x801CC820
        .equ    ISSUE_NAME, 0x801CC830
        .equ    DEADLINE_COUNTS, 960
        .equ    POLL_LIMIT_HI, 0x3C             # more than 0x3C0000 polls time out
        .equ    RESPONSE_SIZE, 8
        .equ    STATUS, 1                       # the commands the retries send first
        .equ    SET_LOCATION, 2
        .equ    LID_OPEN, 0x10                  # in the drive status

# Empty words up to a block start the layout fixes (the code before it is shorter than its room).
.macro fill_to address
        .rept   (\address - kv_block_base - (. - kv_block_start)) / 4
        nop
        .endr
.endm

# The command issue: a0 the command (its low 8 bits), a1 the parameter block or 0, a2 an 8-byte
# destination for the answer or 0, a3 nonzero to return once the command is written. A command that
# takes parameters and has no block is refused with -2 before the controller is touched; otherwise the
# previous command is waited for, the position and mode sent are kept, the status bytes cleared, the
# parameters and the command written (bank 0), and, unless told not to, the answer waited for under
# the shared time-out guard: its response copied, -1 for an error answer or a time-out (printed, the
# controller reset), 0 otherwise. A wait inside the game's interrupt dispatcher services the controller
# itself, with the interrupt routine's callbacks, and selects the bank it found again. Frame of 72
# bytes: the report's fourth value at sp+16, s0-s5 at sp+40..60, ra at sp+64; s3 the command, s5 the
# block, s4 the destination, s2 the no-wait flag, then the service's result; s1 the command status
# byte; s0 the copy's end, the parameter index, then the bank.
        game_routine cd_issue, 0x801DA278, 0x801DA680
        addiu   $sp, $sp, -72
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        sw      $s3, 52($sp)
        andi    $s3, $a0, 0xFF
        sw      $s5, 60($sp)
        addu    $s5, $a1, $zero
        sw      $s4, 56($sp)
        addu    $s4, $a2, $zero
        sw      $s2, 48($sp)
        slti    $v0, $v0, 2
        sw      $ra, 64($sp)
        sw      $s1, 44($sp)
        sw      $s0, 40($sp)
        bne     $v0, $zero, 1f
        addu    $s2, $a3, $zero
        placed_at 0x801DA2B8
        sll     $v0, $s3, 2                     # the trace line
        lui     $a1, %hi(CD_COMMAND_NAMES)
        addu    $a1, $a1, $v0
        lw      $a1, %lo(CD_COMMAND_NAMES)($a1)
        lui     $a0, %hi(TRACE_FORMAT)
        jal     PRINT
        addiu   $a0, $a0, %lo(TRACE_FORMAT)
# A command that takes parameters needs its block.
1:      sll     $v1, $s3, 2
        lui     $s1, %hi(CD_PARAMETER_COUNTS)
        addu    $s1, $s1, $v1                   # the command's count, read again each byte
        lw      $v0, %lo(CD_PARAMETER_COUNTS)($s1)
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        beq     $v0, $zero, 2f
        addiu   $s0, $s5, 4                     # the kept position's copy ends here
        bne     $s5, $zero, 2f
        sll     $v0, $s3, 2
        placed_at 0x801DA2FC
        blez    $v1, 1f
        lui     $a0, %hi(MISSING_FORMAT)
        placed_at 0x801DA304
        lui     $a1, %hi(CD_COMMAND_NAMES)
        addu    $a1, $a1, $v0
        lw      $a1, %lo(CD_COMMAND_NAMES)($a1)
        jal     PRINT
        addiu   $a0, $a0, %lo(MISSING_FORMAT)
        placed_at 0x801DA318
1:      j       .Lissue_return
        addiu   $v0, $zero, -2
# The previous command ended, then the position or the mode kept.
2:      addu    $a0, $zero, $zero
        jal     COMMAND_WAIT
        addu    $a1, $zero, $zero
        addiu   $v0, $zero, 2
        addu    $a0, $s5, $zero
        bne     $s3, $v0, 4f
        lui     $v1, %hi(CD_LAST_POSITION)
        placed_at 0x801DA33C
3:      lbu     $v0, 0($a0)                     # four bytes, in order
        addiu   $a0, $a0, 1
        sb      $v0, %lo(CD_LAST_POSITION)($v1)
        nop
        bne     $a0, $s0, 3b
        addiu   $v1, $v1, 1
        placed_at 0x801DA354
        j       5f
        addiu   $v0, $zero, 14
        placed_at 0x801DA35C
4:      addiu   $v0, $zero, 14
# The status bytes cleared (the data status too for a command that delivers data), bank 0.
5:      sll     $a1, $s3, 2
        lui     $v1, %hi(CD_DATA_RESETS)
        addu    $v1, $v1, $a1
        lw      $v1, %lo(CD_DATA_RESETS)($v1)
        lui     $at, %hi(CD_COMMAND_STATUS)
        beq     $s3, $v0, .Lissue_mode
        addu    $s0, $zero, $zero               # the parameter index
        placed_at 0x801DA37C
6:      beq     $v1, $zero, 7f
        sb      $zero, %lo(CD_COMMAND_STATUS)($at)
        placed_at 0x801DA384
        lui     $at, %hi(CD_DATA_STATUS)
        sb      $zero, %lo(CD_DATA_STATUS)($at)
        placed_at 0x801DA38C
7:      lw      $v0, %lo(CD_INDEX_CELL)($at)
# The parameter bytes while the index is below the command's count (signed).
        j       2f
        sb      $zero, 0($v0)
        placed_at 0x801DA398
2:      lw      $v0, %lo(CD_PARAMETER_COUNTS)($s1)
        nop
        slt     $v0, $s0, $v0
        beq     $v0, $zero, 3f
        addiu   $s0, $s0, 1
        addu    $a0, $s5, $s0
        lbu     $a1, -1($a0)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        j       2b
        sb      $a1, 0($v0)
        placed_at 0x801DA3C4
4:      j       .Lissue_return                  # not waiting for the answer
        addu    $v0, $zero, $zero
        placed_at 0x801DA3CC
3:      lui     $at, %hi(CD_LAST_COMMAND)
        sb      $s3, %lo(CD_LAST_COMMAND)($at)
        lui     $v0, %hi(CD_COMMAND_CELL)
        lw      $v0, %lo(CD_COMMAND_CELL)($v0)
        lui     $s1, %hi(CD_COMMAND_STATUS)
        sb      $s3, 0($v0)
        addiu   $s1, $s1, %lo(CD_COMMAND_STATUS)
        nop
        bne     $s2, $zero, 4b
        nop
# The answer waited for: the guard armed even when it is in already; s5 the guard's address half.
        placed_at 0x801DA3F4
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DA3FC
        addiu   $v0, $v0, DEADLINE_COUNTS
        lui     $s5, %hi(CD_GUARD_DEADLINE)
        sw      $v0, %lo(CD_GUARD_DEADLINE)($s5)
        lbu     $v1, 0($s1)
        sw      $zero, %lo(CD_GUARD_COUNT)($s5)
        lui     $v0, %hi(ISSUE_NAME)
        addiu   $v0, $v0, %lo(ISSUE_NAME)
        sw      $v0, %lo(CD_GUARD_NAME)($s5)
        bne     $v1, $zero, .Lissue_answer
        nop
# One pass: the deadline (signed), then the poll count, stored counted before it is tested.
        placed_at 0x801DA424
.Lissue_pass:
        jal     VSYNC
        addiu   $a0, $zero, -1
        lw      $v1, %lo(CD_GUARD_DEADLINE)($s5)
        nop
        slt     $v1, $v1, $v0
        bne     $v1, $zero, .Lissue_time_out
        lui     $a0, %hi(TIME_OUT_TEXT)
        placed_at 0x801DA440
        lw      $v1, %lo(CD_GUARD_COUNT)($s5)
        lw      $s0, %lo(CD_INDEX_CELL)($s5)    # the index register, should the pass service it
        addiu   $v0, $v1, 1
        sw      $v0, %lo(CD_GUARD_COUNT)($s5)
        lui     $v0, POLL_LIMIT_HI
        slt     $v0, $v0, $v1
        bne     $v0, $zero, .Lissue_time_out
        lui     $a0, %hi(TIME_OUT_TEXT)
        jal     IN_DISPATCH
        nop
        bne     $v0, $zero, .Lissue_service
        nop
.Lissue_check:
        lbu     $v0, 0($s1)
        nop
        beq     $v0, $zero, .Lissue_pass
        nop
# The answer: its response to the destination, -1 for an error.
.Lissue_answer:
        placed_at 0x801DA480
        addiu   $v0, $zero, 5
        lui     $a0, %hi(CD_COMMAND_RESPONSE)
        beq     $s4, $zero, 2f
        addiu   $a1, $s4, RESPONSE_SIZE
1:      lbu     $t0, %lo(CD_COMMAND_RESPONSE)($a0)
        addiu   $a0, $a0, 1
        sb      $t0, 0($s4)
        addiu   $s4, $s4, 1
        nop
        nop
        bne     $s4, $a1, 1b
        nop
        placed_at 0x801DA4B0
2:      lbu     $v1, 0($s1)
        nop
        beq     $v1, $v0, .Lissue_return
        addiu   $v0, $zero, -1
        j       .Lissue_return
        addu    $v0, $zero, $zero
# The mode byte kept, out of the way of the other commands.
.Lissue_mode:
        lbu     $a1, 0($s5)
        nop
        j       6b
        sb      $a1, %lo(CD_LAST_MODE)($at)
        fill_to 0x801DA54C
# The service inside the dispatcher: the bank found noted, results taken until there is none, the data
# callback (a0 the data status, a1 its response) before the command callback of the same result, the
# cells read again each turn; then the bank selected again and the pass goes on.
        placed_at 0x801DA54C
.Lissue_service:
        lbu     $s0, 0($s0)
1:      jal     RESULT
        nop
        beq     $v0, $zero, .Lissue_service_end
        andi    $v1, $v0, 4
        beq     $v1, $zero, 2f
        addu    $s2, $v0, $zero
        lw      $v0, %lo(CD_DATA_CALLBACK)($s5)
        lbu     $a0, 1($s1)
        beq     $v0, $zero, 2f
        lui     $a1, %hi(CD_DATA_RESPONSE)
        jalr    $v0
        addiu   $a1, $a1, %lo(CD_DATA_RESPONSE)
2:      lw      $v0, %lo(CD_COMMAND_CALLBACK)($s5)
        andi    $v1, $s2, 2
        lbu     $a0, 0($s1)
        beq     $v1, $zero, 1b
        lui     $a1, %hi(CD_COMMAND_RESPONSE)
        beq     $v0, $zero, 1b
        addiu   $a1, $a1, %lo(CD_COMMAND_RESPONSE)
        jalr    $v0
        nop
        nop
        placed_at 0x801DA5A8
        j       1b
        nop
        fill_to 0x801DA5C8
# The time-out report: the waiter's name from the guard, the last command's name, the names of the
# command and the data status; then the controller reset. Cut into blocks where the compiled routine
# resumes.
.Lissue_time_out:
        jal     PRINT_PLAIN
        addiu   $a0, $a0, %lo(TIME_OUT_TEXT)
        lw      $a1, %lo(CD_GUARD_NAME)($s5)
        lbu     $v0, %lo(CD_LAST_COMMAND)($s5)
        lui     $a0, %hi(TIME_OUT_FORMAT)
        b       1f
        lui     $a2, %hi(CD_COMMAND_NAMES)
        placed_at 0x801DA5E4
1:      sll     $v0, $v0, 2
        addu    $a2, $a2, $v0
        lw      $a2, %lo(CD_COMMAND_NAMES)($a2)
        lbu     $v1, 1($s1)                     # the data status byte
        lui     $v0, %hi(CD_STATUS_NAMES)
        b       2f
        sll     $v1, $v1, 2
        placed_at 0x801DA600
2:      addu    $v0, $v0, $v1
        lw      $v0, %lo(CD_STATUS_NAMES)($v0)
        b       3f
        lui     $a3, %hi(CD_STATUS_NAMES)
        placed_at 0x801DA610
3:      lbu     $v1, 0($s1)
        sw      $v0, 16($sp)
        b       4f
        sll     $v1, $v1, 2
        placed_at 0x801DA620
4:      addu    $a3, $a3, $v1
        lw      $a3, %lo(CD_STATUS_NAMES)($a3)
        jal     PRINT
        addiu   $a0, $a0, %lo(TIME_OUT_FORMAT)
        placed_at 0x801DA630
        jal     RESET
        nop
        placed_at 0x801DA638
        j       .Lissue_return
        addiu   $v0, $zero, -1
        fill_to 0x801DA650
# The service's end: the bank found selected again, and the pass goes on.
.Lissue_service_end:
        lw      $v0, %lo(CD_INDEX_CELL)($s5)
        andi    $s0, $s0, 3
        j       .Lissue_check
        sb      $s0, 0($v0)
        fill_to 0x801DA66C
.Lissue_return:
        placed_at 0x801DA66C
        lw      $ra, 64($sp)
        lw      $s5, 60($sp)
        lw      $s4, 56($sp)
        lw      $s3, 52($sp)
        lw      $s2, 48($sp)
# The frame's last words, entered on their own too.
        game_routine cd_issue_end, 0x801DA680, 0x801DA694
        lw      $s1, 44($sp)
        lw      $s0, 40($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 72

# The retries, waiting issue: a0 the command, a1 the parameter block or 0, a2 an 8-byte destination or
# 0 (for the set-location's answer too). 1 once the command is answered without an error (its end is
# not waited for), 0 after four failed attempts. Cut into pieces that pass their state in s0-s7: s0 the
# attempts left, s1 the block, s2 the destination, s3 the command's low 8 bits, s4 the command as
# passed, s5 the caller's command callback, s6 its position-table entry, s7 0 (-1 after the last
# failure; the result is s7 + 1). Frame of 56 bytes: s0-s7 at sp+16..44, ra at sp+48.
        game_routine cd_command_answered, 0x801D91F4, 0x801D924C
        addiu   $sp, $sp, -56
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a2, $zero
        sw      $s4, 32($sp)
        addu    $s4, $a0, $zero
        sw      $s0, 16($sp)
        addiu   $s0, $zero, 3
        sw      $s3, 28($sp)
        andi    $s3, $s4, 0xFF
        lui     $v1, %hi(CD_POSITION_COMMANDS)
        addiu   $v1, $v1, %lo(CD_POSITION_COMMANDS)
        sw      $s5, 36($sp)
        lui     $at, %hi(CD_COMMAND_CALLBACK)
        lw      $s5, %lo(CD_COMMAND_CALLBACK)($at)
        sw      $s6, 40($sp)
        sll     $v0, $s3, 2
        addu    $s6, $v1, $v0
        sw      $s7, 44($sp)
        addu    $s7, $zero, $zero
        sw      $ra, 48($sp)
# One attempt: the status asked for while the lid reads open (not for that command itself), the
# set-location for a position command with a block, then the command, the callback the caller's again.
        game_routine cd_command_answered_attempt, 0x801D924C, 0x801D92D0
        kivrel function 0x801D924C end 0x801D92D4
        lui     $at, %hi(CD_COMMAND_CALLBACK)
        sw      $zero, %lo(CD_COMMAND_CALLBACK)($at)
        addiu   $v0, $zero, STATUS
        beq     $s3, $v0, 1f
        nop
        placed_at 0x801D9260
        lui     $v0, %hi(CD_LAST_STATUS)
        lbu     $v0, %lo(CD_LAST_STATUS)($v0)
        nop
        andi    $v0, $v0, LID_OPEN
        beq     $v0, $zero, 1f
        addiu   $a0, $zero, STATUS
        placed_at 0x801D9278
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        placed_at 0x801D9288
1:      beq     $s1, $zero, 2f
        nop
        placed_at 0x801D9290
        lw      $v0, 0($s6)
        addiu   $a0, $zero, SET_LOCATION
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D92A0
        addu    $a1, $s1, $zero
        addu    $a2, $s2, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        placed_at 0x801D92B0
        bne     $v0, $zero, cd_command_answered_failed
        nop
        placed_at 0x801D92B8
2:      lui     $at, %hi(CD_COMMAND_CALLBACK)
        sw      $s5, %lo(CD_COMMAND_CALLBACK)($at)
        andi    $a0, $s4, 0xFF
        addu    $a1, $s1, $zero
        addu    $a2, $s2, $zero
        jal     ISSUE
# The last call's delay slot, entered on its own too.
        game_routine cd_command_answered_slot, 0x801D92D0, 0x801D92D4
        addu    $a3, $zero, $zero
        game_routine cd_command_answered_test, 0x801D92D4, 0x801D92DC
        beq     $v0, $zero, cd_command_answered_end
        addiu   $v0, $s7, 1
        game_routine cd_command_answered_failed, 0x801D92DC, 0x801D92FC
        addiu   $s0, $s0, -1
        addiu   $v0, $zero, -1
        bne     $s0, $v0, cd_command_answered_attempt
        nop
        placed_at 0x801D92EC
        lui     $at, %hi(CD_COMMAND_CALLBACK)
        sw      $s5, %lo(CD_COMMAND_CALLBACK)($at)
        addiu   $s7, $zero, -1
        addiu   $v0, $s7, 1
        game_routine cd_command_answered_end, 0x801D92FC, 0x801D9320
        lw      $ra, 48($sp)
        lw      $s7, 44($sp)
        lw      $s6, 40($sp)
        lw      $s5, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        game_routine cd_command_answered_return, 0x801D9320, 0x801D932C
        nop
        jr      $ra
        addiu   $sp, $sp, 56

# The retries of a command sent without waiting: a0 the command, a1 the parameter block or 0. 1 once
# the command byte is written, 0 after four failed attempts. Frame of 48 bytes: s0-s6 at sp+16..40, ra at
# sp+44; s0 the attempts left, s1 the block, s2 the command's low 8 bits, s3 the command as passed, s4
# the caller's command callback, s5 its position-table entry, s6 the callback cell.
        game_routine cd_command_sent, 0x801D932C, 0x801D9458
        addiu   $sp, $sp, -48
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $s0, 16($sp)
        addiu   $s0, $zero, 3
        sw      $s2, 24($sp)
        andi    $s2, $s3, 0xFF
        sw      $s6, 40($sp)
        lui     $s6, %hi(CD_COMMAND_CALLBACK)
        addiu   $s6, $s6, %lo(CD_COMMAND_CALLBACK)
        sw      $s4, 32($sp)
        lw      $s4, 0($s6)
        sw      $s5, 36($sp)
        sll     $v0, $s2, 2
        lui     $v1, %hi(CD_POSITION_COMMANDS)
        addiu   $v1, $v1, %lo(CD_POSITION_COMMANDS)
        addu    $s5, $v1, $v0
        sw      $ra, 44($sp)
        placed_at 0x801D937C
1:      sw      $zero, 0($s6)
        addiu   $v0, $zero, STATUS
        nop
        beq     $s2, $v0, 2f
        nop
        placed_at 0x801D9390
        lui     $v0, %hi(CD_LAST_STATUS)
        lbu     $v0, %lo(CD_LAST_STATUS)($v0)
        nop
        andi    $v0, $v0, LID_OPEN
        beq     $v0, $zero, 2f
        addiu   $a0, $zero, STATUS
        placed_at 0x801D93A8
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        addu    $a3, $zero, $zero
        nop
        jal     ISSUE
        nop
        placed_at 0x801D93C0
2:      lw      $v0, 0($s5)
        nop
        beq     $s1, $zero, 3f
        nop
        placed_at 0x801D93D0
        beq     $v0, $zero, 3f
        addiu   $a0, $zero, SET_LOCATION
        addu    $a1, $s1, $zero
        addu    $a2, $zero, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        placed_at 0x801D93E8
        bne     $v0, $zero, 4f
        nop
3:      sw      $s4, 0($s6)
        addu    $a0, $s2, $zero
        addu    $a1, $s1, $zero
        addu    $a2, $zero, $zero
        addiu   $a3, $zero, 1                   # written, not waited for
        jal     ISSUE
        nop
        placed_at 0x801D940C
        bne     $v0, $zero, 4f
        nop
        j       5f
        addiu   $v0, $zero, 1
        placed_at 0x801D941C
4:      addiu   $s0, $s0, -1
        addiu   $v0, $zero, -1
        bne     $s0, $v0, 1b
        addu    $v0, $zero, $zero
        placed_at 0x801D942C
        sw      $s4, 0($s6)
5:      lw      $ra, 44($sp)
        lw      $s6, 40($sp)
        lw      $s5, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# The retries of a command whose end is waited for: a0 the command, a1 the parameter block or 0, a2 an
# 8-byte destination or 0 (for every answer of the attempt and the end). 1 when the command ended
# complete (2), 0 otherwise. Frame and registers as above, s3 the destination.
        game_routine cd_command_completed, 0x801D9458, 0x801D959C
        addiu   $sp, $sp, -48
        sw      $s3, 28($sp)
        addu    $s3, $a2, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $s0, 16($sp)
        addiu   $s0, $zero, 3
        sw      $s2, 24($sp)
        andi    $s2, $a0, 0xFF
        sw      $s6, 40($sp)
        lui     $s6, %hi(CD_COMMAND_CALLBACK)
        addiu   $s6, $s6, %lo(CD_COMMAND_CALLBACK)
        sw      $s4, 32($sp)
        lw      $s4, 0($s6)
        sw      $s5, 36($sp)
        sll     $v0, $s2, 2
        lui     $v1, %hi(CD_POSITION_COMMANDS)
        addiu   $v1, $v1, %lo(CD_POSITION_COMMANDS)
        addu    $s5, $v1, $v0
        sw      $ra, 44($sp)
        placed_at 0x801D94A8
1:      sw      $zero, 0($s6)
        addiu   $v0, $zero, STATUS
        nop
        beq     $s2, $v0, 2f
        nop
        placed_at 0x801D94BC
        lui     $v0, %hi(CD_LAST_STATUS)
        lbu     $v0, %lo(CD_LAST_STATUS)($v0)
        nop
        andi    $v0, $v0, LID_OPEN
        beq     $v0, $zero, 2f
        addiu   $a0, $zero, STATUS
        placed_at 0x801D94D4
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        addu    $a3, $zero, $zero
        nop
        jal     ISSUE
        nop
        placed_at 0x801D94EC
2:      lw      $v0, 0($s5)
        nop
        beq     $s1, $zero, 3f
        nop
        placed_at 0x801D94FC
        beq     $v0, $zero, 3f
        addiu   $a0, $zero, SET_LOCATION
        addu    $a1, $s1, $zero
        addu    $a2, $s3, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        placed_at 0x801D9514
        bne     $v0, $zero, 4f
        nop
3:      sw      $s4, 0($s6)
        addu    $a0, $s2, $zero
        addu    $a1, $s1, $zero
        addu    $a2, $s3, $zero
        addu    $a3, $zero, $zero
        jal     ISSUE
        nop
        placed_at 0x801D9538
        bne     $v0, $zero, 4f
        addu    $a0, $zero, $zero
        j       5f
        nop
        placed_at 0x801D9548
4:      beq     $s0, $zero, 6f                  # the fourth attempt failed
        addu    $v0, $zero, $zero
        placed_at 0x801D9550
        j       1b
        addiu   $s0, $s0, -1
# Sent: the end waited for, which must be a completion.
        placed_at 0x801D9558
5:      jal     COMMAND_WAIT
        addu    $a1, $s3, $zero
        xori    $v0, $v0, 2
        j       7f
        sltiu   $v0, $v0, 1
        placed_at 0x801D956C
6:      sw      $s4, 0($s6)
        placed_at 0x801D9570
7:      lw      $ra, 44($sp)
        lw      $s6, 40($sp)
        lw      $s5, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 48

# The issue's texts: the trace line, the missing-parameter line and its name in the time-out guard.
        game_data cd_issue_texts, 0x801CC818, 0x801CC838
        .asciz  "cd %s\n"                   # 7 bytes at most
        cell_at MISSING_FORMAT
        .asciz  "cd %s no arg\n"            # 15 bytes at most
        cell_at ISSUE_NAME
        .asciz  "issue"
        cell_at 0x801CC838

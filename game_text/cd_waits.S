# The CD-ROM library's command and data waits, twins: a0 the mode (0 waits, any other value looks
# once), a1 an 8-byte buffer for the response or 0. Each arms the shared time-out guard (960 VBlank
# counts or 0x3C0000 polls), and each poll tests the guard first, services the controller itself when it
# runs inside the game's interrupt dispatcher (where the interrupt routine cannot run) and then tests
# the status. The command wait ends on 2 or 5 and leaves 2, so an error is reported once; the data wait
# reports the data-end byte before the data byte and clears what it reports. -1 after a time-out, which
# is printed and resets the controller.
        .include "game_text.inc"

        .equ    RESULT, 0x801D97A4              # the interrupt result routine (cd_results.S)
        .equ    RESET, 0x801DA71C               # the controller reset (cd_controller.S)
        .equ    VSYNC, 0x801DC3B4               # a0 = -1: the VBlank count
        .equ    IN_DISPATCH, 0x801DC6FC         # nonzero inside the game's interrupt dispatcher
        .equ    PRINT, 0x801D2464
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    TIME_OUT_TEXT, 0x801CC77C
        .equ    TIME_OUT_FORMAT, 0x801CC78C     # the waiter, the command, the two status names
        .equ    COMMAND_WAIT_NAME, 0x801CC804
        .equ    DATA_WAIT_NAME, 0x801CC80C
        .equ    DEADLINE_COUNTS, 960
        .equ    POLL_LIMIT_HI, 0x3C             # more than 0x3C0000 polls time out
        .equ    RESPONSE_SIZE, 8

# The command wait. Frame of 56 bytes: the report's fourth value at sp+16, s0-s6 at sp+24..48, ra at
# sp+52. s6 the mode, s5 the buffer, s4 the command status byte, s2 and s3 the name tables; s1 the bank
# and s0 the result while servicing, then the status read.
        game_routine cd_command_wait, 0x801D9D2C, 0x801D9D58
        addiu   $sp, $sp, -56
        sw      $s6, 48($sp)
        addu    $s6, $a0, $zero
        sw      $s5, 44($sp)
        addu    $s5, $a1, $zero
        sw      $ra, 52($sp)
        sw      $s4, 40($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        addiu   $a0, $zero, -1
        game_routine cd_command_wait_start, 0x801D9D58, 0x801D9D70
        jal     VSYNC
        sw      $s0, 24($sp)
        placed_at 0x801D9D60
        lui     $s2, %hi(CD_COMMAND_NAMES)
        addiu   $s2, $s2, %lo(CD_COMMAND_NAMES)
        lui     $s3, %hi(CD_STATUS_NAMES)
        addiu   $s3, $s3, %lo(CD_STATUS_NAMES)
        game_routine cd_command_wait_arm, 0x801D9D70, 0x801D9D98
        addiu   $v0, $v0, DEADLINE_COUNTS
        lui     $at, %hi(CD_GUARD_DEADLINE)
        sw      $v0, %lo(CD_GUARD_DEADLINE)($at)
        sw      $zero, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, %hi(COMMAND_WAIT_NAME)
        addiu   $v0, $v0, %lo(COMMAND_WAIT_NAME)
        sw      $v0, %lo(CD_GUARD_NAME)($at)
        lui     $s4, %hi(CD_COMMAND_STATUS)
        addiu   $s4, $s4, %lo(CD_COMMAND_STATUS)
        nop
# One poll: the deadline (signed), then the poll count, stored counted before it is tested.
        game_routine cd_command_poll, 0x801D9D98, 0x801D9DC8
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801D9DA0
        lui     $v1, %hi(CD_GUARD_DEADLINE)
        lw      $v1, %lo(CD_GUARD_DEADLINE)($v1)
        nop
        slt     $v1, $v1, $v0
        bne     $v1, $zero, cd_command_time_out
        nop
        placed_at 0x801D9DB8
        lui     $v1, %hi(CD_GUARD_COUNT)
        lw      $v1, %lo(CD_GUARD_COUNT)($v1)
        nop
        addiu   $v0, $v1, 1
        game_routine cd_command_poll_count, 0x801D9DC8, 0x801D9DE0
        lui     $at, %hi(CD_GUARD_COUNT)
        sw      $v0, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, POLL_LIMIT_HI
        slt     $v0, $v0, $v1
        beq     $v0, $zero, cd_command_in_time
        nop
# The time-out report: the waiter's name from the guard, the last command's name, the names of the
# command and the data status.
        game_routine cd_command_time_out, 0x801D9DE0, 0x801D9E30
        lui     $a0, %hi(TIME_OUT_TEXT)
        addiu   $a0, $a0, %lo(TIME_OUT_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801D9DF0
        lui     $v0, %hi(CD_GUARD_NAME)
        lw      $a1, %lo(CD_GUARD_NAME)($v0)
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        lbu     $v1, 1($s4)             # the data status byte
        sll     $v0, $v0, 2
        addu    $v0, $s2, $v0
        lw      $a2, 0($v0)
        sll     $v1, $v1, 2
        addu    $v1, $s3, $v1
        lw      $v0, 0($v1)
        lbu     $v1, 0($s4)
        sw      $v0, 16($sp)
        sll     $v1, $v1, 2
        addu    $a0, $s3, $v1
        nop
        game_routine cd_command_time_out_end, 0x801D9E30, 0x801D9E54
        lw      $a3, 0($a0)
        lui     $a0, %hi(TIME_OUT_FORMAT)
        addiu   $a0, $a0, %lo(TIME_OUT_FORMAT)
        jal     PRINT
        nop
        placed_at 0x801D9E44
        jal     RESET
        nop
        placed_at 0x801D9E4C
        j       cd_command_service
        addiu   $v0, $zero, -1
        game_routine cd_command_in_time, 0x801D9E54, 0x801D9E58
        addu    $v0, $zero, $zero
# v0 -1 after a time-out: straight to the return.
        game_routine cd_command_service, 0x801D9E58, 0x801D9F58
        bne     $v0, $zero, cd_command_wait_end
        nop
        placed_at 0x801D9E60
        jal     IN_DISPATCH
        nop
        placed_at 0x801D9E68
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801D9E70
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $s1, $v0, 3             # the bank selected before the service
        placed_at 0x801D9E88
1:      jal     RESULT
        nop
        placed_at 0x801D9E90
        addu    $s0, $v0, $zero
        beq     $s0, $zero, 2f
        andi    $v0, $s0, 4
        placed_at 0x801D9E9C
        beq     $v0, $zero, 5f
        andi    $v0, $s0, 2
        placed_at 0x801D9EA4
        lui     $v0, %hi(CD_DATA_CALLBACK)
        lw      $v0, %lo(CD_DATA_CALLBACK)($v0)
        nop
        beq     $v0, $zero, 4f
        nop
        placed_at 0x801D9EB8
        lui     $a1, %hi(CD_DATA_RESPONSE)
        addiu   $a1, $a1, %lo(CD_DATA_RESPONSE)
        lbu     $a0, 1($s4)
        jalr    $v0
        nop
        placed_at 0x801D9ECC
4:      andi    $v0, $s0, 2
        placed_at 0x801D9ED0
5:      beq     $v0, $zero, 1b
        nop
        placed_at 0x801D9ED8
        lui     $v0, %hi(CD_COMMAND_CALLBACK)
        lw      $v0, %lo(CD_COMMAND_CALLBACK)($v0)
        nop
        beq     $v0, $zero, 1b
        nop
        placed_at 0x801D9EEC
        lui     $a1, %hi(CD_COMMAND_RESPONSE)
        addiu   $a1, $a1, %lo(CD_COMMAND_RESPONSE)
        lbu     $a0, 0($s4)
        jalr    $v0
        nop
        placed_at 0x801D9F00
        j       1b
        nop
        placed_at 0x801D9F08
2:      lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $s1, 0($v0)
# Finished on 2 or 5; the byte goes back to 2 and the response is copied when a buffer was given.
        placed_at 0x801D9F18
3:      lbu     $s0, 0($s4)
        addiu   $v1, $zero, 2
        addiu   $v0, $zero, 5
        nop
        beq     $s0, $v1, 1f
        nop
        placed_at 0x801D9F30
        bne     $s0, $v0, cd_command_pending
        nop
        placed_at 0x801D9F38
1:      sb      $v1, 0($s4)
        lui     $a0, %hi(CD_COMMAND_RESPONSE)
        addiu   $a0, $a0, %lo(CD_COMMAND_RESPONSE)
        addu    $a1, $s5, $zero
        addiu   $v1, $zero, RESPONSE_SIZE
        beq     $s5, $zero, cd_command_finished
        nop
        placed_at 0x801D9F54
        nop
# The copy to the caller's buffer, a byte each pass, in ascending order.
        game_routine cd_command_copy_read, 0x801D9F58, 0x801D9F60
1:      lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        game_routine cd_command_copy_write, 0x801D9F60, 0x801D9F70
        addiu   $v1, $v1, -1
        sb      $v0, 0($a1)
        bne     $v1, $zero, 1b
        addiu   $a1, $a1, 1
        game_routine cd_command_finished, 0x801D9F70, 0x801D9F78
        j       cd_command_wait_end
        addu    $v0, $s0, $zero
# Not finished: the next poll in mode 0, else 0.
        game_routine cd_command_pending, 0x801D9F78, 0x801D9F80
        beq     $s6, $zero, cd_command_poll
        addu    $v0, $zero, $zero
        game_routine cd_command_wait_end, 0x801D9F80, 0x801D9FAC
        lw      $ra, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 56

# The data wait. Frame of 64 bytes: as the command wait's, with s7 at sp+52 and ra at sp+56. s7 the
# mode, s4 the buffer, s5 the command status byte (the data status byte one after it), s6 the data-end
# status byte, s2 and s3 the name tables; s1 the bank and s0 the result while servicing, then the status.
        game_routine cd_data_wait, 0x801D9FAC, 0x801D9FE8
        addiu   $sp, $sp, -64
        sw      $s7, 52($sp)
        addu    $s7, $a0, $zero
        sw      $s4, 40($sp)
        addu    $s4, $a1, $zero
        sw      $ra, 56($sp)
        sw      $s6, 48($sp)
        sw      $s5, 44($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801D9FE4
        lui     $at, %hi(CD_GUARD_DEADLINE)
        game_routine cd_data_wait_arm, 0x801D9FE8, 0x801DA020
        addiu   $v0, $v0, DEADLINE_COUNTS
        sw      $v0, %lo(CD_GUARD_DEADLINE)($at)
        sw      $zero, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, %hi(DATA_WAIT_NAME)
        addiu   $v0, $v0, %lo(DATA_WAIT_NAME)
        sw      $v0, %lo(CD_GUARD_NAME)($at)
        lui     $s2, %hi(CD_COMMAND_NAMES)
        addiu   $s2, $s2, %lo(CD_COMMAND_NAMES)
        lui     $s3, %hi(CD_STATUS_NAMES)
        addiu   $s3, $s3, %lo(CD_STATUS_NAMES)
        lui     $s5, %hi(CD_COMMAND_STATUS)
        addiu   $s5, $s5, %lo(CD_COMMAND_STATUS)
        lui     $s6, %hi(CD_DATA_END_STATUS)
        addiu   $s6, $s6, %lo(CD_DATA_END_STATUS)
# One poll: the deadline, the count, the report of a time-out; then the dispatcher test.
        game_routine cd_data_poll, 0x801DA020, 0x801DA110
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801DA028
        lui     $v1, %hi(CD_GUARD_DEADLINE)
        lw      $v1, %lo(CD_GUARD_DEADLINE)($v1)
        nop
        slt     $v1, $v1, $v0
        bne     $v1, $zero, 1f
        nop
        placed_at 0x801DA040
        lui     $v1, %hi(CD_GUARD_COUNT)
        lw      $v1, %lo(CD_GUARD_COUNT)($v1)
        lui     $at, %hi(CD_GUARD_COUNT)
        addiu   $v0, $v1, 1
        sw      $v0, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, POLL_LIMIT_HI
        ori     $v0, $v0, 1
        slt     $v0, $v1, $v0
        bne     $v0, $zero, 2f
        nop
        placed_at 0x801DA068
1:      lui     $a0, %hi(TIME_OUT_TEXT)
        addiu   $a0, $a0, %lo(TIME_OUT_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801DA078
        lui     $v0, %hi(CD_GUARD_NAME)
        lw      $a1, %lo(CD_GUARD_NAME)($v0)
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        lbu     $v1, 1($s5)             # the data status byte
        sll     $v0, $v0, 2
        addu    $v0, $s2, $v0
        lw      $a2, 0($v0)
        sll     $v1, $v1, 2
        addu    $v1, $s3, $v1
        lw      $v0, 0($v1)
        lbu     $v1, 0($s5)
        sw      $v0, 16($sp)
        sll     $v1, $v1, 2
        addu    $v1, $s3, $v1
        lw      $a3, 0($v1)
        lui     $a0, %hi(TIME_OUT_FORMAT)
        addiu   $a0, $a0, %lo(TIME_OUT_FORMAT)
        nop
        jal     PRINT
        nop
        placed_at 0x801DA0CC
        jal     RESET
        nop
        placed_at 0x801DA0D4
        j       cd_data_wait_end
        addiu   $v0, $zero, -1
        placed_at 0x801DA0DC
        nop                             # not reached: the time-out path has left
        placed_at 0x801DA0E0
2:      b       3f                      # in time: on to the service
        nop
        placed_at 0x801DA0E8
3:      jal     IN_DISPATCH
        nop
        placed_at 0x801DA0F0
        beq     $v0, $zero, cd_data_status
        nop
        placed_at 0x801DA0F8
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $s1, $v0, 3             # the bank selected before the service
# The service inside the dispatcher: results until there is none, the data callback first.
        game_routine cd_data_service, 0x801DA110, 0x801DA17C
        jal     RESULT
        nop
        placed_at 0x801DA118
        addu    $s0, $v0, $zero
        beq     $s0, $zero, cd_data_service_end
        andi    $v0, $s0, 4
        placed_at 0x801DA124
        beq     $v0, $zero, 2f
        andi    $v0, $s0, 2
        placed_at 0x801DA12C
        lui     $v0, %hi(CD_DATA_CALLBACK)
        lw      $v0, %lo(CD_DATA_CALLBACK)($v0)
        nop
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801DA140
        lui     $a1, %hi(CD_DATA_RESPONSE)
        addiu   $a1, $a1, %lo(CD_DATA_RESPONSE)
        lbu     $a0, 1($s5)
        jalr    $v0
        nop
        placed_at 0x801DA154
1:      andi    $v0, $s0, 2
        placed_at 0x801DA158
2:      beq     $v0, $zero, cd_data_service
        nop
        placed_at 0x801DA160
        lui     $v0, %hi(CD_COMMAND_CALLBACK)
        lw      $v0, %lo(CD_COMMAND_CALLBACK)($v0)
        nop
        beq     $v0, $zero, cd_data_service
        nop
        placed_at 0x801DA174
        lui     $a1, %hi(CD_COMMAND_RESPONSE)
        addiu   $a1, $a1, %lo(CD_COMMAND_RESPONSE)
        game_routine cd_data_service_command, 0x801DA17C, 0x801DA190
        lbu     $a0, 0($s5)
        jalr    $v0
        nop
        placed_at 0x801DA188
        j       cd_data_service
        nop
        game_routine cd_data_service_end, 0x801DA190, 0x801DA1A0
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $s1, 0($v0)
# The data-end byte first, then the data byte: the one reported is cleared and its response copied.
        game_routine cd_data_status, 0x801DA1A0, 0x801DA248
        lbu     $s0, 0($s6)
        nop
        nop
        beq     $s0, $zero, 3f
        nop
        placed_at 0x801DA1B4
        sb      $zero, 0($s6)
        lui     $a0, %hi(CD_DATA_END_RESPONSE)
        addiu   $a0, $a0, %lo(CD_DATA_END_RESPONSE)
        beq     $s4, $zero, 2f
        addiu   $v1, $zero, RESPONSE_SIZE
        placed_at 0x801DA1C8
        addu    $a1, $s4, $zero
        nop
        placed_at 0x801DA1D0
1:      lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        addiu   $v1, $v1, -1
        sb      $v0, 0($a1)
        bne     $v1, $zero, 1b
        addiu   $a1, $a1, 1
        placed_at 0x801DA1E8
2:      j       cd_data_wait_end
        addu    $v0, $s0, $zero
        placed_at 0x801DA1F0
3:      lbu     $s0, 1($s5)
        nop
        nop
        beq     $s0, $zero, 3f
        nop
        placed_at 0x801DA204
        sb      $zero, 1($s5)
        lui     $a0, %hi(CD_DATA_RESPONSE)
        addiu   $a0, $a0, %lo(CD_DATA_RESPONSE)
        addiu   $v1, $zero, RESPONSE_SIZE
        beq     $s4, $zero, 2f
        addu    $a1, $s4, $zero
        placed_at 0x801DA21C
        nop
        placed_at 0x801DA220
1:      lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        addiu   $v1, $v1, -1
        sb      $v0, 0($a1)
        bne     $v1, $zero, 1b
        addiu   $a1, $a1, 1
        placed_at 0x801DA238
2:      j       cd_data_wait_end
        addu    $v0, $s0, $zero
# Nothing reported: the next poll in mode 0, else 0.
        placed_at 0x801DA240
3:      beq     $s7, $zero, cd_data_poll
        addu    $v0, $zero, $zero
        game_routine cd_data_wait_end, 0x801DA248, 0x801DA258
        lw      $ra, 56($sp)
        lw      $s7, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        game_routine cd_data_wait_return, 0x801DA258, 0x801DA278
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 64

# The waits' texts: the time-out line and report, and the name each wait leaves in the guard.
        game_data cd_wait_texts, 0x801CC77C, 0x801CC7A8
        .asciz  "cd time out\n"             # 15 characters at most
        cell_at TIME_OUT_FORMAT
        .asciz  "%s: %s cmd %s data %s\n"   # the waiter, the command, the status names
        cell_at 0x801CC7A8
        game_data cd_wait_names, 0x801CC804, 0x801CC818
        .asciz  "command"
        cell_at DATA_WAIT_NAME
        .asciz  "data"
        cell_at 0x801CC818

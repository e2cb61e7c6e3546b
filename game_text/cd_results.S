# The CD-ROM library's interrupt result routine: one pending interrupt of the controller found out,
# its response drained and acknowledged, the last drive status kept, and the outcome recorded in the
# library's status bytes and response buffers; v0 tells the caller what took place (0 nothing or a type
# it does not handle, 1 an acknowledge of a command that goes on, 2 a command finished, 4 a data event,
# 6 an error interrupt). The five cases behind its table jump are entered at their labels too, all
# compiled in one shared body; the routine's other stretches are functions of their own.
        .include "game_text.inc"

        .equ    CASE_TABLE, 0x801CC7F0          # the case of each interrupt type 1 to 5
        .equ    ERROR_TEXT, 0x801CC7A8
        .equ    ERROR_FORMAT, 0x801CC7B4        # the command's name, the status and its byte 1
        .equ    UNHANDLED_TEXT, 0x801CC7D0
        .equ    UNHANDLED_FORMAT, 0x801CC7E4    # the interrupt type
        .equ    PRINT, 0x801D2464
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    RESPONSE_SIZE, 8
        .equ    LID_OPEN, 0x10                  # drive status bits
        .equ    ERROR_BITS, 0x1D
        .equ    FIFO_NOT_EMPTY, 0x20            # a read of register 0
        .equ    ALL_FLAGS, 7

# Frame: the type at sp+16, the response at sp+24 to sp+31, s0, s1 and ra at sp+32, 36 and 40. s0
# counts the response bytes read, s1 holds the error bits of a new status (0 when none was taken).
        kivrel alias 0x801D97A4 1416 0x801D9A10 0x801D9B10 0x801D9B5C 0x801D9BE0 0x801D9C64
        game_routine cd_result, 0x801D97A4, 0x801D9AA8
        addiu   $sp, $sp, -48
        sw      $ra, 40($sp)
        sw      $s1, 36($sp)
        sw      $s0, 32($sp)
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 1
        sb      $v0, 0($v1)             # bank 1: the flags and the enable mask
        lui     $a0, %hi(CD_INTERRUPT_CELL)
        lw      $a0, %lo(CD_INTERRUPT_CELL)($a0)
        nop
        lbu     $v0, 0($a0)
        nop
        andi    $v0, $v0, ALL_FLAGS
        sb      $v0, 16($sp)
        nop
        nop
        beq     $v0, $zero, cd_result_none
        addu    $s1, $zero, $zero
        placed_at 0x801D97F0
# The flags can change while the controller settles: read until two reads agree.
        j       2f
        nop
        placed_at 0x801D97F8
1:      lbu     $v0, 0($a0)
        nop
        andi    $v0, $v0, ALL_FLAGS
        sb      $v0, 16($sp)
        placed_at 0x801D9808
2:      lbu     $v0, 0($a0)
        lbu     $v1, 16($sp)
        andi    $v0, $v0, ALL_FLAGS
        bne     $v0, $v1, 1b
        addu    $s0, $zero, $zero
        addiu   $v1, $sp, 24
# The response, at most its first 8 bytes; the rest stays in the controller.
        placed_at 0x801D9820
1:      lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $v0, $v0, FIFO_NOT_EMPTY
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D9840
        lui     $v0, %hi(CD_COMMAND_CELL)
        lw      $v0, %lo(CD_COMMAND_CELL)($v0)
        addiu   $s0, $s0, 1
        lbu     $v0, 0($v0)
        nop
        sb      $v0, 0($v1)
        slti    $v0, $s0, RESPONSE_SIZE
        bne     $v0, $zero, 1b
        addiu   $v1, $v1, 1
        placed_at 0x801D9864
        nop                             # eight bytes read: the same zero fill, which finds nothing
        placed_at 0x801D9868
# Zeros in the rest of the frame's buffer, from v1 (sp+24+s0) up to sp+32.
2:      j       2f
        nop
        placed_at 0x801D9870
1:      sb      $zero, 0($v1)
        addiu   $v1, $v1, 1
        placed_at 0x801D9878
2:      addiu   $v0, $sp, 32
        slt     $v0, $v1, $v0
        nop
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801D988C
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        addiu   $v1, $zero, 1
        sb      $v1, 0($v0)             # acknowledge in bank 1: every flag, then the enable mask
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        addiu   $v1, $zero, ALL_FLAGS
        sb      $v1, 0($v0)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
# An acknowledge of a command whose answer is no status leaves the kept status alone.
        lbu     $v1, 16($sp)
        addiu   $v0, $zero, 3
        nop
        bne     $v1, $v0, 1f
        nop
        placed_at 0x801D98D0
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        nop
        sll     $v0, $v0, 2
        lui     $at, %hi(CD_ACK_STATUS)
        addu    $at, $at, $v0
        lw      $v0, %lo(CD_ACK_STATUS)($at)
        nop
        beq     $v0, $zero, cd_result_reports
        nop
        placed_at 0x801D98F8
1:      lui     $v0, %hi(CD_LAST_STATUS)
        lw      $v0, %lo(CD_LAST_STATUS)($v0)
        nop
        andi    $v0, $v0, LID_OPEN
        bne     $v0, $zero, 2f
        nop
        placed_at 0x801D9910
        lbu     $v0, 24($sp)
        nop
        andi    $v0, $v0, LID_OPEN
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D9924
        lui     $v1, %hi(CD_LID_OPENED)
        lw      $v1, %lo(CD_LID_OPENED)($v1)
        nop
        addiu   $v1, $v1, 1
        lui     $at, %hi(CD_LID_OPENED)
        sw      $v1, %lo(CD_LID_OPENED)($at)
        placed_at 0x801D993C
2:      lbu     $v0, 24($sp)
        lbu     $v1, 25($sp)
        andi    $s1, $v0, ERROR_BITS
        lui     $at, %hi(CD_LAST_STATUS)
        sw      $v0, %lo(CD_LAST_STATUS)($at)
        lui     $at, %hi(CD_LAST_STATUS_BYTE1)
        sw      $v1, %lo(CD_LAST_STATUS_BYTE1)($at)
        nop
# An error interrupt is printed while the print level is above 0; it is read again between the texts.
        placed_at 0x801D995C
cd_result_reports:
        lbu     $v1, 16($sp)
        addiu   $v0, $zero, 5
        nop
        bne     $v1, $v0, 1f
        nop
        placed_at 0x801D9970
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        nop
        blez    $v0, 1f
        nop
        placed_at 0x801D9984
        lui     $a0, %hi(ERROR_TEXT)
        addiu   $a0, $a0, %lo(ERROR_TEXT)
        jal     PRINT
        nop
        placed_at 0x801D9994
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        nop
        blez    $v0, 1f
        nop
        placed_at 0x801D99A8
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        lui     $a0, %hi(ERROR_FORMAT)
        sll     $v0, $v0, 2
        lui     $at, %hi(CD_COMMAND_NAMES)
        addu    $at, $at, $v0
        lw      $a1, %lo(CD_COMMAND_NAMES)($at)
        lui     $a2, %hi(CD_LAST_STATUS)
        lw      $a2, %lo(CD_LAST_STATUS)($a2)
        lui     $a3, %hi(CD_LAST_STATUS_BYTE1)
        lw      $a3, %lo(CD_LAST_STATUS_BYTE1)($a3)
        addiu   $a0, $a0, %lo(ERROR_FORMAT)
        jal     PRINT
        nop
        placed_at 0x801D99E0
1:      lbu     $v0, 16($sp)
        nop
        addiu   $v1, $v0, -1
        sltiu   $v0, $v1, 5
        beq     $v0, $zero, cd_result_unhandled
        sll     $v0, $v1, 2
        placed_at 0x801D99F8
        lui     $at, %hi(CASE_TABLE)
        addu    $at, $at, $v0
        lw      $v0, %lo(CASE_TABLE)($at)
        nop
        jr      $v0
        nop
# Type 3, an acknowledge: an error, or a command that goes on (3, result 1), or one that ends with it.
# Each case copies the frame's response into the library's buffers with one loop: a1 the source, a
# counter from 7 down to a2 = -1, the destination stepped in the branch's delay slot.
        placed_at 0x801D9A10
cd_acknowledge:
        beq     $s1, $zero, 1f
        addiu   $v0, $zero, 5
        placed_at 0x801D9A18
        lui     $at, %hi(CD_COMMAND_STATUS)
        sb      $v0, %lo(CD_COMMAND_STATUS)($at)
        lui     $v1, %hi(CD_COMMAND_RESPONSE)
        addiu   $v1, $v1, %lo(CD_COMMAND_RESPONSE)
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        beq     $v1, $zero, 3f
        addiu   $a1, $sp, 24
        placed_at 0x801D9A34
        addiu   $a2, $zero, -1
        nop
        placed_at 0x801D9A3C
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1
        placed_at 0x801D9A54
3:      j       cd_result_end
        addiu   $v0, $zero, 2
        placed_at 0x801D9A5C
1:      lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        nop
        sll     $v0, $v0, 2
        lui     $at, %hi(CD_CONTINUING)
        addu    $at, $at, $v0
        lw      $v0, %lo(CD_CONTINUING)($at)
        nop
        beq     $v0, $zero, cd_acknowledge_ends
        nop
        placed_at 0x801D9A84
        addiu   $v0, $zero, 3
        lui     $at, %hi(CD_COMMAND_STATUS)
        sb      $v0, %lo(CD_COMMAND_STATUS)($at)
        lui     $v1, %hi(CD_COMMAND_RESPONSE)
        addiu   $v1, $v1, %lo(CD_COMMAND_RESPONSE)
        beq     $v1, $zero, cd_acknowledge_goes_on
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9AA0
        addiu   $a1, $sp, 24
        addiu   $a2, $zero, -1

# The copy loop of an acknowledge that goes on: its body, then its test.
        game_routine cd_acknowledge_copy, 0x801D9AA8, 0x801D9AB8
1:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        game_routine cd_acknowledge_copy_test, 0x801D9AB8, 0x801D9AC0
        bne     $a0, $a2, 1b
        addiu   $v1, $v1, 1
        game_routine cd_acknowledge_goes_on, 0x801D9AC0, 0x801D9AC8
        j       cd_result_end
        addiu   $v0, $zero, 1

# An acknowledge of a command that ends with it (2), and type 2, a command complete (2, or 5 with
# error bits).
        game_routine cd_acknowledge_ends, 0x801D9AC8, 0x801D9B54
        addiu   $v0, $zero, 2
        lui     $at, %hi(CD_COMMAND_STATUS)
        sb      $v0, %lo(CD_COMMAND_STATUS)($at)
        lui     $v1, %hi(CD_COMMAND_RESPONSE)
        addiu   $v1, $v1, %lo(CD_COMMAND_RESPONSE)
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        beq     $v1, $zero, 3f
        addiu   $a1, $sp, 24
        placed_at 0x801D9AE8
        addiu   $a2, $zero, -1
        nop
        placed_at 0x801D9AF0
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1
        placed_at 0x801D9B08
3:      j       cd_result_end
        addiu   $v0, $zero, 2
        placed_at 0x801D9B10
cd_complete:
        beq     $s1, $zero, 1f
        addiu   $v0, $zero, 2
        placed_at 0x801D9B18
        addiu   $v0, $zero, 5
        placed_at 0x801D9B1C
1:      lui     $at, %hi(CD_COMMAND_STATUS)
        sb      $v0, %lo(CD_COMMAND_STATUS)($at)
        lui     $v1, %hi(CD_COMMAND_RESPONSE)
        addiu   $v1, $v1, %lo(CD_COMMAND_RESPONSE)
        beq     $v1, $zero, cd_complete_result
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9B34
        addiu   $a1, $sp, 24
        addiu   $a2, $zero, -1
        placed_at 0x801D9B3C
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1

# The complete case's end; its delay slot begins the next function, which nothing branches to.
        game_routine cd_complete_result, 0x801D9B54, 0x801D9B58
        j       cd_result_end
# Type 1, data ready (4): the error bits count only when more than the status came. The data request
# is taken back (bank 0, request 0). Then type 4, data end (4), and the head of type 5, an error (6).
        game_routine cd_data_cases, 0x801D9B58, 0x801D9C7C
        addiu   $v0, $zero, 2
        placed_at 0x801D9B5C
cd_data_ready:
        beq     $s1, $zero, 1f
        addiu   $v0, $zero, 1
        placed_at 0x801D9B64
        addiu   $v1, $zero, 1
        bne     $s0, $v1, 1f
        nop
        placed_at 0x801D9B70
        addu    $s1, $zero, $zero
        placed_at 0x801D9B74
1:      beq     $s1, $zero, 1f
        nop
        placed_at 0x801D9B7C
        addiu   $v0, $zero, 5
        placed_at 0x801D9B80
1:      lui     $at, %hi(CD_DATA_STATUS)
        sb      $v0, %lo(CD_DATA_STATUS)($at)
        lui     $v1, %hi(CD_DATA_RESPONSE)
        addiu   $v1, $v1, %lo(CD_DATA_RESPONSE)
        beq     $v1, $zero, 3f
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9B98
        addiu   $a1, $sp, 24
        addiu   $a2, $zero, -1
        placed_at 0x801D9BA0
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1
        placed_at 0x801D9BB8
3:      lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $zero, 0($v0)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        sb      $zero, 0($v0)
        j       cd_result_end
        addiu   $v0, $zero, 4
        placed_at 0x801D9BE0
cd_data_end:
        addiu   $v0, $zero, 4
        lui     $at, %hi(CD_DATA_END_STATUS)
        sb      $v0, %lo(CD_DATA_END_STATUS)($at)
        lbu     $v0, %lo(CD_DATA_END_STATUS)($at)
        nop
        lui     $at, %hi(CD_DATA_STATUS)
        sb      $v0, %lo(CD_DATA_STATUS)($at)
        lui     $a0, %hi(CD_DATA_END_RESPONSE)
        addiu   $a0, $a0, %lo(CD_DATA_END_RESPONSE)
        addiu   $a1, $sp, 24
        beq     $a0, $zero, 3f
        addiu   $v1, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9C10
        addiu   $a2, $zero, -1
        placed_at 0x801D9C14
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $v1, $v1, -1
        sb      $v0, 0($a0)
        bne     $v1, $a2, 2b
        addiu   $a0, $a0, 1
        placed_at 0x801D9C2C
3:      lui     $v1, %hi(CD_DATA_RESPONSE)
        addiu   $v1, $v1, %lo(CD_DATA_RESPONSE)
        beq     $v1, $zero, 3f
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9C3C
        addiu   $a1, $sp, 24
        addiu   $a2, $zero, -1
        placed_at 0x801D9C44
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1
        placed_at 0x801D9C5C
3:      j       cd_result_end
        addiu   $v0, $zero, 4
        placed_at 0x801D9C64
cd_error:
        addiu   $v0, $zero, 5
        lui     $at, %hi(CD_DATA_STATUS)
        sb      $v0, %lo(CD_DATA_STATUS)($at)
        lui     $a0, %hi(CD_COMMAND_RESPONSE)
        addiu   $a0, $a0, %lo(CD_COMMAND_RESPONSE)
        addiu   $a2, $zero, -1

# The error case, continued: the data status byte read back is the command's too.
        game_routine cd_error_status, 0x801D9C7C, 0x801D9C8C
        lbu     $v1, %lo(CD_DATA_STATUS)($at)
        lui     $v0, %hi(CD_COMMAND_STATUS)
        addiu   $v0, $v0, %lo(CD_COMMAND_STATUS)
        nop
        game_routine cd_error_copies, 0x801D9C8C, 0x801D9CEC
        sb      $v1, 0($v0)
        beq     $a0, $zero, 3f
        addiu   $v1, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9C98
        addiu   $a1, $sp, 24
        placed_at 0x801D9C9C
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $v1, $v1, -1
        sb      $v0, 0($a0)
        bne     $v1, $a2, 2b
        addiu   $a0, $a0, 1
        placed_at 0x801D9CB4
3:      lui     $v1, %hi(CD_DATA_RESPONSE)
        addiu   $v1, $v1, %lo(CD_DATA_RESPONSE)
        beq     $v1, $zero, 3f
        addiu   $a0, $zero, RESPONSE_SIZE - 1
        placed_at 0x801D9CC4
        addiu   $a1, $sp, 24
        addiu   $a2, $zero, -1
        placed_at 0x801D9CCC
2:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, -1
        sb      $v0, 0($v1)
        bne     $a0, $a2, 2b
        addiu   $v1, $v1, 1
        placed_at 0x801D9CE4
3:      j       cd_result_end
        addiu   $v0, $zero, 6

# A type outside 1 to 5 (as last read, 0 included) is printed with the type and gives 0, as nothing
# pending does; every case leaves through the epilogue.
        game_routine cd_result_unhandled, 0x801D9CEC, 0x801D9D10
        lui     $a0, %hi(UNHANDLED_TEXT)
        addiu   $a0, $a0, %lo(UNHANDLED_TEXT)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801D9CFC
        lbu     $a1, 16($sp)
        lui     $a0, %hi(UNHANDLED_FORMAT)
        addiu   $a0, $a0, %lo(UNHANDLED_FORMAT)
        jal     PRINT
        nop
        game_routine cd_result_none, 0x801D9D10, 0x801D9D14
        addu    $v0, $zero, $zero
        game_routine cd_result_end, 0x801D9D14, 0x801D9D2C
        lw      $ra, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The texts of the result routine and its case table.
        game_data cd_result_data, 0x801CC7A8, 0x801CC804
        .asciz  "cd error\n"                # an error interrupt (11 bytes at most)
        cell_at ERROR_FORMAT
        .asciz  "cd %s status %x %x\n"      # the command's name, the status, its byte 1
        cell_at UNHANDLED_TEXT
        .asciz  "cd interrupt\n"            # a type the routine does not handle
        cell_at UNHANDLED_FORMAT
        .asciz  "type %d\n"
        cell_at CASE_TABLE
        .word   cd_data_ready, cd_complete, cd_acknowledge, cd_data_end, cd_error

# The names the diagnostic texts give commands and statuses, one 8-byte slot each (the tables in the
# data area point at the slots). Command numbers the controller does not know keep a name of their own
# up to 27; the tables' further entries name no command.
.macro cd_name slot, text
        cell_at CD_NAME_TEXTS + 8 * \slot
        .asciz  "\text"
.endm
        game_data cd_names, 0x801CC640, 0x801CC760
        cd_name 0, "none"
        cd_name 1, "status"
        cd_name 2, "target"
        cd_name 3, "play"
        cd_name 4, "forward"
        cd_name 5, "back"
        cd_name 6, "read"
        cd_name 7, "motor"
        cd_name 8, "stop"
        cd_name 9, "pause"
        cd_name 10, "reset"
        cd_name 11, "mute"
        cd_name 12, "unmute"
        cd_name 13, "filter"
        cd_name 14, "mode"
        cd_name 15, "params"
        cd_name 16, "header"
        cd_name 17, "place"
        cd_name 18, "session"
        cd_name 19, "tracks"
        cd_name 20, "track"
        cd_name 21, "seek"
        cd_name 22, "seek au"
        cd_name 23, "cmd 23"
        cd_name 24, "cmd 24"
        cd_name 25, "test"
        cd_name 26, "disc id"
        cd_name 27, "read 2"
        cd_name 28, "idle"                  # statuses from here: 0 nothing recorded
        cd_name 29, "ready"                 # 1 data ready
        cd_name 30, "done"                  # 2 complete
        cd_name 31, "acked"                 # 3 acknowledged, still running
        cd_name 32, "end"                   # 4 data end
        cd_name 33, "error"                 # 5
        cd_name 34, "other"                 # 6, never recorded
        cd_name 35, "?"                     # CD_NO_NAME
        cell_at 0x801CC760

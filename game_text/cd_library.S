# The CD-ROM library's public face: the initialisation that starts the library (five tries at most)
# and turns its command and data callbacks into kernel events, the event routines and their kernel call,
# the accessors of the kept drive state, the mode routine, the wrappers of the reset and the waits, the
# setters and name lookups, the CD audio mixing volumes with the switch that routes the drive's audio
# into the SPU, and the start-up that brings the controller and the drive to a known state.
        .include "game_text.inc"

        .equ    MODE_ROUTINE, 0x801D9078
        .equ    SET_COMMAND_CALLBACK, 0x801D91C4
        .equ    SET_DATA_CALLBACK, 0x801D91DC
        .equ    SET_DMA_CALLBACK, 0x801DBF0C    # the game's interrupt environment: the cell at 0x801DE7E8
        .equ    PRINT, 0x801D2464
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    KERNEL_B, 0xB0                  # the kernel's B table
        .equ    DELIVER_EVENT, 7
        .equ    CD_EVENT_CLASS_HI, 0xF000       # class 0xF0000003, the CD-ROM's
        .equ    EVENT_COMMAND, 0x20             # the kinds: a command answered, data delivered
        .equ    EVENT_DATA, 0x40
        .equ    RESET, 0x801DA71C               # cd_controller.S
        .equ    INSTALL, 0x801DA8F0
        .equ    CD_INTERRUPT, 0x801DADA8
        .equ    START_UP, 0x801DA940
        .equ    CD_AUDIO_ON, 0x801DA7FC
        .equ    COMMAND_WAIT, 0x801D9D2C        # cd_waits.S
        .equ    DATA_WAIT, 0x801D9FAC
        .equ    ISSUE, 0x801DA278               # cd_commands.S
        .equ    INTERRUPT_SET_UP, 0x801DC5A8    # the game's interrupt environment
        .equ    INTERRUPT_HANDLER, 0x801DC5D8
        .equ    INIT_FAILED_TEXT, 0x801CC620
        .equ    LOOKUP_NO_NAME, 0x801CC638
        .equ    START_TEXT, 0x801CC86C
        .equ    START_FORMAT, 0x801CC878
        .equ    START_VALUE, 0x801DE7B4
        .equ    COMMON_DELAY, 0x1325
        .equ    FULL_VOLUME, 0x3FFF
        .equ    SPU_ON_CD_IN, 0xC001            # enabled, output unmuted, CD audio input on
        .equ    UNIT_GAIN, 0x80
        .equ    APPLY_VOLUMES, 0x20

# The initialisation: the mode routine in mode 1 until it succeeds, five times at most; then the three
# event routines installed. s0 counts the tries down (4 to 0) whatever each gives.
        game_routine cd_init, 0x801D8F20, 0x801D8FB0
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addiu   $s0, $zero, 4
        sw      $ra, 20($sp)
        placed_at 0x801D8F30
1:      jal     MODE_ROUTINE
        addiu   $a0, $zero, 1
        addiu   $v1, $zero, 1
        bne     $v0, $v1, 2f
        addiu   $s0, $s0, -1
        placed_at 0x801D8F44
        lui     $a0, %hi(cd_command_event)
        addiu   $a0, $a0, %lo(cd_command_event)
        jal     SET_COMMAND_CALLBACK
        nop
        placed_at 0x801D8F54
        lui     $a0, %hi(cd_data_event)
        addiu   $a0, $a0, %lo(cd_data_event)
        jal     SET_DATA_CALLBACK
        nop
        placed_at 0x801D8F64
        lui     $a0, %hi(cd_dma_event)
        addiu   $a0, $a0, %lo(cd_dma_event)
        jal     SET_DMA_CALLBACK
        nop
        placed_at 0x801D8F74
        j       3f
        addiu   $v0, $zero, 1
        placed_at 0x801D8F7C
2:      addiu   $v0, $zero, -1
        bne     $s0, $v0, 1b
        nop
        placed_at 0x801D8F88
        lui     $a0, %hi(INIT_FAILED_TEXT)
        addiu   $a0, $a0, %lo(INIT_FAILED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801D8F98
        addu    $v0, $zero, $zero
        placed_at 0x801D8F9C
3:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The event routines: a command answered, data delivered (from the interrupt routine or a wait that
# services the controller), and the DMA callback's. The arguments they are called with are not used.
        game_routine cd_command_event, 0x801D8FB0, 0x801D8FD8
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, 3
        jal     cd_deliver_event
        addiu   $a1, $zero, EVENT_COMMAND
        placed_at 0x801D8FC8
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_data_event, 0x801D8FD8, 0x801D9000
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, 3
        jal     cd_deliver_event
        addiu   $a1, $zero, EVENT_DATA
        placed_at 0x801D8FF0
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_dma_event, 0x801D9000, 0x801D9020
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, 3
        jal     cd_deliver_event
        addiu   $a1, $zero, EVENT_DATA
        placed_at 0x801D9018
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        game_routine cd_dma_event_return, 0x801D9020, 0x801D9028
        jr      $ra
        nop

# The kernel's event delivery (a0 the class, a1 the event kind); the kernel returns to the caller's ra.
        game_routine cd_deliver_event, 0x801D9028, 0x801D9038
        addiu   $t2, $zero, KERNEL_B
        jr      $t2
        addiu   $t1, $zero, DELIVER_EVENT
        placed_at 0x801D9034
        nop

# The kept drive state for the game: the status byte, the mode byte, the command byte, the position.
        game_routine cd_drive_status, 0x801D9038, 0x801D9048
        lui     $v0, %hi(CD_LAST_STATUS)
        lbu     $v0, %lo(CD_LAST_STATUS)($v0)
        jr      $ra
        nop
        game_routine cd_drive_mode, 0x801D9048, 0x801D9058
        lui     $v0, %hi(CD_LAST_MODE)
        lbu     $v0, %lo(CD_LAST_MODE)($v0)
        jr      $ra
        nop
        game_routine cd_drive_command, 0x801D9058, 0x801D9068
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        jr      $ra
        nop
        game_routine cd_drive_position, 0x801D9068, 0x801D9078
        lui     $v0, %hi(CD_LAST_POSITION)
        addiu   $v0, $v0, %lo(CD_LAST_POSITION)
        jr      $ra
        nop

# The mode routine (a0 compared whole): 2 only installs the interrupt routine; any other mode starts
# the library, and 1 also switches the CD audio into the SPU. 1 success, 0 failure.
        game_routine cd_mode, 0x801D9078, 0x801D90E4
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        addiu   $v0, $zero, 2
        bne     $s0, $v0, 1f
        sw      $ra, 20($sp)
        placed_at 0x801D9090
        jal     INSTALL
        nop
        placed_at 0x801D9098
        j       2f
        addiu   $v0, $zero, 1
        placed_at 0x801D90A0
1:      jal     START_UP
        nop
        placed_at 0x801D90A8
        bne     $v0, $zero, 2f
        addu    $v0, $zero, $zero
        placed_at 0x801D90B0
        addiu   $v0, $zero, 1
        bne     $s0, $v0, 2f
        nop
        placed_at 0x801D90BC
        jal     CD_AUDIO_ON
        nop
        placed_at 0x801D90C4
        bne     $v0, $zero, 2f
        addu    $v0, $zero, $zero
        placed_at 0x801D90CC
        addiu   $v0, $zero, 1
        placed_at 0x801D90D0
2:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The wrappers: the callee's a0-a3 and v0 passed through.
        game_routine cd_reset_call, 0x801D90E4, 0x801D9104
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     RESET
        nop
        placed_at 0x801D90F4
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The setters give the cell's earlier value back. The print level's is split where its address half is
# formed.
        game_routine cd_set_print_level, 0x801D9104, 0x801D9108
        lui     $v0, %hi(CD_PRINT_LEVEL)
        game_routine cd_set_print_level_store, 0x801D9108, 0x801D911C
        lui     $at, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        sw      $a0, %lo(CD_PRINT_LEVEL)($at)
        jr      $ra
        nop

# The name lookups: a0's low 8 bits index the table; numbers past it have a name of their own.
        game_routine cd_command_name, 0x801D911C, 0x801D9150
        andi    $a0, $a0, 0xFF
        sltiu   $v0, $a0, 28
        beq     $v0, $zero, 1f
        sll     $v1, $a0, 2
        placed_at 0x801D912C
        lui     $v0, %hi(CD_COMMAND_NAMES)
        addu    $v0, $v0, $v1
        lw      $v0, %lo(CD_COMMAND_NAMES)($v0)
        j       2f
        nop
        placed_at 0x801D9140
1:      lui     $v0, %hi(LOOKUP_NO_NAME)
        addiu   $v0, $v0, %lo(LOOKUP_NO_NAME)
        placed_at 0x801D9148
2:      jr      $ra
        nop
        game_routine cd_status_name, 0x801D9150, 0x801D9184
        andi    $a0, $a0, 0xFF
        sltiu   $v0, $a0, 7
        beq     $v0, $zero, 1f
        sll     $v1, $a0, 2
        placed_at 0x801D9160
        lui     $v0, %hi(CD_STATUS_NAMES)
        addu    $v0, $v0, $v1
        lw      $v0, %lo(CD_STATUS_NAMES)($v0)
        j       2f
        nop
        placed_at 0x801D9174
1:      lui     $v0, %hi(LOOKUP_NO_NAME)
        addiu   $v0, $v0, %lo(LOOKUP_NO_NAME)
        placed_at 0x801D917C
2:      jr      $ra
        nop

        game_routine cd_command_wait_call, 0x801D9184, 0x801D91A4
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     COMMAND_WAIT
        nop
        placed_at 0x801D9194
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_data_wait_call, 0x801D91A4, 0x801D91C4
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     DATA_WAIT
        nop
        placed_at 0x801D91B4
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

        game_routine cd_set_command_callback, 0x801D91C4, 0x801D91DC
        lui     $v1, %hi(CD_COMMAND_CALLBACK)
        addiu   $v1, $v1, %lo(CD_COMMAND_CALLBACK)
        lw      $v0, 0($v1)
        sw      $a0, 0($v1)
        jr      $ra
        nop
        game_routine cd_set_data_callback, 0x801D91DC, 0x801D91F4
        lui     $v1, %hi(CD_DATA_CALLBACK)
        addiu   $v1, $v1, %lo(CD_DATA_CALLBACK)
        lw      $v0, 0($v1)
        sw      $a0, 0($v1)
        jr      $ra
        nop

# The mixing volumes from a 4-byte record (0x80 unit gain): left to left and to right in bank 2,
# right to right and to left in bank 3, applied together by 0x20 to register 3. Leaves bank 3.
        game_routine cd_set_volumes, 0x801DA694, 0x801DA71C
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 2
        sb      $v0, 0($v1)
        lbu     $v1, 0($a0)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lbu     $v1, 1($a0)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 3
        sb      $v0, 0($v1)
        lbu     $v1, 2($a0)
        lui     $v0, %hi(CD_COMMAND_CELL)
        lw      $v0, %lo(CD_COMMAND_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lbu     $v1, 3($a0)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v1, %hi(CD_INTERRUPT_CELL)
        lw      $v1, %lo(CD_INTERRUPT_CELL)($v1)
        addiu   $v0, $zero, APPLY_VOLUMES
        sb      $v0, 0($v1)
        jr      $ra
        addu    $v0, $zero, $zero

# The drive's audio into the SPU: a main volume only when none is set (the left one read first), the CD
# input at full volume, the SPU on with its CD input, and the straight stereo mix. The record is built
# on the stack and written as the volume routine writes one.
        game_routine cd_audio_on, 0x801DA7FC, 0x801DA8F0
        lui     $v0, %hi(SPU_BASE_CELL)
        lw      $v0, %lo(SPU_BASE_CELL)($v0)
        addiu   $sp, $sp, -8
        lhu     $v1, 0x1B8($v0)                 # the current main volume, left
        nop
        bne     $v1, $zero, 2f
        nop
        placed_at 0x801DA818
        lhu     $v1, 0x1BA($v0)                 # and right
        nop
        bne     $v1, $zero, 1f
        addiu   $v1, $zero, FULL_VOLUME
        placed_at 0x801DA828
        sh      $v1, 0x180($v0)
        sh      $v1, 0x182($v0)
        lui     $v0, %hi(SPU_BASE_CELL)
        lw      $v0, %lo(SPU_BASE_CELL)($v0)
        placed_at 0x801DA838
1:      nop
        placed_at 0x801DA83C
2:      addiu   $v1, $zero, FULL_VOLUME
        sh      $v1, 0x1B0($v0)                 # the CD input volume, left and right
        sh      $v1, 0x1B2($v0)
        ori     $v1, $zero, SPU_ON_CD_IN
        sh      $v1, 0x1AA($v0)
        addiu   $v0, $zero, UNIT_GAIN
        sb      $v0, 2($sp)
        sb      $v0, 0($sp)
        sb      $zero, 3($sp)
        sb      $zero, 1($sp)
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 2
        sb      $v0, 0($v1)
        lbu     $v1, 0($sp)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lbu     $v1, 1($sp)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 3
        sb      $v0, 0($v1)
        lbu     $v1, 2($sp)
        lui     $v0, %hi(CD_COMMAND_CELL)
        lw      $v0, %lo(CD_COMMAND_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lbu     $v1, 3($sp)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v1, %hi(CD_INTERRUPT_CELL)
        lw      $v1, %lo(CD_INTERRUPT_CELL)($v1)
        addiu   $v0, $zero, APPLY_VOLUMES
        sb      $v0, 0($v1)
        addu    $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 8

# The start-up: two messages, the kept state cleared, the interrupt routine installed, the controller's
# flags acknowledged and its state idle (as the reset leaves it), then the drive asked for its status
# (again while its lid reads open), reset and unmuted. 0 when both were accepted and the last completed,
# -1 otherwise; nothing is undone on a failure. Cut where the flag loop and the reset's writes begin.
        game_routine cd_start_up, 0x801DA940, 0x801DA97C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, %hi(START_TEXT)
        jal     PRINT_PLAIN
        addiu   $a0, $a0, %lo(START_TEXT)
        lui     $a0, %hi(START_FORMAT)
        addiu   $a0, $a0, %lo(START_FORMAT)
        lui     $a1, %hi(START_VALUE)
        jal     PRINT
        addiu   $a1, $a1, %lo(START_VALUE)
        lui     $at, %hi(CD_LAST_COMMAND)
        sb      $zero, %lo(CD_LAST_COMMAND)($at)
        sb      $zero, %lo(CD_LAST_MODE)($at)
        sw      $zero, %lo(CD_DATA_CALLBACK)($at)
        sw      $zero, %lo(CD_COMMAND_CALLBACK)($at)
        game_routine cd_start_up_install, 0x801DA97C, 0x801DA9EC
        sw      $zero, %lo(CD_LAST_STATUS_BYTE1)($at)
        sw      $zero, %lo(CD_LAST_STATUS)($at)
        jal     INTERRUPT_SET_UP
        nop
        lui     $a1, %hi(CD_INTERRUPT)
        addiu   $a1, $a1, %lo(CD_INTERRUPT)
        jal     INTERRUPT_HANDLER
        addiu   $a0, $zero, 2
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        nop
        addiu   $v0, $zero, 1
        nop
        sb      $v0, 0($v1)                     # bank 1
        nop
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        nop
        lbu     $v0, 0($v0)
        nop
        nop
        andi    $v0, $v0, 7
        nop
        nop
        beq     $v0, $zero, cd_start_up_idle
        addiu   $a0, $zero, 1
        placed_at 0x801DA9E8
        addiu   $v1, $zero, 7
        game_routine cd_start_up_ack, 0x801DA9EC, 0x801DA9F0
        lui     $v0, %hi(CD_INDEX_CELL)
# Each pending flag acknowledged (a0 = 1 the bank, v1 = 7 the flags and the enable mask) until none.
        game_routine cd_start_up_ack_loop, 0x801DA9F0, 0x801DAA3C
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $a0, 0($v0)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v0, %hi(CD_PARAMETER_CELL)
        lw      $v0, %lo(CD_PARAMETER_CELL)($v0)
        nop
        sb      $v1, 0($v0)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $v0, $v0, 7
        bne     $v0, $zero, cd_start_up_ack
        nop
# The status bytes idle, bank 0, no data request (written at the head of the next piece), the common
# delay; a0-a3 the first command's arguments.
        game_routine cd_start_up_idle, 0x801DAA3C, 0x801DAA88
        addiu   $a0, $zero, 1
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        lui     $at, %hi(CD_DATA_END_STATUS)
        sb      $zero, %lo(CD_DATA_END_STATUS)($at)
        lbu     $v0, %lo(CD_DATA_END_STATUS)($at)
        addiu   $v1, $zero, 2
        sb      $v0, %lo(CD_DATA_STATUS)($at)
        sb      $v1, %lo(CD_COMMAND_STATUS)($at)
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        addu    $a3, $zero, $zero
        sb      $zero, 0($v0)
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        nop
        nop
        nop
        game_routine cd_start_up_commands, 0x801DAA88, 0x801DAB2C
        sb      $zero, 0($v0)
        lui     $v1, %hi(CD_DELAY_CELL)
        lw      $v1, %lo(CD_DELAY_CELL)($v1)
        addiu   $v0, $zero, COMMON_DELAY
        sw      $v0, 0($v1)
        jal     ISSUE                           # the status
        nop
        lui     $v0, %hi(CD_LAST_STATUS)
        lbu     $v0, %lo(CD_LAST_STATUS)($v0)
        nop
        andi    $v0, $v0, 0x10
        beq     $v0, $zero, 1f
        addiu   $a0, $zero, 1
        placed_at 0x801DAABC
        addu    $a1, $zero, $zero               # the lid read open: the status once more
        addu    $a2, $zero, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
1:      addiu   $a0, $zero, 10                  # the drive's reset
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        bne     $v0, $zero, 2f
        addiu   $v0, $zero, -1
        placed_at 0x801DAAE8
        addiu   $a0, $zero, 12                  # its audio output unmuted
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     ISSUE
        addu    $a3, $zero, $zero
        bne     $v0, $zero, 2f
        addiu   $v0, $zero, -1
        placed_at 0x801DAB04
        addu    $a0, $zero, $zero
        jal     COMMAND_WAIT
        addu    $a1, $zero, $zero
        xori    $v0, $v0, 2                     # 0 on a completion, -1 otherwise
        sltu    $v0, $zero, $v0
        subu    $v0, $zero, $v0
        placed_at 0x801DAB1C
2:      lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The library's texts.
        game_data cd_library_texts, 0x801CC620, 0x801CC640
        .asciz  "cd init failed\n"          # the initialisation gave up (23 bytes at most)
        cell_at LOOKUP_NO_NAME
        .asciz  "unknown"                   # a number past a lookup's table
        cell_at 0x801CC640
        game_data cd_start_up_texts, 0x801CC86C, 0x801CC884
        .asciz  "cd start\n"                # 11 bytes at most
        cell_at START_FORMAT
        .asciz  "cd at %x\n"                # the address of the library's state
        cell_at 0x801CC884

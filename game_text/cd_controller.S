# The CD-ROM library's hold on the controller's interrupts: the controller reset (every pending flag
# acknowledged, the status bytes idle, no data request, the common delay set), the installer of the
# CD-ROM interrupt routine, that routine (the result routine drained, then the data and the command
# callback of each result), and the setter of one library word. Every register access loads its
# pointer cell again.
        .include "game_text.inc"

        .equ    RESULT, 0x801D97A4              # the interrupt result routine (cd_results.S)
        .equ    INTERRUPT_SET_UP, 0x801DC5A8    # the game's interrupt environment
        .equ    INTERRUPT_HANDLER, 0x801DC5D8   # a0 the source, a1 its routine
        .equ    CD_INTERRUPT, 2
        .equ    COMMON_DELAY, 0x1325
        .equ    ALL_FLAGS, 7

# The controller reset. Changes v0, v1 and a0; v0 ends as the delay value.
        game_routine cd_reset, 0x801DA71C, 0x801DA7FC
        lui     $v1, %hi(CD_INDEX_CELL)
        lw      $v1, %lo(CD_INDEX_CELL)($v1)
        addiu   $v0, $zero, 1
        sb      $v0, 0($v1)             # bank 1
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $v0, $v0, ALL_FLAGS
        beq     $v0, $zero, 2f
        addiu   $a0, $zero, 1
        placed_at 0x801DA74C
# Acknowledged until no flag is left; the controller clears them on acknowledge.
        addiu   $v1, $zero, ALL_FLAGS
        placed_at 0x801DA750
1:      lui     $v0, %hi(CD_INDEX_CELL)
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
        sb      $v1, 0($v0)             # the enable mask
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        lbu     $v0, 0($v0)
        nop
        andi    $v0, $v0, ALL_FLAGS
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801DA7A0
2:      lui     $at, %hi(CD_DATA_END_STATUS)
        sb      $zero, %lo(CD_DATA_END_STATUS)($at)
        lbu     $v0, %lo(CD_DATA_END_STATUS)($at)
        addiu   $v1, $zero, 2
        lui     $at, %hi(CD_DATA_STATUS)
        sb      $v0, %lo(CD_DATA_STATUS)($at)
        lui     $at, %hi(CD_COMMAND_STATUS)
        sb      $v1, %lo(CD_COMMAND_STATUS)($at)
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $zero, 0($v0)           # bank 0, then no data request
        lui     $v0, %hi(CD_INTERRUPT_CELL)
        lw      $v0, %lo(CD_INTERRUPT_CELL)($v0)
        nop
        sb      $zero, 0($v0)
        lui     $v1, %hi(CD_DELAY_CELL)
        lw      $v1, %lo(CD_DELAY_CELL)($v1)
        addiu   $v0, $zero, COMMON_DELAY
        nop
        sw      $v0, 0($v1)
        jr      $ra
        nop

# The installer: no callbacks and no kept status until the library sets them, then the interrupt
# routine made the handler of the CD-ROM interrupt.
        game_routine cd_install, 0x801DA8F0, 0x801DA940
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $at, %hi(CD_DATA_CALLBACK)
        sw      $zero, %lo(CD_DATA_CALLBACK)($at)
        lui     $at, %hi(CD_COMMAND_CALLBACK)
        sw      $zero, %lo(CD_COMMAND_CALLBACK)($at)
        lui     $at, %hi(CD_LAST_STATUS_BYTE1)
        sw      $zero, %lo(CD_LAST_STATUS_BYTE1)($at)
        lui     $at, %hi(CD_LAST_STATUS)
        sw      $zero, %lo(CD_LAST_STATUS)($at)
        jal     INTERRUPT_SET_UP
        nop
        placed_at 0x801DA920
        lui     $a1, %hi(cd_interrupt)
        addiu   $a1, $a1, %lo(cd_interrupt)
        jal     INTERRUPT_HANDLER
        addiu   $a0, $zero, CD_INTERRUPT
        placed_at 0x801DA930
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Stores a0 as the library word; v0 is left alone.
        game_routine cd_set_library_word, 0x801DAD98, 0x801DADA8
        lui     $at, %hi(CD_LIBRARY_WORD)
        sw      $a0, %lo(CD_LIBRARY_WORD)($at)
        jr      $ra
        nop

# The CD-ROM interrupt routine: results taken until there is none, the data callback (a0 the data
# status, a1 its response) before the command callback of the same result; the callback cells are read
# again each pass. The interrupted code may be in the middle of a bank-selected sequence, so the bank
# found on entry is selected again on the way out. Frame of 40 bytes: s0-s3 at sp+16..28, ra at sp+32;
# the head saves s1 and leaves v0 the index register's address for the tail.
        game_routine cd_interrupt, 0x801DADA8, 0x801DADC0
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        addiu   $sp, $sp, -40
        sw      $s1, 20($sp)
        lui     $s1, %hi(CD_DATA_STATUS)
        addiu   $s1, $s1, %lo(CD_DATA_STATUS)
        game_routine cd_interrupt_tail, 0x801DADC0, 0x801DAE8C
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s0, 16($sp)
        lbu     $v0, 0($v0)
        addiu   $s3, $s1, -1            # the command status byte
        andi    $s2, $v0, 3             # the bank in force
        placed_at 0x801DADDC
1:      jal     RESULT
        nop
        placed_at 0x801DADE4
        addu    $s0, $v0, $zero
        beq     $s0, $zero, 3f
        andi    $v0, $s0, 4
        placed_at 0x801DADF0
        beq     $v0, $zero, 2f
        andi    $v0, $s0, 2
        placed_at 0x801DADF8
        lui     $v0, %hi(CD_DATA_CALLBACK)
        lw      $v0, %lo(CD_DATA_CALLBACK)($v0)
        nop
        beq     $v0, $zero, 4f
        nop
        placed_at 0x801DAE0C
        lbu     $a0, 0($s1)
        lui     $a1, %hi(CD_DATA_RESPONSE)
        addiu   $a1, $a1, %lo(CD_DATA_RESPONSE)
        jalr    $v0
        nop
        placed_at 0x801DAE20
4:      andi    $v0, $s0, 2
        placed_at 0x801DAE24
2:      beq     $v0, $zero, 5f
        nop
        placed_at 0x801DAE2C
        lui     $v0, %hi(CD_COMMAND_CALLBACK)
        lw      $v0, %lo(CD_COMMAND_CALLBACK)($v0)
        nop
        beq     $v0, $zero, 5f
        nop
        placed_at 0x801DAE40
        lbu     $a0, 0($s3)
        lui     $a1, %hi(CD_COMMAND_RESPONSE)
        addiu   $a1, $a1, %lo(CD_COMMAND_RESPONSE)
        jalr    $v0
        nop
        placed_at 0x801DAE54
5:      j       1b
        nop
        placed_at 0x801DAE5C
3:      lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $s2, 0($v0)
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The CD-ROM library's sector data path on DMA channel 3: the DMA wait (the channel polled under the
# shared time-out guard, or looked at once), the sector transfer (data asked for, the channel
# programmed and started once the controller's FIFO holds data, then waited on), and the library's entry
# points for the mixing volumes, the transfer, channel 3's completion routine and the wait.
        .include "game_text.inc"

        .equ    VSYNC, 0x801DC3B4               # a0 = -1: the VBlank count
        .equ    PRINT, 0x801D2464
        .equ    PRINT_PLAIN, 0x801D3594
        .equ    RESET, 0x801DA71C               # cd_controller.S
        .equ    SET_VOLUMES, 0x801DA694         # cd_library.S
        .equ    DMA_HANDLER, 0x801DC608         # the game's interrupt environment: a0 the channel
        .equ    TIME_OUT_TEXT, 0x801CC77C       # cd_waits.S
        .equ    TIME_OUT_FORMAT, 0x801CC78C
        .equ    DMA_WAIT_NAME, 0x801CC884
        .equ    DEADLINE_COUNTS, 960
        .equ    POLL_LIMIT_HI, 0x3C             # more than 0x3C0000 polls time out
        .equ    CHANNEL_BUSY_HI, 0x0100         # channel control bit 24
        .equ    CD_CHANNEL, 3
        .equ    COMMON_DELAY, 0x1325
        .equ    TRANSFER_DELAY, 0x1323          # the common delay while the channel reads
        .equ    CD_DELAY_HI, 0x0002             # the CD-ROM's delay and size, 0x20943
        .equ    CD_DELAY_LO, 0x0943
        .equ    WANT_DATA, 0x80                 # the request register: sector data
        .equ    FIFO_READY, 0x40                # the status: the data FIFO holds data
        .equ    START_TO_RAM_HI, 0x1100         # start, triggered, device to RAM

# The DMA wait: a0 0 waits for channel 3 to be idle, any other value looks once. 0 idle, 1 still
# running, -1 timed out (printed, the controller reset). Frame of 48 bytes: the report's fourth value at
# sp+16, s0-s3 at sp+24..36, ra at sp+40; s2 the mode, s3 and s0 the name tables, s1 the status bytes.
        game_routine cd_dma_wait, 0x801DAB2C, 0x801DAB8C
        addiu   $sp, $sp, -48
        sw      $s2, 32($sp)
        addu    $s2, $a0, $zero
        sw      $ra, 40($sp)
        sw      $s3, 36($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        jal     VSYNC
        addiu   $a0, $zero, -1
        lui     $s3, %hi(CD_COMMAND_NAMES)
        addiu   $s3, $s3, %lo(CD_COMMAND_NAMES)
        lui     $s1, %hi(CD_COMMAND_STATUS)
        addiu   $s1, $s1, %lo(CD_COMMAND_STATUS)
        lui     $s0, %hi(CD_STATUS_NAMES)
        addiu   $s0, $s0, %lo(CD_STATUS_NAMES)
        addiu   $v0, $v0, DEADLINE_COUNTS
        lui     $at, %hi(CD_GUARD_DEADLINE)
        sw      $v0, %lo(CD_GUARD_DEADLINE)($at)
        sw      $zero, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, %hi(DMA_WAIT_NAME)
        addiu   $v0, $v0, %lo(DMA_WAIT_NAME)
        sw      $v0, %lo(CD_GUARD_NAME)($at)
        nop
        nop
# One pass: the deadline (signed) first, then the poll count, stored counted before it is tested.
        game_routine cd_dma_poll, 0x801DAB8C, 0x801DAC10
        jal     VSYNC
        addiu   $a0, $zero, -1
        lui     $v1, %hi(CD_GUARD_DEADLINE)
        lw      $v1, %lo(CD_GUARD_DEADLINE)($v1)
        nop
        slt     $v1, $v1, $v0
        bne     $v1, $zero, 1f
        nop
        placed_at 0x801DABAC
        lui     $v1, %hi(CD_GUARD_COUNT)
        lw      $v1, %lo(CD_GUARD_COUNT)($v1)
        nop
        addiu   $v0, $v1, 1
        lui     $at, %hi(CD_GUARD_COUNT)
        sw      $v0, %lo(CD_GUARD_COUNT)($at)
        lui     $v0, POLL_LIMIT_HI
        slt     $v0, $v0, $v1
        beq     $v0, $zero, cd_dma_in_time
        nop
# The time-out report: the waiter's name from the guard, the last command's name, the names of the
# command and the data status.
        placed_at 0x801DABD4
1:      lui     $a0, %hi(TIME_OUT_TEXT)
        jal     PRINT_PLAIN
        addiu   $a0, $a0, %lo(TIME_OUT_TEXT)
        lui     $v0, %hi(CD_GUARD_NAME)
        lw      $a1, %lo(CD_GUARD_NAME)($v0)
        lui     $v0, %hi(CD_LAST_COMMAND)
        lbu     $v0, %lo(CD_LAST_COMMAND)($v0)
        lbu     $v1, 1($s1)                     # the data status byte
        sll     $v0, $v0, 2
        addu    $v0, $s3, $v0
        lw      $a2, 0($v0)
        sll     $v1, $v1, 2
        addu    $v1, $s0, $v1
        lw      $v0, 0($v1)
        lbu     $v1, 0($s1)
        game_routine cd_dma_time_out, 0x801DAC10, 0x801DAC44
        sw      $v0, 16($sp)
        sll     $v1, $v1, 2
        addu    $v1, $s0, $v1
        lw      $a3, 0($v1)
        lui     $a0, %hi(TIME_OUT_FORMAT)
        addiu   $a0, $a0, %lo(TIME_OUT_FORMAT)
        jal     PRINT
        nop
        jal     RESET
        nop
        addiu   $v0, $zero, -1
        j       cd_dma_test
        nop
        game_routine cd_dma_in_time, 0x801DAC44, 0x801DAC48
        addu    $v0, $zero, $zero
# v0 -1 after a time-out: straight to the return. Otherwise idle gives 0; running, 1 when looking once,
# the next pass when waiting.
        game_routine cd_dma_test, 0x801DAC48, 0x801DAC98
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801DAC50
        lui     $v0, %hi(CD_DMA3_CHCR_CELL)
        lw      $v0, %lo(CD_DMA3_CHCR_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        lui     $v1, CHANNEL_BUSY_HI
        and     $v0, $v0, $v1
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801DAC70
        beq     $s2, $zero, cd_dma_poll
        addiu   $v0, $zero, 1
        placed_at 0x801DAC78
1:      lw      $ra, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 48

# The sector transfer: a0 the RAM address, a1 the word count (its upper half kept, bit 16 added: one
# block). The controller is asked for data, the channel started once the FIFO holds some, and the
# channel waited on; both waits are on the hardware alone, so a stuck drive holds the caller here. 0.
        game_routine cd_sector_transfer, 0x801DAC98, 0x801DAD98
        lui     $v0, %hi(CD_INDEX_CELL)
        lw      $v0, %lo(CD_INDEX_CELL)($v0)
        nop
        sb      $zero, 0($v0)                   # bank 0
        lui     $v1, %hi(CD_INTERRUPT_CELL)
        lw      $v1, %lo(CD_INTERRUPT_CELL)($v1)
        addiu   $v0, $zero, WANT_DATA
        sb      $v0, 0($v1)
        lui     $v1, %hi(CD_ROM_DELAY_CELL)
        lw      $v1, %lo(CD_ROM_DELAY_CELL)($v1)
        lui     $v0, CD_DELAY_HI
        ori     $v0, $v0, CD_DELAY_LO
        sw      $v0, 0($v1)
        lui     $v1, %hi(CD_DELAY_CELL)
        lw      $v1, %lo(CD_DELAY_CELL)($v1)
        addiu   $v0, $zero, TRANSFER_DELAY
        sw      $v0, 0($v1)
        lui     $v1, %hi(CD_DPCR_CELL)
        lw      $v1, %lo(CD_DPCR_CELL)($v1)
        nop
        lw      $v0, 0($v1)
        nop
        ori     $v0, $v0, 0x8000                # channel 3 enabled
        sw      $v0, 0($v1)
        lui     $v0, %hi(CD_DMA3_MADR_CELL)
        lw      $v0, %lo(CD_DMA3_MADR_CELL)($v0)
        lui     $t0, 1
        sw      $a0, 0($v0)
        lui     $v1, %hi(CD_DMA3_BCR_CELL)
        lw      $v1, %lo(CD_DMA3_BCR_CELL)($v1)
        lui     $a2, %hi(CD_INDEX_CELL)
        lw      $a2, %lo(CD_INDEX_CELL)($a2)    # loaded once for the wait
        or      $t0, $a1, $t0
        sw      $t0, 0($v1)
        placed_at 0x801DAD20
1:      lbu     $v0, 0($a2)
        nop
        andi    $v0, $v0, FIFO_READY
        nop
        beq     $v0, $zero, 1b
        nop
        placed_at 0x801DAD38
        lui     $v0, %hi(CD_DMA3_CHCR_CELL)
        lw      $v0, %lo(CD_DMA3_CHCR_CELL)($v0)
        lui     $v1, START_TO_RAM_HI
        sw      $v1, 0($v0)
        lui     $v0, %hi(CD_DMA3_CHCR_CELL)
        lw      $v0, %lo(CD_DMA3_CHCR_CELL)($v0)
        nop
        lw      $v1, 0($v0)
        nop
        sll     $v1, $v1, 7                     # bit 24 to the sign
        bgez    $v1, 3f
        nop
        placed_at 0x801DAD68
        lui     $a1, CHANNEL_BUSY_HI
        placed_at 0x801DAD6C
2:      lw      $v1, 0($v0)
        nop
        and     $v1, $v1, $a1
        bne     $v1, $zero, 2b
        nop
        placed_at 0x801DAD80
3:      lui     $v1, %hi(CD_DELAY_CELL)
        lw      $v1, %lo(CD_DELAY_CELL)($v1)
        addiu   $v0, $zero, COMMON_DELAY
        sw      $v0, 0($v1)
        jr      $ra
        addu    $v0, $zero, $zero

# The entry points, each in a frame of 24 bytes with ra at sp+16: the mixing volumes (1 whatever the
# routine gives), the sector transfer (1 for its 0), channel 3's completion routine (a0 the routine),
# the DMA wait.
        game_routine cd_volumes_entry, 0x801D959C, 0x801D95BC
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     SET_VOLUMES
        nop
        placed_at 0x801D95AC
        lw      $ra, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_transfer_entry, 0x801D95BC, 0x801D95D0
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     cd_sector_transfer
        nop
        placed_at 0x801D95CC
        lw      $ra, 16($sp)
        game_routine cd_transfer_entry_end, 0x801D95D0, 0x801D95DC
        sltiu   $v0, $v0, 1
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_dma_callback_entry, 0x801D95DC, 0x801D9600
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        addu    $a1, $a0, $zero
        jal     DMA_HANDLER
        addiu   $a0, $zero, CD_CHANNEL
        placed_at 0x801D95F0
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        game_routine cd_dma_wait_entry, 0x801D9600, 0x801D9620
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     cd_dma_wait
        nop
        placed_at 0x801D9610
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The DMA wait's name in the time-out guard.
        game_data cd_dma_wait_name, 0x801CC884, 0x801CC88C
        .asciz  "dma"
        cell_at 0x801CC88C

# The sound library: the SPU's start-up (control and volumes silenced, the status awaited, the voices
# reset, a silent block uploaded), its register access and SPU RAM address units, the transfers between
# RAM and SPU RAM by DMA channel 4 (address, direction, start, and the completion routine the DMA
# callback runs) or by the transfer FIFO, the library's one-time event set-up and its stop.
#
# Every wait on the SPU gives up after 3840 re-reads: the start-up and the FIFO write then print a
# message and go on, the transfer commands return -2, the completion goes on silently.
        .include "game_text.inc"

        .equ    INTERRUPTS_START, 0x801DC5A8    # the interrupt environment's start-up
        .equ    DMA_CALLBACK_SET, 0x801DC608    # a0 the channel, a1 the routine (0 removes it)
        .equ    EVENT_OPEN, 0x801D2394          # the kernel-call stubs: B0 0x08, B0 0x09, B0 0x0C,
        .equ    EVENT_CLOSE, 0x801D23A4
        .equ    EVENT_ENABLE, 0x801D23C4
        .equ    CRITICAL_ENTER, 0x801D23E4      # the system calls with a0 = 1 and 2,
        .equ    CRITICAL_LEAVE, 0x801D23F4
        .equ    PRINT, 0x801D2464               # the formatted print
        .equ    EVENT_DELIVER, 0x801D9028       # and B0 0x07

        .equ    WAIT_MESSAGE, 0x801CCB68        # the texts of the waits that give up (at the end)
        .equ    STATUS_WAIT_TEXT, 0x801CCB78
        .equ    BUSY_WAIT_TEXT, 0x801CCB88
        .equ    STATUS_BACK_TEXT, 0x801CCB9C

        .equ    SPU_EVENT_CLASS, 0xF0000009
        .equ    SPU_EVENT_DONE, 0x20            # the event kind: a command completed
        .equ    EVENT_MODE_MARK, 0x2000         # no handler, the event is only marked ready
        .equ    WAIT_LIMIT, 3841                # re-reads of a wait are counted from 1 up to here

        .equ    SPU_VOICE_STRIDE, 16            # the SPU's registers, as offsets in its block
        .equ    SPU_MAIN_LEFT, 0x180
        .equ    SPU_MAIN_RIGHT, 0x182
        .equ    SPU_REVERB_LEFT, 0x184
        .equ    SPU_REVERB_RIGHT, 0x186
        .equ    SPU_KEY_ON, 0x188
        .equ    SPU_KEY_ON_HIGH, 0x18A
        .equ    SPU_KEY_OFF, 0x18C
        .equ    SPU_KEY_OFF_HIGH, 0x18E
        .equ    SPU_PITCH_MOD, 0x190
        .equ    SPU_PITCH_MOD_HIGH, 0x192
        .equ    SPU_NOISE, 0x194
        .equ    SPU_NOISE_HIGH, 0x196
        .equ    SPU_ECHO, 0x198
        .equ    SPU_ECHO_HIGH, 0x19A
        .equ    SPU_ADDRESS, 0x1A6              # the transfer address
        .equ    SPU_FIFO, 0x1A8
        .equ    SPU_CONTROL, 0x1AA
        .equ    SPU_TRANSFER_CONTROL, 0x1AC
        .equ    SPU_STATUS, 0x1AE
        .equ    SPU_CD_LEFT, 0x1B0
        .equ    SPU_CD_RIGHT, 0x1B2
        .equ    SPU_EXTERNAL_LEFT, 0x1B4
        .equ    SPU_EXTERNAL_RIGHT, 0x1B6
        .equ    REVERB_START_REGISTER, 209      # as a register number: offset 0x1A2
        .equ    SPU_MODE_BITS, 0x30             # the transfer mode in the control register:
        .equ    SPU_MODE_CLEAR, 0xFFCF          # 0 stop, 1 FIFO write, 2 DMA write, 3 DMA read
        .equ    SPU_MODE_FIFO, 0x10
        .equ    SPU_MODE_DMA_WRITE, 0x20
        .equ    SPU_MODE_DMA_READ, 0x30
        .equ    SPU_BUSY, 0x400
        .equ    SPU_STATUS_BITS, 0x7FF
        .equ    SPU_ON, 0xC000                  # enabled and unmuted
        .equ    FIFO_BURST, 64                  # bytes
        .equ    DMA_TO_SPU, 0x01000201          # channel control: start, block requests, from RAM
        .equ    DMA_FROM_SPU, 0x01000200        # the same towards RAM
        .equ    DMA_BLOCK_WORDS, 0x10

# The initialisation in mode 0 (the full start). Returns the initialisation's v0.
        game_routine sound_init_full, 0x801DD180, 0x801DD1A0
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     sound_init
        addu    $a0, $zero, $zero
        placed_at 0x801DD190
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The initialisation: a0 the mode (0 the full start; other modes keep the voice table and skip the
# voice reset). The interrupt environment is started, then the SPU; the one-time set-up runs on the
# first call after start or stop; the state cells are cleared and the reverb work area set each call.
        game_routine sound_init, 0x801DD1A0, 0x801DD298
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        jal     INTERRUPTS_START
        addu    $s0, $a0, $zero
        placed_at 0x801DD1B4
        jal     spu_start_up
        addu    $a0, $s0, $zero
        placed_at 0x801DD1BC
        bne     $s0, $zero, sound_init_once
        ori     $a0, $zero, 0xC000
        placed_at 0x801DD1C4
        addiu   $v1, $zero, 23
        lui     $v0, %hi(VOICE_TABLE + 46)
        addiu   $v0, $v0, %lo(VOICE_TABLE + 46)
        placed_at 0x801DD1D0                    # the voice table, from its last entry down
voice_table_fill:
        sh      $a0, 0($v0)
        addiu   $v1, $v1, -1
        bgez    $v1, voice_table_fill
        addiu   $v0, $v0, -2
        placed_at 0x801DD1E0
sound_init_once:
        jal     sound_set_up_once
        nop
        placed_at 0x801DD1E8
        addiu   $a0, $zero, REVERB_START_REGISTER
        lui     $a1, %hi(REVERB_START_SOURCE)
        lw      $a1, %lo(REVERB_START_SOURCE)($a1)
        lui     $at, %hi(SOUND_STATE_948)
        sw      $zero, %lo(SOUND_STATE_948)($at)
        lui     $at, %hi(SOUND_STATE_94C)
        sw      $zero, %lo(SOUND_STATE_94C)($at)
        lui     $at, %hi(SOUND_STATE_958)
        sw      $zero, %lo(SOUND_STATE_958)($at)
        lui     $at, %hi(SOUND_STATE_95C)
        sh      $zero, %lo(SOUND_STATE_95C)($at)
        lui     $at, %hi(SOUND_STATE_95E)
        sh      $zero, %lo(SOUND_STATE_95E)($at)
        lui     $at, %hi(SOUND_STATE_960)
        sw      $zero, %lo(SOUND_STATE_960)($at)
        lui     $at, %hi(SOUND_STATE_964)
        sw      $zero, %lo(SOUND_STATE_964)($at)
        lui     $at, %hi(REVERB_START)
        sw      $a1, %lo(REVERB_START)($at)
        jal     spu_register_write
        addu    $a2, $zero, $zero
        placed_at 0x801DD23C
        lui     $at, %hi(SOUND_STATE_E04)
        sw      $zero, %lo(SOUND_STATE_E04)($at)
        lui     $at, %hi(SOUND_STATE_E08)
        sw      $zero, %lo(SOUND_STATE_E08)($at)
        lui     $at, %hi(SOUND_STATE_E0C)
        sw      $zero, %lo(SOUND_STATE_E0C)($at)
        lui     $at, %hi(SOUND_STATE_944)
        sw      $zero, %lo(SOUND_STATE_944)($at)
        lui     $at, %hi(SPU_TRANSFER_METHOD)
        sw      $zero, %lo(SPU_TRANSFER_METHOD)($at)
        lui     $at, %hi(SOUND_STATE_940)
        sw      $zero, %lo(SOUND_STATE_940)($at)
        lui     $at, %hi(SOUND_STATE_96C)
        sw      $zero, %lo(SOUND_STATE_96C)($at)
        lui     $at, %hi(SOUND_STATE_968)
        sw      $zero, %lo(SOUND_STATE_968)($at)
        lui     $at, %hi(SOUND_STATE_DA0)
        sw      $zero, %lo(SOUND_STATE_DA0)($at)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The one-time set-up, while the started flag is 0: the DMA completion routine installed for channel 4
# and the SPU event opened and enabled, inside a critical section so that no interrupt sees them half
# set up. A failed open is stored as it is.
        game_routine sound_set_up_once, 0x801DD298, 0x801DD314
        lui     $v0, %hi(SOUND_STARTED)
        lw      $v0, %lo(SOUND_STARTED)($v0)
        addiu   $sp, $sp, -24
        bne     $v0, $zero, set_up_once_done
        sw      $ra, 16($sp)
        placed_at 0x801DD2AC
        addiu   $v0, $zero, 1
        lui     $at, %hi(SOUND_STARTED)
        sw      $v0, %lo(SOUND_STARTED)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801DD2C0
        lui     $a0, %hi(spu_dma_done)
        addiu   $a0, $a0, %lo(spu_dma_done)
        jal     spu_dma_callback_set
        nop
        placed_at 0x801DD2D0
        lui     $a0, %hi(SPU_EVENT_CLASS)
        ori     $a0, $a0, %lo(SPU_EVENT_CLASS)
        addiu   $a1, $zero, SPU_EVENT_DONE
        addiu   $a2, $zero, EVENT_MODE_MARK
        jal     EVENT_OPEN
        addu    $a3, $zero, $zero
        placed_at 0x801DD2E8
        addu    $a0, $v0, $zero
        lui     $at, %hi(SOUND_EVENT)
        sw      $a0, %lo(SOUND_EVENT)($at)
        jal     EVENT_ENABLE
        nop
        placed_at 0x801DD2FC
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801DD304
set_up_once_done:
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The SPU start-up: a0 the mode, kept in s0 for the second stage; returns 0. The first stage gives DMA
# channel 4 priority 3 and enables it, clears the transfer cells, silences the main volume, stops the
# SPU, waits the fixed delay, silences the volume again and waits for the status bits to clear. A
# status that stays set is reported once and the start-up goes on: its caller has no error path.
        game_routine spu_start_up, 0x801DD314, 0x801DD3A0
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        lui     $a0, %hi(SPU_DPCR_CELL)
        lw      $a0, %lo(SPU_DPCR_CELL)($a0)
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        lw      $v0, 0($a0)
        lui     $at, 0x000B                     # channel 4: priority 3 and its enable bit
        or      $v0, $v0, $at
        sw      $v0, 0($a0)
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        lui     $at, %hi(SPU_TRANSFER_METHOD)
        sw      $zero, %lo(SPU_TRANSFER_METHOD)($at)
        lui     $at, %hi(SOUND_STATE_DC8)
        sw      $zero, %lo(SOUND_STATE_DC8)($at)
        lui     $at, %hi(SPU_TRANSFER_ADDRESS)
        sh      $zero, %lo(SPU_TRANSFER_ADDRESS)($at)
        sh      $zero, SPU_MAIN_LEFT($v0)
        sh      $zero, SPU_MAIN_RIGHT($v0)
        sh      $zero, SPU_CONTROL($v0)
        jal     spu_delay
        nop
        placed_at 0x801DD374
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        nop
        sh      $zero, SPU_MAIN_LEFT($v0)
        sh      $zero, SPU_MAIN_RIGHT($v0)
        lhu     $v0, SPU_STATUS($v0)            # the first read is not counted
        nop
        andi    $v0, $v0, SPU_STATUS_BITS
        beq     $v0, $zero, spu_start_up_second
        addu    $v1, $zero, $zero
        placed_at 0x801DD39C
        addiu   $v1, $v1, 1

# The status wait's count, and its message when the count is used up.
        game_routine spu_status_wait, 0x801DD3A0, 0x801DD3B8
spu_status_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        bne     $v0, $zero, spu_status_again
        nop
        placed_at 0x801DD3AC
        lui     $a0, %hi(WAIT_MESSAGE)
        addiu   $a0, $a0, %lo(WAIT_MESSAGE)
        lui     $a1, %hi(STATUS_WAIT_TEXT)

        game_routine spu_status_report, 0x801DD3B8, 0x801DD3CC
        addiu   $a1, $a1, %lo(STATUS_WAIT_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DD3C4
        j       spu_start_up_go_on
        addu    $a0, $zero, $zero

# A re-read of the status.
        game_routine spu_status_again, 0x801DD3CC, 0x801DD3EC
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        nop
        lhu     $v0, SPU_STATUS($v0)
        nop
        andi    $v0, $v0, SPU_STATUS_BITS
        bne     $v0, $zero, spu_status_count
        addiu   $v1, $v1, 1

# The second stage, entered with a0 = 0 both ways out of the wait: the unit constants, the halfword
# table cleared, reverb output, key-off and echo reset; in mode 0 also pitch modulation, noise and the
# inputs reset, the silent block uploaded to SPU RAM 0x1000, every voice reset (pitch 0x3FFF, start
# 0x1000) and keyed on and off with four delays after each. Last the SPU is turned on.
        game_routine spu_start_up_second, 0x801DD3EC, 0x801DD3F0
        addu    $a0, $zero, $zero

        game_routine spu_start_up_go_on, 0x801DD3F0, 0x801DD554
        lui     $a1, %hi(SPU_CLEARED_TABLE)
        addiu   $a1, $a1, %lo(SPU_CLEARED_TABLE)
        addiu   $v0, $zero, 2
        lui     $at, %hi(SPU_ALIGN_SWITCH)
        sw      $v0, %lo(SPU_ALIGN_SWITCH)($at)
        addiu   $v0, $zero, 3
        lui     $at, %hi(SPU_UNIT_SHIFT)
        sw      $v0, %lo(SPU_UNIT_SHIFT)($at)
        addiu   $v0, $zero, 8
        lui     $at, %hi(SPU_UNIT_SIZE)
        sw      $v0, %lo(SPU_UNIT_SIZE)($at)
        addiu   $v0, $zero, 7
        lui     $at, %hi(SPU_UNIT_MASK)
        sw      $v0, %lo(SPU_UNIT_MASK)($at)
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        addiu   $v1, $zero, 4
        sh      $v1, SPU_TRANSFER_CONTROL($v0)
        sh      $zero, SPU_REVERB_LEFT($v0)
        sh      $zero, SPU_REVERB_RIGHT($v0)
        ori     $v1, $zero, 0xFFFF
        sh      $v1, SPU_KEY_OFF($v0)
        sh      $v1, SPU_KEY_OFF_HIGH($v0)
        sh      $zero, SPU_ECHO($v0)
        sh      $zero, SPU_ECHO_HIGH($v0)
        placed_at 0x801DD454                    # ten halfwords; the test follows the first store
cleared_table_loop:
        sh      $zero, 0($a1)
        addiu   $a0, $a0, 1
        slti    $v0, $a0, 10
        bne     $v0, $zero, cleared_table_loop
        addiu   $a1, $a1, 2
        placed_at 0x801DD468
        bne     $s0, $zero, spu_start_up_end
        addu    $v0, $zero, $zero
        placed_at 0x801DD470
        lui     $a0, %hi(SPU_SILENT_BLOCK)
        addiu   $a0, $a0, %lo(SPU_SILENT_BLOCK)
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        addiu   $v1, $zero, 512                 # SPU RAM 0x1000
        lui     $at, %hi(SPU_TRANSFER_ADDRESS)
        sh      $v1, %lo(SPU_TRANSFER_ADDRESS)($at)
        sh      $zero, SPU_PITCH_MOD($v0)
        sh      $zero, SPU_PITCH_MOD_HIGH($v0)
        sh      $zero, SPU_NOISE($v0)
        sh      $zero, SPU_NOISE_HIGH($v0)
        sh      $zero, SPU_CD_LEFT($v0)
        sh      $zero, SPU_CD_RIGHT($v0)
        sh      $zero, SPU_EXTERNAL_LEFT($v0)
        sh      $zero, SPU_EXTERNAL_RIGHT($v0)
        placed_at 0x801DD4AC
        jal     spu_fifo_write
        addiu   $a1, $zero, 16
        placed_at 0x801DD4B4
        addu    $a0, $zero, $zero
        addiu   $a2, $zero, 0x3FFF
        addiu   $a1, $zero, 0x200
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        placed_at 0x801DD4C8                    # a voice: volumes, pitch, start, envelope
voice_reset_loop:
        nop                                     # the block's address is not used in the word after its load
        sh      $zero, 0($v1)
        sh      $zero, 2($v1)
        sh      $a2, 4($v1)
        sh      $a1, 6($v1)
        sh      $zero, 8($v1)
        sh      $zero, 10($v1)
        addiu   $a0, $a0, 1
        slti    $v0, $a0, 24
        bne     $v0, $zero, voice_reset_loop
        addiu   $v1, $v1, SPU_VOICE_STRIDE
        placed_at 0x801DD4F4
        ori     $s1, $zero, 0xFFFF
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        addiu   $s0, $zero, 0xFF
        sh      $s1, SPU_KEY_ON($v0)
        sh      $s0, SPU_KEY_ON_HIGH($v0)
        placed_at 0x801DD50C
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        placed_at 0x801DD52C
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        nop
        sh      $s1, SPU_KEY_OFF($v0)
        sh      $s0, SPU_KEY_OFF_HIGH($v0)
        placed_at 0x801DD540
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        jal     spu_delay

# The last call's delay slot, an entry of its own.
        game_routine spu_start_up_slot, 0x801DD554, 0x801DD558
        nop

        game_routine spu_start_up_last, 0x801DD558, 0x801DD564
        jal     spu_delay
        nop
        placed_at 0x801DD560
        addu    $v0, $zero, $zero

        game_routine spu_start_up_end, 0x801DD564, 0x801DD5A8
        lui     $a0, %hi(SPU_REGISTERS_CELL)
        lw      $a0, %lo(SPU_REGISTERS_CELL)($a0)
        addiu   $v1, $zero, 1
        lui     $at, %hi(SPU_STARTED_UP)
        sw      $v1, %lo(SPU_STARTED_UP)($at)
        ori     $v1, $zero, SPU_ON
        sh      $v1, SPU_CONTROL($a0)
        lui     $at, %hi(SPU_DONE_ROUTINE)
        sw      $zero, %lo(SPU_DONE_ROUTINE)($at)
        lui     $at, %hi(SPU_DONE_SECOND)
        sw      $zero, %lo(SPU_DONE_SECOND)($at)
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The write to SPU RAM through the transfer FIFO: a0 the source (halfword-aligned), a1 the bytes, to
# the transfer address the cell holds. Bursts of at most 64 bytes, each started in FIFO mode and awaited
# on the busy bit; then the mode is stopped and the status awaited back to its value at the start. An
# odd count sends the halfword that holds the last byte. A wait that never ends is reported and passed.
# s1 the bytes left, s2 the source, s0 the burst, s3 the status at the start.
        game_routine spu_fifo_write, 0x801DD5A8, 0x801DD5F0
        lui     $a2, %hi(SPU_REGISTERS_CELL)
        lw      $a2, %lo(SPU_REGISTERS_CELL)($a2)
        lui     $a3, %hi(SPU_TRANSFER_ADDRESS)
        lhu     $a3, %lo(SPU_TRANSFER_ADDRESS)($a3)
        addiu   $sp, $sp, -48
        sw      $s0, 24($sp)
        sw      $s1, 28($sp)
        sw      $s2, 32($sp)
        sw      $s3, 36($sp)
        sw      $ra, 40($sp)
        addu    $s1, $a1, $zero
        addu    $s2, $a0, $zero
        lhu     $v0, SPU_STATUS($a2)
        sh      $a3, SPU_ADDRESS($a2)
        jal     spu_delay
        andi    $s3, $v0, SPU_STATUS_BITS
        placed_at 0x801DD5E8
        beq     $s1, $zero, fifo_stop
        sltiu   $v0, $s1, FIFO_BURST + 1

# A burst: its size, its halfwords into the FIFO.
        game_routine fifo_burst, 0x801DD5F0, 0x801DD628
        bne     $v0, $zero, fifo_burst_size
        addu    $s0, $s1, $zero
        placed_at 0x801DD5F8
        addiu   $s0, $zero, FIFO_BURST
        placed_at 0x801DD5FC
fifo_burst_size:
        blez    $s0, fifo_burst_start
        addu    $v1, $zero, $zero
        placed_at 0x801DD604
        lui     $a0, %hi(SPU_REGISTERS_CELL)
        lw      $a0, %lo(SPU_REGISTERS_CELL)($a0)
        placed_at 0x801DD60C
fifo_halfwords:
        lhu     $v0, 0($s2)
        addiu   $s2, $s2, 2
        addiu   $v1, $v1, 2
        sh      $v0, SPU_FIFO($a0)
        slt     $v0, $v1, $s0
        bne     $v0, $zero, fifo_halfwords
        nop

# The burst started in FIFO mode.
        game_routine fifo_burst_start, 0x801DD628, 0x801DD648
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        nop
        lhu     $v0, SPU_CONTROL($v1)
        nop
        andi    $v0, $v0, SPU_MODE_CLEAR
        ori     $v0, $v0, SPU_MODE_FIFO
        sh      $v0, SPU_CONTROL($v1)

# The delay, the busy bit awaited (reported when it stays set), and two delays more.
        game_routine fifo_burst_wait, 0x801DD648, 0x801DD6D0
        jal     spu_delay
        nop
        placed_at 0x801DD650
        lui     $a0, %hi(SPU_REGISTERS_CELL)
        lw      $a0, %lo(SPU_REGISTERS_CELL)($a0)
        nop
        lhu     $v0, SPU_STATUS($a0)
        nop
        andi    $v0, $v0, SPU_BUSY
        beq     $v0, $zero, fifo_burst_done
        nop
        placed_at 0x801DD670
        addiu   $v1, $zero, 1
        placed_at 0x801DD674
fifo_busy_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, fifo_busy_report
        nop
        placed_at 0x801DD680
        lhu     $v0, SPU_STATUS($a0)
        nop
        andi    $v0, $v0, SPU_BUSY
        addiu   $v1, $v1, 1
        bne     $v0, $zero, fifo_busy_count
        nop
        placed_at 0x801DD698
        j       fifo_burst_done
        nop
        placed_at 0x801DD6A0
fifo_busy_report:
        lui     $a0, %hi(WAIT_MESSAGE)
        addiu   $a0, $a0, %lo(WAIT_MESSAGE)
        lui     $a1, %hi(BUSY_WAIT_TEXT)
        addiu   $a1, $a1, %lo(BUSY_WAIT_TEXT)
        nop                                     # room the block leaves
        nop
        jal     PRINT
        nop
        placed_at 0x801DD6C0
fifo_burst_done:
        jal     spu_delay
        subu    $s1, $s1, $s0
        jal     spu_delay
        nop

# The next burst while bytes are left.
        game_routine fifo_next_burst, 0x801DD6D0, 0x801DD6D8
        bne     $s1, $zero, fifo_burst
        sltiu   $v0, $s1, FIFO_BURST + 1

# The FIFO mode stopped, the status awaited back to its value at the start (reported when it is not).
        game_routine fifo_stop, 0x801DD6D8, 0x801DD774
        lui     $a2, %hi(SPU_REGISTERS_CELL)
        lw      $a2, %lo(SPU_REGISTERS_CELL)($a2)
        nop
        lhu     $v0, SPU_CONTROL($a2)
        nop
        andi    $v0, $v0, SPU_MODE_CLEAR
        sh      $v0, SPU_CONTROL($a2)
        lhu     $v0, SPU_STATUS($a2)
        andi    $a0, $s3, 0xFFFF
        andi    $v0, $v0, SPU_STATUS_BITS
        beq     $v0, $a0, fifo_write_end
        addiu   $v1, $zero, 1
        placed_at 0x801DD708
fifo_status_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, fifo_status_report
        nop
        placed_at 0x801DD714
        lhu     $v0, SPU_STATUS($a2)
        nop
        andi    $v0, $v0, SPU_STATUS_BITS
        addiu   $v1, $v1, 1
        bne     $v0, $a0, fifo_status_count
        nop
        placed_at 0x801DD72C
        j       fifo_write_end
        nop
        placed_at 0x801DD734
fifo_status_report:
        lui     $a0, %hi(WAIT_MESSAGE)
        addiu   $a0, $a0, %lo(WAIT_MESSAGE)
        lui     $a1, %hi(STATUS_BACK_TEXT)
        addiu   $a1, $a1, %lo(STATUS_BACK_TEXT)
        nop                                     # room the block leaves
        nop
        jal     PRINT
        nop
        placed_at 0x801DD754
fifo_write_end:
        lw      $ra, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The completion routine of DMA channel 4 (run by the DMA callback): after a write the three delays,
# then the transfer mode stopped and awaited (given up silently after the count), then the routine in
# the cell called with a0 = 0xF0000000, or the SPU event delivered when the cell holds 0.
        game_routine spu_dma_done, 0x801DD774, 0x801DD844
        lui     $v0, %hi(SPU_DIRECTION)
        lw      $v0, %lo(SPU_DIRECTION)($v0)
        addiu   $sp, $sp, -24
        bne     $v0, $zero, dma_done_stop
        sw      $ra, 16($sp)
        placed_at 0x801DD788
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        jal     spu_delay
        nop
        placed_at 0x801DD7A0
dma_done_stop:
        lui     $a0, %hi(SPU_REGISTERS_CELL)
        lw      $a0, %lo(SPU_REGISTERS_CELL)($a0)
        nop
        lhu     $v0, SPU_CONTROL($a0)
        nop
        andi    $v0, $v0, SPU_MODE_CLEAR
        sh      $v0, SPU_CONTROL($a0)
        lhu     $v0, SPU_CONTROL($a0)
        nop
        andi    $v0, $v0, SPU_MODE_BITS
        beq     $v0, $zero, dma_done_tell
        nop
        placed_at 0x801DD7D0
        addiu   $v1, $zero, 1
        placed_at 0x801DD7D4
dma_done_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, dma_done_tell
        nop
        placed_at 0x801DD7E0
        lhu     $v0, SPU_CONTROL($a0)
        nop
        andi    $v0, $v0, SPU_MODE_BITS
        bne     $v0, $zero, dma_done_count
        addiu   $v1, $v1, 1
        placed_at 0x801DD7F4
        nop                                     # the mode has stopped
        placed_at 0x801DD7F8
dma_done_tell:
        lui     $v0, %hi(SPU_DONE_ROUTINE)
        lw      $v0, %lo(SPU_DONE_ROUTINE)($v0)
        nop
        beq     $v0, $zero, dma_done_event
        lui     $a0, 0xF000
        placed_at 0x801DD80C
        lui     $v0, %hi(SPU_DONE_ROUTINE)
        lw      $v0, %lo(SPU_DONE_ROUTINE)($v0)
        nop
        jalr    $v0
        nop
        placed_at 0x801DD820
        j       dma_done_end
        nop
        placed_at 0x801DD828
dma_done_event:
        ori     $a0, $a0, %lo(SPU_EVENT_CLASS)
        jal     EVENT_DELIVER
        addiu   $a1, $zero, SPU_EVENT_DONE
        placed_at 0x801DD834
dma_done_end:
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# A DMA read of SPU RAM into RAM from an explicit place: a0 the RAM address, a1 the transfer address in
# units, a2 the 64-byte blocks. The SPU is put in DMA-read mode between delays and the channel started;
# nothing waits for the mode, and the library's address cells are left alone. Returns 1, the direction.
        game_routine spu_dma_read_at, 0x801DD844, 0x801DD900
        lui     $v0, %hi(SPU_REGISTERS_CELL)
        lw      $v0, %lo(SPU_REGISTERS_CELL)($v0)
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $ra, 24($sp)
        sw      $s0, 16($sp)
        sh      $a1, SPU_ADDRESS($v0)
        jal     spu_delay
        addu    $s0, $a2, $zero
        placed_at 0x801DD86C
        jal     spu_delay
        nop
        placed_at 0x801DD874
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        nop
        lhu     $v0, SPU_CONTROL($v1)
        nop
        ori     $v0, $v0, SPU_MODE_DMA_READ
        sh      $v0, SPU_CONTROL($v1)
        jal     spu_delay
        sll     $s0, $s0, 16
        placed_at 0x801DD898
        jal     spu_delay
        nop
        jal     spu_delay_for_read
        nop
        placed_at 0x801DD8A8
        lui     $a0, %hi(DMA_FROM_SPU)
        ori     $a0, $a0, %lo(DMA_FROM_SPU)
        lui     $v0, %hi(DMA4_MADR_CELL)
        lw      $v0, %lo(DMA4_MADR_CELL)($v0)
        ori     $s0, $s0, DMA_BLOCK_WORDS
        sw      $s1, 0($v0)
        lui     $v1, %hi(DMA4_BCR_CELL)
        lw      $v1, %lo(DMA4_BCR_CELL)($v1)
        addiu   $v0, $zero, 1
        sw      $s0, 0($v1)
        lui     $at, %hi(SPU_DIRECTION)
        sw      $v0, %lo(SPU_DIRECTION)($at)
        lui     $v1, %hi(DMA4_CHCR_CELL)
        lw      $v1, %lo(DMA4_CHCR_CELL)($v1)
        nop
        sw      $a0, 0($v1)
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The transfer command routine: a0 the command, its further arguments in the caller's argument slots
# (stored here first). 2 sets the transfer address (a1 a byte address, cut to units and 16 bits); 1 and
# 0 prepare a DMA write or read (the direction kept, the address awaited back, the SPU's mode set); 3
# starts the DMA in the prepared direction (a1 the RAM address, a2 the bytes, whole 64-byte blocks,
# once the SPU shows the mode). Returns 0, or -2 when a wait gave up; other commands do nothing.
        game_routine spu_command, 0x801DD900, 0x801DD910
        sw      $a0, 0($sp)
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)

        game_routine spu_command_body, 0x801DD910, 0x801DDB90
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addiu   $s0, $sp, 28                    # the caller's a1 slot
        addiu   $a2, $zero, 1
        sw      $ra, 20($sp)
        beq     $a0, $a2, command_write
        sw      $a0, 24($sp)
        placed_at 0x801DD92C
        slti    $v0, $a0, 2
        beq     $v0, $zero, command_above_1
        nop
        placed_at 0x801DD938
        beq     $a0, $zero, command_read
        nop
        placed_at 0x801DD940
        j       command_end
        addu    $v0, $zero, $zero
        placed_at 0x801DD948
command_above_1:
        addiu   $v0, $zero, 2
        beq     $a0, $v0, command_address
        addiu   $v0, $zero, 3
        placed_at 0x801DD954
        beq     $a0, $v0, command_start
        nop
        placed_at 0x801DD95C
        j       command_end
        addu    $v0, $zero, $zero
        placed_at 0x801DD964
command_address:
        lw      $a0, 0($s0)
        lui     $v0, %hi(SPU_UNIT_SHIFT)
        lw      $v0, %lo(SPU_UNIT_SHIFT)($v0)
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        srlv    $v0, $a0, $v0
        lui     $at, %hi(SPU_TRANSFER_ADDRESS)
        sh      $v0, %lo(SPU_TRANSFER_ADDRESS)($at)
        sh      $v0, SPU_ADDRESS($v1)
        j       command_end
        addu    $v0, $zero, $zero
        placed_at 0x801DD990
command_write:
        lui     $a1, %hi(SPU_REGISTERS_CELL)
        lw      $a1, %lo(SPU_REGISTERS_CELL)($a1)
        lui     $a0, %hi(SPU_TRANSFER_ADDRESS)
        lhu     $a0, %lo(SPU_TRANSFER_ADDRESS)($a0)
        lhu     $v0, SPU_ADDRESS($a1)
        lui     $at, %hi(SPU_DIRECTION)
        sw      $zero, %lo(SPU_DIRECTION)($at)
        andi    $v0, $v0, 0xFFFF
        beq     $v0, $a0, command_write_mode
        nop
        placed_at 0x801DD9B8
        addiu   $v1, $zero, 1
        placed_at 0x801DD9BC
command_write_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, command_end
        addiu   $v0, $zero, -2
        placed_at 0x801DD9C8
        lhu     $v0, SPU_ADDRESS($a1)
        addiu   $v1, $v1, 1
        bne     $v0, $a0, command_write_count
        nop
        placed_at 0x801DD9D8
command_write_mode:
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        nop
        lhu     $v0, SPU_CONTROL($v1)
        nop
        andi    $v0, $v0, SPU_MODE_CLEAR
        ori     $v0, $v0, SPU_MODE_DMA_WRITE
        sh      $v0, SPU_CONTROL($v1)
        j       command_end
        addu    $v0, $zero, $zero
        placed_at 0x801DDA00
command_read:
        lui     $a1, %hi(SPU_REGISTERS_CELL)
        lw      $a1, %lo(SPU_REGISTERS_CELL)($a1)
        lui     $a0, %hi(SPU_TRANSFER_ADDRESS)
        lhu     $a0, %lo(SPU_TRANSFER_ADDRESS)($a0)
        lhu     $v0, SPU_ADDRESS($a1)
        lui     $at, %hi(SPU_DIRECTION)
        sw      $a2, %lo(SPU_DIRECTION)($at)
        andi    $v0, $v0, 0xFFFF
        beq     $v0, $a0, command_read_mode
        nop
        placed_at 0x801DDA28
        addiu   $v1, $zero, 1
        placed_at 0x801DDA2C
command_read_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, command_end
        addiu   $v0, $zero, -2
        placed_at 0x801DDA38
        lhu     $v0, SPU_ADDRESS($a1)
        addiu   $v1, $v1, 1
        bne     $v0, $a0, command_read_count
        nop
        placed_at 0x801DDA48
command_read_mode:
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        nop
        lhu     $v0, SPU_CONTROL($v1)
        nop
        ori     $v0, $v0, SPU_MODE_DMA_READ
        sh      $v0, SPU_CONTROL($v1)
        j       command_end
        addu    $v0, $zero, $zero
        placed_at 0x801DDA6C                    # any direction but a read is taken for a write
command_start:
        lui     $v1, %hi(SPU_DIRECTION)
        lw      $v1, %lo(SPU_DIRECTION)($v1)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, command_start_mode
        addiu   $a0, $zero, SPU_MODE_DMA_WRITE
        placed_at 0x801DDA80
        addiu   $a0, $zero, SPU_MODE_DMA_READ
        placed_at 0x801DDA84
command_start_mode:
        lui     $a1, %hi(SPU_REGISTERS_CELL)
        lw      $a1, %lo(SPU_REGISTERS_CELL)($a1)
        addu    $v1, $zero, $zero
        lhu     $v0, SPU_CONTROL($a1)
        andi    $a0, $a0, 0xFFFF
        andi    $v0, $v0, SPU_MODE_BITS
        beq     $v0, $a0, command_start_timing
        addiu   $v1, $zero, 1
        placed_at 0x801DDAA4
command_start_count:
        sltiu   $v0, $v1, WAIT_LIMIT
        beq     $v0, $zero, command_end
        addiu   $v0, $zero, -2
        placed_at 0x801DDAB0
        lhu     $v0, SPU_CONTROL($a1)
        addiu   $v1, $v1, 1
        andi    $v0, $v0, SPU_MODE_BITS
        bne     $v0, $a0, command_start_count
        nop
        placed_at 0x801DDAC4
command_start_timing:
        lui     $v1, %hi(SPU_DIRECTION)
        lw      $v1, %lo(SPU_DIRECTION)($v1)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, command_start_write_timing
        nop
        placed_at 0x801DDAD8
        jal     spu_delay_for_read
        addiu   $s0, $s0, 4                     # now the caller's a2 slot
        placed_at 0x801DDAE0
        j       command_start_dma
        lui     $a2, %hi(DMA_TO_SPU)
        placed_at 0x801DDAE8
command_start_write_timing:
        jal     spu_delay_for_write
        addiu   $s0, $s0, 4
        placed_at 0x801DDAF0
        lui     $a2, %hi(DMA_TO_SPU)
        placed_at 0x801DDAF4
command_start_dma:
        lw      $a0, -4($s0)
        lui     $at, %hi(SPU_DMA_ADDRESS)
        sw      $a0, %lo(SPU_DMA_ADDRESS)($at)
        lw      $a0, 0($s0)
        lui     $a1, %hi(DMA4_MADR_CELL)
        lw      $a1, %lo(DMA4_MADR_CELL)($a1)
        srl     $v1, $a0, 6                     # whole 64-byte blocks, a part one rounded up
        andi    $v0, $a0, 0x3F
        sltu    $v0, $zero, $v0
        addu    $v1, $v1, $v0
        lui     $at, %hi(SPU_DMA_BLOCKS)
        sw      $v1, %lo(SPU_DMA_BLOCKS)($at)
        lui     $a0, %hi(SPU_DMA_ADDRESS)
        lw      $a0, %lo(SPU_DMA_ADDRESS)($a0)
        lui     $v0, %hi(SPU_DMA_BLOCKS)
        sw      $a0, 0($a1)
        lw      $v0, %lo(SPU_DMA_BLOCKS)($v0)
        lui     $v1, %hi(DMA4_BCR_CELL)
        lw      $v1, %lo(DMA4_BCR_CELL)($v1)
        sll     $v0, $v0, 16
        ori     $v0, $v0, DMA_BLOCK_WORDS
        sw      $v0, 0($v1)
        lui     $v1, %hi(SPU_DIRECTION)
        lw      $v1, %lo(SPU_DIRECTION)($v1)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, command_start_go
        ori     $a2, $a2, %lo(DMA_TO_SPU)
        placed_at 0x801DDB60
        lui     $a2, %hi(DMA_FROM_SPU)
        ori     $a2, $a2, %lo(DMA_FROM_SPU)
        placed_at 0x801DDB68
command_start_go:
        lui     $v0, %hi(DMA4_CHCR_CELL)
        lw      $v0, %lo(DMA4_CHCR_CELL)($v0)
        nop
        sw      $a2, 0($v0)
        addu    $v0, $zero, $zero
        placed_at 0x801DDB7C
command_end:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The write front end: a0 the RAM source, a1 the bytes, to the transfer address in the cell, through
# the FIFO when the method cell is set, else by DMA (the address restated, a write prepared, the DMA
# started; nothing waits for its end). Returns the bytes, or -2 when the DMA's start gave up, so that a
# caller never takes a transfer that did not happen for one that did. After the start s1 holds 0 or,
# when the start gave up, -1, and the count and the result are made from it without a branch: the FIFO
# path sets it to 0.
        game_routine spu_write_front, 0x801DDB90, 0x801DDC18
        lui     $v0, %hi(SPU_TRANSFER_METHOD)
        lw      $v0, %lo(SPU_TRANSFER_METHOD)($v0)
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        bne     $v0, $zero, write_front_fifo
        sw      $ra, 24($sp)
        placed_at 0x801DDBB4
        lui     $v0, %hi(SPU_TRANSFER_ADDRESS)
        lhu     $v0, %lo(SPU_TRANSFER_ADDRESS)($v0)
        lui     $a1, %hi(SPU_UNIT_SHIFT)
        lw      $a1, %lo(SPU_UNIT_SHIFT)($a1)
        addiu   $a0, $zero, 2
        jal     spu_command
        sllv    $a1, $v0, $a1
        placed_at 0x801DDBD0
        jal     spu_command
        addiu   $a0, $zero, 1
        placed_at 0x801DDBD8
        addiu   $a0, $zero, 3
        addu    $a1, $s1, $zero
        jal     spu_command
        addu    $a2, $s0, $zero
        placed_at 0x801DDBE8
        j       write_front_result
        sra     $s1, $v0, 1                     # 0, or -1 from -2
        placed_at 0x801DDBF0
write_front_fifo:
        addu    $s1, $zero, $zero
        placed_at 0x801DDBF4
        jal     spu_fifo_write                  # the caller's a0 and a1 go on unchanged
        addu    $a1, $s0, $zero
        placed_at 0x801DDBFC
write_front_result:
        or      $s0, $s0, $s1                   # the count, or -1
        kivrel  resume 0x801DDC00               # the result and the frame's end: a block of their own
        placed_at 0x801DDC00
        addu    $v0, $s0, $s1                   # the count, or -2
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# The read front end: a0 the RAM destination, a1 the bytes, from the transfer address in the cell,
# always by DMA (the address restated, a read prepared, the DMA started). Returns the bytes.
        game_routine spu_read_front, 0x801DDC18, 0x801DDC80
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        sw      $ra, 24($sp)
        lui     $v0, %hi(SPU_TRANSFER_ADDRESS)
        lhu     $v0, %lo(SPU_TRANSFER_ADDRESS)($v0)
        lui     $a1, %hi(SPU_UNIT_SHIFT)
        lw      $a1, %lo(SPU_UNIT_SHIFT)($a1)
        addiu   $a0, $zero, 2
        jal     spu_command
        sllv    $a1, $v0, $a1
        placed_at 0x801DDC4C
        jal     spu_command
        addu    $a0, $zero, $zero
        placed_at 0x801DDC54
        addiu   $a0, $zero, 3
        addu    $a1, $s1, $zero
        jal     spu_command
        addu    $a2, $s0, $zero
        placed_at 0x801DDC64
        addu    $v0, $s0, $zero
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# A register write: a0 the register number (the halfword at block + 2 a0, unchecked), a1 the value,
# a2 0 to store it as given, else a byte address stored in units. Returns the register's address.
        game_routine spu_register_write, 0x801DDC80, 0x801DDCC8
        bne     $a2, $zero, register_write_units
        sll     $v0, $a0, 1
        placed_at 0x801DDC88
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        nop
        addu    $v0, $v0, $v1
        sh      $a1, 0($v0)
        j       register_write_end
        nop
        placed_at 0x801DDCA4
register_write_units:
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        lui     $a0, %hi(SPU_UNIT_SHIFT)
        lw      $a0, %lo(SPU_UNIT_SHIFT)($a0)
        addu    $v0, $v0, $v1
        srlv    $v1, $a1, $a0
        sh      $v1, 0($v0)
        placed_at 0x801DDCC0
register_write_end:
        jr      $ra
        nop

# An address in units: a1 a byte address, rounded up to the unit while the switch is on (a unit of 0
# divides without a trap and only clears the mask's bits), then shifted to units. a0 = -2 returns the
# rounded address, -1 the units cut to 16 bits; any other a0 is a register number that receives the
# units, and the rounded address is returned. Leaves a1 rounded, a2 the former a0, a3 the units.
        game_routine spu_address_units, 0x801DDCC8, 0x801DDD6C
        lui     $v0, %hi(SPU_ALIGN_SWITCH)
        lw      $v0, %lo(SPU_ALIGN_SWITCH)($v0)
        nop
        beq     $v0, $zero, units_shift
        addu    $a2, $a0, $zero
        placed_at 0x801DDCDC
        lui     $a0, %hi(SPU_UNIT_SIZE)
        lw      $a0, %lo(SPU_UNIT_SIZE)($a0)
        nop
        divu    $zero, $a1, $a0
        bne     $a0, $zero, units_remainder
        nop
        placed_at 0x801DDCF4
        nop                                     # a unit of 0 goes on with the console's results, no trap
        placed_at 0x801DDCF8
units_remainder:
        mfhi    $v0
        nop
        beq     $v0, $zero, units_shift
        nop
        placed_at 0x801DDD08
        lui     $v1, %hi(SPU_UNIT_MASK)
        lw      $v1, %lo(SPU_UNIT_MASK)($v1)
        addu    $a1, $a1, $a0
        nor     $v1, $v1, $zero
        and     $a1, $a1, $v1
        placed_at 0x801DDD1C
units_shift:
        lui     $v0, %hi(SPU_UNIT_SHIFT)
        lw      $v0, %lo(SPU_UNIT_SHIFT)($v0)
        addiu   $v1, $zero, -2
        srlv    $a3, $a1, $v0
        nop
        bne     $a2, $v1, units_not_rounded
        addiu   $v1, $zero, -1
        placed_at 0x801DDD38
        j       units_end
        addu    $v0, $a1, $zero
        placed_at 0x801DDD40
units_not_rounded:
        bne     $a2, $v1, units_register
        addu    $v0, $a1, $zero
        placed_at 0x801DDD48
        j       units_end
        andi    $v0, $a3, 0xFFFF
        placed_at 0x801DDD50
units_register:
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        sll     $a0, $a2, 1
        addu    $v1, $v1, $a0
        sh      $a3, 0($v1)
        placed_at 0x801DDD64
units_end:
        jr      $ra
        nop

# A register read: a0 the register number, a1 = -1 for the value as it is, else the value taken as
# units and returned as a byte address.
        game_routine spu_register_read, 0x801DDD6C, 0x801DDDA8
        lui     $v1, %hi(SPU_REGISTERS_CELL)
        lw      $v1, %lo(SPU_REGISTERS_CELL)($v1)
        sll     $a0, $a0, 1
        addu    $a0, $a0, $v1
        addiu   $v0, $zero, -1
        lhu     $a0, 0($a0)
        beq     $a1, $v0, register_read_raw
        nop
        placed_at 0x801DDD8C
        lui     $v0, %hi(SPU_UNIT_SHIFT)
        lw      $v0, %lo(SPU_UNIT_SHIFT)($v0)
        j       register_read_end
        sllv    $v0, $a0, $v0
        placed_at 0x801DDD9C
register_read_raw:
        addu    $v0, $a0, $zero
        placed_at 0x801DDDA0
register_read_end:
        jr      $ra
        nop

# DMA channel 4's priority in the DMA control register: a0 non-zero sets 3, zero sets 5; its enable
# bit and the other channels are kept. The register is written twice, the priority 0 in between.
        game_routine spu_dma_priority, 0x801DDDA8, 0x801DDDD0
        lui     $a1, %hi(SPU_DPCR_CELL)
        lw      $a1, %lo(SPU_DPCR_CELL)($a1)
        lui     $v1, 0xFFF8
        lw      $v0, 0($a1)
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        sw      $v0, 0($a1)
        beq     $a0, $zero, dma_priority_5
        lui     $a0, 0x0005
        placed_at 0x801DDDCC
        lui     $a0, 0x0003

        game_routine dma_priority_3, 0x801DDDD0, 0x801DDDE4
        lui     $v0, %hi(SPU_DPCR_CELL)
        lw      $v0, %lo(SPU_DPCR_CELL)($v0)
        nop
        lw      $v1, 0($v0)
        j       dma_priority_set

# Also the jump's delay slot above, so it leaves v0, v1 and a0 alone.
        game_routine dma_priority_5, 0x801DDDE4, 0x801DDDF8
        lui     $a1, %hi(SPU_DPCR_CELL)
        lw      $v0, %lo(SPU_DPCR_CELL)($a1)
        nop
        lw      $v1, 0($v0)
        nop

        game_routine dma_priority_set, 0x801DDDF8, 0x801DDE08
        or      $v1, $v1, $a0
        sw      $v1, 0($v0)
        jr      $ra
        nop

# The SPU's memory delay for a DMA write (field 0) and for a read (field 2), bit 29 set in both; the
# register's other bits are kept.
        game_routine spu_delay_for_write, 0x801DDE08, 0x801DDE34
        lui     $a0, %hi(SPU_DELAY_CELL)
        lw      $a0, %lo(SPU_DELAY_CELL)($a0)
        lui     $v1, 0xF0FF
        lw      $v0, 0($a0)
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        lui     $v1, 0x2000
        or      $v0, $v0, $v1
        sw      $v0, 0($a0)
        jr      $ra
        nop

        game_routine spu_delay_for_read, 0x801DDE34, 0x801DDE60
        lui     $a0, %hi(SPU_DELAY_CELL)
        lw      $a0, %lo(SPU_DELAY_CELL)($a0)
        lui     $v1, 0xF0FF
        lw      $v0, 0($a0)
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        lui     $v1, 0x2200
        or      $v0, $v0, $v1
        sw      $v0, 0($a0)
        jr      $ra
        nop

# The fixed delay: 240 rounds of a multiplier and a count kept on the stack, every value through memory
# each round, so that it takes the same guest time however it is run. Leaves 13 * 3^240 and 240 in the
# two words below the caller's sp, and v0 = 0.
        game_routine spu_delay, 0x801DDE60, 0x801DDEC0
        addiu   $sp, $sp, -8
        addiu   $v0, $zero, 13
        sw      $v0, 4($sp)
        sw      $zero, 0($sp)
        j       delay_test
        nop
        placed_at 0x801DDE78
delay_round:
        lw      $v0, 4($sp)
        nop
        sll     $v1, $v0, 1
        addu    $v0, $v1, $v0
        sw      $v0, 4($sp)
        lw      $v0, 0($sp)
        nop
        addiu   $v0, $v0, 1
        sw      $v0, 0($sp)
        lw      $v1, 0($sp)
        placed_at 0x801DDEA0
delay_test:
        lw      $v0, 0($sp)
        nop
        slti    $v0, $v0, 240
        bne     $v0, $zero, delay_round
        nop
        placed_at 0x801DDEB4
        addiu   $sp, $sp, 8
        jr      $ra
        nop

# DMA channel 4's callback: a0 the routine, or 0 to remove it. Returns what the setting returns.
        game_routine spu_dma_callback_set, 0x801DDEC0, 0x801DDEE4
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        addu    $a1, $a0, $zero
        jal     DMA_CALLBACK_SET
        addiu   $a0, $zero, 4
        placed_at 0x801DDED4
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The library's stop, only while the started flag is exactly 1: the flag cleared, then inside a
# critical section the completion routines and the DMA callback removed and the event closed and
# disabled. Returns v0 = 1 when the library was not started.
        game_routine sound_stop, 0x801DDEE4, 0x801DDF60
        addiu   $sp, $sp, -24
        lui     $v1, %hi(SOUND_STARTED)
        lw      $v1, %lo(SOUND_STARTED)($v1)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, sound_stop_end
        sw      $ra, 16($sp)
        placed_at 0x801DDEFC
        lui     $at, %hi(SOUND_STARTED)
        sw      $zero, %lo(SOUND_STARTED)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801DDF0C
        lui     $at, %hi(SPU_DONE_ROUTINE)
        sw      $zero, %lo(SPU_DONE_ROUTINE)($at)
        lui     $at, %hi(SPU_DONE_SECOND)
        sw      $zero, %lo(SPU_DONE_SECOND)($at)
        addu    $a0, $zero, $zero
        jal     spu_dma_callback_set
        nop
        placed_at 0x801DDF28
        lui     $a0, %hi(SOUND_EVENT)
        lw      $a0, %lo(SOUND_EVENT)($a0)
        jal     EVENT_CLOSE
        nop
        placed_at 0x801DDF38
        lui     $a0, %hi(SOUND_EVENT)
        lw      $a0, %lo(SOUND_EVENT)($a0)
        jal     event_disable
        nop
        placed_at 0x801DDF48
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801DDF50
sound_stop_end:
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# B0 0x0D, disable an event: a0 its descriptor. The kernel returns to the caller.
        game_routine event_disable, 0x801DDF60, 0x801DDF70
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x0D
        nop

# A write to SPU RAM: a0 the RAM source, a1 the bytes, at most 0x7EFF0 (more is cut to that without
# notice; v0 gives the count passed on). With no completion routine the started-up word is cleared.
        game_routine spu_write, 0x801DDF70, 0x801DDF88
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        lui     $v0, 0x0007
        ori     $v0, $v0, 0xEFF0
        sltu    $v0, $v0, $s0

# Also entered here from elsewhere with the frame open and v0 the test.
        game_routine spu_write_clamped, 0x801DDF88, 0x801DDFD0
        beq     $v0, $zero, spu_write_go
        sw      $ra, 20($sp)
        placed_at 0x801DDF90
        lui     $s0, 0x0007
        ori     $s0, $s0, 0xEFF0
        placed_at 0x801DDF98
spu_write_go:
        jal     spu_write_front
        addu    $a1, $s0, $zero
        placed_at 0x801DDFA0
        lui     $v0, %hi(SPU_DONE_ROUTINE)
        lw      $v0, %lo(SPU_DONE_ROUTINE)($v0)
        nop
        bne     $v0, $zero, spu_write_end
        addu    $v0, $s0, $zero
        placed_at 0x801DDFB4
        lui     $at, %hi(SPU_STARTED_UP)
        sw      $zero, %lo(SPU_STARTED_UP)($at)
        placed_at 0x801DDFBC
spu_write_end:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The transfer address: a0 a byte address of SPU RAM, 0x1010 to 0x7FFF8 (others return 0 and change
# nothing), rounded up and kept in units. Returns the address kept, as bytes.
        game_routine spu_transfer_address_set, 0x801DDFD0, 0x801DE028
        addiu   $sp, $sp, -24
        addu    $a1, $a0, $zero
        addiu   $v1, $a0, -0x1010
        lui     $v0, 0x0007
        ori     $v0, $v0, 0xEFE9
        sltu    $v0, $v1, $v0
        beq     $v0, $zero, transfer_address_refused
        sw      $ra, 16($sp)
        placed_at 0x801DDFF0
        jal     spu_address_units
        addiu   $a0, $zero, -1
        placed_at 0x801DDFF8
        lui     $at, %hi(SPU_TRANSFER_ADDRESS)
        sh      $v0, %lo(SPU_TRANSFER_ADDRESS)($at)
        andi    $v0, $v0, 0xFFFF
        lui     $v1, %hi(SPU_UNIT_SHIFT)
        lw      $v1, %lo(SPU_UNIT_SHIFT)($v1)
        j       transfer_address_end
        sllv    $v0, $v0, $v1
        placed_at 0x801DE014
transfer_address_refused:
        addu    $v0, $zero, $zero
        placed_at 0x801DE018
transfer_address_end:
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The completion routine for DMA transfers: a0 its address, or 0 for the SPU event. Returns the one it
# replaces; the same routine again stores nothing.
        game_routine spu_done_routine_set, 0x801DE028, 0x801DE04C
        lui     $v0, %hi(SPU_DONE_ROUTINE)
        lw      $v0, %lo(SPU_DONE_ROUTINE)($v0)
        nop
        beq     $v0, $a0, done_routine_end
        nop
        placed_at 0x801DE03C
        lui     $at, %hi(SPU_DONE_ROUTINE)
        sw      $a0, %lo(SPU_DONE_ROUTINE)($at)
        placed_at 0x801DE044
done_routine_end:
        jr      $ra
        nop

# The texts of the waits that give up: the print's format and one argument for each wait.
        game_data sound_messages, 0x801CCB68, 0x801CCBB0
        .asciz  "SPU wait: %s\n"
        cell_at STATUS_WAIT_TEXT
        .asciz  "reset status"         # the start-up's status
        cell_at BUSY_WAIT_TEXT
        .asciz  "transfer busy"        # a FIFO burst's busy bit
        cell_at STATUS_BACK_TEXT
        .asciz  "transfer status"      # the status after the FIFO write
        cell_at 0x801CCBB0

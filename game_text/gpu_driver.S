# The lower layer of the GPU driver: the port routines (a shadowed control write, its shadow read, the
# information query, a word run by the CPU and the linked-list start on DMA channel 2), the transfer
# stage of the VRAM-to-RAM read, the command queue (issue and drain, the drain run again at the end of
# every channel-2 transfer), the reset with the GPU type probe, the drawing synchronisation, the
# time-out every bounded wait of the driver shares, and the byte fill and copy beside them.
#
# Every register is reached through its address cell, loaded again before each access, so the port
# cells alone say where the GPU is. The cells all lie under the upper half 0x801E (game_data.inc), which
# t0 (s0 in the drain, whose calls would lose t0) holds while a routine works on them.
        .include "game_text.inc"

        .equ    CELLS, 0x801E                   # the upper half of every driver cell
        .equ    VSYNC, 0x801DC3B4               # a0 = -1: the VBlank count
        .equ    DMA_CALLBACK_SET, 0x801DC608    # a0 the channel, a1 the routine (0 removes it)
        .equ    MASK_SWAP, 0x801DC724           # a0 the new interrupt mask; v0 the old one
        .equ    PRINT, 0x801D2464
        .equ    QUEUE_TEXT, 0x801CC49C          # the time-out's two reports
        .equ    LAST_TEXT, 0x801CC4D0
        .equ    TIME_OUT_START, 0x801D7318
        .equ    TIME_OUT_CHECK, 0x801D734C
        .equ    QUEUE_DRAIN, 0x801D6D88
        .equ    BYTE_FILL, 0x801D7594
        .equ    TYPE_PROBE, 0x801D74B8
        .equ    DEADLINE_COUNTS, 240
        .equ    CHECK_LIMIT_HI, 0x000F          # more than 0xF0000 checks expire
        .equ    DATA_AREA, 12                   # a queue record: function, two arguments, 84 bytes
        .equ    DATA_WORDS, 21

# The two reports of an expired time-out: the queue's state and the last command started.
        game_data gpu_time_out_texts, 0x801CC49C, 0x801CC4E8
        .asciz  "GPU: %d queued, stat %08x chcr %08x madr %08x\n"
        cell_at LAST_TEXT
        .asciz  "GPU: last %x(%x, %x)\n"       # 24 bytes at most: the model reader's texts follow
        cell_at 0x801CC4E8

# ---- the VRAM-to-RAM read's transfer stage and epilogue -------------------------------------------------

# Entered by the read's head once the GPU takes a command: s0 the words below a whole block, s1 the
# rectangle record, s2 the destination, s4 the whole 16-word blocks, the head's 72-byte frame. The copy
# command, then the remainder by the CPU from GPUREAD, then the blocks by DMA, left running.
        game_routine vram_read_transfer, 0x801D6828, 0x801D6958
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0400             # DMA direction off
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP0_CELL)($t0)
        lui     $v1, 0x0100             # clear the texture cache
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP0_CELL)($t0)
        lui     $v1, 0xC000             # VRAM to CPU, the rectangle's two words follow
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP0_CELL)($t0)
        lw      $v1, 0($s1)             # y and x
        nop
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP0_CELL)($t0)
        lw      $v1, 4($s1)             # height and width
        nop
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0800             # GPUSTAT bit 27: ready to send VRAM
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        nop
        nop
        nop
        nop
        nop
        bne     $v0, $zero, vram_read_remainder
        nop
        placed_at 0x801D68A0
        lui     $s1, 0x0800             # the record is sent; s1 holds the ready bit from here
        placed_at 0x801D68A4
vram_read_wait:
        jal     TIME_OUT_CHECK
        nop
        placed_at 0x801D68AC
        bne     $v0, $zero, vram_read_epilogue       # -1: expired
        nop
        placed_at 0x801D68B4
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        nop
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $s1
        beq     $v0, $zero, vram_read_wait
        nop
        placed_at 0x801D68D4
vram_read_remainder:
        addiu   $s0, $s0, -1
        addiu   $v0, $zero, -1
        beq     $s0, $v0, vram_read_blocks
        nop
        placed_at 0x801D68E4
        addiu   $v1, $zero, -1
        placed_at 0x801D68E8
1:      lui     $t0, CELLS
        lw      $v0, %lo(GP0_CELL)($t0)
        nop
        lw      $v0, 0($v0)             # GPUREAD
        addiu   $s0, $s0, -1
        sw      $v0, 0($s2)
        bne     $s0, $v1, 1b
        addiu   $s2, $s2, 4
        placed_at 0x801D6908
vram_read_blocks:
        beq     $s4, $zero, vram_read_done
        nop
        placed_at 0x801D6910
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0400
        ori     $v1, $v1, 3             # DMA direction GPUREAD to CPU
        sw      $v1, 0($v0)
        lw      $v0, %lo(DMA2_MADR_CELL)($t0)
        nop
        sw      $s2, 0($v0)             # past the remainder
        lw      $v0, %lo(DMA2_BCR_CELL)($t0)
        sll     $v1, $s4, 16
        ori     $v1, $v1, 0x10          # blocks of 16 words
        sw      $v1, 0($v0)
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        lui     $v1, 0x0100
        ori     $v1, $v1, 0x0200        # start, block mode, to main RAM
        sw      $v1, 0($v0)
        nop
        placed_at 0x801D6954
vram_read_done:
        addu    $v0, $zero, $zero

# The read's epilogue, v0 the result.
        game_routine vram_read_epilogue, 0x801D6958, 0x801D697C
        lw      $ra, 68($sp)
        lw      $s4, 64($sp)
        lw      $s3, 60($sp)
        lw      $s2, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        addiu   $sp, $sp, 72
        jr      $ra
        nop

# ---- the port routines ---------------------------------------------------------------------------------

# The shadowed control write: a0 to GP1, its low byte kept at its command number; v0 the command number.
        game_routine gpu_control_write, 0x801D697C, 0x801D69A4
        lui     $v0, %hi(GP1_CELL)
        lw      $v0, %lo(GP1_CELL)($v0)
        nop
        sw      $a0, 0($v0)
        srl     $v0, $a0, 24
        lui     $at, %hi(GPU_SHADOW)
        addu    $at, $at, $v0
        sb      $a0, %lo(GPU_SHADOW)($at)
        jr      $ra
        nop

# The shadow read: the byte kept for command a0 (not masked).
        game_routine gpu_shadow_read, 0x801D69A4, 0x801D69B8
        lui     $at, %hi(GPU_SHADOW)
        addu    $at, $at, $a0
        lbu     $v0, %lo(GPU_SHADOW)($at)
        jr      $ra
        nop

# The word run by the CPU: a1 words from a0 to GP0, DMA direction off first; v0 = 0. Its entry's two
# words run on into the body.
        game_routine gpu_words_send, 0x801D69B8, 0x801D69C0
        addiu   $sp, $sp, -8
        addiu   $a2, $a1, -1
        game_routine gpu_words_send_body, 0x801D69C0, 0x801D6A08
        lui     $v0, %hi(GP1_CELL)
        lw      $v0, %lo(GP1_CELL)($v0)
        lui     $v1, 0x0400
        sw      $v1, 0($v0)
        beq     $a1, $zero, 2f
        addu    $v0, $zero, $zero
        placed_at 0x801D69D8
        addiu   $a1, $zero, -1          # the loop's end mark
        placed_at 0x801D69DC
1:      lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        lui     $v1, %hi(GP0_CELL)
        lw      $v1, %lo(GP0_CELL)($v1)
        addiu   $a2, $a2, -1
        sw      $t0, 0($v1)
        bne     $a2, $a1, 1b
        nop
        placed_at 0x801D69FC
2:      addu    $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 8

# The linked-list start: DMA direction CPU to GP0, then the list's address, no block count and the start
# in linked-list mode, whether the channel still runs or not.
        game_routine gpu_list_start, 0x801D6A08, 0x801D6A54
        lui     $v0, %hi(GP1_CELL)
        lw      $v0, %lo(GP1_CELL)($v0)
        lui     $v1, 0x0400
        ori     $v1, $v1, 2
        sw      $v1, 0($v0)
        lui     $v0, %hi(DMA2_MADR_CELL)
        lw      $v0, %lo(DMA2_MADR_CELL)($v0)
        lui     $v1, 0x0100
        sw      $a0, 0($v0)
        lui     $v0, %hi(DMA2_BCR_CELL)
        lw      $v0, %lo(DMA2_BCR_CELL)($v0)
        ori     $v1, $v1, 0x0401        # start, linked-list mode, from main RAM
        sw      $zero, 0($v0)
        lui     $v0, %hi(DMA2_CHCR_CELL)
        lw      $v0, %lo(DMA2_CHCR_CELL)($v0)
        nop
        sw      $v1, 0($v0)
        jr      $ra
        nop

# The information query: index a0 latched, the 24-bit answer from GPUREAD.
        game_routine gpu_info_query, 0x801D6A54, 0x801D6A84
        lui     $v0, %hi(GP1_CELL)
        lw      $v0, %lo(GP1_CELL)($v0)
        lui     $v1, 0x1000
        or      $a0, $a0, $v1
        sw      $a0, 0($v0)
        lui     $v0, %hi(GP0_CELL)
        lw      $v0, %lo(GP0_CELL)($v0)
        lui     $v1, 0x00FF
        lw      $v0, 0($v0)
        ori     $v1, $v1, 0xFFFF
        jr      $ra
        and     $v0, $v0, $v1

# ---- the command queue -----------------------------------------------------------------------------------

# The short form of the issue: a0 the function, a1 its argument (never copied), a2 the second argument.
        game_routine gpu_issue_short, 0x801D6A84, 0x801D6AA8
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        addu    $a3, $a2, $zero
        jal     0x801D6AA8
        addu    $a2, $zero, $zero
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The issue: a0 the command function, a1 its first argument, a2 the bytes to copy from a1 into the record
# (0: a1 itself is the argument), a3 the second argument. s3, s0, s1 and s2 keep them; the time-out
# bounds the wait for a free record. v0 = 0 run at once, the records waiting when queued, -1 expired.
        game_routine gpu_issue, 0x801D6AA8, 0x801D6ADC
        addiu   $sp, $sp, -40
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a2, $zero
        sw      $s2, 24($sp)
        sw      $ra, 32($sp)
        jal     TIME_OUT_START
        addu    $s2, $a3, $zero
        j       gpu_issue_slot_test
        nop

# The queue is full: check the time-out, then let the drain start a record and test again.
        game_routine gpu_issue_full, 0x801D6ADC, 0x801D6AF4
        jal     TIME_OUT_CHECK
        nop
        bne     $v0, $zero, gpu_issue_epilogue      # -1: expired, nothing queued
        nop
        placed_at 0x801D6AEC
        jal     QUEUE_DRAIN                     # returns to the slot test
        nop

# The slot test: full when the record after the write index is the read index's.
        game_routine gpu_issue_slot_test, 0x801D6AF4, 0x801D6B0C
        lui     $t0, CELLS
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        addiu   $v0, $v0, 1
        andi    $v0, $v0, 0x3F
        nop

        game_routine gpu_issue_body, 0x801D6B0C, 0x801D6D68
        beq     $v0, $v1, gpu_issue_full
        nop
# Every interrupt masked from here to the record's publication (or the direct call's end).
        placed_at 0x801D6B14
        jal     MASK_SWAP
        addu    $a0, $zero, $zero
        lui     $t0, CELLS
        sw      $v0, %lo(GPU_ISSUE_MASK)($t0)
        lbu     $v1, %lo(GPU_QUEUE_MODE)($t0)
        addiu   $v0, $zero, 1
        sw      $v0, %lo(GPU_COMPLETION_PENDING)($t0)
        nop
        nop
        beq     $v1, $zero, issue_run
        nop
# Queued when records wait, the channel runs or a completion callback is set.
        placed_at 0x801D6B40
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        nop
        nop
        nop
        bne     $v0, $v1, issue_queue
        nop
        placed_at 0x801D6B5C
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        lui     $v1, 0x0100             # the channel runs
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        nop
        bne     $v0, $zero, issue_queue
        nop
        placed_at 0x801D6B7C
        lw      $v0, %lo(GPU_COMPLETION_CALLBACK)($t0)
        nop
        nop
        bne     $v0, $zero, issue_queue
        nop
# Run at once, once the GPU takes a command word, with the caller's own argument.
        placed_at 0x801D6B90
issue_run:
        lui     $t0, CELLS
        j       2f
        addu    $v0, $zero, $zero
        placed_at 0x801D6B9C
1:      lw      $v0, %lo(GP1_CELL)($t0)
        nop
        lw      $v0, 0($v0)
        lui     $v1, 0x0400             # GPUSTAT bit 26: a command word is taken
        nop
        placed_at 0x801D6BB0
2:      and     $v0, $v0, $v1
        beq     $v0, $zero, 1b
        lui     $v1, 0x0400
        addu    $a0, $s0, $zero
        jalr    $s3
        addu    $a1, $s2, $zero
        lui     $t0, CELLS
        sw      $s3, %lo(GPU_LAST_FUNCTION)($t0)
        sw      $s0, %lo(GPU_LAST_FIRST)($t0)
        sw      $s2, %lo(GPU_LAST_SECOND)($t0)
        lw      $a0, %lo(GPU_ISSUE_MASK)($t0)
        jal     MASK_SWAP
        nop
        j       gpu_issue_epilogue
        addu    $v0, $zero, $zero
        nop
# Queued: the drain runs at the end of every channel-2 transfer from now on; the record at the write
# index is filled, then published.
        placed_at 0x801D6BF0
issue_queue:
        lui     $a1, %hi(QUEUE_DRAIN)
        addiu   $a1, $a1, %lo(QUEUE_DRAIN)
        jal     DMA_CALLBACK_SET
        addiu   $a0, $zero, 2
        beq     $s1, $zero, issue_no_copy
        lui     $t0, CELLS
# Whole words, rounded toward zero, so that a count below 4 (or negative) copies none; never more than
# the record's data area holds, since a longer count would overwrite the next record.
        placed_at 0x801D6C08
        slti    $t4, $s1, DATA_WORDS * 4 + 1
        bne     $t4, $zero, 1f
        addu    $t7, $s1, $zero
        addiu   $t7, $zero, DATA_WORDS * 4
        placed_at 0x801D6C18
1:      bgez    $t7, 2f
        addu    $v0, $t7, $zero
        addiu   $v0, $t7, 3
        placed_at 0x801D6C24
2:      sra     $v0, $v0, 2
        lw      $v1, %lo(GPU_QUEUE_WRITE)($t0)
        blez    $v0, issue_data_area
        addu    $t5, $s0, $zero
        placed_at 0x801D6C34
        sll     $t2, $v1, 6
        sll     $v1, $v1, 5
        addu    $t2, $t2, $v1           # the write index times 96
        lui     $v1, %hi(GPU_QUEUE_RING + DATA_AREA)
        addiu   $v1, $v1, %lo(GPU_QUEUE_RING + DATA_AREA)
        addu    $t2, $t2, $v1
        nop
3:      lw      $t6, 0($t5)
        addiu   $t5, $t5, 4
        addiu   $v0, $v0, -1
        sw      $t6, 0($t2)
        bne     $v0, $zero, 3b
        addiu   $t2, $t2, 4
        placed_at 0x801D6C68
issue_data_area:
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lui     $t2, %hi(GPU_QUEUE_RING)
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        addu    $t2, $t2, $v0
        addiu   $v1, $t2, %lo(GPU_QUEUE_RING + DATA_AREA)
        j       issue_fill
        sw      $v1, %lo(GPU_QUEUE_RING + 4)($t2)
        .fill   (0x801D6CB0 - kv_block_base - (. - kv_block_start)) / 4, 4, 0   # never reached
        placed_at 0x801D6CB0
issue_no_copy:
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lui     $t2, %hi(GPU_QUEUE_RING)
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        addu    $t2, $t2, $v0
        sw      $s0, %lo(GPU_QUEUE_RING + 4)($t2)
        nop
        nop
# The second argument and the function, each at the write index read afresh, then the index that
# publishes the record.
        placed_at 0x801D6CD4
issue_fill:
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lui     $t2, %hi(GPU_QUEUE_RING)
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        addu    $t2, $t2, $v0
        sw      $s2, %lo(GPU_QUEUE_RING + 8)($t2)
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lui     $t2, %hi(GPU_QUEUE_RING)
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        addu    $t2, $t2, $v0
        sw      $s3, %lo(GPU_QUEUE_RING)($t2)
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        nop
        addiu   $v0, $v0, 1
        andi    $v0, $v0, 0x3F
        sw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $a0, %lo(GPU_ISSUE_MASK)($t0)
        jal     MASK_SWAP
        nop
        jal     QUEUE_DRAIN
        nop
        lui     $t0, CELLS
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        nop
        subu    $v0, $v0, $v1
        j       gpu_issue_epilogue
        andi    $v0, $v0, 0x3F
        .fill   (0x801D6D68 - kv_block_base - (. - kv_block_start)) / 4, 4, 0   # never reached

# The issue's epilogue, v0 the result.
        game_routine gpu_issue_epilogue, 0x801D6D68, 0x801D6D88
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The drain: while channel 2 is idle, starts the waiting records one after another, each once the GPU
# takes a command word, every interrupt masked; removes itself as channel 2's end-of-transfer routine
# as it starts the last one unless a completion callback is set, and runs that callback (unmasked)
# once the queue is empty and the channel idle after an issue. v0 = 1 when the channel ran on entry,
# else the records still waiting. s0 holds the cells' upper half across the calls.
        game_routine gpu_queue_drain, 0x801D6D88, 0x801D7074
        addiu   $sp, $sp, -24
        lui     $t0, CELLS
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        sw      $s0, 16($sp)
        lw      $v0, 0($v0)
        lui     $v1, 0x0100
        and     $v0, $v0, $v1
        nop
        bne     $v0, $zero, drain_busy
        sw      $ra, 20($sp)
        placed_at 0x801D6DB0
        jal     MASK_SWAP
        addu    $a0, $zero, $zero
        lui     $s0, CELLS
        sw      $v0, %lo(GPU_DRAIN_MASK)($s0)
        lw      $v0, %lo(GPU_QUEUE_WRITE)($s0)
        lw      $v1, %lo(GPU_QUEUE_READ)($s0)
        nop
        nop
        beq     $v0, $v1, drain_unmask
        nop
        placed_at 0x801D6DD8
        lw      $v0, %lo(DMA2_CHCR_CELL)($s0)
        lui     $v1, 0x0100
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        nop
        bne     $v0, $zero, drain_unmask
        nop
        placed_at 0x801D6DF8
        nop
        nop
# The next record: the drain stops being called once the last one is under way, unless a callback
# still has to run.
        placed_at 0x801D6E00
drain_next:
        lw      $v0, %lo(GPU_QUEUE_READ)($s0)
        lw      $v1, %lo(GPU_QUEUE_WRITE)($s0)
        addiu   $v0, $v0, 1
        andi    $v0, $v0, 0x3F
        nop
        nop
        bne     $v0, $v1, drain_start
        nop
        placed_at 0x801D6E20
        lw      $v0, %lo(GPU_COMPLETION_CALLBACK)($s0)
        nop
        nop
        bne     $v0, $zero, drain_start
        nop
        placed_at 0x801D6E34
        addiu   $a0, $zero, 2
        addu    $a1, $zero, $zero
        nop
        nop
        nop
        nop
        nop
        nop
        jal     DMA_CALLBACK_SET
        nop
        placed_at 0x801D6E5C
        nop
# Once the GPU takes a command word: the record's function with its two arguments.
        placed_at 0x801D6E60
drain_start:
        j       2f
        addu    $v0, $zero, $zero
1:      lw      $v0, %lo(GP1_CELL)($s0)
        nop
        lw      $v0, 0($v0)
        placed_at 0x801D6E74
2:      lui     $v1, 0x0400
        and     $v0, $v0, $v1
        beq     $v0, $zero, 1b
        nop
        lw      $v0, %lo(GPU_QUEUE_READ)($s0)
        nop
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        lui     $v1, %hi(GPU_QUEUE_RING)
        addiu   $v1, $v1, %lo(GPU_QUEUE_RING)
        addu    $v1, $v1, $v0
        lw      $t9, 0($v1)
        lw      $a0, 4($v1)
        lw      $a1, 8($v1)
        jalr    $t9
        nop
# Kept as the last command started; the read index passes it.
        lw      $v0, %lo(GPU_QUEUE_READ)($s0)
        nop
        sll     $v1, $v0, 6
        sll     $v0, $v0, 5
        addu    $v0, $v0, $v1
        lui     $v1, %hi(GPU_QUEUE_RING)
        addiu   $v1, $v1, %lo(GPU_QUEUE_RING)
        addu    $v1, $v1, $v0
        lw      $v0, 0($v1)
        lw      $a0, 4($v1)
        lw      $a1, 8($v1)
        sw      $v0, %lo(GPU_LAST_FUNCTION)($s0)
        sw      $a0, %lo(GPU_LAST_FIRST)($s0)
        sw      $a1, %lo(GPU_LAST_SECOND)($s0)
        lw      $v0, %lo(GPU_QUEUE_READ)($s0)
        nop
        addiu   $v0, $v0, 1
        andi    $v0, $v0, 0x3F
        sw      $v0, %lo(GPU_QUEUE_READ)($s0)
# On to the next record while the channel stays idle (the command started no transfer, or it ended).
        lw      $v1, %lo(GPU_QUEUE_WRITE)($s0)
        nop
        beq     $v0, $v1, drain_unmask
        nop
        lw      $v0, %lo(DMA2_CHCR_CELL)($s0)
        lui     $v1, 0x0100
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, drain_next
        nop
        .fill   (0x801D6FA0 - kv_block_base - (. - kv_block_start)) / 4, 4, 0   # never reached
        placed_at 0x801D6FA0
drain_unmask:
        lw      $a0, %lo(GPU_DRAIN_MASK)($s0)
        jal     MASK_SWAP
        nop
# The completion callback, once: the queue empty, the channel idle and an issue since it last ran.
        lw      $v0, %lo(GPU_QUEUE_WRITE)($s0)
        lw      $v1, %lo(GPU_QUEUE_READ)($s0)
        nop
        bne     $v0, $v1, drain_count
        nop
        placed_at 0x801D6FC0
        lw      $v0, %lo(DMA2_CHCR_CELL)($s0)
        lui     $v1, 0x0100
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        nop
        nop
        nop
        nop
        bne     $v0, $zero, drain_count
        nop
        placed_at 0x801D6FEC
        lw      $v0, %lo(GPU_COMPLETION_PENDING)($s0)
        nop
        nop
        nop
        nop
        nop
        beq     $v0, $zero, drain_count
        nop
        placed_at 0x801D700C
        lw      $v0, %lo(GPU_COMPLETION_CALLBACK)($s0)
        nop
        nop
        nop
        beq     $v0, $zero, drain_count
        nop
        placed_at 0x801D7024
        sw      $zero, %lo(GPU_COMPLETION_PENDING)($s0)
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x801D7038
drain_count:
        lw      $v0, %lo(GPU_QUEUE_WRITE)($s0)
        lw      $v1, %lo(GPU_QUEUE_READ)($s0)
        nop
        subu    $v0, $v0, $v1
        j       drain_return
        andi    $v0, $v0, 0x3F
drain_busy:
        addiu   $v0, $zero, 1
        nop
        nop
        nop
        placed_at 0x801D7060
drain_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# ---- reset, probe, drawing synchronisation and time-out ---------------------------------------------------

# The reset, a0 the mode: the queue emptied whatever the mode, then by bits 0-2 a command-buffer reset
# (1, 3), a full reset of the GPU, the shadow and the ring (0, 5) or nothing more; the probe after a
# full reset in mode 0. Every interrupt masked meanwhile. v0 = the probe's type code, or 0.
        game_routine driver_reset, 0x801D7074, 0x801D71D0
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        jal     MASK_SWAP
        addu    $a0, $zero, $zero
        lui     $t0, CELLS
        sw      $zero, %lo(GPU_QUEUE_READ)($t0)
        sw      $v0, %lo(GPU_SAVED_MASK)($t0)
        sw      $zero, %lo(GPU_QUEUE_WRITE)($t0)
        andi    $v1, $s0, 7
        addiu   $a1, $zero, 1
        nop
        nop
        nop
        nop
        placed_at 0x801D70B4
        beq     $v1, $a1, reset_jump_command_buffer
        slti    $v0, $v1, 2
        bne     $v0, $zero, reset_full
        addiu   $a1, $zero, 3
        beq     $v1, $a1, reset_jump_command_buffer
        addiu   $a1, $zero, 5
        beq     $v1, $a1, reset_full
        nop
        placed_at 0x801D70D4
        nop
        j       reset_unmask
        nop
        placed_at 0x801D70E0
reset_jump_command_buffer:
        j       reset_command_buffer
        nop
        placed_at 0x801D70E8
reset_full:
        lui     $t0, CELLS
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        addiu   $v1, $zero, 0x401       # the channel stopped
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_DPCR_CELL)($t0)
        nop
        lw      $v1, 0($v0)
        nop
        ori     $v1, $v1, 0x800         # channel 2 enabled
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        nop
        sw      $zero, 0($v0)           # the GPU reset
        lui     $a0, %hi(GPU_SHADOW)
        addiu   $a0, $a0, %lo(GPU_SHADOW)
        addu    $a1, $zero, $zero
        jal     BYTE_FILL
        addiu   $a2, $zero, 256
        placed_at 0x801D7130
        lui     $a0, %hi(GPU_QUEUE_RING)
        addiu   $a0, $a0, %lo(GPU_QUEUE_RING)
        addu    $a1, $zero, $zero
        jal     BYTE_FILL
        addiu   $a2, $zero, 64 * GPU_QUEUE_RECORD
        placed_at 0x801D7144
        j       reset_unmask
        nop
        placed_at 0x801D714C
reset_command_buffer:
        lui     $t0, CELLS
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        addiu   $v1, $zero, 0x401
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_DPCR_CELL)($t0)
        nop
        lw      $v1, 0($v0)
        nop
        ori     $v1, $v1, 0x800
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0200             # the GPU interrupt acknowledged
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0100             # the command buffer reset
        sw      $v1, 0($v0)
        nop
        nop
        nop
        placed_at 0x801D7198
reset_unmask:
        lui     $a0, %hi(GPU_SAVED_MASK)
        lw      $a0, %lo(GPU_SAVED_MASK)($a0)
        jal     MASK_SWAP
        nop
        placed_at 0x801D71A8
        andi    $v0, $s0, 7
        bne     $v0, $zero, reset_return
        addu    $v0, $zero, $zero
        placed_at 0x801D71B4
        jal     TYPE_PROBE
        addu    $a0, $s0, $zero
        placed_at 0x801D71BC
reset_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The drawing synchronisation. a0 = 0 waits, bounded by the time-out, until the queue is handed over
# (draining it meanwhile), the channel stops and the GPU takes a command: 0, or -1 expired. Any other
# a0 looks once: the records waiting (counted before the one drain it makes), at least 1 while busy.
        game_routine gpu_draw_sync, 0x801D71D0, 0x801D7318
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        bne     $a0, $zero, sync_query
        sw      $ra, 20($sp)
        placed_at 0x801D71E0
        jal     TIME_OUT_START
        nop
        placed_at 0x801D71E8
        j       sync_queue_test
        nop
        placed_at 0x801D71F0
1:      jal     QUEUE_DRAIN
        nop
        placed_at 0x801D71F8
        jal     TIME_OUT_CHECK
        nop
        placed_at 0x801D7200
        bne     $v0, $zero, sync_return         # -1: expired
        nop
        placed_at 0x801D7208
sync_queue_test:
        lui     $t0, CELLS
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        nop
        nop
        bne     $v0, $v1, 1b
        nop
        placed_at 0x801D7224
        j       sync_gpu_test
        nop
        placed_at 0x801D722C
1:      jal     TIME_OUT_CHECK
        nop
        placed_at 0x801D7234
        bne     $v0, $zero, sync_return
        nop
        placed_at 0x801D723C
sync_gpu_test:
        lui     $t0, CELLS
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        lui     $v1, 0x0100             # the channel runs
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801D725C
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0400             # a command word is taken
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, 1b
        nop
        placed_at 0x801D727C
        j       sync_return
        addu    $v0, $zero, $zero
        placed_at 0x801D7284
sync_query:
        lui     $t0, CELLS
        lw      $v0, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        nop
        subu    $v0, $v0, $v1
        andi    $s0, $v0, 0x3F
        nop
        beq     $s0, $zero, 1f
        nop
        placed_at 0x801D72A8
        jal     QUEUE_DRAIN
        nop
        placed_at 0x801D72B0
1:      lui     $t0, CELLS
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        lui     $v1, 0x0100
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        bne     $v0, $zero, sync_busy
        nop
        placed_at 0x801D72D0
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0400
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, sync_busy
        nop
        placed_at 0x801D72F0
        j       sync_return
        addu    $v0, $s0, $zero
        placed_at 0x801D72F8
sync_busy:
        bne     $s0, $zero, sync_return
        addu    $v0, $s0, $zero
        placed_at 0x801D7300
        addiu   $v0, $zero, 1
        placed_at 0x801D7304
sync_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The time-out's start: the deadline 240 VBlank counts on, no checks made.
        game_routine gpu_time_out_start, 0x801D7318, 0x801D734C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801D7328
        addiu   $v0, $v0, DEADLINE_COUNTS
        lui     $at, %hi(GPU_DEADLINE)
        sw      $v0, %lo(GPU_DEADLINE)($at)
        sw      $zero, %lo(GPU_CHECKS)($at)
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        nop
        jr      $ra
        nop

# The time-out's check: 0 while in time; -1 once the deadline passed or more than 0xF0000 checks were
# made, and then at every check until the next start. Expiring, it reports the queue and the last
# command, empties the queue and stops and restarts channel 2 and the GPU's command buffer, every
# interrupt masked: the drawing queued or under way is lost. Frame of 32 bytes: the first report's
# fifth value at sp+16, ra at sp+24.
        game_routine gpu_time_out_check, 0x801D734C, 0x801D74B8
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        jal     VSYNC
        addiu   $a0, $zero, -1
        placed_at 0x801D735C
        lui     $v1, %hi(GPU_DEADLINE)
        lw      $v1, %lo(GPU_DEADLINE)($v1)
        nop
        slt     $v1, $v1, $v0           # signed: the deadline before now
        bne     $v1, $zero, time_out_expired
        nop
        placed_at 0x801D7374
        lui     $v1, %hi(GPU_CHECKS)
        lw      $v1, %lo(GPU_CHECKS)($v1)
        lui     $v0, CHECK_LIMIT_HI
        nop
        addiu   $a0, $v1, 1
        lui     $at, %hi(GPU_CHECKS)
        sw      $a0, %lo(GPU_CHECKS)($at)
        slt     $v0, $v0, $v1           # more than 0xF0000 made before this one
        beq     $v0, $zero, time_out_in_time
        nop
        placed_at 0x801D739C
time_out_expired:
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lw      $v1, %lo(DMA2_MADR_CELL)($t0)
        lw      $v0, 0($v0)             # GPUSTAT, read once before the report's values
        lw      $v1, 0($v1)
        lw      $a0, %lo(GP1_CELL)($t0)
        sw      $v1, 16($sp)            # MADR, the fifth value
        lw      $a2, 0($a0)             # GPUSTAT
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        lw      $a1, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $a3, 0($v0)             # CHCR
        lw      $v1, %lo(GPU_QUEUE_READ)($t0)
        lui     $a0, %hi(QUEUE_TEXT)
        subu    $a1, $a1, $v1
        andi    $a1, $a1, 0x3F          # the records waiting
        addiu   $a0, $a0, %lo(QUEUE_TEXT)
        nop
        nop
        jal     PRINT
        nop
        placed_at 0x801D73EC
        lui     $t0, CELLS
        lw      $a1, %lo(GPU_LAST_FUNCTION)($t0)
        lw      $a2, %lo(GPU_LAST_FIRST)($t0)
        lw      $a3, %lo(GPU_LAST_SECOND)($t0)
        lui     $a0, %hi(LAST_TEXT)
        addiu   $a0, $a0, %lo(LAST_TEXT)
        nop
        nop
        nop
        jal     PRINT
        nop
        placed_at 0x801D7418
        jal     MASK_SWAP
        addu    $a0, $zero, $zero
        placed_at 0x801D7420
        lui     $t0, CELLS
        sw      $zero, %lo(GPU_QUEUE_READ)($t0)
        sw      $v0, %lo(GPU_SAVED_MASK)($t0)
        sw      $zero, %lo(GPU_QUEUE_WRITE)($t0)
        lw      $v0, %lo(DMA2_CHCR_CELL)($t0)
        addiu   $v1, $zero, 0x401       # the channel stopped
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_DPCR_CELL)($t0)
        nop
        lw      $v1, 0($v0)
        nop
        ori     $v1, $v1, 0x800         # and enabled
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0200             # the GPU interrupt acknowledged
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x0100             # the command buffer reset
        sw      $v1, 0($v0)
        lw      $a0, %lo(GPU_SAVED_MASK)($t0)
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        jal     MASK_SWAP
        nop
        placed_at 0x801D749C
        j       time_out_return
        addiu   $v0, $zero, -1
        placed_at 0x801D74A4
time_out_in_time:
        addu    $v0, $zero, $zero
        placed_at 0x801D74A8
time_out_return:
        lw      $ra, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The GPU type probe, a0 the reset's mode: the version latched and read (bits 0-23); a GPU of another
# version than 2 is sent a draw-mode command with bit 12 set, and GPUSTAT then tells whether it keeps
# the bit. Mode bit 3 asks for the type's extra control word. v0 = the type code 0-4.
        game_routine gpu_type_probe, 0x801D74B8, 0x801D7594
        lui     $t0, CELLS
        lw      $v0, %lo(GP1_CELL)($t0)
        lui     $v1, 0x1000
        ori     $v1, $v1, 7             # the version
        sw      $v1, 0($v0)
        lw      $v0, %lo(GP0_CELL)($t0)
        lui     $v1, 0x00FF
        lw      $v0, 0($v0)             # GPUREAD
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        addiu   $v1, $zero, 2
        nop
        beq     $v0, $v1, probe_version_2
        andi    $a1, $a0, 8
        placed_at 0x801D74F0
        lw      $v0, %lo(GP1_CELL)($t0)
        lw      $a2, %lo(GP0_CELL)($t0)
        lw      $v0, 0($v0)             # GPUSTAT
        lui     $v1, 0xE100
        ori     $v1, $v1, 0x1000
        andi    $v0, $v0, 0x3FFF
        or      $v1, $v1, $v0
        sw      $v1, 0($a2)             # the draw mode with bit 12
        lw      $a2, %lo(GP0_CELL)($t0)
        nop
        lw      $a2, 0($a2)             # GPUREAD, not used
        lw      $v0, %lo(GP1_CELL)($t0)
        nop
        lw      $v0, 0($v0)
        nop
        andi    $v0, $v0, 0x1000
        beq     $v0, $zero, probe_type_0
        lui     $a3, 0x2000
        placed_at 0x801D7538
        beq     $a1, $zero, probe_type_1
        ori     $a3, $a3, 0x0504
        placed_at 0x801D7540
        j       probe_extra_word
        addiu   $v0, $zero, 2
        placed_at 0x801D7548
probe_version_2:
        beq     $a1, $zero, probe_return
        addiu   $v0, $zero, 3
        placed_at 0x801D7550
        lui     $a3, 0x0900
        ori     $a3, $a3, 1
        j       probe_extra_word
        addiu   $v0, $zero, 4
        placed_at 0x801D7560
probe_type_0:
        addu    $v0, $zero, $zero
        jr      $ra
        nop
        placed_at 0x801D756C
probe_extra_word:
        lw      $a2, %lo(GP1_CELL)($t0)
        nop
        sw      $a3, 0($a2)
        nop
        nop
        jr      $ra
        nop
        placed_at 0x801D7588
probe_type_1:
        addiu   $v0, $zero, 1
        placed_at 0x801D758C
probe_return:
        jr      $ra
        nop

# ---- byte fill, the kernel call and byte copy -------------------------------------------------------------

# The byte fill: a2 bytes of a1's low byte from a0, the count unsigned (the caller keeps it within the
# destination); v0 = -1. Its 8-byte frame is never used.
        game_routine byte_fill, 0x801D7594, 0x801D75C0
        addiu   $sp, $sp, -8
        beq     $a2, $zero, 2f
        addiu   $v0, $a2, -1
        placed_at 0x801D75A0
        addiu   $v1, $zero, -1
        placed_at 0x801D75A4
1:      sb      $a1, 0($a0)
        addiu   $v0, $v0, -1
        bne     $v0, $v1, 1b
        addiu   $a0, $a0, 1
        placed_at 0x801D75B4
2:      addiu   $sp, $sp, 8
        jr      $ra
        nop

# A0 0x49, a0-a3 passed on; the kernel returns straight to the caller. The word after the jump's delay
# slot is reached only by a dispatch there and runs on into the copy.
        game_routine kernel_call_49, 0x801D75C0, 0x801D75D0
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x49
        placed_at 0x801D75CC
        nop

# The byte copy: a2 bytes (signed; none for 0 or less) from a1 to a0, forward one byte at a time, so a
# destination just above the source repeats its first bytes; v0 = a0, or 0 when a0 is 0 (nothing read).
        game_routine driver_byte_copy, 0x801D75D0, 0x801D7600
        kivrel function 0x801D75D0 end 0x801D7604
        beq     $a0, $zero, 2f
        addu    $v0, $zero, $zero
        placed_at 0x801D75D8
        blez    $a2, 1f
        addu    $v1, $a0, $zero
        placed_at 0x801D75E0
3:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a2, $a2, -1
        sb      $v0, 0($a0)
        bgtz    $a2, 3b
        addiu   $a0, $a0, 1
        placed_at 0x801D75F8
1:      addu    $v0, $v1, $zero
        placed_at 0x801D75FC
2:      jr      $ra

# The copy's delay slot, entered on its own: runs on into the routine after it.
        game_routine driver_byte_copy_tail, 0x801D7600, 0x801D7604
        nop

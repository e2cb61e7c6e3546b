# The GPU services: a control word, the reset of the command and DMA state, the status word, the
# wait until the GPU can take data, one command word or a run of them, a rectangle uploaded to VRAM by
# CPU writes or by DMA, and a command list started by linked-list DMA. The wait and the CPU upload
# bound their status polls; at the bound they print the time-out and reset the GPU.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    IO_HI, 0x1F80                   # the registers, from 0x1F800000
        .equ    GP0, 0x1810
        .equ    GP1, 0x1814                     # the status word on reads
        .equ    DMA2_MADR, 0x10A0
        .equ    DMA2_BCR, 0x10A4
        .equ    DMA2_CHCR, 0x10A8
        .equ    DMA_DPCR, 0x10F0
        .equ    DMA_DICR, 0x10F4
        .equ    TIMEOUT_TEXT, 0xBFC097B4        # a1 = the reporter's text, a2 = the status word
        .equ    UPLOAD_TEXT, 0xBFC097CC
        .equ    WAIT_DMA_TEXT, 0xBFC097D4       # the wait for the ready-for-DMA bit
        .equ    WAIT_CHANNEL_TEXT, 0xBFC097E4   # the wait for the channel to stop
        .equ    LIST_TEXT, 0xBFC097F4           # the list start's three prints, a1 = the list
        .equ    LIST_STARTING_TEXT, 0xBFC09800
        .equ    LIST_STARTED_TEXT, 0xBFC09808

# Writes the control word a0 to GP1. v0 = 0x1F800000.
        rom_routine gpu_control, 0xBFC05190, 0xBFC051A0
        lui     $v0, IO_HI
        sw      $a0, GP1($v0)
        jr      $ra
        nop

# Resets the GPU's command and DMA state: channel 2 to linked-list mode, not started, then DMA off,
# the GPU interrupt acknowledged and the command buffer reset, in that order.
        rom_routine gpu_reset, 0xBFC051A0, 0xBFC051CC
        lui     $v0, IO_HI
        addiu   $v1, $zero, 0x401
        sw      $v1, DMA2_CHCR($v0)
        lui     $v1, 0x0400
        sw      $v1, GP1($v0)
        lui     $v1, 0x0200
        sw      $v1, GP1($v0)
        lui     $v1, 0x0100
        sw      $v1, GP1($v0)
        jr      $ra
        nop

# Prints the time-out of the routine whose text is a0, with the status word, and resets the GPU; the
# reset returns to the caller.
        rom_routine gpu_timeout_report, 0xBFC051CC, 0xBFC051F8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $v0, IO_HI
        lw      $a2, GP1($v0)
        addu    $a1, $a0, $zero
        lui     $a0, %hi(TIMEOUT_TEXT)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(TIMEOUT_TEXT)
        placed_at 0xBFC051EC
        lw      $ra, 20($sp)
        j       gpu_reset
        addiu   $sp, $sp, 24

# Uploads the rectangle a0 = x, a1 = y, a2 = width, a3 = height from the words at the fifth argument by
# CPU writes: once the GPU takes command words, the copy command, the position and the size, then
# (width x height) / 2 words. The first wait allows 0x100001 polls; each time-out prints, resets the
# GPU and waits again with 2^32 polls, so the upload is never abandoned. v0 = 0.
        rom_routine gpu_upload_cpu, 0xBFC051F8, 0xBFC052E4
        addiu   $sp, $sp, -48
        sw      $s2, 36($sp)
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $ra, 44($sp)
        lw      $s2, 64($sp)                    # the pixel words
        addu    $s0, $a0, $zero                 # x
        lui     $a0, %hi(UPLOAD_TEXT)
        addiu   $a0, $a0, %lo(UPLOAD_TEXT)
        lui     $s1, 0x10                       # the countdown
        sw      $a0, 16($sp)                    # the report's text, reloaded after each time-out
        lui     $t1, IO_HI
        nop
        placed_at 0xBFC0522C
upload_poll:
        lw      $v0, GP1($t1)
        lui     $v1, 0xA000                     # the copy command
        sll     $v0, $v0, 5                     # bit 26, ready for a command word
        bgez    $v0, upload_not_ready
        nop
        sw      $v1, GP0($t1)
        sll     $v0, $a1, 16
        andi    $t0, $s0, 0xFFFF
        or      $v0, $v0, $t0
        sw      $v0, GP0($t1)                   # the position
        sll     $v0, $a3, 16
        andi    $t0, $a2, 0xFFFF
        or      $v0, $v0, $t0
        sw      $v0, GP0($t1)                   # the size
        mult    $a2, $a3
        mflo    $v0
        srl     $v0, $v0, 1                     # the words
        beq     $v0, $zero, upload_done
        nop
upload_word:
        lw      $v1, 0($s2)
        addiu   $s2, $s2, 4
        addiu   $v0, $v0, -1
        bne     $v0, $zero, upload_word
        sw      $v1, GP0($t1)
upload_done:
        lw      $ra, 44($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 48
upload_timeout:
        sw      $a1, 52($sp)
        sw      $a2, 56($sp)
        jal     gpu_timeout_report
        sw      $a3, 60($sp)
        placed_at 0xBFC052B4
        lw      $a0, 16($sp)
        lw      $a1, 52($sp)
        lw      $a2, 56($sp)
        lw      $a3, 60($sp)
        j       upload_poll
        lui     $t1, IO_HI
upload_not_ready:
        bne     $s1, $zero, upload_poll
        addiu   $s1, $s1, -1                    # at 0 it becomes 0xFFFFFFFF: 2^32 polls next time
        j       upload_timeout
        nop
        nop
        nop

# v0 = the GPU status word.
        rom_routine gpu_status, 0xBFC052E4, 0xBFC052F4
        lui     $v0, IO_HI
        lw      $v0, GP1($v0)
        jr      $ra
        nop

# Waits until the GPU can take data: with no DMA direction, until it is ready for a DMA block; with
# one, until channel 2 has stopped, then (without a bound) until the GPU takes command words, and the
# direction is turned off. v0 = 0, or -1 after 0x10000001 failed polls, when the time-out is printed
# and the GPU reset.
        rom_routine gpu_wait, 0xBFC052F4, 0xBFC053C4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $v1, 0x1000
        ori     $v1, $v1, 1                     # the countdown
        lui     $t0, IO_HI
        lw      $v0, GP1($t0)
        lui     $t1, 0x6000
        and     $v0, $v0, $t1
        bne     $v0, $zero, wait_channel
        nop
        lui     $t1, 0x1000
wait_dma_ready:
        lw      $v0, GP1($t0)
        addiu   $v1, $v1, -1
        and     $v0, $v0, $t1
        bne     $v0, $zero, wait_ready
        lui     $a0, %hi(WAIT_DMA_TEXT)
        bne     $v1, $zero, wait_dma_ready
        nop
        j       wait_timeout
        addiu   $a0, $a0, %lo(WAIT_DMA_TEXT)
wait_ready:
        lw      $ra, 20($sp)
        addu    $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 24
wait_timeout:
        jal     gpu_timeout_report
        nop
        placed_at 0xBFC0535C
        lw      $ra, 20($sp)
        addiu   $v0, $zero, -1
        jr      $ra
        addiu   $sp, $sp, 24
wait_channel:
        lui     $t1, 0x0100
wait_channel_poll:
        lw      $v0, DMA2_CHCR($t0)
        addiu   $v1, $v1, -1
        and     $v0, $v0, $t1
        beq     $v0, $zero, wait_channel_stopped
        nop
        bne     $v1, $zero, wait_channel_poll
        lui     $a0, %hi(WAIT_CHANNEL_TEXT)
        j       wait_timeout
        addiu   $a0, $a0, %lo(WAIT_CHANNEL_TEXT)
wait_channel_stopped:
        lui     $t1, 0x0400
wait_command_ready:
        lw      $v0, GP1($t0)
        nop
        and     $v0, $v0, $t1
        beq     $v0, $zero, wait_command_ready
        nop
        sw      $t1, GP1($t0)                   # 0x04000000: the DMA direction off
        j       wait_ready
        nop
        nop
        nop
        nop

# Uploads the rectangle a0 = x, a1 = y, a2 = width, a3 = height from RAM at the fifth argument by DMA,
# in blocks of 16 words, one per whole 32 pixels, and returns without waiting for the transfer.
# v0 = 0x1F800000.
        rom_routine gpu_upload_dma, 0xBFC053C4, 0xBFC05474
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $a0, 24($sp)
        sw      $a1, 28($sp)
        sw      $a2, 32($sp)
        jal     gpu_wait
        sw      $a3, 36($sp)
        placed_at 0xBFC053E0
        lui     $t0, IO_HI
        lui     $v1, 0xA000
        sw      $v1, GP0($t0)
        lhu     $v0, 24($sp)                    # x
        lw      $v1, 28($sp)
        lw      $a2, 32($sp)
        sll     $v1, $v1, 16
        or      $v0, $v1, $v0
        sw      $v0, GP0($t0)
        lw      $a3, 36($sp)
        andi    $v0, $a2, 0xFFFF
        sll     $v1, $a3, 16
        or      $v0, $v1, $v0
        sw      $v0, GP0($t0)
        lui     $v1, 0x0400
        ori     $v1, $v1, 2
        sw      $v1, GP1($t0)                   # DMA direction: CPU to GP0
        lw      $v0, DMA_DPCR($t0)
        nop
        ori     $v0, $v0, 0x800
        sw      $v0, DMA_DPCR($t0)              # channel 2 enabled
        lw      $v1, 40($sp)
        mult    $a2, $a3
        sw      $v1, DMA2_MADR($t0)
        mflo    $v0
        srl     $v0, $v0, 5
        sll     $v0, $v0, 16
        ori     $v0, $v0, 0x10
        sw      $v0, DMA2_BCR($t0)
        lui     $v1, 0x0100
        ori     $v1, $v1, 0x201
        sw      $v1, DMA2_CHCR($t0)             # started, block mode, from RAM
        lw      $ra, 20($sp)
        lui     $v0, IO_HI
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# Sends the command word a0 once the GPU can take data, whatever the wait answered. v0 = the wait's
# answer.
        rom_routine gpu_send_word, 0xBFC05474, 0xBFC054A0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     gpu_wait
        sw      $a0, 24($sp)
        placed_at 0xBFC05484
        lw      $a0, 24($sp)
        lui     $v1, IO_HI
        sw      $a0, GP0($v1)
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# Sends the a1 words at a0 once the GPU can take data. v0 = 0x1F800000.
        rom_routine gpu_send_words, 0xBFC054A0, 0xBFC054F4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $a0, 24($sp)
        sw      $a1, 28($sp)
        jal     gpu_wait
        nop
        placed_at 0xBFC054B8
        lw      $a0, 24($sp)
        lw      $a1, 28($sp)
        lui     $v1, IO_HI
send_words_next:
        beq     $a1, $zero, send_words_done
        nop
        lw      $v0, 0($a0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, -1
        j       send_words_next
        sw      $v0, GP0($v1)
send_words_done:
        lw      $ra, 20($sp)
        lui     $v0, IO_HI
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# Starts the command list at a0 by linked-list DMA and returns without waiting for it; the last of
# its three prints returns to the caller.
        rom_routine gpu_list_start, 0xBFC054F4, 0xBFC05578
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        sw      $ra, 28($sp)
        sw      $a0, 16($sp)
        addu    $a1, $a0, $zero
        lui     $a0, %hi(LIST_TEXT)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(LIST_TEXT)
        placed_at 0xBFC05514
        jal     gpu_wait
        lui     $s0, IO_HI
        placed_at 0xBFC0551C
        lui     $v0, 0x0400
        ori     $v0, $v0, 2
        sw      $v0, GP1($s0)                   # DMA direction: CPU to GP0
        sw      $zero, DMA_DICR($s0)
        lw      $v0, DMA_DPCR($s0)
        nop
        ori     $v0, $v0, 0x800
        sw      $v0, DMA_DPCR($s0)
        lw      $a1, 16($sp)
        lui     $a0, %hi(LIST_STARTING_TEXT)
        sw      $a1, DMA2_MADR($s0)
        sw      $zero, DMA2_BCR($s0)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(LIST_STARTING_TEXT)
        placed_at 0xBFC05554
        lui     $v0, 0x0100
        ori     $v0, $v0, 0x401
        sw      $v0, DMA2_CHCR($s0)             # started, linked-list mode, from RAM
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        lui     $a0, %hi(LIST_STARTED_TEXT)
        addiu   $a0, $a0, %lo(LIST_STARTED_TEXT)
        j       FORMAT_PRINT
        addiu   $sp, $sp, 32

# The time-out report and the names of the waits it reports. The list start's three prints stay silent:
# a game may start a list every frame, and a line each time would drown the console.
        rom_data timeout_text, 0xBFC097B4, 0xBFC097CC
        .asciz  "%s: GPU time-out %x\n"
        .fill   0xBFC097CC - kv_block_base - (. - kv_block_start), 1, 0
        rom_data upload_text, 0xBFC097CC, 0xBFC097D4
        .asciz  "upload"
        .fill   0xBFC097D4 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data wait_dma_text, 0xBFC097D4, 0xBFC097E4
        .asciz  "wait for DMA"
        .fill   0xBFC097E4 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data wait_channel_text, 0xBFC097E4, 0xBFC097F4
        .asciz  "DMA channel"
        .fill   0xBFC097F4 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data list_text, 0xBFC097F4, 0xBFC09800
        .asciz  ""
        .fill   0xBFC09800 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data list_starting_text, 0xBFC09800, 0xBFC09808
        .asciz  ""
        .fill   0xBFC09808 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data list_started_text, 0xBFC09808, 0xBFC09810
        .asciz  ""
        .fill   0xBFC09810 - kv_block_base - (. - kv_block_start), 1, 0

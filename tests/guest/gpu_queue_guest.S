# guest-base: 0x80100000
# A program on the boot program's GPU driver and interrupt environment: it starts the environment,
# resets the driver's command buffer (channel 2 enabled), turns the command queue on with a completion
# callback, starts a 64 x 64 picture's upload by block DMA on channel 2 and, while it runs, issues the
# linked-list start of an ordering table (the drawing area, then three flat rectangles) through the
# queue. The drain runs from channel 2's end of transfer and starts the list; the program waits for the
# callback, synchronises, and calls `DONE`, a word of the boot program's data where the test stops it.
        .set    noreorder
        .set    noat

        .equ    OPERATIONS_CELL, 0x801DF8C4
        .equ    GPU_RESET, 0x801D7074
        .equ    GPU_ISSUE, 0x801D6AA8
        .equ    GPU_LIST_START, 0x801D6A08
        .equ    GPU_DRAW_SYNC, 0x801D71D0
        .equ    QUEUE_MODE, 0x801DE31D
        .equ    COMPLETION_CALLBACK, 0x801DE328
        .equ    GP0, 0x1F801810
        .equ    GP1, 0x1F801814
        .equ    GPU_MADR, 0x1F8010A0
        .equ    DONE, 0x801DE1C0                # a data word, never code: the test's row

        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $t0, %hi(OPERATIONS_CELL)
        lw      $t0, %lo(OPERATIONS_CELL)($t0)
        nop
        lw      $t0, 12($t0)            # the environment's start-up
        nop
        jalr    $t0
        nop
        jal     GPU_RESET
        addiu   $a0, $zero, 1           # the command buffer, channel 2 enabled
        addiu   $t1, $zero, 1
        lui     $t0, %hi(QUEUE_MODE)
        sb      $t1, %lo(QUEUE_MODE)($t0)
        la      $t1, completed
        lui     $t0, %hi(COMPLETION_CALLBACK)
        sw      $t1, %lo(COMPLETION_CALLBACK)($t0)
# The picture's upload: the copy command by the CPU, its pixels by block DMA.
        lui     $t2, GP1 >> 16
        lui     $t1, 0x0400
        ori     $t1, $t1, 2             # DMA direction: CPU to GP0
        sw      $t1, (GP1 & 0xFFFF)($t2)
        lui     $t1, 0xA000
        sw      $t1, (GP0 & 0xFFFF)($t2)
        lui     $t1, 200                # to (0, 200)
        sw      $t1, (GP0 & 0xFFFF)($t2)
        lui     $t1, 64
        ori     $t1, $t1, 64            # 64 x 64
        sw      $t1, (GP0 & 0xFFFF)($t2)
        la      $t0, picture
        lui     $t2, GPU_MADR >> 16
        sw      $t0, (GPU_MADR & 0xFFFF)($t2)
        lui     $t1, 128
        ori     $t1, $t1, 16            # 128 blocks of 16 words
        sw      $t1, 4 + (GPU_MADR & 0xFFFF)($t2)
        lui     $t1, 0x0100
        ori     $t1, $t1, 0x0201        # start, block mode, from RAM
        sw      $t1, 8 + (GPU_MADR & 0xFFFF)($t2)
# The list start through the queue, the channel still busy.
        lui     $a0, %hi(GPU_LIST_START)
        addiu   $a0, $a0, %lo(GPU_LIST_START)
        la      $a1, ordering_table
        addu    $a2, $zero, $zero
        jal     GPU_ISSUE
        addu    $a3, $zero, $zero
        la      $t0, issue_result
        sw      $v0, 0($t0)
        la      $t3, completions
.Lwait:
        lw      $t4, 0($t3)
        nop
        beq     $t4, $zero, .Lwait
        nop
        jal     GPU_DRAW_SYNC
        addu    $a0, $zero, $zero
        la      $t0, sync_result
        sw      $v0, 0($t0)
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

# The completion callback: counts its calls.
completed:
        la      $t0, completions
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

        .data
        .globl  issue_result, sync_result, completions, picture, ordering_table
issue_result:
        .word   0xFFFF
sync_result:
        .word   0xFFFF
completions:
        .word   0
# The ordering table: a packet of the drawing area and offset, then three 16 x 8 flat rectangles in red,
# green and blue at (0, 100), (20, 100) and (40, 100).
        .align  2
ordering_table:
        .word   (3 << 24) + rect_red - 0x80000000
        .word   0xE3000000              # the drawing area from (0, 0)
        .word   0xE407FFFF              # to (1023, 511)
        .word   0xE5000000              # no offset
rect_red:
        .word   (3 << 24) + rect_green - 0x80000000
        .word   0x600000FF
        .word   (100 << 16) | 0
        .word   (8 << 16) | 16
rect_green:
        .word   (3 << 24) + rect_blue - 0x80000000
        .word   0x6000FF00
        .word   (100 << 16) | 20
        .word   (8 << 16) | 16
rect_blue:
        .word   (3 << 24) | 0x00FFFFFF
        .word   0x60FF0000
        .word   (100 << 16) | 40
        .word   (8 << 16) | 16
# 4096 pixels of one colour: a transfer long enough to be still running when the issue looks.
picture:
        .fill   4096, 2, 0x1234

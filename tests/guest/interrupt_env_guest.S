# guest-base: 0x80100000
# A program on the boot program's interrupt environment: it sets the video mode the test asks for, calls
# the environment's start-up through its operation table, gives DMA channel 2 a callback through the DMA
# module's setter and sends the GPU three blocks by DMA, each after the callback of the one before; then
# it fills its registers with marks and spins until the vertical-blank count reaches the frames the
# test asks for, and calls `DONE`, a word of the boot program's data where the test stops it.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    VBLANK_COUNT, 0x801DF8F8
        .equ    DMA_CALLBACK_FRONT, 0x801DC608
        .equ    GP1, 0x1F801814
        .equ    DPCR, 0x1F8010F0
        .equ    GPU_MADR, 0x1F8010A0
        .equ    GPU_BCR, 0x1F8010A4
        .equ    GPU_CHCR, 0x1F8010A8
        .equ    TRANSFERS, 3
        .equ    DONE, 0x801DE1C0                # a data word, never code: the test's row

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, video_mode
        lw      $t1, 0($t0)
        lui     $t2, GP1 >> 16
        sw      $t1, (GP1 & 0xFFFF)($t2)
        ENVIRONMENT_START start_result
        addiu   $a0, $zero, 2
        la      $a1, gpu_done
        jal     DMA_CALLBACK_FRONT
        nop
        lui     $t2, GP1 >> 16
        lui     $t1, 0x0400
        ori     $t1, $t1, 2             # DMA direction: CPU to GP0
        sw      $t1, (GP1 & 0xFFFF)($t2)
        lui     $t2, DPCR >> 16
        lw      $t1, (DPCR & 0xFFFF)($t2)
        nop
        ori     $t1, $t1, 0x0800        # channel 2 on
        sw      $t1, (DPCR & 0xFFFF)($t2)
        addu    $s0, $zero, $zero       # the transfers started
.Lsend:
        la      $t0, commands
        lui     $t2, GPU_MADR >> 16
        sw      $t0, (GPU_MADR & 0xFFFF)($t2)
        lui     $t1, 1
        ori     $t1, $t1, 4             # one block of four words
        sw      $t1, (GPU_BCR & 0xFFFF)($t2)
        lui     $t1, 0x0100
        ori     $t1, $t1, 0x0201        # start, block mode, from RAM
        sw      $t1, (GPU_CHCR & 0xFFFF)($t2)
        addiu   $s0, $s0, 1
        la      $t3, gpu_calls
.Lwait:
        lw      $t4, 0($t3)
        nop
        bne     $t4, $s0, .Lwait
        nop
        addiu   $t1, $zero, TRANSFERS
        bne     $s0, $t1, .Lsend
        nop
        REGISTER_MARKS
        la      $t0, frames
        lw      $t4, 0($t0)
        lui     $t3, %hi(VBLANK_COUNT)
        addiu   $t3, $t3, %lo(VBLANK_COUNT)
.Lspin:
        lw      $t5, 0($t3)
        nop
        sltu    $t6, $t5, $t4
        bne     $t6, $zero, .Lspin
        nop
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

# DMA channel 2's callback, in the interrupt environment's dispatch: counts the transfers.
gpu_done:
        la      $t0, gpu_calls
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

        .data
        .globl  video_mode, frames, start_result, gpu_calls
video_mode:                             # GP1's display mode word: bit 3 for PAL timing
        .word   0x08000000
frames:                                 # the vertical-blank count to spin to
        .word   120
start_result:
        .word   0
gpu_calls:
        .word   0
commands:                               # four GP0 no-ops
        .word   0, 0, 0, 0

# guest-base: 0x80010000
# A game that loads its routine from the disc as games load overlays, then runs it every frame: with
# interrupts off it reads `routine_sectors` sectors from the disc position `routine_msf` (minute, second
# and frame in BCD) through the CD-ROM registers (Setloc, ReadN, each sector by DMA channel 3 to where
# overlays load, Pause), then for `frames_to_run` VBlanks calls the routine `calls_per_frame` times a
# frame and folds what it returned into a digest, kept in game_digest, with the passes its VBlank poll
# has made so far: they count the cycles each pass took, so a run that timed the game otherwise ends
# with another digest. It ends by jumping to address 0 with the digest in ra, so the session's exit
# trace names it.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    IO_HI, 0x1F80                   # the I/O page; registers below by their low half
        .equ    CD_INDEX, 0x1800                # write: register bank; read: status (bit 5 response ready)
        .equ    CD_COMMAND, 0x1801              # bank 0 write; read: the response FIFO
        .equ    CD_PARAMETER, 0x1802            # bank 0 write
        .equ    CD_REQUEST, 0x1803              # bank 0 write (0x80: data wanted); bank 1: interrupt flag
        .equ    I_STAT, 0x1070
        .equ    I_MASK, 0x1074
        .equ    D3_MADR, 0x10B0
        .equ    D3_BCR, 0x10B4
        .equ    D3_CHCR, 0x10B8
        .equ    DPCR, 0x10F0
        .equ    SETLOC, 0x02
        .equ    READN, 0x06
        .equ    PAUSE, 0x09
        .equ    ROUTINE_HI, 0x800A              # where the routine loads and runs
        .equ    ROUTINE_PHYS, 0x000A0000

        .section .text.start, "ax"
        .globl  _start
_start:
        mfc0    $t0, $12                        # interrupts off: the game polls
        li      $t1, ~1
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lui     $s7, IO_HI
        sw      $zero, I_MASK($s7)
        jal     cd_ack
        nop

        sb      $zero, CD_INDEX($s7)
        la      $t2, routine_msf
        lbu     $t0, 0($t2)
        sb      $t0, CD_PARAMETER($s7)
        lbu     $t0, 1($t2)
        sb      $t0, CD_PARAMETER($s7)
        lbu     $t0, 2($t2)
        sb      $t0, CD_PARAMETER($s7)
        li      $t0, SETLOC
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)

        li      $t0, READN
        sb      $zero, CD_INDEX($s7)
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)
        la      $t2, routine_sectors
        lw      $s1, 0($t2)
        lui     $s2, %hi(ROUTINE_PHYS)
sector_loop:
        jal     cd_wait                         # the sector is ready
        nop
        sb      $zero, CD_INDEX($s7)
        li      $t0, 0x80
        sb      $t0, CD_REQUEST($s7)
        lw      $t0, DPCR($s7)
        nop
        ori     $t0, $t0, 0x8000
        sw      $t0, DPCR($s7)
        sw      $s2, D3_MADR($s7)
        li      $t0, 0x00010200                 # one block of 512 words
        sw      $t0, D3_BCR($s7)
        li      $t0, 0x11000000
        sw      $t0, D3_CHCR($s7)
dma_wait_loop:
        lw      $t0, D3_CHCR($s7)
        lui     $t1, 0x0100
        and     $t0, $t0, $t1
        bne     $t0, $zero, dma_wait_loop
        nop
        sb      $zero, CD_REQUEST($s7)
        addiu   $s1, $s1, -1
        bgtz    $s1, sector_loop
        addiu   $s2, $s2, 2048
        li      $t0, PAUSE
        sb      $zero, CD_INDEX($s7)
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)
        jal     cd_wait                         # the pause completed
        nop

        la      $t2, frames_to_run
        lw      $s3, 0($t2)
        move    $s4, $zero
        move    $s6, $zero                      # the poll's passes
frame_loop:
        lw      $t0, I_STAT($s7)
        addiu   $s6, $s6, 1
        andi    $t0, $t0, 1
        beq     $t0, $zero, frame_loop
        nop
        li      $t0, ~1                         # the VBlank acknowledged
        sw      $t0, I_STAT($s7)
        la      $t2, calls_per_frame
        lw      $s5, 0($t2)
call_loop:
        lui     $t9, ROUTINE_HI
        jalr    $t9
        nop
        sll     $t0, $s4, 1                     # digest = (digest rotated left by 1) xor result
        srl     $t1, $s4, 31
        or      $s4, $t0, $t1
        xor     $s4, $s4, $v0
        addiu   $s5, $s5, -1
        bgtz    $s5, call_loop
        nop
        xor     $s4, $s4, $s6
        addiu   $s3, $s3, -1
        bgtz    $s3, frame_loop
        nop
        la      $t0, game_digest
        sw      $s4, 0($t0)
        move    $ra, $s4
        jr      $zero
        nop

# Waits for the command's first answer; the interrupt acknowledged and its response read.
        CD_POLL_ROUTINES

        .data
        .balign 4
        .globl  routine_msf, routine_sectors, frames_to_run, calls_per_frame, game_digest
routine_msf:                            # minute, second, frame (BCD), set by the test
        .byte   0, 2, 0, 0
routine_sectors:
        .word   1
frames_to_run:
        .word   300
calls_per_frame:
        .word   32
game_digest:
        .word   0

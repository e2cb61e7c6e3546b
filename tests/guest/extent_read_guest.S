# guest-base: 0x80010000
# A program that reads one sector of the disc as a game's own drive code does, with interrupts off,
# polling the CD-ROM registers: it seeks to `read_msf` (minute, second and frame in BCD, set by the
# test) with Setloc, starts ReadN, waits for the sector's interrupt, asks for the data and takes its 2,048
# user bytes byte by byte from the data FIFO into `sector_bytes`, then pauses the drive and returns.
# `sector_irq` holds the type of the interrupt that announced the sector (1 when the data is ready).
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    IO_HI, 0x1F80                   # the I/O page; registers below by their low half
        .equ    CD_INDEX, 0x1800                # write: register bank; read: status (bit 5 response ready)
        .equ    CD_COMMAND, 0x1801              # bank 0 write; read: the response FIFO
        .equ    CD_DATA, 0x1802                 # bank 0 write: parameters; read: the data FIFO
        .equ    CD_REQUEST, 0x1803              # bank 0 write (0x80: data wanted); bank 1: interrupt flag
        .equ    I_MASK, 0x1074
        .equ    SETLOC, 0x02
        .equ    READN, 0x06
        .equ    PAUSE, 0x09
        .equ    USER_BYTES, 2048

        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        mfc0    $t0, $12                        # interrupts off: the program polls
        li      $t1, ~1
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lui     $s7, IO_HI
        sw      $zero, I_MASK($s7)
        jal     cd_ack
        nop

        sb      $zero, CD_INDEX($s7)            # Setloc with the three BCD bytes
        la      $t2, read_msf
        lbu     $t0, 0($t2)
        sb      $t0, CD_DATA($s7)
        lbu     $t0, 1($t2)
        sb      $t0, CD_DATA($s7)
        lbu     $t0, 2($t2)
        sb      $t0, CD_DATA($s7)
        li      $t0, SETLOC
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)

        li      $t0, READN
        sb      $zero, CD_INDEX($s7)
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)
        jal     cd_wait                         # the sector is ready
        nop
        la      $t2, sector_irq
        sw      $v0, 0($t2)

        sb      $zero, CD_INDEX($s7)            # the data wanted, then the user bytes from the FIFO
        li      $t0, 0x80
        sb      $t0, CD_REQUEST($s7)
        la      $t2, sector_bytes
        li      $t3, USER_BYTES
copy_loop:
        lbu     $t0, CD_DATA($s7)
        addiu   $t3, $t3, -1
        sb      $t0, 0($t2)
        bgtz    $t3, copy_loop
        addiu   $t2, $t2, 1
        sb      $zero, CD_REQUEST($s7)

        li      $t0, PAUSE
        sb      $zero, CD_INDEX($s7)
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)
        lw      $ra, 0($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop

        CD_POLL_ROUTINES

        .data
        .balign 4
        .globl  read_msf, sector_irq, sector_bytes
read_msf:                               # minute, second, frame (BCD), set by the test
        .byte   0, 2, 0, 0
sector_irq:
        .word   0
sector_bytes:
        .space  USER_BYTES

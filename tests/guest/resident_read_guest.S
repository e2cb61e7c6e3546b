# guest-base: 0x80010000
# A boot program that reads a file of the disc through the drive as a game's own loader does, with
# interrupts off, polling the CD-ROM registers: double speed, Setloc to `read_msf` (minute, second and
# frame in BCD, set by the test), ReadN, then read_sectors takes `read_count` sectors of 2,048 user
# bytes into `file_bytes`. A mod plug-in may serve read_sectors from memory and skip it; either way the
# drive is paused and the program returns to the BIOS.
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
        .equ    SETMODE, 0x0E
        .equ    DOUBLE_SPEED, 0x80
        .equ    USER_BYTES, 2048
        .equ    MAX_SECTORS, 4

        .section .text.start, "ax"
        .globl  _start, read_sectors
# Reads the file and returns to the BIOS; changes the temporary registers (s0 and s7 are kept for the
# BIOS, which called it).
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        sw      $s7, 8($sp)
        mfc0    $t0, $12                        # interrupts off: the program polls
        li      $t1, ~1
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lui     $s7, IO_HI
        sw      $zero, I_MASK($s7)
        jal     cd_ack
        nop

        sb      $zero, CD_INDEX($s7)            # double speed, whole sectors off
        li      $t0, DOUBLE_SPEED
        sb      $t0, CD_DATA($s7)
        li      $t0, SETMODE
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)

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
        la      $a0, file_bytes
        la      $t2, read_count
        jal     read_sectors
        lw      $a1, 0($t2)

        li      $t0, PAUSE
        sb      $zero, CD_INDEX($s7)
        jal     cd_command
        sb      $t0, CD_COMMAND($s7)
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        lw      $s7, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# Takes a1 sectors of the running read into a0, each when its interrupt says it is ready; changes a0,
# a1, v0, t0-t3 and s0 (the return address across the polls).
read_sectors:
        move    $s0, $ra
next_sector:
        jal     cd_wait
        nop
        sb      $zero, CD_INDEX($s7)            # the data wanted, then the user bytes from the FIFO
        li      $t0, 0x80
        sb      $t0, CD_REQUEST($s7)
        li      $t3, USER_BYTES
copy_loop:
        lbu     $t0, CD_DATA($s7)
        addiu   $t3, $t3, -1
        sb      $t0, 0($a0)
        bgtz    $t3, copy_loop
        addiu   $a0, $a0, 1
        sb      $zero, CD_REQUEST($s7)
        addiu   $a1, $a1, -1
        bgtz    $a1, next_sector
        nop
        jr      $s0
        nop

        CD_POLL_ROUTINES

        .data
        .balign 4
        .globl  read_msf, read_count, file_bytes
read_msf:                               # minute, second, frame (BCD), set by the test
        .byte   0, 2, 0, 0
read_count:                             # sectors to read, set by the test (at most MAX_SECTORS)
        .word   1
file_bytes:
        .space  USER_BYTES * MAX_SECTORS

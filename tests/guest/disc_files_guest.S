# guest-base: 0x8000F000
# A program on the boot program's interrupt environment that finds files on the disc in the drive and
# reads one through the game's own disc code: it starts the environment, installs the CD-ROM library's
# interrupt routine, and for each of the `path_count` paths the test wrote (64 bytes each) calls the path
# search into a 24-byte record and notes its result. Before the first path, and before the path numbered
# `second_lid`, it calls `LID`, where the test opens and closes the drive's lid, and spins until the
# library has counted the lid opened. Then it reads the first path's file whole with the synchronous
# read, from the sector its record's position names, into `BUFFER`, notes the result and calls `DONE`.
# `LID` and `DONE` are words of the boot program's data, never code: the test's rows.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    INSTALL, 0x801DA8F0
        .equ    SEARCH, 0x801DAE8C              # a0 the record, a1 the path -> v0 the entry or 0
        .equ    TO_SECTOR, 0x801D9724           # a0 a 3-byte position -> v0 its sector number
        .equ    READ_SYNC, 0x801DB7AC           # a0 sectors from sector a1 into a2 -> v0 = 1 when read
        .equ    LID_OPENED, 0x801DE4EC
        .equ    DONE, 0x801DE1C0
        .equ    LID, 0x801DE1C4
        .equ    BUFFER, 0x80100000
        .equ    PATHS, 8

        .section .text.start, "ax"
        .globl  _start
_start:
        ENVIRONMENT_START start_result
        jal     INSTALL
        nop
        addu    $s0, $zero, $zero               # the path's number
.Lnext:
        la      $t0, path_count
        lw      $t0, 0($t0)
        nop
        sltu    $t0, $s0, $t0
        beq     $t0, $zero, .Lread
        nop
        beq     $s0, $zero, .Llid
        nop
        la      $t0, second_lid
        lw      $t0, 0($t0)
        nop
        bne     $s0, $t0, .Lsearch
        nop
.Llid:
        lui     $s2, %hi(LID_OPENED)
        lw      $s1, %lo(LID_OPENED)($s2)
        jal     LID
        nop
.Lspin:
        lw      $t4, %lo(LID_OPENED)($s2)
        nop
        beq     $t4, $s1, .Lspin
        nop
.Lsearch:
        sll     $t0, $s0, 6
        la      $a1, paths
        addu    $a1, $a1, $t0
        sll     $t0, $s0, 3
        sll     $t1, $s0, 4
        addu    $t0, $t0, $t1                   # 24 times the number
        la      $a0, records
        jal     SEARCH
        addu    $a0, $a0, $t0
        sll     $t0, $s0, 2
        la      $t1, results
        addu    $t1, $t1, $t0
        sw      $v0, 0($t1)
        b       .Lnext
        addiu   $s0, $s0, 1
.Lread:
        la      $t0, results
        lw      $t0, 0($t0)
        nop
        beq     $t0, $zero, .Ldone
        nop
        la      $a0, records
        jal     TO_SECTOR
        nop
        addu    $a1, $v0, $zero
        la      $t0, records
        lw      $a0, 4($t0)                     # the size, in whole sectors
        nop
        addiu   $a0, $a0, 2047
        srl     $a0, $a0, 11
        lui     $a2, %hi(BUFFER)
        jal     READ_SYNC
        addiu   $a2, $a2, %lo(BUFFER)
        la      $t0, read_result
        sw      $v0, 0($t0)
.Ldone:
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

        .data
        .globl  start_result, path_count, second_lid, paths, records, results, read_result
start_result:
        .word   0
path_count:
        .word   0
second_lid:                             # the path before which the lid is opened again (0: never)
        .word   0
read_result:
        .word   0xFFFFFFFF
results:
        .space  PATHS * 4
records:
        .space  PATHS * 24
paths:
        .space  PATHS * 64

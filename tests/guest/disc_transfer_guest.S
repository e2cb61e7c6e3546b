# guest-base: 0x8000F000
# A program on the boot program's interrupt environment that loads a list of disc items and starts a
# stream through the game's own disc transfer, on the disc in the drive: it starts the environment,
# installs the CD-ROM library's interrupt routine, calls `ROW` with a0 = 0 (where the test opens and
# closes the drive's lid) and spins until the library has counted the lid opened, then loads the entry
# tables and sets up the drive events, whose periodic poll runs the transfer's poll every frame. Once the
# drive's last command has completed it sets the two memory areas, requests the `list_count` items of `list` (the addresses come back in their
# place) with `list_done` as the callback, calls `ROW` with a0 = 3 (where the test takes the console's
# memory before the first poll serves the list), spins until the callback has run and the transfer is
# idle and calls `ROW` with a0 = 2, where the test looks at the list's work. Then it sets the stream
# items of `streams` up, requests the level streams start at and a start of the first, calls `ROW` with
# a0 = 1 until the test answers 1 (the drive has played audio), asks the stream index and calls `DONE`.
# `ROW` and `DONE` are words of the boot program's data, never code: the test's rows.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    GP_VALUE, 0x801E0108
        .equ    INSTALL, 0x801DA8F0
        .equ    TABLES_LOAD, 0x801CF26C         # a0 the record, a1-a3 the three path texts
        .equ    PATH_TEXTS, 0x801CBD24          # 12 bytes apart
        .equ    EVENTS_SET_UP, 0x801CF570       # a0 the CD audio's output mode
        .equ    DRIVE_STATE, 0x801D9184         # a0 = 1: the last command's state, without waiting
        .equ    ACTIVITY, 0x801D05E4
        .equ    STREAM_REQUEST, 0x801D05F0      # a0 the command, a1 and a2 its arguments
        .equ    STREAM_SET_UP, 0x801D0770       # a0 the items, a1 their count
        .equ    STREAM_INDEX, 0x801D0858
        .equ    AREA_SET_UP, 0x801D0884         # a0 low start, a1 high top, a2 and a3 their sizes
        .equ    LIST_LOAD, 0x801D0A38           # a0 the list, a1 its count, a2 the callback
        .equ    LEVEL, 0                        # the stream commands: the level streams start at,
        .equ    START, 1                        # an item started
        .equ    FULL_LEVEL, 0x1000
        .equ    LID_OPENED, 0x801DE4EC
        .equ    DONE, 0x801DE1C0
        .equ    ROW, 0x801DE1C4

        .section .text.start, "ax"
        .globl  _start
_start:
        ENVIRONMENT_START start_result
        jal     INSTALL
        nop
        lui     $s2, %hi(LID_OPENED)
        lw      $s1, %lo(LID_OPENED)($s2)
        jal     ROW
        addu    $a0, $zero, $zero
.Lspin_lid:
        lw      $t4, %lo(LID_OPENED)($s2)
        nop
        beq     $t4, $s1, .Lspin_lid
        nop
        lui     $gp, %hi(GP_VALUE)
        addiu   $gp, $gp, %lo(GP_VALUE)
        la      $a0, tables
        lui     $a1, %hi(PATH_TEXTS)
        addiu   $a1, $a1, %lo(PATH_TEXTS)
        addiu   $a2, $a1, 12
        jal     TABLES_LOAD
        addiu   $a3, $a1, 24
        la      $t0, tables_result
        sw      $v0, 0($t0)
        jal     EVENTS_SET_UP
        addu    $a0, $zero, $zero

.Lspin_drive:                           # the drive's last command (the loader's) completed
        addiu   $a0, $zero, 1
        jal     DRIVE_STATE
        addu    $a1, $zero, $zero
        addiu   $t0, $zero, 2
        bne     $v0, $t0, .Lspin_drive
        nop
        la      $t0, areas
        lw      $a0, 0($t0)
        lw      $a1, 4($t0)
        lw      $a2, 8($t0)
        lw      $a3, 12($t0)
        jal     AREA_SET_UP
        nop
        la      $a0, list
        la      $t0, list_count
        lw      $a1, 0($t0)
        la      $a2, list_done
        jal     LIST_LOAD
        nop
        la      $t0, list_result
        sw      $v0, 0($t0)
        beq     $v0, $zero, .Ldone
        nop
        jal     ROW                             # the list requested, not yet started
        addiu   $a0, $zero, 3
.Lspin_list:
        la      $t0, callback_count
        lw      $t0, 0($t0)
        nop
        beq     $t0, $zero, .Lspin_list
        nop
        jal     ACTIVITY
        nop
        bne     $v0, $zero, .Lspin_list
        nop
        jal     ROW
        addiu   $a0, $zero, 2

        la      $a0, streams
        jal     STREAM_SET_UP
        addiu   $a1, $zero, 1
        la      $t0, stream_result
        sw      $v0, 0($t0)
        addiu   $a0, $zero, LEVEL
        addiu   $a1, $zero, FULL_LEVEL
        jal     STREAM_REQUEST
        addu    $a2, $zero, $zero               # the ramp's step kept
        la      $t0, level_request
        sw      $v0, 0($t0)
        addiu   $a0, $zero, START
        addu    $a1, $zero, $zero               # repeat code 0: the stream ends at its end
        jal     STREAM_REQUEST
        addu    $a2, $zero, $zero               # the first stream record
        la      $t0, start_request
        sw      $v0, 0($t0)
.Lspin_heard:
        jal     ROW
        addiu   $a0, $zero, 1
        beq     $v0, $zero, .Lspin_heard
        nop
        jal     STREAM_INDEX
        nop
        la      $t0, stream_index
        sw      $v0, 0($t0)
.Ldone:
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

# The list's completion callback: counted, its a0 and ra kept.
list_done:
        la      $t0, callback_count
        lw      $t1, 0($t0)
        sw      $a0, 4($t0)
        sw      $ra, 8($t0)
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

        .data
        .globl  start_result, tables_result, areas, list_count, list, list_result, callback_count
        .globl  streams, stream_result, level_request, start_request, stream_index, tables
start_result:
        .word   0
tables_result:
        .word   0
areas:                                  # low start, high top, low size, high size
        .word   0x80100000, 0x80180000, 0x40000, 0x40000
list_count:
        .word   0
list:                                   # item numbers of directory 0 in, their addresses out
        .space  16 * 4
list_result:
        .word   0xFFFFFFFF
callback_count:                         # the count, the last call's a0 and ra
        .word   0, 0, 0
streams:                                # item numbers of directory 1
        .word   0
stream_result:
        .word   0xFFFFFFFF
level_request:
        .word   0xFFFFFFFF
start_request:
        .word   0xFFFFFFFF
stream_index:
        .word   0xFFFFFFFF
tables:                                 # the entry tables' record and its load area
        .space  24 + 2 * 2048

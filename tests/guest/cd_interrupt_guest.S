# guest-base: 0x8000F000
# A program on the boot program's interrupt environment and its CD-ROM library, the drive answering:
# it starts the environment through its operation table, runs the library's installer (which registers
# the CD-ROM interrupt routine as the handler of source 2) and gives the command callback cell a routine
# of its own. Its registers filled with marks, it sends command 1 (the status) and waits on it, so the
# drive's answer reaches the library through the environment's dispatcher while the wait polls. The
# callback notes each call; on the first, inside the dispatcher, it sends command 1 again and waits on
# it there, where the wait serves the controller itself. Then the program calls `LID`, where the test
# opens and closes the drive's lid, spins until the library has counted the lid opened, calls
# `LID_SEEN` and sends command 1 a third time, waits, and calls `DONE`. `LID`, `LID_SEEN` and `DONE` are
# words of the boot program's data, never code: the test's rows. The program lies in the kernel's low
# RAM, where every control transfer goes back to the dispatcher, so the boot program's routines it calls
# run compiled and meet the test's rows.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    INSTALL, 0x801DA8F0
        .equ    COMMAND_WAIT, 0x801D9D2C        # a0 = 0: until the command ends; a1 the response's buffer
        .equ    IN_DISPATCH, 0x801DC6FC
        .equ    COMMAND_CALLBACK, 0x801DE4D4
        .equ    LID_OPENED, 0x801DE4EC
        .equ    LAST_COMMAND, 0x801DE4F5
        .equ    COMMAND_STATUS, 0x801DE7B0
        .equ    CD_INDEX, 0x1F801800
        .equ    CD_COMMAND, 0x1F801801
        .equ    RECORDS, 8                      # callback calls noted, 32 bytes each
        .equ    DONE, 0x801DE1C0
        .equ    LID, 0x801DE1C4
        .equ    LID_SEEN, 0x801DE1C8

        .section .text.start, "ax"
        .globl  _start
_start:
        ENVIRONMENT_START start_result
        jal     INSTALL
        nop
        la      $t0, command_done
        lui     $t1, %hi(COMMAND_CALLBACK)
        sw      $t0, %lo(COMMAND_CALLBACK)($t1)
        REGISTER_MARKS
        jal     send_status
        nop
        addu    $a0, $zero, $zero
        la      $a1, response
        jal     COMMAND_WAIT
        nop
        la      $t0, wait_result
        sw      $v0, 0($t0)
        jal     LID
        nop
        lui     $t3, %hi(LID_OPENED)
        addiu   $t3, $t3, %lo(LID_OPENED)
.Lspin:
        lw      $t4, 0($t3)
        nop
        beq     $t4, $zero, .Lspin
        nop
        jal     LID_SEEN
        nop
        jal     send_status
        nop
        addu    $a0, $zero, $zero
        la      $a1, lid_response
        jal     COMMAND_WAIT
        nop
        la      $t0, lid_result
        sw      $v0, 0($t0)
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

# Command 1 written to the controller as the library's command routine writes one: the command status byte
# at 3 (acknowledged, running) so that a wait looks for the answer, the command noted as the last one.
send_status:
        addiu   $t1, $zero, 3
        lui     $t0, %hi(COMMAND_STATUS)
        sb      $t1, %lo(COMMAND_STATUS)($t0)
        addiu   $t1, $zero, 1
        lui     $t0, %hi(LAST_COMMAND)
        sb      $t1, %lo(LAST_COMMAND)($t0)
        lui     $t0, CD_INDEX >> 16
        sb      $zero, (CD_INDEX & 0xFFFF)($t0)         # bank 0
        jr      $ra
        sb      $t1, (CD_COMMAND & 0xFFFF)($t0)

# The command callback: a0 the command status byte, a1 the command response buffer. Notes a0, a1, ra,
# the sp it was given and the in-dispatch flag as the environment reports it; on its first call waits
# on a second command 1.
command_done:
        addiu   $sp, $sp, -32
        sw      $ra, 16($sp)
        sw      $s0, 20($sp)
        sw      $s1, 24($sp)
        la      $t0, callback_calls
        lw      $s0, 0($t0)             # this call's number
        nop
        addiu   $t1, $s0, 1
        sw      $t1, 0($t0)
        sltiu   $t1, $s0, RECORDS
        beq     $t1, $zero, .Lnoted
        sll     $t1, $s0, 5
        la      $s1, callbacks
        addu    $s1, $s1, $t1
        sw      $a0, 0($s1)
        sw      $a1, 4($s1)
        sw      $ra, 8($s1)
        addiu   $t1, $sp, 32
        sw      $t1, 12($s1)
        jal     IN_DISPATCH
        nop
        sw      $v0, 16($s1)
.Lnoted:
        bne     $s0, $zero, .Lreturn
        nop
        jal     send_status
        nop
        addu    $a0, $zero, $zero
        la      $a1, inner_response
        jal     COMMAND_WAIT
        nop
        la      $t0, inner_result
        sw      $v0, 0($t0)
.Lreturn:
        lw      $ra, 16($sp)
        lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32

        .data
        .globl  start_result, wait_result, inner_result, lid_result, callback_calls, callbacks
        .globl  response, inner_response, lid_response
start_result:
        .word   0
# The waits' results: the program's first, the callback's, the one after the lid.
wait_result:
        .word   0
inner_result:
        .word   0
lid_result:
        .word   0
callback_calls:
        .word   0
callbacks:                              # a call: a0, a1, ra, sp, the in-dispatch flag, three unused
        .space  RECORDS * 32
response:                               # the waits' buffers, 8 bytes each
        .space  8
inner_response:
        .space  8
lid_response:
        .space  8

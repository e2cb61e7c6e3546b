# guest-base: 0x80010000
# One of each kind of word that an overlay module hands to the runtime through its callback table: a
# system call and the handler's RFE, a GTE command with coprocessor-2 moves, LWC2 and SWC2, a multiply
# read back with MFHI, a nested call, and loads off RAM's fast path (the scratchpad and an I/O
# register). Signed and unsigned multiplies too. Results go to slot_results. The system call comes last: the handler returns to a place that
# is no resume point of the compiled code, so the interpreter runs the rest. Called like a function;
# returns with jr.
#include "guest.h"
        .set    noreorder
        .set    noat

        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        la      $s7, slot_results
        mtc0    $zero, $12              # BEV off: exceptions enter the vector in RAM
        nop
        VECTOR_JUMP slot_handler
        lui     $t0, 0x4000             # CU2: the GTE is usable
        mtc0    $t0, $12
        nop

        # GTE: a vector and a rotation through the coprocessor moves, one RTPS, the results read back.
        li      $t0, 0x1000
        ctc2    $t0, $0                 # rotation R11R12
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        li      $t1, 0x00200010
        mtc2    $t1, $0                 # VXY0
        li      $t1, 0x40
        mtc2    $t1, $1                 # VZ0
        nop
        .word   0x4A180001              # RTPS
        mfc2    $t2, $14                # SXY2
        nop
        PUT     $t2
        cfc2    $t3, $31                # FLAG
        nop
        PUT     $t3
        la      $t4, slot_gte
        lwc2    $9, 0($t4)              # IR1 from memory
        swc2    $9, 4($t4)
        swc2    $14, 8($t4)             # SXY2 to memory
        lw      $t5, 4($t4)
        nop
        PUT     $t5

        # A multiply whose high word is read at once, so the read waits for it.
        li      $t0, 0x12345
        li      $t1, -0x6789
        mult    $t0, $t1
        mfhi    $t2
        mflo    $t3
        PUT     $t2
        PUT     $t3
        multu   $t0, $t1
        mfhi    $t2
        PUT     $t2

        jal     slot_nested
        li      $a0, 7
        PUT     $v0

        # Loads off the fast path: the scratchpad and the interrupt mask register.
        lui     $t0, 0x1F80
        li      $t1, 0x5A5A1234
        sw      $t1, 0x10($t0)
        lw      $t2, 0x10($t0)
        lh      $t3, 0x12($t0)
        lbu     $t4, 0x11($t0)
        lw      $t5, 0x1074($t0)        # I_MASK
        PUT     $t2
        PUT     $t3
        PUT     $t4
        PUT     $t5

        la      $t9, 1f                 # the handler resumes after the system call
        la      $t8, slot_resume
        sw      $t9, 0($t8)
        li      $a0, 0x22
        syscall
1:      PUT     $a0

        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

        # v0 = a0 * 3 + 1, through a call of its own.
        .globl  slot_nested
slot_nested:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     slot_leaf
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

slot_leaf:
        jr      $ra
        addiu   $a0, $a0, 1

slot_handler:
        mfc0    $k0, $13
        nop
        PUT     $k0
        addiu   $a0, $a0, 1             # the system call's effect
        la      $k0, slot_resume
        lw      $k0, 0($k0)
        nop
        jr      $k0
        rfe

        .data
        .balign 4
        .globl  slot_results, slot_resume, slot_gte
slot_results:
        .space  4 * 16
slot_resume:
        .word   0
slot_gte:
        .word   0x00001234, 0, 0

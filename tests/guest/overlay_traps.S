# guest-base: 0x80010000
# Words that trap, for the overlay modules' tests: ADD and ADDI overflow, unaligned loads and stores,
# one trapping word in a branch delay slot and a SYSCALL, each between ordinary work. A handler of the
# program's own logs Cause, EPC and BadVAddr of each into trap_log and resumes at trap_resume. Called
# like a function; returns with jr.
#include "guest.h"
        .set    noreorder
        .set    noat

        .macro  RESUME label
        la      $t9, \label
        la      $t8, trap_resume
        sw      $t9, 0($t8)
        .endm

        .section .text.start, "ax"
        .globl  _start
_start:
        move    $s5, $ra
        la      $s7, trap_results
        la      $s6, trap_log
        mtc0    $zero, $12              # BEV off: exceptions enter the vector in RAM
        nop
        VECTOR_JUMP trap_handler

        RESUME  1f
        li      $t0, 0x7FFFFFFF
        li      $t1, 1
        li      $t2, 0x55
        add     $t2, $t0, $t1           # overflows: t2 keeps its value
1:      PUT     $t2
        RESUME  2f
        addi    $t3, $t0, 5             # overflows
2:      addiu   $t3, $t0, 5             # wraps
        PUT     $t3
        RESUME  3f
        la      $t4, trap_word
        lw      $t5, 2($t4)             # unaligned load
3:      PUT     $t4
        RESUME  4f
        sh      $t0, 1($t4)             # unaligned store
4:      lw      $t5, 0($t4)
        PUT     $t5
        RESUME  5f
        li      $t6, 1
        beq     $t6, $t6, 6f
        add     $t6, $t0, $t1           # overflows in the delay slot: EPC is the branch
6:      PUT     $t6
5:      RESUME  7f
        li      $a0, 0x10
        syscall
7:      PUT     $a0
        la      $t0, trap_log
        subu    $t0, $s6, $t0
        PUT     $t0                     # bytes logged
        jr      $s5
        nop

trap_handler:
        mfc0    $k0, $13
        nop
        sw      $k0, 0($s6)
        mfc0    $k0, $14
        nop
        sw      $k0, 4($s6)
        mfc0    $k0, $8
        nop
        sw      $k0, 8($s6)
        addiu   $s6, $s6, 12
        la      $k0, trap_resume
        lw      $k0, 0($k0)
        nop
        jr      $k0
        rfe

        .data
        .balign 4
        .globl  trap_results, trap_log, trap_word
trap_results:
        .space  4 * 16
trap_log:
        .space  12 * 8
trap_resume:
        .word   0
trap_word:
        .word   0x11223344

# guest-base: 0x80008000
# Load delay slots of kernel code in low RAM: the instruction right after a load still sees the old
# register value, the one after it the loaded value. Results go to delay_results in order. Called like
# a function; returns with jr.
#include "guest.h"
        .set    noreorder
        .set    noat

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $s7, delay_results
        la      $a0, delay_words
        la      $a1, delay_bytes

        # The delay slot sees the old value, the next instruction the new one.
        li      $t0, 1
        lw      $t0, 0($a0)
        addu    $t1, $t0, $zero
        addu    $t2, $t0, $zero
        PUT     $t1
        PUT     $t2

        # An LWL in the delay slot merges into the loaded value.
        li      $t0, 1
        lw      $t0, 0($a0)
        lwl     $t0, 5($a1)
        addu    $t1, $t0, $zero
        addu    $t2, $t0, $zero
        PUT     $t1
        PUT     $t2

        # A write in the delay slot is overtaken by the load.
        li      $t0, 1
        lw      $t0, 0($a0)
        addiu   $t0, $zero, 7
        addu    $t1, $t0, $zero
        PUT     $t1

        # A load in the delay slot of another load: each arrives one instruction late.
        li      $t0, 1
        li      $t1, 2
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addu    $t2, $t1, $zero
        addu    $t3, $t0, $zero
        addu    $t4, $t1, $zero
        PUT     $t2
        PUT     $t3
        PUT     $t4

        # Byte and half loads are delayed the same way; a load into r0 changes nothing.
        li      $t0, 1
        lbu     $t0, 0($a1)
        addu    $t1, $t0, $zero
        lh      $t2, 2($a1)
        addu    $t3, $t0, $zero
        addu    $t4, $t2, $zero
        lw      $zero, 0($a0)
        PUT     $t1
        PUT     $t3
        PUT     $t4
        PUT     $zero

        # A branch in the delay slot compares the old value.
        li      $t0, 0
        li      $t3, 0
        lw      $t0, 0($a0)
        beq     $t0, $zero, 1f
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 16
1:      PUT     $t3
        PUT     $t0

        jr      $ra
        nop

        .data
        .balign 4
delay_words:
        .word   0x00001234, 0x00005678
delay_bytes:
        .byte   0x9A, 0x11, 0x80, 0xF0, 0x21, 0x43, 0x65, 0x87
        .globl  delay_results
delay_results:
        .space  4 * 32

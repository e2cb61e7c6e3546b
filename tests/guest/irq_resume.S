# guest-base: 0x800A0000
# Code where overlays load that a root counter interrupts again and again while it loops with interrupts
# on, and whose handler switches between two threads at each interrupt, as a kernel's thread switch does:
# the routine's own loop (`a0` passes) and a second loop that never ends (from irq_resume_other). The
# handler keeps the EPC as the interrupted thread's resume point and returns with RFE to the other's.
# It installs a vector in the kernel's form (lui, addiu, jr k0) at 0x80000080 and starts root counter 2
# to interrupt every `irq_resume_period` cycles. The interrupts taken, the routine's sum and the handler's
# slots lie a page above the code, so that the handler's stores write no page of code. The two threads
# keep to registers of their own (the routine v0, a0, t1 and t2; the other t4 to t6), so that the
# handler saves none. Called like a function; returns with jr once its loop is done.
#include "guest.h"
        .set    noreorder
        .set    noat

        .equ    I_STAT, 0x1070
        .equ    I_MASK, 0x1074
        .equ    T2_MODE, 0x1124
        .equ    T2_TARGET, 0x1128
        .equ    IRQ_T2, 0x40

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, irq_resume_stub
        lui     $t1, 0x8000
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sw      $t2, 0x80($t1)
        sw      $t3, 0x84($t1)
        lw      $t2, 8($t0)
        lw      $t3, 12($t0)
        sw      $t2, 0x88($t1)
        sw      $t3, 0x8C($t1)
        lui     $t1, 0x1F80
        sw      $zero, I_STAT($t1)
        li      $t0, IRQ_T2
        sw      $t0, I_MASK($t1)
        la      $t0, irq_resume_period
        lw      $t0, 0($t0)
        nop
        sw      $t0, T2_TARGET($t1)
        li      $t0, 0x58               # reset at target, interrupt at target, repeatedly
        sw      $t0, T2_MODE($t1)
        li      $t0, 0x401              # IEc and IM2: device interrupts reach the CPU
        mtc0    $t0, $12
        move    $v0, $zero
        .globl  irq_resume_loop
irq_resume_loop:
        addu    $v0, $v0, $a0
        sll     $t2, $v0, 3
        xor     $v0, $v0, $t2
        srl     $t2, $v0, 7
        xor     $v0, $v0, $t2
        addiu   $a0, $a0, -1
        bne     $a0, $zero, irq_resume_loop
        nop
        mtc0    $zero, $12
        nop
        lui     $t1, 0x1F80
        sw      $zero, T2_MODE($t1)
        sw      $zero, I_MASK($t1)
        la      $t2, irq_resume_sum
        sw      $v0, 0($t2)
        jr      $ra
        nop

irq_resume_stub:
        lui     $k0, %hi(irq_resume_handler)
        addiu   $k0, $k0, %lo(irq_resume_handler)
        jr      $k0
        nop

irq_resume_handler:
        la      $k1, irq_resume_taken
        lw      $k0, 0($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 0($k1)
        mfc0    $k0, $14
        nop
        sw      $k0, 4($k1)             # the interrupted thread's resume point
        lw      $k0, 8($k1)             # the other's
        nop
        sw      $k0, 12($k1)
        lw      $k0, 4($k1)
        nop
        sw      $k0, 8($k1)             # kept for the next switch
        lw      $k0, 12($k1)
        lui     $k1, 0x1F80
        sw      $zero, I_STAT($k1)      # acknowledge every request
        jr      $k0
        rfe

# The second thread: counts for ever, until an interrupt switches back.
        .globl  irq_resume_other, irq_resume_other_loop
irq_resume_other:
        move    $t4, $zero
        li      $t5, 7
irq_resume_other_loop:
        addiu   $t5, $t5, 3
        xor     $t6, $t6, $t5
        beq     $zero, $zero, irq_resume_other_loop
        addiu   $t4, $t4, 1

        .data
        .balign 4096
        .globl  irq_resume_taken, irq_resume_sum, irq_resume_period
irq_resume_taken:
        .word   0
irq_resume_epc:
        .word   0
irq_resume_resume:
        .word   irq_resume_other        # the thread the next interrupt switches to
irq_resume_switch:
        .word   0
irq_resume_sum:
        .word   0
irq_resume_period:
        .word   700

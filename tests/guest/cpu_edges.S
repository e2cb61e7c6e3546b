# guest-base: 0x80010000
# Corner cases of the CPU, each stored as a word into edge_results: divide and multiply special cases,
# byte and half loads, the unaligned loads and stores at every offset, COP0 moves and RFE, every branch
# and jump with its delay slot, and the exceptions of ADD/ADDI/SUB overflow, address errors and SYSCALL,
# which a handler of the program's own logs into edge_exceptions (Cause, EPC, SR, BadVAddr) before it
# resumes at edge_resume. Called like a function; returns with jr.
#include "guest.h"
        .set    noreorder
        .set    noat

        # Where the handler resumes after the next exception.
        .macro  RESUME label
        la      $t9, \label
        la      $t8, edge_resume
        sw      $t9, 0($t8)
        .endm

        # t3 := 1 when the branch is taken, 17 when not; the delay slot adds 1 either way.
        .macro  TAKEN1 op, reg, value, at
        li      $t3, 0
        li      \reg, \value
        .ifnb   \at
        .globl  \at
\at:
        .endif
        \op     \reg, 1f
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 16
1:      PUT     $t3
        .endm

        .macro  TAKEN2 op, a, b
        li      $t3, 0
        li      $t0, \a
        li      $t1, \b
        \op     $t0, $t1, 1f
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 16
1:      PUT     $t3
        .endm

        # lo, then hi, of a divide (div $zero, ...: no check the assembler adds) or a multiply.
        .macro  HILO op, a, b, divide=1
        li      $t0, \a
        li      $t1, \b
        .if     \divide
        \op     $zero, $t0, $t1
        .else
        \op     $t0, $t1
        .endif
        mflo    $t2
        mfhi    $t3
        PUT     $t2
        PUT     $t3
        .endm

        .section .text.start, "ax"
        .globl  _start
_start:
        move    $s5, $ra
        la      $s7, edge_results
        la      $s6, edge_exceptions
        mtc0    $zero, $12              # BEV off: exceptions enter the vector in RAM
        nop
        VECTOR_JUMP edge_handler

        # Divide and multiply: the special cases of the hardware.
        HILO    div, 5, 0
        HILO    div, -5, 0
        HILO    divu, 5, 0
        HILO    div, 0x80000000, -1
        HILO    div, -7, 2
        HILO    divu, 0xFFFFFFFF, 16
        HILO    mult, 0x80000000, 2, 0
        HILO    multu, 0xFFFFFFFF, 0xFFFFFFFF, 0
        HILO    mult, -3, 7, 0
        li      $t0, 0x1234
        li      $t1, 0x5678
        mthi    $t0
        mtlo    $t1
        mfhi    $t2
        mflo    $t3
        PUT     $t2
        PUT     $t3

        # Bytes and halves: sign and zero extension.
        la      $t0, edge_bytes
        lb      $t2, 0($t0)
        lb      $t3, 1($t0)
        lb      $t4, 3($t0)
        lbu     $t5, 3($t0)
        lbu     $t6, 1($t0)
        PUT     $t2
        PUT     $t3
        PUT     $t4
        PUT     $t5
        PUT     $t6
        lh      $t2, 0($t0)
        lhu     $t3, 0($t0)
        lh      $t4, 2($t0)
        lhu     $t5, 2($t0)
        lw      $t6, 4($t0)
        lh      $t7, 6($t0)
        PUT     $t2
        PUT     $t3
        PUT     $t4
        PUT     $t5
        PUT     $t6
        PUT     $t7

        # Unaligned loads at every offset, over an old register value, and the usual pair.
        la      $t0, edge_unaligned
        .irp    k, 0, 1, 2, 3
        li      $t2, 0xAAAAAAAA
        lwl     $t2, \k($t0)
        nop
        PUT     $t2
        .endr
        .irp    k, 0, 1, 2, 3
        li      $t2, 0xBBBBBBBB
        lwr     $t2, \k($t0)
        nop
        PUT     $t2
        .endr
        lwr     $t3, 1($t0)
        lwl     $t3, 4($t0)
        nop
        PUT     $t3

        # Unaligned stores at every offset into a word of 0xCCCCCCCC, and the usual pair.
        la      $t5, edge_store
        li      $t4, 0xCCCCCCCC
        li      $t6, 0x11223344
        .irp    k, 0, 1, 2, 3
        sw      $t4, 0($t5)
        swl     $t6, \k($t5)
        lw      $t7, 0($t5)
        nop
        PUT     $t7
        .endr
        .irp    k, 0, 1, 2, 3
        sw      $t4, 0($t5)
        swr     $t6, \k($t5)
        lw      $t7, 0($t5)
        nop
        PUT     $t7
        .endr
        sw      $t4, 0($t5)
        sw      $t4, 4($t5)
        li      $t6, 0xDEADBEEF
        swr     $t6, 1($t5)
        swl     $t6, 4($t5)
        lw      $t2, 0($t5)
        lw      $t3, 4($t5)
        nop
        PUT     $t2
        PUT     $t3

        # COP0: Cause takes only its software-interrupt bits, other registers the whole word; RFE
        # pops the interrupt-enable and mode stack and keeps the old pair.
        li      $t0, -1
        mtc0    $t0, $13
        nop
        mfc0    $t1, $13
        nop
        PUT     $t1
        mtc0    $zero, $13
        nop
        mfc0    $t1, $13
        nop
        PUT     $t1
        li      $t0, 0xFF0C
        mtc0    $t0, $12
        nop
        mfc0    $t1, $12
        nop
        PUT     $t1
        li      $t0, 0x12345678
        mtc0    $t0, $14
        nop
        mfc0    $t1, $14
        nop
        PUT     $t1
        li      $t0, 0x3C
        mtc0    $t0, $12
        nop
        rfe
        mfc0    $t1, $12
        nop
        PUT     $t1
        mtc0    $zero, $12
        nop

        # Branches: taken (1) or not (17), with the delay slot run either way.
        TAKEN2  beq, 5, 5
        TAKEN2  beq, 5, 6
        TAKEN2  bne, 5, 6
        TAKEN2  bne, 5, 5
        TAKEN1  blez, $t0, 0
        TAKEN1  blez, $t0, 1
        TAKEN1  blez, $t0, -1
        TAKEN1  bgtz, $t0, 1
        TAKEN1  bgtz, $t0, 0
        TAKEN1  bltz, $t0, -1
        TAKEN1  bltz, $t0, 0
        TAKEN1  bgez, $t0, 0
        TAKEN1  bgez, $t0, -1
        # The linking branches write ra whether or not they branch.
        li      $ra, 0
        TAKEN1  bltzal, $t0, -1, edge_bltzal_taken
        PUT     $ra
        li      $ra, 0
        TAKEN1  bltzal, $t0, 0, edge_bltzal_not
        PUT     $ra
        li      $ra, 0
        TAKEN1  bgezal, $t0, 0, edge_bgezal_taken
        PUT     $ra
        li      $ra, 0
        TAKEN1  bgezal, $t0, -1, edge_bgezal_not
        PUT     $ra
        # The compare uses the value from before the delay slot.
        li      $t3, 0
        li      $v0, 1
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 0
        addiu   $t3, $t3, 16
1:      PUT     $t3
        # Jumps and calls.
        li      $t3, 0
        j       1f
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 16
1:      PUT     $t3
        li      $t3, 0
        jal     edge_leaf
        addiu   $t3, $t3, 1
        .globl  edge_jal_return
edge_jal_return:
        PUT     $t3
        PUT     $t4
        li      $t3, 0
        la      $t0, 1f
        jr      $t0
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 16
1:      PUT     $t3
        li      $t3, 0
        la      $t0, edge_leaf
        jalr    $t0
        addiu   $t3, $t3, 1
        .globl  edge_jalr_return
edge_jalr_return:
        PUT     $t3
        PUT     $t4
        li      $t3, 0
        la      $t0, edge_leaf_t6
        jalr    $t6, $t0
        addiu   $t3, $t3, 1
        .globl  edge_jalr_t6_return
edge_jalr_t6_return:
        PUT     $t3
        PUT     $t6
        # A backward loop.
        li      $t0, 10
        li      $t1, 0
1:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 1b
        addiu   $t1, $t1, 3
        PUT     $t1

        # Outside the kernel's low RAM the loaded value is there for the next instruction.
        la      $a0, edge_word
        li      $t0, 1
        lw      $t0, 0($a0)
        addu    $t1, $t0, $zero
        PUT     $t1

        # Overflow: the destination keeps its value; the wrapping forms do not trap.
        li      $t0, 1
        mtc0    $t0, $12                # IEc set: the exception pushes it
        nop
        RESUME  edge_ov_add_back
        li      $t0, 0x7FFFFFFF
        li      $t1, 1
        li      $t2, 0x55
        .globl  edge_ov_add
edge_ov_add:
        add     $t2, $t0, $t1
        nop
edge_ov_add_back:
        PUT     $t2
        mfc0    $t5, $12
        nop
        PUT     $t5
        mtc0    $zero, $12
        nop
        RESUME  edge_ov_addi_back
        li      $t0, 0x7FFFFFF8
        .globl  edge_ov_addi
edge_ov_addi:
        addi    $t2, $t0, 8
        nop
edge_ov_addi_back:
        PUT     $t2
        addi    $t2, $t0, 7
        PUT     $t2
        RESUME  edge_ov_sub_back
        li      $t0, 0x80000000
        li      $t1, 1
        .globl  edge_ov_sub
edge_ov_sub:
        sub     $t2, $t0, $t1
        nop
edge_ov_sub_back:
        PUT     $t2
        li      $t0, -5
        sub     $t2, $t1, $t0
        PUT     $t2
        li      $t0, 0x7FFFFFFF
        addu    $t2, $t0, $t1
        PUT     $t2
        addiu   $t2, $t0, 1
        PUT     $t2
        li      $t0, 0x80000000
        subu    $t2, $t0, $t1
        PUT     $t2
        # In a delay slot: EPC is the branch and BD is set.
        RESUME  edge_ov_slot_back
        li      $t0, 0x7FFFFFFF
        li      $t2, 0x66
        .globl  edge_ov_branch
edge_ov_branch:
        beq     $zero, $zero, edge_ov_slot_back
        add     $t2, $t0, $t1
        li      $t2, 0x77
edge_ov_slot_back:
        PUT     $t2

        # Address errors: a misaligned half load, word store and jump target.
        la      $t0, edge_store
        RESUME  edge_ade_lh_back
        li      $t2, 0x55
        .globl  edge_ade_lh
edge_ade_lh:
        lh      $t2, 1($t0)
        nop
edge_ade_lh_back:
        PUT     $t2
        RESUME  edge_ade_sw_back
        .globl  edge_ade_sw
edge_ade_sw:
        sw      $t2, 2($t0)
edge_ade_sw_back:
        RESUME  edge_ade_jr_back
        la      $t0, edge_ade_jr_back
        addiu   $t0, $t0, 2
        .globl  edge_ade_jr
edge_ade_jr:
        jr      $t0
        nop
edge_ade_jr_back:

        # SYSCALL: an exception for most functions; 1 and 2 enter and leave a critical section.
        RESUME  edge_syscall_back
        li      $a0, 0x10
        .globl  edge_syscall
edge_syscall:
        syscall
edge_syscall_back:
        li      $t0, 1
        mtc0    $t0, $12
        nop
        li      $a0, 1
        li      $v0, 0x55
        syscall
        mfc0    $t1, $12
        nop
        PUT     $v0
        PUT     $t1
        li      $a0, 2
        syscall
        mfc0    $t1, $12
        nop
        PUT     $t1
        mtc0    $zero, $12
        nop

        la      $t0, edge_result_count
        la      $t1, edge_results
        subu    $t1, $s7, $t1
        sw      $t1, 0($t0)
        jr      $s5
        nop

edge_leaf:
        move    $t4, $ra
        jr      $ra
        addiu   $t3, $t3, 2

edge_leaf_t6:
        move    $t4, $t6
        jr      $t6
        addiu   $t3, $t3, 4

edge_handler:
        mfc0    $k0, $13
        nop
        sw      $k0, 0($s6)
        mfc0    $k0, $14
        nop
        sw      $k0, 4($s6)
        mfc0    $k0, $12
        nop
        sw      $k0, 8($s6)
        mfc0    $k0, $8
        nop
        sw      $k0, 12($s6)
        addiu   $s6, $s6, 16
        la      $k0, edge_resume
        lw      $k0, 0($k0)
        nop
        jr      $k0
        rfe

        # Entered on its own: a BREAK, which the runtime reports as a fatal trap.
        .globl  edge_break
edge_break:
        break   0x123
        nop

        .section .rodata
        .balign 4
edge_bytes:
        .word   0x8001FF7F, 0x00807FFF
edge_unaligned:
        .word   0x44332211, 0x88776655
edge_word:
        .word   0x1234

        .data
        .balign 4
        .globl  edge_results, edge_exceptions, edge_result_count
edge_results:
        .space  4 * 160
edge_exceptions:
        .space  16 * 16
edge_result_count:
        .word   0
edge_resume:
        .word   0
edge_store:
        .word   0, 0, 0

# guest-base: 0x80010000
# An interrupt taken inside interpreted code. The program installs a vector in the kernel's form (lui,
# addiu, jr k0) at 0x80000080, enables interrupts and counts down a loop; its handler counts the
# interrupt, keeps EPC, acknowledges I_STAT and returns with RFE. Called like a function; returns with jr.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, irq_vector_stub
        lui     $t1, 0x8000
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sw      $t2, 0x80($t1)
        sw      $t3, 0x84($t1)
        lw      $t2, 8($t0)
        lw      $t3, 12($t0)
        sw      $t2, 0x88($t1)
        sw      $t3, 0x8C($t1)
        li      $t0, 0x401              # IEc and IM2: device interrupts reach the CPU
        mtc0    $t0, $12
        nop
        li      $t0, 100
        li      $t1, 0
        .globl  irq_loop_top
irq_loop_top:
        addiu   $t0, $t0, -1
        bne     $t0, $zero, irq_loop_top
        addiu   $t1, $t1, 1
        mtc0    $zero, $12
        nop
        la      $t2, irq_loop_count
        sw      $t1, 0($t2)
        jr      $ra
        nop

irq_vector_stub:
        lui     $k0, %hi(irq_handler)
        addiu   $k0, $k0, %lo(irq_handler)
        jr      $k0
        nop

irq_handler:
        la      $k1, irq_taken
        lw      $k0, 0($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 0($k1)
        mfc0    $k0, $14
        nop
        sw      $k0, 4($k1)
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      # acknowledge every request
        jr      $k0
        rfe

        .data
        .balign 4
        .globl  irq_taken, irq_epc, irq_loop_count
irq_taken:
        .word   0
irq_epc:
        .word   0
irq_loop_count:
        .word   0

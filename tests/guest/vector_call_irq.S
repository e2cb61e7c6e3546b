# guest-base: 0x80010000
# Kernel calls through a call vector while a timer interrupts. The program writes a stub in the
# kernel's form (lui t0; addiu t0, t0; jr t0; nop) at 0xB0 that jumps to vector_target, and calls it in
# a loop in the two ways a library does, jumping to 0xB0 with the return address already in ra and
# calling 0xB0 with jalr, while root counter 0 interrupts at a period that drifts against the loop, so
# that some interrupts are raised while the stub or the call's delay slot runs. The handler logs EPC, acknowledges I_STAT and returns with RFE. Called like a function;
# returns with jr.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        move    $s0, $ra
        la      $a0, irq_vector_stub
        li      $a1, 0x80000080
        jal     copy_stub
        nop
        la      $a0, call_vector_stub
        li      $a1, 0x800000B0
        jal     copy_stub
        nop
        lui     $t1, 0x1F80
        sw      $zero, 0x1070($t1)      # nothing pending
        li      $t0, 0x10
        sw      $t0, 0x1074($t1)        # I_MASK: timer 0
        li      $t0, 389
        sw      $t0, 0x1108($t1)        # target
        li      $t0, 0x58
        sw      $t0, 0x1104($t1)        # reset at the target, interrupt there, repeat
        li      $t0, 0x401              # IEc and IM2: device interrupts reach the CPU
        mtc0    $t0, $12
        nop
        li      $s1, 2000
        move    $v0, $zero
.Lcall_loop:
        jal     call_b0
        nop
        addiu   $t3, $zero, 0xB0
        jalr    $t3
        nop
        addiu   $s1, $s1, -1
        bne     $s1, $zero, .Lcall_loop
        nop
        mtc0    $zero, $12
        nop
        lui     $t1, 0x1F80
        sw      $zero, 0x1104($t1)
        sw      $zero, 0x1074($t1)
        la      $t2, vector_calls
        sw      $v0, 0($t2)
        jr      $s0
        nop

# Copies the four words of a stub from a0 to a1 (changes a0, a1, t0, t1).
copy_stub:
        addiu   $t1, $a0, 16
.Lcopy_word:
        lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t0, 0($a1)
        bne     $a0, $t1, .Lcopy_word
        addiu   $a1, $a1, 4
        jr      $ra
        nop

# A library's kernel call: a jump to the B0 vector with the caller's return address left in ra.
call_b0:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        nop

# The routine the call vector jumps to.
vector_target:
        addiu   $v0, $v0, 1
        jr      $ra
        nop

irq_handler:
        la      $k1, irq_count
        lw      $k0, 0($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 0($k1)
        addiu   $k0, $k0, -1
        andi    $k0, $k0, 255
        sll     $k0, $k0, 2
        addu    $k1, $k1, $k0
        mfc0    $k0, $14
        nop
        sw      $k0, 4($k1)             # irq_epc[count mod 256]
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      # acknowledge every request
        jr      $k0
        rfe

        .data
        .balign 4
irq_vector_stub:
        lui     $k0, %hi(irq_handler)
        addiu   $k0, $k0, %lo(irq_handler)
        jr      $k0
        nop
call_vector_stub:
        lui     $t0, %hi(vector_target)
        addiu   $t0, $t0, %lo(vector_target)
        jr      $t0
        nop

        .globl  irq_count, irq_epc, vector_calls, vector_target
irq_count:
        .word   0
irq_epc:
        .space  1024
vector_calls:
        .word   0

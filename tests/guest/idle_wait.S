# guest-base: 0x80010000
# Ways a game waits for VBlank, for idle skipping: a register countdown, a RAM counter and a poll that
# calls a service, which run with VBlank interrupts on (the handler counts them), and a loop that polls
# I_STAT with interrupts off.
# Each entry takes its count in a0 and returns with jr; the count of VBlanks seen is in idle_vblanks.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

# Copies the vector stub to 0x80000080 and enables device interrupts (changes t0..t3).
install_vector:
        la      $t0, idle_vector_stub
        lui     $t1, 0x8000
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sw      $t2, 0x80($t1)
        sw      $t3, 0x84($t1)
        lw      $t2, 8($t0)
        lw      $t3, 12($t0)
        sw      $t2, 0x88($t1)
        sw      $t3, 0x8C($t1)
        li      $t0, 0x401              # IEc and IM2
        mtc0    $t0, $12
        jr      $ra
        nop

# Counts a0 down in a register until it reaches zero (changes t0..t3, v0).
        .globl  idle_reg_wait
idle_reg_wait:
        move    $v0, $ra
        jal     install_vector
        nop
        move    $ra, $v0
        move    $t0, $a0
        .globl  idle_reg_loop
idle_reg_loop:
        addiu   $t0, $t0, -1
        bne     $t0, $zero, idle_reg_loop
        nop
        mtc0    $zero, $12
        jr      $ra
        nop

# Counts the RAM word idle_counter down from a0 to zero, one load and one store per iteration.
        .globl  idle_ram_wait
idle_ram_wait:
        move    $v0, $ra
        jal     install_vector
        nop
        move    $ra, $v0
        la      $t1, idle_counter
        sw      $a0, 0($t1)
        .globl  idle_ram_loop
idle_ram_loop:
        lw      $t0, 0($t1)
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 0($t1)
        bne     $t0, $zero, idle_ram_loop
        nop
        mtc0    $zero, $12
        jr      $ra
        nop

# Waits for a0 VBlanks by polling I_STAT bit 0 with interrupts off, acknowledging each.
        .globl  idle_mmio_wait
idle_mmio_wait:
        lui     $t1, 0x1F80
        la      $t3, idle_vblanks
        .globl  idle_mmio_loop
idle_mmio_loop:
        lw      $t0, 0x1070($t1)
        nop
        andi    $t0, $t0, 1
        beq     $t0, $zero, idle_mmio_loop
        nop
        li      $t0, 0xFFFFFFFE
        sw      $t0, 0x1070($t1)
        lw      $t2, 0($t3)
        addiu   $a0, $a0, -1
        addiu   $t2, $t2, 1
        bne     $a0, $zero, idle_mmio_loop
        sw      $t2, 0($t3)
        jr      $ra
        nop

# Waits until the handler has counted a0 VBlanks, asking a service each pass whether they have come, as
# the BIOS's waits test their events through a call table: the service's own branches check for
# interrupts too. idle_poll_wait's service only reads RAM; idle_poll_store_wait's also stores the count
# it waits for; idle_poll_mmio_wait's also reads I_MASK (changes t0..t5, v0).
        .globl  idle_poll_wait, idle_poll_store_wait, idle_poll_mmio_wait
idle_poll_wait:
        la      $t5, idle_poll_test
        b       idle_poll_start
        nop
idle_poll_store_wait:
        la      $t5, idle_poll_test_store
        b       idle_poll_start
        nop
idle_poll_mmio_wait:
        la      $t5, idle_poll_test_mmio
idle_poll_start:
        move    $t4, $ra
        jal     install_vector
        nop
        .globl  idle_poll_loop
idle_poll_loop:
        jalr    $t5
        nop
        beq     $v0, $zero, idle_poll_loop
        nop
        .globl  idle_poll_end
idle_poll_end:
        mtc0    $zero, $12
        jr      $t4
        nop

# The services: v0 = 1 once idle_vblanks has reached a0, else 0 (changes t0, t1, v0).
idle_poll_test:
        la      $t0, idle_vblanks
        lw      $t0, 0($t0)
        nop
        sltu    $v0, $t0, $a0
        jr      $ra
        xori    $v0, $v0, 1
idle_poll_test_store:
        la      $t1, idle_poll_seen
        sw      $a0, 0($t1)
        b       idle_poll_test
        nop
idle_poll_test_mmio:
        lui     $t1, 0x1F80
        lw      $t1, 0x1074($t1)
        b       idle_poll_test
        nop
        .globl  idle_poll_services_end
idle_poll_services_end:

idle_vector_stub:
        lui     $k0, %hi(idle_handler)
        addiu   $k0, $k0, %lo(idle_handler)
        jr      $k0
        nop

# Counts the VBlank, acknowledges every request and returns to EPC.
idle_handler:
        la      $k1, idle_vblanks
        lw      $k0, 0($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 0($k1)
        mfc0    $k0, $14
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)
        jr      $k0
        rfe

        .data
        .balign 4
        .globl  idle_vblanks, idle_counter, idle_poll_seen
idle_vblanks:
        .word   0
idle_counter:
        .word   0
idle_poll_seen:
        .word   0

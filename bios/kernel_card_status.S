# The memory-card status probe's step routine and the two readers of a port's status byte. The probe
# selects the card, sends the read command 0x52 and checks the card's FLAG byte and its 0x5A, without
# addressing a sector.
        .include "bios.inc"
        .include "kernel.inc"

# The status probe's step routine (the step handler calls it with the step advanced): v0 = 0 go on,
# 1 done, -1 failed; a step out of 1..4 gives -1 without touching the port. A FLAG byte with bit 2
# or 3 (unless the flag check is off) ends the probe with its own event: A0 0xA8 and 0x8000 for bit
# 2, else A0 0xAA and 0x2000; the port is then idle (1). Changes v0, v1, a0-a3, t1.
        kernel_routine card_status_steps, 0x0000330C, 0x0000350C
        lw      $v1, CARD_STEP($zero)
        lw      $a0, CARD_PORT($zero)
        addiu   $v0, $zero, 3
        nop
        nop
        beq     $v1, $v0, status_step3
        slti    $v0, $v1, 4
        beq     $v0, $zero, status_step4_test
        addiu   $v0, $zero, 1
        beq     $v1, $v0, status_step1
        addiu   $v0, $zero, 2
        nop
        beq     $v1, $v0, status_step2
        nop
        b       status_fail                     # 0 or below
        nop
        placed_at 0x0000334C
status_step4_test:
        addiu   $v0, $zero, 4
        bne     $v1, $v0, status_fail           # above 4
        nop
        lui     $a1, SIO_BASE_HI                # step 4: the card's 0x5A
        lbu     $a2, SIO_DATA($a1)
        lw      $v0, CARD_NO_TRAILER_BYTE($zero)
        nop
        bne     $v0, $zero, status_step4_ack
        nop
        sb      $zero, SIO_DATA($a1)
        placed_at 0x00003374
status_step4_ack:
        lhu     $v0, SIO_CTRL($a1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($a1)
        lui     $v1, IO_BASE_HI
        addiu   $v0, $zero, -129                # 0xFFFFFF7F
        sw      $v0, I_STAT($v1)
        xori    $a2, $a2, 0x5A
        nop
        bne     $a2, $zero, status_fail
        nop
        jr      $ra
        addiu   $v0, $zero, 1
        placed_at 0x000033A8
status_step1:                                   # select the card: 0x81 + its slot
        sltu    $v0, $zero, $a0
        sll     $v0, $v0, 13
        sw      $v0, SIO_PORT_SELECT($zero)
        ori     $v0, $v0, 0x1003
        lui     $a1, SIO_BASE_HI
        sh      $v0, SIO_CTRL($a1)
        sll     $a0, $a0, 2
        lw      $v0, CARD_DEVICE($a0)
        lbu     $a2, SIO_DATA($a1)              # drained
        andi    $v0, $v0, 0xF
        addiu   $v0, $v0, 0x81
        sb      $v0, SIO_DATA($a1)
        lhu     $v0, SIO_CTRL($a1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($a1)
        lui     $a3, IO_BASE_HI
        addiu   $v0, $zero, -129
        sw      $v0, I_STAT($a3)
        sw      $v1, CARD_BUSY($zero)           # the step: 1
        nop
        nop
        nop
        placed_at 0x00003404
status_done0:
        jr      $ra
        move    $v0, $zero
        placed_at 0x0000340C
status_step2:                                   # the read command
        lui     $a1, SIO_BASE_HI
        lbu     $v1, SIO_DATA($a1)
        addiu   $v0, $zero, 0x52
        sb      $v0, SIO_DATA($a1)
        lhu     $v0, SIO_CTRL($a1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($a1)
        lui     $v1, IO_BASE_HI
        addiu   $v0, $zero, -129
        sw      $v0, I_STAT($v1)
        b       status_done0
        nop
        placed_at 0x00003440
status_step3:                                   # the FLAG byte
        lui     $a1, SIO_BASE_HI
        lbu     $a2, SIO_DATA($a1)
        sb      $zero, SIO_DATA($a1)
        lhu     $v0, SIO_CTRL($a1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($a1)
        lui     $v1, IO_BASE_HI
        addiu   $v0, $zero, -129
        sw      $v0, I_STAT($v1)
        lw      $v0, CARD_SKIP_FLAG_CHECK($zero)
        nop
        nop
        bne     $v0, $zero, status_done0
        nop
        andi    $a3, $a2, 0x0C
        beq     $a3, $zero, status_done0
        nop
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lw      $v1, CARD_PORT($zero)
        addiu   $v0, $zero, 1
        sb      $v0, CARD_PORT_STATUS($v1)      # the port is idle again
        sw      $v1, CARD_LAST_PORT($zero)
        andi    $a0, $a2, 0x04
        move    $a1, $a3
        ori     $v1, $zero, CARD_EVENT_NEW_CARD
        addiu   $v0, $zero, A0_VECTOR
        beq     $a0, $zero, status_new_card
        sw      $v1, 16($sp)                    # the event's specifier, kept across the call
        addiu   $t1, $zero, 0xA8                # bit 2 first
        ori     $v1, $zero, CARD_EVENT_FAILED
        b       status_flag_call
        sw      $v1, 16($sp)
        placed_at 0x000034C8
status_new_card:                                # a0 = 0, a1 = 8 already
        addiu   $t1, $zero, 0xAA
        placed_at 0x000034CC
status_flag_call:
        nop
        jalr    $v0
        nop
        placed_at 0x000034D8
        lw      $a1, 16($sp)
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        nop
        nop
        jal     EVENT_DELIVER
        nop
        placed_at 0x000034F4
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        sw      $v0, CARD_EVENT_SENT($zero)
        addiu   $sp, $sp, 24
        placed_at 0x00003504
status_fail:
        jr      $ra
        addiu   $v0, $zero, -1

# A port's status byte (a0 = port).
        kernel_routine card_port_status_read, 0x0000350C, 0x00003524
        lbu     $v0, CARD_PORT_STATUS($a0)
        jr      $ra
        nop
        nop
        nop
        nop

# Waits, without a bound, until the port's status byte (a0 = port) has bit 0 set, and returns it.
# Interrupts must be on: only interrupt level ends an operation. Changes v1, a0.
        kernel_routine card_port_status_wait, 0x00003524, 0x00003554
        addiu   $v1, $a0, CARD_PORT_STATUS
        nop
        nop
        placed_at 0x00003530
status_wait_loop:
        lbu     $v0, 0($v1)
        nop
        andi    $a0, $v0, 1
        bne     $a0, $zero, status_wait_done
        nop
        b       status_wait_loop
        nop
        placed_at 0x0000354C
status_wait_done:
        jr      $ra
        nop

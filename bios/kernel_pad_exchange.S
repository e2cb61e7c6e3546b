# The pad exchange (a0 = port): reads one pad over the serial port by polling, inside the vertical-
# blank exception. It selects the port, sends the address byte 0x01 and the read command 0x42, keeps
# the pad's id byte, checks the 0x5A that follows and exchanges as many data pairs as the id announces
# (its low four bits, 0 for 16), sending bytes from the port's send buffer or 0x00. Every received byte
# goes into the port's receive buffer, whose status byte reads 0xFF until the exchange is complete and
# 0x00 after. A pad that does not acknowledge within 82 polls ends the exchange through the pad port
# release. Keeps s0-s7 and fp: s0 the port, s1 the buffer, s2 the port bits, s3 the send buffer, s4
# its mask (0 or all ones), s5 the port's base, s6 the poll count, s7 the data's end, fp the pair;
# t0 the address of the buffer's word, a3 the interrupt status value that clears the serial bit.
        .include "bios.inc"
        .include "kernel.inc"

# The header: select, 0x01, 0x42 and the id byte, then the third byte 0x00 sent.
        kernel_routine pad_exchange, 0x00003A4C, 0x00003C00
        addiu   $sp, $sp, -64
        sw      $s0, 24($sp)
        move    $s0, $a0
        sw      $s1, 28($sp)
        sw      $s2, 32($sp)
        sw      $s3, 36($sp)
        sw      $s4, 40($sp)
        sw      $s5, 44($sp)
        sw      $s6, 48($sp)
        sw      $s7, 52($sp)
        sw      $fp, 56($sp)
        sw      $ra, 60($sp)
        lui     $v0, 1
        sw      $v0, 16($sp)                    # the base of the pad words, across the delays
        sll     $v1, $s0, 2
        addu    $v1, $v0, $v1
        addiu   $t0, $v1, PAD_BUFFERS - 0x10000
        lw      $s1, PAD_BUFFERS - 0x10000($v1)
        lw      $s3, PAD_SEND_BUFFERS - 0x10000($v1)
        sll     $s2, $s0, 13
        andi    $s2, $s2, 0xFFFF
        addiu   $v0, $zero, 0xFF
        sb      $v0, 0($s1)                     # failed until complete
        lui     $s5, SIO_BASE_HI
        ori     $v0, $s2, 0x0002
        sh      $v0, SIO_CTRL($s5)              # select
        addiu   $a3, $zero, -129                # 0xFFFFFF7F
        nop
        beq     $s3, $zero, pad_drain           # no send buffer: 0x00 throughout
        move    $s4, $zero
        lbu     $v0, 0($s3)                     # its enable byte
        nop
        sltu    $v0, $zero, $v0
        subu    $s4, $zero, $v0
        placed_at 0x00003AD4
pad_drain:
        lbu     $v0, SIO_DATA($s5)
        nop
        addiu   $a0, $zero, 40
        jal     DELAY
        nop
        placed_at 0x00003AE8
        ori     $v0, $s2, 0x1003
        sh      $v0, SIO_CTRL($s5)              # transmit, select, acknowledge interrupt
        placed_at 0x00003AF0
pad_tx_wait:
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 1                     # transmitter ready
        beq     $v0, $zero, pad_tx_wait
        nop
        sw      $s2, SIO_PORT_SELECT($zero)
        addiu   $v0, $zero, 0x01
        nop
        addiu   $a0, $zero, 20
        jal     DELAY
        sb      $v0, SIO_DATA($s5)              # the pad's address
        placed_at 0x00003B1C
        lhu     $v0, SIO_CTRL($s5)
        lui     $v1, IO_BASE_HI
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($s5)
        sw      $a3, I_STAT($v1)
        nop
        nop
        placed_at 0x00003B38
pad_rx_wait1:
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2                     # a received byte is ready
        beq     $v0, $zero, pad_rx_wait1
        nop
        lbu     $v0, SIO_DATA($s5)
        addiu   $a0, $zero, 40
        jal     DELAY
        move    $s6, $zero
        placed_at 0x00003B5C
        lui     $v1, IO_BASE_HI
        placed_at 0x00003B60
pad_ack1_poll:                                  # the tail at 0x3D9C counts the polls
        lw      $v0, I_STAT($v1)
        addiu   $s6, $s6, 1
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, pad_ack1_tail
        slti    $at, $s6, 82
        addiu   $v0, $zero, 0x42
        nop
        addiu   $a0, $zero, 25
        nop
        jal     DELAY
        sb      $v0, SIO_DATA($s5)              # the read command
        placed_at 0x00003B8C
        lhu     $v0, SIO_CTRL($s5)
        lui     $v1, IO_BASE_HI
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($s5)
        sw      $a3, I_STAT($v1)
        nop
        placed_at 0x00003BA4
pad_rx_wait2:
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, pad_rx_wait2
        nop
        lbu     $v0, SIO_DATA($s5)              # the id
        nop
        sb      $v0, 1($s1)
        andi    $s7, $v0, 0x0F                  # data half-words
        bne     $s7, $zero, pad_count_known
        move    $s6, $zero
        addiu   $s7, $zero, 16
        placed_at 0x00003BD4
pad_count_known:
        lui     $v1, IO_BASE_HI
        placed_at 0x00003BD8
pad_ack2_poll:                                  # the tail at 0x3DD8 counts the polls
        lw      $v0, I_STAT($v1)
        addiu   $s6, $s6, 1
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, pad_ack2_tail
        slti    $at, $s6, 82
        nop
        nop
        addiu   $a0, $zero, 20
        jal     DELAY
        sb      $zero, SIO_DATA($s5)            # the third byte

# The third byte's acknowledge, its answer (which must be 0x5A), the end of the data.
        kernel_routine pad_third_ack, 0x00003C00, 0x00003C08
        lhu     $v0, SIO_CTRL($s5)
        lui     $v1, IO_BASE_HI
        kernel_routine pad_third_ack_store, 0x00003C08, 0x00003C10
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($s5)
        kernel_routine pad_third_clear, 0x00003C10, 0x00003C18
        sw      $a3, I_STAT($v1)
        nop
        kernel_routine pad_rx_wait3, 0x00003C18, 0x00003C28
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, pad_rx_wait3
        # the delay slot is the next block's first word
        kernel_routine pad_third_check, 0x00003C28, 0x00003C30
        addiu   $v1, $zero, 0x5A
        lbu     $v0, SIO_DATA($s5)
        kernel_routine pad_third_test, 0x00003C30, 0x00003C38
        move    $fp, $s1
        bne     $v0, $v1, pad_fail
        # the delay slot is the next block's first word
        kernel_routine pad_data_end, 0x00003C38, 0x00003C40
        lui     $v1, IO_BASE_HI
        sll     $s7, $s7, 1
        kernel_routine pad_data_start, 0x00003C40, 0x00003C48
        addu    $s7, $s1, $s7                   # the end of the data
        move    $s6, $zero

# Each pair: the acknowledge of the byte before, then the first byte formed from the send buffer.
        kernel_routine pad_pair_head, 0x00003C48, 0x00003C4C
        lw      $v0, I_STAT($v1)
        kernel_routine pad_pair_head_test, 0x00003C4C, 0x00003C60
        addiu   $s6, $s6, 1
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, pad_pair_head_tail
        slti    $at, $s6, 82
        lw      $v0, 16($sp)
        kernel_routine pad_pair_first, 0x00003C60, 0x00003C70
        lbu     $a1, 1($s3)                     # s
        lw      $v0, PAD_SEND_RAW - 0x10000($v0)   # read afresh for every byte
        nop
        beq     $v0, $zero, pad_first_formed_plain
        # the delay slot is the next block's first word

# The pair itself: the first byte, its answer (an acknowledge that comes before it is a fault), its
# acknowledge, the second byte and its answer; the success end after the last pair.
        kernel_routine pad_pair, 0x00003C70, 0x00003D9C
        and     $a2, $a1, $s4                   # raw: the byte as it stands
        placed_at 0x00003C74
pad_send_first:
        addiu   $a0, $zero, 10
        jal     DELAY
        sb      $a2, SIO_DATA($s5)
        placed_at 0x00003C80
        lhu     $v0, SIO_CTRL($s5)
        lui     $v1, IO_BASE_HI
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($s5)
        sw      $a3, I_STAT($v1)
        placed_at 0x00003C94
pad_rx_first:
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2
        nop
        nop
        nop
        beq     $v0, $zero, pad_early_check
        nop
        lbu     $v0, SIO_DATA($s5)
        lw      $a0, 16($sp)
        sb      $v0, 2($fp)
        move    $s6, $zero
        lw      $a0, PAD_SEND_RAW - 0x10000($a0)
        placed_at 0x00003CC8
pad_ack3_poll:                                  # the status register's low byte: bit 7 is its sign
        lb      $v0, I_STAT($v1)
        addiu   $s6, $s6, 1
        bgez    $v0, pad_ack3_tail
        slti    $at, $s6, 82
        addiu   $s3, $s3, 2
        lbu     $a1, 0($s3)                     # s for the second byte
        nop
        beq     $a0, $zero, pad_second_formed_plain
        nop
        and     $a2, $a1, $s4                   # raw
        nop
        nop
        b       pad_send_second
        nop
        placed_at 0x00003D00
pad_second_formed:
        and     $a2, $a2, $s4
        nop
        nop
        nop
        placed_at 0x00003D10
pad_send_second:
        addiu   $a0, $zero, 10
        jal     DELAY
        sb      $a2, SIO_DATA($s5)
        placed_at 0x00003D1C
        lhu     $v0, SIO_CTRL($s5)
        lui     $v1, IO_BASE_HI
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($s5)
        sw      $a3, I_STAT($v1)
        move    $s6, $zero
        placed_at 0x00003D34
pad_rx_second:
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, pad_rx_second
        nop
        lbu     $v0, SIO_DATA($s5)
        addiu   $fp, $fp, 2
        bne     $fp, $s7, pad_pair_head
        sb      $v0, 1($fp)
        lw      $v0, 0($t0)                     # complete: the buffer's word read again
        sh      $zero, SIO_CTRL($s5)
        sb      $zero, 0($v0)
        lw      $ra, 60($sp)
        lw      $fp, 56($sp)
        lw      $s7, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 64
        nop
        nop

# The tail of the first acknowledge wait, and the failure exit: the registers back and on to the
# release, which returns to the exchange's caller.
        kernel_routine pad_ack1_tail, 0x00003D9C, 0x00003DD8
        bne     $at, $zero, pad_ack1_poll
        nop
        placed_at 0x00003DA4
pad_fail:
        move    $a0, $s0
        lw      $ra, 60($sp)
        lw      $fp, 56($sp)
        lw      $s7, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        j       PAD_RELEASE
        addiu   $sp, $sp, 64

        kernel_routine pad_ack2_tail, 0x00003DD8, 0x00003DE8
        bne     $at, $zero, pad_ack2_poll
        nop
        j       pad_fail
        nop

# The tail of the pair head's wait; the first byte without the raw switch (1 for a nonzero byte of
# an enabled send buffer, else 0); the check for an acknowledge before the first byte's answer.
        kernel_routine pad_pair_head_tail, 0x00003DE8, 0x00003E4C
        bne     $at, $zero, pad_pair_head
        nop
        b       pad_fail
        nop
        placed_at 0x00003DF8
pad_first_formed_plain:
        beq     $s4, $zero, pad_first_formed
        move    $a2, $zero
        beq     $a1, $zero, pad_first_formed
        nop
        addiu   $a2, $zero, 1
        b       pad_first_formed
        nop
        placed_at 0x00003E14
pad_early_check:
        lw      $v0, I_STAT($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, pad_rx_first        # no acknowledge yet: poll on
        nop
        nop
        placed_at 0x00003E2C
pad_early_wait:                                 # the byte still comes; then give up unread
        lhu     $v0, SIO_STAT($s5)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, pad_early_wait
        nop
        j       pad_fail
        nop
        placed_at 0x00003E48
pad_first_formed:
        j       pad_send_first
        # the delay slot is the next block's first word

# The tail of the first byte's acknowledge wait; the second byte without the raw switch.
        kernel_routine pad_ack3_tail_block, 0x00003E4C, 0x00003E6C
        nop
        placed_at 0x00003E50
pad_ack3_tail:
        bne     $at, $zero, pad_ack3_poll
        nop
        j       pad_fail
        nop
        placed_at 0x00003E60
pad_second_formed_plain:
        sltu    $a2, $zero, $a1
        j       pad_second_formed
        nop

# The memory-card sector read: its step routine picks the code of the current step from a 13-word
# table in the ROM and jumps to it. Each step reads the card's answer to the last byte, sends the next,
# acknowledges the port and returns 0 (go on), 1 (sector read) or -1 (failed). The hook moves data
# bytes 0-126 between steps 11 and 12; step 12 takes the last one.
        .include "bios.inc"
        .include "kernel.inc"

# The dispatcher: a step out of 1..13 gives -1 without touching the port. The steps find a0 = port,
# a2 = 4 × port, a3 = 0, v0 = the sector and v1 = the port's base 0x1F800000.
        kernel_routine card_read_steps, 0x00002B5C, 0x00002BAC
        move    $a3, $zero
        move    $v1, $zero
        lw      $a0, CARD_PORT($zero)
        lw      $v1, CARD_STEP($zero)
        addiu   $v0, $zero, CARD_SECTOR
        sll     $a2, $a0, 2
        addiu   $v1, $v1, -1
        addu    $v0, $v0, $a2
        sltiu   $a1, $v1, 13
        lw      $v0, 0($v0)                     # the sector
        nop
        beq     $a1, $zero, read_fail
        lui     $a1, %hi(CARD_READ_STEP_TABLE)
        addiu   $a1, $a1, %lo(CARD_READ_STEP_TABLE)
        sll     $v1, $v1, 2
        addu    $v1, $v1, $a1
        lw      $a1, 0($v1)
        lui     $v1, SIO_BASE_HI
        jr      $a1
        nop

# Step 1: select the card and send its address byte, 0x81 + the slot; the card is busy from here on.
        kernel_routine card_read_step1, 0x00002BAC, 0x00002C18
        sltu    $a0, $zero, $a0
        sll     $a0, $a0, 13                    # the port's bit
        move    $v0, $zero
        move    $v1, $zero
        sw      $a0, SIO_PORT_SELECT($zero)
        ori     $a0, $a0, 0x1003
        lui     $v0, SIO_BASE_HI
        sh      $a0, SIO_CTRL($v0)
        lw      $v1, CARD_DEVICE($a2)
        lbu     $a0, SIO_DATA($v0)              # drained
        andi    $v1, $v1, 0xF
        addiu   $v1, $v1, -127                  # 0x81 + the slot
        sb      $v1, SIO_DATA($v0)
        lhu     $a0, SIO_CTRL($v0)
        nop
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v0)
        lui     $v0, IO_BASE_HI
        addiu   $a0, $zero, -129                # 0xFFFFFF7F
        sw      $a0, I_STAT($v0)
        addiu   $v0, $zero, 1
        sw      $v0, CARD_BUSY($zero)
        nop
        nop
        nop
        placed_at 0x00002C10
read_done0:
        jr      $ra
        move    $v0, $zero

# Step 2: the read command. Its tail acknowledges the port and returns 0 for the later steps too.
        kernel_routine card_read_step2, 0x00002C18, 0x00002C4C
        lbu     $a0, SIO_DATA($v1)
        nop
        addiu   $a0, $zero, 0x52
        sb      $a0, SIO_DATA($v1)
        placed_at 0x00002C28
read_ack_done0:
        lhu     $v0, SIO_CTRL($v1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($v1)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        b       read_done0
        nop

# Step 3: the FLAG byte. A new card (bit 3), unless the flag check is off, ends the read with its own
# event: A0 0xAA, then (0xF0000011, 0x2000); the port is then idle (1).
        kernel_routine card_read_step3, 0x00002C4C, 0x00002CF8
        lbu     $a1, SIO_DATA($v1)
        sb      $zero, SIO_DATA($v1)
        lhu     $v0, SIO_CTRL($v1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($v1)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        lw      $v0, CARD_SKIP_FLAG_CHECK($zero)
        nop
        nop
        nop
        bne     $v0, $zero, read_done0
        nop
        andi    $v1, $a1, 0x08
        beq     $v1, $zero, read_return_v0      # v0 = 0
        nop
        placed_at 0x00002C94
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        sb      $v0, CARD_PORT_STATUS($a0)
        sw      $a0, CARD_LAST_PORT($zero)
        addiu   $t1, $zero, 0xAA
        addiu   $v0, $zero, A0_VECTOR
        nop
        nop
        nop
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x00002CCC
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        jal     EVENT_DELIVER
        addiu   $a1, $zero, CARD_EVENT_NEW_CARD
        placed_at 0x00002CDC
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        sw      $v0, CARD_EVENT_SENT($zero)
        addiu   $v0, $zero, -1
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# Step 4: the card's 0x5A. The tail turns "differs" (1) into -1 for the later compares too.
        kernel_routine card_read_step4, 0x00002CF8, 0x00002D2C
        lui     $a0, SIO_BASE_HI
        lbu     $v0, SIO_DATA($a0)
        sb      $zero, SIO_DATA($a0)
        lhu     $a0, SIO_CTRL($a0)
        xori    $v0, $v0, 0x5A
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a1, IO_BASE_HI
        addiu   $a0, $zero, -129
        sw      $a0, I_STAT($a1)
        sltu    $v0, $zero, $v0
        placed_at 0x00002D24
read_negate:
        jr      $ra
        subu    $v0, $zero, $v0

# Step 5: the card's 0x5D, and the sector's high byte sent.
        kernel_routine card_read_step5, 0x00002D2C, 0x00002D60
        sra     $a1, $v0, 8
        lui     $a0, SIO_BASE_HI
        lbu     $v0, SIO_DATA($a0)
        sb      $a1, SIO_DATA($a0)
        placed_at 0x00002D3C
read_ack_5d:                                    # v0 = the answer, which must be 0x5D
        lhu     $a0, SIO_CTRL($v1)
        xori    $v0, $v0, 0x5D
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a1, IO_BASE_HI
        addiu   $a0, $zero, -129
        sw      $a0, I_STAT($a1)
        b       read_negate
        sltu    $v0, $zero, $v0

# Step 6: the sector's low byte.
        kernel_routine card_read_step6, 0x00002D60, 0x00002D74
        lui     $a0, SIO_BASE_HI
        lbu     $a1, SIO_DATA($a0)
        sb      $v0, SIO_DATA($a0)
        j       read_ack_done0
        nop

# Step 7: a filler byte.
        kernel_routine card_read_step7, 0x00002D74, 0x00002D88
        lui     $v0, SIO_BASE_HI
        lbu     $a0, SIO_DATA($v0)
        sb      $zero, SIO_DATA($v0)
        j       read_ack_done0
        nop

# Step 8: the card's 0x5C.
        kernel_routine card_read_step8, 0x00002D88, 0x00002DB8
        lui     $a0, SIO_BASE_HI
        lbu     $v0, SIO_DATA($a0)
        sb      $zero, SIO_DATA($a0)
        lhu     $a0, SIO_CTRL($a0)
        xori    $v0, $v0, 0x5C
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a1, IO_BASE_HI
        addiu   $a0, $zero, -129
        sw      $a0, I_STAT($a1)
        j       read_negate
        sltu    $v0, $zero, $v0

# Step 9: the card's second 0x5D.
        kernel_routine card_read_step9, 0x00002DB8, 0x00002DCC
        lui     $a0, SIO_BASE_HI
        lbu     $v0, SIO_DATA($a0)
        sb      $zero, SIO_DATA($a0)
        j       read_ack_5d
        nop

# Step 10: the card's echo of the high byte; the checksum starts as high byte ^ low byte.
        kernel_routine card_read_step10, 0x00002DCC, 0x00002E28
        lui     $a3, SIO_BASE_HI
        lbu     $a1, SIO_DATA($a3)
        sb      $zero, SIO_DATA($a3)
        lhu     $v1, SIO_CTRL($a3)
        nop
        ori     $v1, $v1, 0x10
        sh      $v1, SIO_CTRL($a3)
        lui     $a3, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($a3)
        sra     $v1, $v0, 8
        bne     $v1, $a1, read_fail
        xor     $a1, $a1, $v0
        andi    $a1, $a1, 0xFF
        sw      $a1, CARD_CHECKSUM($a2)
        lui     $v1, 1
        addu    $v1, $v1, $a0
        sb      $zero, CARD_READ_FILL - 0x10000($v1)
        j       read_done0
        nop
        nop
        nop
        nop

# Step 11: the card's echo of the low byte; the data phase begins, the hook moving its bytes.
        kernel_routine card_read_step11, 0x00002E28, 0x00002E74
        lui     $v1, 1
        addu    $v1, $v1, $a0
        lbu     $a0, CARD_READ_FILL - 0x10000($v1)
        lui     $v1, SIO_BASE_HI
        lbu     $a1, SIO_DATA($v1)
        sb      $a0, SIO_DATA($v1)
        lhu     $a0, SIO_CTRL($v1)
        nop
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($a0)
        andi    $v0, $v0, 0xFF
        bne     $v0, $a1, read_fail
        addiu   $v1, $zero, 1
        sw      $v1, CARD_FAST_ACTIVE($zero)
        j       read_done0
        nop

# Step 12: the last data byte, which the hook leaves to the step routine.
        kernel_routine card_read_step12, 0x00002E74, 0x00002ED0
        lw      $a1, CARD_BUFFER($a2)
        lui     $v0, SIO_BASE_HI
        lbu     $a0, SIO_DATA($v0)
        sb      $zero, SIO_DATA($v0)
        lhu     $v1, SIO_CTRL($v0)
        nop
        ori     $v1, $v1, 0x10
        sh      $v1, SIO_CTRL($v0)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        sb      $a0, 127($a1)
        lw      $v0, CARD_CHECKSUM($a2)
        nop
        xor     $v0, $v0, $a0
        sw      $v0, CARD_CHECKSUM($a2)
        j       read_done0
        nop
        nop
        nop
        nop
        nop
        nop

# Step 13: the card's checksum must equal ours, then the end byte 0x47, waited for without a bound.
        kernel_routine card_read_step13, 0x00002ED0, 0x00002F44
        lui     $v0, SIO_BASE_HI
        lbu     $a0, SIO_DATA($v0)
        sb      $zero, SIO_DATA($v0)
        lhu     $v1, SIO_CTRL($v0)
        nop
        ori     $v1, $v1, 0x10
        sh      $v1, SIO_CTRL($v0)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        lw      $v0, CARD_CHECKSUM($a2)
        lui     $v1, SIO_BASE_HI
        nop
        nop
        nop
        bne     $a0, $v0, read_fail
        nop
        placed_at 0x00002F14
read_end_wait:
        lhu     $v0, SIO_STAT($v1)
        nop
        andi    $v0, $v0, 2                     # a received byte is ready
        beq     $v0, $zero, read_end_wait
        nop
        lbu     $a0, SIO_DATA($v1)
        addiu   $v1, $zero, 0x47
        beq     $a0, $v1, read_return_v0
        addiu   $v0, $zero, 1
        placed_at 0x00002F38
read_fail:
        addiu   $v0, $zero, -1
read_return_v0:
        jr      $ra
        nop

# The read's step table: step k's code at entry k - 1.
        rom_data card_read_step_table, 0xBFC0A324, 0xBFC0A358
        .word   0x00002BAC, 0x00002C18, 0x00002C4C, 0x00002CF8, 0x00002D2C, 0x00002D60, 0x00002D74
        .word   0x00002D88, 0x00002DB8, 0x00002DCC, 0x00002E28, 0x00002E74, 0x00002ED0

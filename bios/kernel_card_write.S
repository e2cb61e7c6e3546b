# The memory-card sector write: its step routine opens a 24-byte frame (ra at 20) and jumps to the
# current step's code through a 10-word table in the ROM; every step returns through the shared
# epilogue, 0 (go on), 1 (sector written) or -1 (failed). The hook sends the 128 data bytes between
# steps 6 and 7.
        .include "bios.inc"
        .include "kernel.inc"

# The dispatcher: a step out of 1..10 gives -1 without a frame or a port access. The steps find
# a0 = port, a1 = 4 × port, a3 = 0, v0 = the sector, v1 = the port's base 0x1F800000.
        kernel_routine card_write_steps, 0x00002F44, 0x00002F9C
        move    $a3, $zero
        move    $v1, $zero
        lw      $a0, CARD_PORT($zero)
        lw      $v1, CARD_STEP($zero)
        move    $v0, $zero
        sll     $a1, $a0, 2
        addiu   $v0, $zero, CARD_SECTOR
        addiu   $v1, $v1, -1
        addu    $v0, $v0, $a1
        sltiu   $a2, $v1, 10
        lw      $v0, 0($v0)                     # the sector
        beq     $a2, $zero, write_out_of_range
        lui     $a2, %hi(CARD_WRITE_STEP_TABLE)
        addiu   $a2, $a2, %lo(CARD_WRITE_STEP_TABLE)
        sll     $v1, $v1, 2
        addu    $v1, $v1, $a2
        lw      $a2, 0($v1)
        addiu   $sp, $sp, -24
        lui     $v1, SIO_BASE_HI
        jr      $a2
        sw      $ra, 20($sp)
        nop

# Step 1: select the card and send its address byte, 0x81 + the slot; the card is busy from here on.
        kernel_routine card_write_step1, 0x00002F9C, 0x00003000
        sltu    $a0, $zero, $a0
        sll     $a0, $a0, 13                    # the port's bit
        sw      $a0, SIO_PORT_SELECT($zero)
        ori     $a0, $a0, 0x1003
        lui     $v0, SIO_BASE_HI
        sh      $a0, SIO_CTRL($v0)
        lw      $v1, CARD_DEVICE($a1)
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
        nop
        nop

# The epilogue: entered at 0x3000 it returns 0, at 0x3004 the step's own v0.
        kernel_routine write_return0, 0x00003000, 0x00003004
        move    $v0, $zero
        kernel_routine write_return_v0, 0x00003004, 0x00003008
        lw      $ra, 20($sp)
        kernel_routine write_return_load, 0x00003008, 0x0000300C
        nop
        kernel_routine write_return_jump, 0x0000300C, 0x00003010
        jr      $ra
        kernel_routine write_return_frame, 0x00003010, 0x00003014
        addiu   $sp, $sp, 24

# Step 2: the write command. Its tail acknowledges the port and returns 0 for the later steps too.
        kernel_routine card_write_step2, 0x00003014, 0x00003018
        lui     $v0, SIO_BASE_HI
        kernel_routine card_write_step2_send, 0x00003018, 0x00003030
        lbu     $a0, SIO_DATA($v0)
        addiu   $a1, $zero, 0x57
        sb      $a1, SIO_DATA($v0)
        placed_at 0x00003024
write_ack_done0:
        lhu     $v0, SIO_CTRL($v1)
        nop
        ori     $v0, $v0, 0x10
        kernel_routine write_ack_store, 0x00003030, 0x00003040
        sh      $v0, SIO_CTRL($v1)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        kernel_routine write_ack_return, 0x00003040, 0x00003048
        j       write_return_v0
        move    $v0, $zero

# Step 3: the FLAG byte, kept for step 10. A new card (bit 3), unless the flag check is off, ends the
# write with its own event: A0 0xAA, then (0xF0000011, 0x2000); the port is then idle (1).
        kernel_routine card_write_step3, 0x00003048, 0x0000304C
        lui     $v0, SIO_BASE_HI
        kernel_routine card_write_step3_flag, 0x0000304C, 0x00003058
        lbu     $a1, SIO_DATA($v0)
        lhu     $a2, SIO_CTRL($v0)
        sb      $zero, SIO_DATA($v0)
        kernel_routine card_write_step3_ack, 0x00003058, 0x00003060
        ori     $a2, $a2, 0x10
        sh      $a2, SIO_CTRL($v0)
        kernel_routine card_write_step3_clear, 0x00003060, 0x00003070
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        nop
        kernel_routine card_write_step3_index, 0x00003070, 0x00003078
        lui     $v0, 1
        addu    $v0, $v0, $a0
        kernel_routine card_write_step3_test, 0x00003078, 0x000030EC
        sb      $a1, CARD_WRITE_FLAG - 0x10000($v0)
        lw      $v0, CARD_SKIP_FLAG_CHECK($zero)
        nop
        nop
        nop
        bne     $v0, $zero, write_return0
        andi    $a1, $a1, 0x08
        beq     $a1, $zero, write_return_v0     # v0 = 0
        addiu   $v1, $zero, 1
        placed_at 0x0000309C
        sb      $v1, CARD_PORT_STATUS($a0)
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
        placed_at 0x000030C8
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        jal     EVENT_DELIVER
        addiu   $a1, $zero, CARD_EVENT_NEW_CARD
        placed_at 0x000030D8
        addiu   $v0, $zero, 1
        sw      $v0, CARD_EVENT_SENT($zero)
        nop
        placed_at 0x000030E4
write_fail:
        j       write_return_v0
        addiu   $v0, $zero, -1

# Step 4: the card's 0x5A. The tail turns "differs" (1) into -1 for the later compares too.
        kernel_routine card_write_step4, 0x000030EC, 0x00003120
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
        placed_at 0x00003118
write_negate:
        j       write_return_v0
        subu    $v0, $zero, $v0

# Step 5: the card's 0x5D, and the sector's high byte sent, which starts the checksum.
        kernel_routine card_write_step5, 0x00003120, 0x00003130
        lui     $a0, SIO_BASE_HI
        sra     $v0, $v0, 8
        lbu     $a2, SIO_DATA($a0)
        sb      $v0, SIO_DATA($a0)
        kernel_routine card_write_step5_check, 0x00003130, 0x00003168
        lhu     $a0, SIO_CTRL($v1)
        nop
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($a0)
        addiu   $v1, $zero, 0x5D
        bne     $a2, $v1, write_fail
        nop
        sw      $v0, CARD_CHECKSUM($a1)
        j       write_return0
        nop
        nop

# Step 6: the sector's low byte; the data phase begins, the hook sending the buffer.
        kernel_routine card_write_step6, 0x00003168, 0x000031BC
        lui     $a0, SIO_BASE_HI
        lbu     $a2, SIO_DATA($a0)
        sb      $v0, SIO_DATA($a0)
        lhu     $a0, SIO_CTRL($a0)
        andi    $v0, $v0, 0xFF
        ori     $a0, $a0, 0x10
        sh      $a0, SIO_CTRL($v1)
        lui     $a0, IO_BASE_HI
        addiu   $a2, $zero, -129
        sw      $a2, I_STAT($a0)
        lw      $a2, CARD_CHECKSUM($a1)
        nop
        xor     $a2, $a2, $v0
        sw      $a2, CARD_CHECKSUM($a1)
        addiu   $a2, $zero, 1
        sw      $a2, CARD_FAST_ACTIVE($zero)
        j       write_return0
        nop
        nop
        nop
        nop

# Step 7: the checksum, sent after two reads of the data register.
        kernel_routine card_write_step7, 0x000031BC, 0x000031E4
        lui     $a0, SIO_BASE_HI
        lbu     $v0, SIO_DATA($a0)
        nop
        lw      $v0, CARD_CHECKSUM($a1)
        lbu     $a1, SIO_DATA($a0)
        nop
        sb      $v0, SIO_DATA($a0)
        j       write_ack_done0
        nop
        nop

# Step 8: a filler byte.
        kernel_routine card_write_step8, 0x000031E4, 0x000031F8
        lui     $v0, SIO_BASE_HI
        lbu     $a0, SIO_DATA($v0)
        sb      $zero, SIO_DATA($v0)
        j       write_ack_done0
        nop

# Step 9: the card's 0x5C.
        kernel_routine card_write_step9, 0x000031F8, 0x00003228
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
        j       write_negate
        sltu    $v0, $zero, $v0

# Step 10: the card's 0x5D, then the end byte 0x47, waited for without a bound. A FLAG byte with
# bit 2 (unless the flag check is off) delivers (0xF0000011, 0x8001) after A0 0xAA and leaves the port
# idle (1); the end byte still decides the answer.
        kernel_routine card_write_step10, 0x00003228, 0x0000330C
        lui     $a1, SIO_BASE_HI
        lbu     $a2, SIO_DATA($a1)
        sb      $zero, SIO_DATA($a1)
        lhu     $v0, SIO_CTRL($v1)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, SIO_CTRL($v1)
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        addiu   $v1, $zero, 0x5D
        bne     $a2, $v1, write_return_v0
        addiu   $v0, $zero, -1
        placed_at 0x0000325C
write_end_wait:
        lhu     $v0, SIO_STAT($a1)
        nop
        andi    $v0, $v0, 2                     # a received byte is ready
        beq     $v0, $zero, write_end_wait
        move    $v0, $zero
        lw      $v0, CARD_SKIP_FLAG_CHECK($zero)
        nop
        bne     $v0, $zero, write_end_byte
        nop
        lui     $v0, 1
        addu    $a0, $v0, $a0
        lbu     $v0, CARD_WRITE_FLAG - 0x10000($a0)
        nop
        andi    $v0, $v0, 0x04
        beq     $v0, $zero, write_end_byte
        nop
        placed_at 0x0000329C
        lw      $v0, CARD_PORT($zero)
        nop
        sw      $v0, CARD_LAST_PORT($zero)
        addiu   $v1, $zero, 1
        sb      $v1, CARD_PORT_STATUS($v0)
        addiu   $t1, $zero, 0xAA
        addiu   $v0, $zero, A0_VECTOR
        nop
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x000032CC
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        jal     EVENT_DELIVER
        ori     $a1, $zero, CARD_EVENT_WRITE_FLAG
        placed_at 0x000032DC
        addiu   $v0, $zero, 1
        sw      $v0, CARD_EVENT_SENT($zero)
        lui     $a1, SIO_BASE_HI
        placed_at 0x000032E8
write_end_byte:
        lbu     $a0, SIO_DATA($a1)
        addiu   $v1, $zero, 0x47
        nop
        bne     $a0, $v1, write_fail
        addiu   $v0, $zero, 1
        j       write_return_v0
        nop
        placed_at 0x00003304
write_out_of_range:
        jr      $ra
        addiu   $v0, $zero, -1

# The write's step table, right after the read's: step k's code at entry k - 1.
        rom_data card_write_step_table, 0xBFC0A358, 0xBFC0A380
        .word   0x00002F9C, 0x00003014, 0x00003048, 0x000030EC, 0x00003120, 0x00003168, 0x000031BC
        .word   0x000031E4, 0x000031F8, 0x00003228

# The memory-card step handler: every serial interrupt of an operation (and the start of one from the
# vertical-blank handler) selects the port, acknowledges the last byte, waits the step delay, advances
# the step and calls the operation's step routine. On its answer the operation goes on (0), has ended
# well (1) or has failed (anything else); at an end the handler unchains its record, masks the serial
# interrupt and, unless the step routine delivered an event itself, records the port's outcome and
# delivers the card event. s2 is the kernel variables' base (0), s4 the records' (0x10000).
        .include "bios.inc"
        .include "kernel.inc"

        kernel_routine card_step_handler, 0x00003834, 0x00003838
        addiu   $sp, $sp, -40

        kernel_routine card_step_save, 0x00003838, 0x00003870
        sw      $s2, 24($sp)
        move    $s2, $zero
        sw      $ra, 36($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $v0, CARD_PORT($s2)
        lui     $a1, SIO_BASE_HI
        sltu    $v1, $zero, $v0
        sll     $v1, $v1, 13                    # 0x2000 for port 1
        sw      $v1, SIO_PORT_SELECT($s2)
        lhu     $a0, SIO_CTRL($a1)
        nop

        kernel_routine card_step_call, 0x00003870, 0x00003938
        or      $a0, $a0, $v1
        ori     $a0, $a0, 0x12                  # select the port, acknowledge the last byte
        sh      $a0, SIO_CTRL($a1)
        lw      $a0, CARD_STEP_DELAY($s2)
        move    $v1, $zero
        beq     $a0, $zero, step_call
        nop
        placed_at 0x0000388C
step_delay_loop:
        bne     $v1, $a0, step_delay_loop
        addiu   $v1, $v1, 1
        placed_at 0x00003894
step_call:
        lw      $v0, CARD_PORT($s2)
        lw      $v1, CARD_STEP($s2)
        sll     $v0, $v0, 2
        addiu   $v1, $v1, 1
        sw      $v1, CARD_STEP($s2)
        lw      $v0, CARD_STEP_ROUTINE($v0)
        lui     $a1, SIO_BASE_HI                # the step routines expect the port's base in a1
        lui     $s4, 1
        nop
        jalr    $v0
        nop
        placed_at 0x000038C0
        beq     $v0, $zero, step_continue
        move    $s3, $v0
        lui     $v1, SIO_BASE_HI
        sw      $zero, CARD_BUSY($s2)
        sh      $zero, SIO_CTRL($v1)            # both ends turn the port off first
        addiu   $v1, $zero, 1
        beq     $s3, $v1, step_success
        nop
        placed_at 0x000038E0
        lw      $v0, CARD_EVENT_SENT($s2)       # failed
        nop
        nop
        nop
        bne     $v0, $zero, step_failed_tidy
        nop
        placed_at 0x000038F8
        sw      $zero, CARD_SKIP_FLAG_CHECK($s2)
        lw      $v1, CARD_PORT($s2)
        addiu   $a0, $zero, 0x21
        sb      $a0, CARD_PORT_STATUS($v1)
        sw      $v1, CARD_LAST_PORT($s2)
        addiu   $t1, $zero, 0xA8
        addiu   $v0, $zero, A0_VECTOR
        nop
        nop
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x0000392C
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        jal     EVENT_DELIVER
        # the delay slot is the next block's first word

        kernel_routine card_step_end, 0x00003938, 0x000039AC
        ori     $a1, $zero, CARD_EVENT_FAILED
        placed_at 0x0000393C
step_failed_tidy:
        sw      $zero, CARD_STEP($s2)
        sw      $zero, CARD_EVENT_SENT($s2)
        addiu   $a0, $zero, CARD_HANDLER_SLOT
        jal     CHAIN_UNLINK
        addiu   $a1, $s4, CARD_HANDLER_RECORD - 0x10000
        placed_at 0x00003950
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129                # 0xFFFFFF7F
        sw      $v1, I_STAT($v0)
        lw      $a0, I_MASK($v0)
        b       step_mask_store
        and     $a0, $a0, $v1                   # the serial interrupt masked
        nop
        nop
        placed_at 0x00003970
step_continue:                                  # the record stays chained, the interrupt enabled
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($v0)
        lw      $a0, I_MASK($v0)
        nop
        ori     $a0, $a0, 0x80
        placed_at 0x00003988
step_mask_store:
        sw      $a0, I_MASK($v0)
        placed_at 0x0000398C
step_return:
        lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# The success end: the record out and the interrupt masked before the outcome is written, the A0
# 0xA7 call made and the event delivered, by a jump that returns to the handler's caller.
        kernel_routine card_step_success, 0x000039AC, 0x00003A30
step_success:
        sw      $zero, CARD_STEP($s2)
        addiu   $a0, $zero, CARD_HANDLER_SLOT
        nop
        addiu   $a1, $s4, CARD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        nop
        placed_at 0x000039C4
        lui     $v0, IO_BASE_HI
        addiu   $a0, $zero, -129
        sw      $a0, I_STAT($v0)
        lw      $v1, I_MASK($v0)
        nop
        and     $v1, $v1, $a0
        sw      $v1, I_MASK($v0)
        lw      $v0, CARD_EVENT_SENT($s2)
        nop
        bne     $v0, $zero, step_return         # a step delivered the event: only tidy up
        nop
        placed_at 0x000039F0
        sw      $zero, CARD_SKIP_FLAG_CHECK($s2)
        lw      $v1, CARD_PORT($s2)
        nop
        sb      $s3, CARD_PORT_STATUS($v1)      # the answer: 1
        sw      $v1, CARD_LAST_PORT($s2)
        addiu   $t1, $zero, 0xA7
        addiu   $v0, $zero, A0_VECTOR
        nop
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x00003A20
        lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)

        kernel_routine card_step_deliver, 0x00003A30, 0x00003A4C
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        lui     $a0, %hi(CLASS_CARD)
        ori     $a0, $a0, %lo(CLASS_CARD)
        addiu   $a1, $zero, CARD_EVENT_DONE
        j       EVENT_DELIVER
        addiu   $sp, $sp, 40

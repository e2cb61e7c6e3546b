# The memory-card service: its set-up (the driver idle on both ports, both handler records built, the
# exception entry patched to call the fast data hook), its start (the vertical-blank handler chained
# at slot 2 with its card part on) and its stop.
        .include "bios.inc"
        .include "kernel.inc"

# The card set-up (a0 = the new pad-reading switch): v0 = 1 when it had run before, else 0. The pad
# record's link is left to the push, which always writes it: rewriting it here while the record is
# chained would cut slot 2's chain behind it.
        kernel_routine card_setup, 0x00004278, 0x0000435C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        lui     $v1, 1
        addiu   $v0, $zero, PAD_VBLANK_HANDLER
        nop
        sw      $v0, PAD_HANDLER_RECORD + RECORD_HANDLER - 0x10000($v1)
        addiu   $v0, $zero, PAD_VERIFIER
        sw      $v0, PAD_HANDLER_RECORD + RECORD_VERIFIER - 0x10000($v1)
        sw      $zero, PAD_HANDLER_RECORD + 12 - 0x10000($v1)
        sw      $zero, CARD_BUSY($zero)
        sw      $zero, CARD_PORT($zero)
        addiu   $v0, $zero, 0x0101
        sh      $v0, CARD_PORT_STATUS($zero)    # both ports idle
        move    $s0, $a0
        addiu   $v0, $zero, CARD_STEP_HANDLER
        sw      $v0, CARD_HANDLER_RECORD + RECORD_HANDLER - 0x10000($v1)
        addiu   $v0, $zero, CARD_VERIFIER
        sw      $v0, CARD_HANDLER_RECORD + RECORD_VERIFIER - 0x10000($v1)
        sw      $zero, CARD_HANDLER_RECORD + RECORD_NEXT - 0x10000($v1)
        sw      $zero, CARD_HANDLER_RECORD + 12 - 0x10000($v1)
        lui     $a0, %hi(CARD_HOOK_CALL_ROM)
        addiu   $a0, $a0, %lo(CARD_HOOK_CALL_ROM)
        addiu   $a1, $zero, CARD_HOOK_WORDS
        addiu   $a2, $a0, 16
        .rept   12
        nop
        .endr
        placed_at 0x0000430C
card_setup_patch:                               # the four words of the hook's call
        lw      $v0, 0($a0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, 4
        nop
        bne     $a0, $a2, card_setup_patch
        sw      $v0, -4($a1)
        placed_at 0x00004324
        addiu   $t1, $zero, 0x44
        addiu   $v0, $zero, A0_VECTOR
        jalr    $v0
        nop
        placed_at 0x00004334
        lui     $v1, 1
        lw      $v0, CARD_INIT_DONE - 0x10000($v1)
        addiu   $a0, $zero, 1
        sw      $a0, CARD_INIT_DONE - 0x10000($v1)
        sw      $s0, PAD_READING_ENABLED - 0x10000($v1)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# The card start: resets the serial port, then in a critical section puts the pad record at the head
# of slot 2 (unlinked first), enables the vertical blank, turns the handler's acknowledge on and the
# vertical-blank counter's fast acknowledge off, and turns the handler's card part on. v0 = 1.
        kernel_routine card_start, 0x0000435C, 0x000043DC
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     SIO_RESET
        sw      $s0, 16($sp)
        placed_at 0x0000436C
        addiu   $a0, $zero, 1
        syscall
        lui     $a1, 1
        addiu   $a1, $a1, PAD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        placed_at 0x00004384
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        jal     CHAIN_PUSH
        nop
        placed_at 0x00004390
        lui     $v0, IO_BASE_HI
        lw      $v1, I_MASK($v0)
        addiu   $a0, $zero, VBLANK_COUNTER
        ori     $v1, $v1, 1
        sw      $v1, I_MASK($v0)
        addiu   $s0, $zero, 1
        lui     $v0, 1
        move    $a1, $zero
        jal     COUNTER_FAST_ACK_SET
        sw      $s0, PAD_VBLANK_ACK - 0x10000($v0)
        placed_at 0x000043B8
        lui     $v0, 1
        sw      $s0, CARD_STARTED - 0x10000($v0)
        addiu   $a0, $zero, 2
        syscall
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# The card stop: in a critical section, the vertical-blank counter's fast acknowledge back on, the pad
# record out of slot 2 and the card part off. v0 = 1. The card record, the mask and the patch stay.
        kernel_routine card_stop, 0x000043DC, 0x00004414
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $a0, $zero, 1
        syscall
        addiu   $a0, $zero, VBLANK_COUNTER
        jal     COUNTER_FAST_ACK_SET
        addiu   $a1, $zero, 1
        placed_at 0x000043F8
        lui     $a1, 1
        addiu   $a1, $a1, PAD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        placed_at 0x00004408
        lui     $v0, 1
        sw      $zero, CARD_STARTED - 0x10000($v0)
        addiu   $a0, $zero, 2

        kernel_routine card_stop_end, 0x00004414, 0x00004428
        syscall
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# The pad and memory-card vertical-blank handler, the handler of the pad record in slot 2: reads both
# pads (and fills the caller's button word), acknowledges the vertical blank when asked to, and with
# the card service started re-arms the card events, then aborts a card operation still busy or starts
# the next pending request, alternating the ports from one vertical blank to the next.
        .include "bios.inc"
        .include "kernel.inc"

        kernel_routine pad_vblank_handler, 0x00003E6C, 0x00004000
        addiu   $sp, $sp, -32
        lui     $v0, 1
        lw      $v0, PAD_READING_ENABLED - 0x10000($v0)
        sw      $s0, 20($sp)
        sw      $ra, 28($sp)
        beq     $v0, $zero, vb_ack
        sw      $s1, 24($sp)
        jal     PAD_EXCHANGE
        move    $a0, $zero
        placed_at 0x00003E90
        jal     PAD_EXCHANGE
        addiu   $a0, $zero, 1
        placed_at 0x00003E98
        lw      $v0, PAD_STATE_WORD_PTR($zero)
        nop
        nop
        beq     $v0, $zero, vb_ack
        nop
        jal     PAD_BUTTONS_FILL
        nop
        placed_at 0x00003EB4
vb_ack:
        lui     $v0, 1
        lw      $v0, PAD_VBLANK_ACK_OFF - 0x10000($v0)
        nop
        bne     $v0, $zero, vb_card
        lui     $v1, 1
        lw      $v0, PAD_VBLANK_ACK - 0x10000($v1)
        nop
        beq     $v0, $zero, vb_card
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -2
        sw      $v1, I_STAT($v0)                # the vertical blank acknowledged
        placed_at 0x00003EE0
vb_card:
        lui     $v0, 1
        lw      $v0, CARD_STARTED - 0x10000($v0)
        nop
        beq     $v0, $zero, vb_return
        lui     $s0, 0xF000
        ori     $a0, $s0, CLASS_CARD & 0xFFFF   # the card events re-armed
        jal     EVENT_REARM
        addiu   $a1, $zero, CARD_EVENT_DONE
        ori     $a0, $s0, CLASS_CARD & 0xFFFF
        jal     EVENT_REARM
        ori     $a1, $zero, CARD_EVENT_FAILED
        ori     $a0, $s0, CLASS_CARD & 0xFFFF
        jal     EVENT_REARM
        addiu   $a1, $zero, CARD_EVENT_TIMEOUT
        ori     $a0, $s0, CLASS_CARD & 0xFFFF
        jal     EVENT_REARM
        addiu   $a1, $zero, 0x0200
        ori     $a0, $s0, CLASS_CARD & 0xFFFF
        jal     EVENT_REARM
        addiu   $a1, $zero, CARD_EVENT_NEW_CARD
        placed_at 0x00003F30
        lw      $v0, CARD_BUSY($zero)
        nop
        lui     $s1, SIO_BASE_HI
        nop
        beq     $v0, $zero, vb_next
        nop
        placed_at 0x00003F48
vb_abort:                                       # still busy a whole frame later: time-out
        sw      $zero, CARD_BUSY($zero)
        sw      $zero, CARD_STEP($zero)
        lui     $v0, IO_BASE_HI
        addiu   $a2, $zero, -129                # 0xFFFFFF7F
        sw      $a2, I_STAT($v0)
        lw      $a1, I_MASK($v0)
        nop
        and     $a1, $a1, $a2
        sw      $a1, I_MASK($v0)                # the serial interrupt masked
        sh      $zero, SIO_CTRL($s1)
        sw      $zero, CARD_SKIP_FLAG_CHECK($zero)
        lw      $v1, CARD_PORT($zero)
        addiu   $a0, $zero, 0x11
        sb      $a0, CARD_PORT_STATUS($v1)
        sw      $v1, CARD_LAST_PORT($zero)
        addiu   $t1, $zero, 0xA9
        addiu   $v0, $zero, A0_VECTOR
        nop
        nop
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x00003FA4
        ori     $a0, $s0, CLASS_CARD & 0xFFFF
        jal     EVENT_DELIVER
        addiu   $a1, $zero, CARD_EVENT_TIMEOUT
        placed_at 0x00003FB0
        lui     $a1, 1
        addiu   $a1, $a1, CARD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        addiu   $a0, $zero, CARD_HANDLER_SLOT
        placed_at 0x00003FC0
        addiu   $v0, $zero, 0x0040              # the serial port reset
        sh      $v0, SIO_CTRL($s1)
        addiu   $v0, $zero, 0x0088
        sh      $v0, SIO_BAUD($s1)
        addiu   $v0, $zero, 0x000D
        sh      $v0, SIO_MODE($s1)
        sh      $zero, SIO_CTRL($s1)
        placed_at 0x00003FDC
vb_return:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        placed_at 0x00003FF0
vb_next:                                        # idle: look at the other port
        lw      $v1, CARD_PORT($zero)
        addiu   $v0, $zero, 1
        nop
        subu    $v0, $v0, $v1

        kernel_routine vb_port_store, 0x00004000, 0x00004004
        sw      $v0, CARD_PORT($zero)
        kernel_routine vb_port_status, 0x00004004, 0x00004008
        lbu     $v1, CARD_PORT_STATUS($v0)
        kernel_routine vb_port_status_wait, 0x00004008, 0x0000400C
        nop
        kernel_routine vb_port_idle_bit, 0x0000400C, 0x00004010
        andi    $v1, $v1, 1

# A request is pending on the port: the fast-path words for it, then the card record chained again.
        kernel_routine vb_request_test, 0x00004010, 0x00004020
        bne     $v1, $zero, vb_return           # idle
        nop
        sll     $a0, $v0, 2
        sw      $zero, CARD_FAST_COUNT($zero)
        kernel_routine vb_request_fast_off, 0x00004020, 0x00004030
        sw      $zero, CARD_FAST_ACTIVE($zero)
        lw      $v1, CARD_BUFFER($a0)
        addiu   $a1, $v0, CARD_PORT_STATUS
        nop
        kernel_routine vb_request_buffer, 0x00004030, 0x00004040
        sw      $v1, CARD_FAST_BUFFER_PTR($zero)
        sw      $a1, CARD_FAST_STATUS_PTR($zero)
        addiu   $a2, $a0, CARD_CHECKSUM
        nop
        kernel_routine vb_request_checksum, 0x00004040, 0x0000404C
        sw      $a2, CARD_FAST_CHECKSUM_PTR($zero)
        nop
        nop
        kernel_routine vb_request_record, 0x0000404C, 0x00004060
        lui     $a1, 1
        addiu   $a1, $a1, CARD_HANDLER_RECORD - 0x10000
        nop
        nop
        nop

        kernel_routine vb_request_start, 0x00004060, 0x000040A0
        addiu   $a0, $zero, CARD_HANDLER_SLOT
        jal     CHAIN_UNLINK
        nop
        placed_at 0x0000406C
        addiu   $a0, $zero, CARD_HANDLER_SLOT
        jal     CHAIN_PUSH
        nop
        placed_at 0x00004078
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        sw      $zero, CARD_STEP($zero)
        addiu   $a0, $zero, 1
        addiu   $sp, $sp, 32
        j       CARD_STEP_HANDLER               # the first step goes out now
        sw      $zero, CARD_EVENT_SENT($zero)
        nop
        nop

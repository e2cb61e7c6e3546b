# The pad service: its switches, its set-up (buffers and the handler record), its start and stop
# (the record in handler slot 2, the vertical blank enabled), and the typed set-up that uses the
# kernel's own buffers and fills a caller's button word at every vertical blank.
        .include "bios.inc"
        .include "kernel.inc"

# Sets the vertical-blank acknowledge switch to a0; v0 = its previous value. Changes v1.
        kernel_routine pad_vblank_ack_set, 0x000040A0, 0x000040B0
        lui     $v1, 1
        lw      $v0, PAD_VBLANK_ACK - 0x10000($v1)
        jr      $ra
        sw      $a0, PAD_VBLANK_ACK - 0x10000($v1)

# Registers the send buffers: a0 for port 0, a2 for port 1 (0 = none). v0 = their words' address.
        kernel_routine pad_send_buffers_set, 0x000040B0, 0x000040C4
        lui     $v0, 1
        addiu   $v0, $v0, PAD_SEND_BUFFERS - 0x10000
        sw      $a0, 0($v0)
        jr      $ra
        sw      $a2, 4($v0)

# The pad set-up (a0, a1 = port 0's receive buffer and its length; a2, a3 = port 1's): registers and
# zero-fills the buffers (a length of 0 or less fills nothing), clears the send buffers and the state
# word, builds the handler record and turns pad reading on. v0 = 1. The record's link is left to the
# push, which always writes it: rewriting it here while the record is chained would cut slot 2's chain
# behind it.
        kernel_routine pad_setup, 0x000040C4, 0x000041B8
        addiu   $sp, $sp, -32
        sw      $s1, 24($sp)
        move    $s1, $a1
        sw      $s0, 20($sp)
        move    $s0, $a0
        sw      $a2, 40($sp)
        sw      $a3, 44($sp)
        sw      $ra, 28($sp)
        lui     $a0, %hi(pad_setup_format)
        addiu   $a0, $a0, %lo(pad_setup_format)
        lui     $a1, %hi(pad_setup_text)
        jal     A0_SERVICE_3F
        addiu   $a1, $a1, %lo(pad_setup_text)
        placed_at 0x000040F8
        lui     $v0, 1
        sw      $zero, PAD_STATE_WORD_PTR($zero)
        sw      $zero, PAD_SEND_BUFFERS - 0x10000($v0)
        sw      $zero, PAD_SEND_BUFFERS + 4 - 0x10000($v0)
        lw      $a2, 40($sp)
        lw      $a3, 44($sp)
        sw      $s0, PAD_BUFFERS - 0x10000($v0)
        sw      $a2, PAD_BUFFERS + 4 - 0x10000($v0)
        nop
        nop
        nop
        beq     $s0, $zero, pad_setup_port1
        nop
        blez    $s1, pad_setup_port1
        nop
        addu    $v1, $s0, $s1                   # the end of port 0's buffer
        placed_at 0x00004138
pad_setup_fill0:
        sb      $zero, 0($s0)
        addiu   $s0, $s0, 1
        bne     $s0, $v1, pad_setup_fill0
        nop
        placed_at 0x00004148
pad_setup_port1:
        beq     $a2, $zero, pad_setup_record
        nop
        blez    $a3, pad_setup_record
        nop
        addu    $v1, $a2, $a3
        placed_at 0x0000415C
pad_setup_fill1:
        sb      $zero, 0($a2)
        addiu   $a2, $a2, 1
        bne     $a2, $v1, pad_setup_fill1
        nop
        placed_at 0x0000416C
pad_setup_record:
        lui     $v0, 1
        addiu   $v1, $zero, PAD_VBLANK_HANDLER
        sw      $v1, PAD_HANDLER_RECORD + RECORD_HANDLER - 0x10000($v0)
        addiu   $v1, $zero, PAD_VERIFIER
        sw      $v1, PAD_HANDLER_RECORD + RECORD_VERIFIER - 0x10000($v0)
        sw      $zero, PAD_HANDLER_RECORD + 12 - 0x10000($v0)
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        addiu   $v1, $zero, 1
        sw      $v1, PAD_READING_ENABLED - 0x10000($v0)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 32
        nop
        nop
        nop
        nop
        nop

# The pad start: resets the serial port, then in a critical section puts the pad record at the head
# of slot 2 (unlinked first, so a second start does not link it twice), acknowledges a pending vertical
# blank and enables the source, turns the handler's acknowledge on and the vertical-blank counter's
# fast acknowledge off, so the walk reaches the pad record.
        kernel_routine pad_start, 0x000041B8, 0x00004234
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     SIO_RESET
        sw      $s0, 16($sp)
        placed_at 0x000041C8
        addiu   $a0, $zero, 1
        syscall                                 # interrupts off
        lui     $s0, 1
        addiu   $a1, $s0, PAD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        placed_at 0x000041E0
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        jal     CHAIN_PUSH
        addiu   $a1, $s0, PAD_HANDLER_RECORD - 0x10000
        placed_at 0x000041EC
        lui     $v0, IO_BASE_HI
        addiu   $v1, $zero, -2
        sw      $v1, I_STAT($v0)                # a pending vertical blank is acknowledged
        lw      $v1, I_MASK($v0)
        nop
        ori     $v1, $v1, 1
        sw      $v1, I_MASK($v0)
        addiu   $a0, $zero, VBLANK_COUNTER
        move    $a1, $zero
        addiu   $v0, $zero, 1
        jal     COUNTER_FAST_ACK_SET
        sw      $v0, PAD_VBLANK_ACK - 0x10000($s0)
        placed_at 0x0000421C
        addiu   $a0, $zero, 2
        syscall                                 # interrupts as they were
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# The pad stop: in a critical section, the vertical-blank counter's fast acknowledge back on and the
# pad record out of slot 2. The mask, the switches and the buffers stay as they are.
        kernel_routine pad_stop, 0x00004234, 0x00004278
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $a0, $zero, 1
        syscall
        addiu   $a0, $zero, VBLANK_COUNTER
        jal     COUNTER_FAST_ACK_SET
        addiu   $a1, $zero, 1
        placed_at 0x00004250
        lui     $a1, 1
        addiu   $a1, $a1, PAD_HANDLER_RECORD - 0x10000
        jal     CHAIN_UNLINK
        addiu   $a0, $zero, PAD_HANDLER_SLOT
        placed_at 0x00004260
        addiu   $a0, $zero, 2
        syscall
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The typed set-up (a0 = pad type, a1 = the caller's state word): types 0x20000000 and 0x20000001 fill
# the kernel's two buffers with 0xFF, set the pads up on them, name the caller's word and start the
# service: v0 = 2. Any other type is reported and refused with v0 = 0, changing no kernel word.
        kernel_routine pad_typed_setup, 0x000044C8, 0x000045A4
        addiu   $sp, $sp, -32
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lui     $v0, 0x1000
        ori     $v0, $v0, 1
        beq     $a0, $v0, typed_refused         # 0x10000001
        lui     $v1, 0xE000
        addu    $v0, $a0, $v1
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, typed_unknown       # not 0x20000000 or 0x20000001
        nop
        placed_at 0x00004508
        lui     $a0, %hi(pad_typed_text)
        move    $s0, $a1
        addiu   $a0, $a0, %lo(pad_typed_text)
        jal     A0_SERVICE_3F
        lui     $s1, 1
        placed_at 0x0000451C
        addiu   $a0, $s1, PAD_BUFFER_PORT0 - 0x10000
        addiu   $a1, $zero, 0xFF
        jal     MEMORY_FILL
        addiu   $a2, $zero, PAD_BUFFER_SIZE
        placed_at 0x0000452C
        addiu   $a0, $s1, PAD_BUFFER_PORT1 - 0x10000
        addiu   $a1, $zero, 0xFF
        jal     MEMORY_FILL
        addiu   $a2, $zero, PAD_BUFFER_SIZE
        placed_at 0x0000453C
        addiu   $a0, $s1, PAD_BUFFER_PORT0 - 0x10000
        addiu   $a1, $zero, PAD_BUFFER_SIZE
        addiu   $a2, $s1, PAD_BUFFER_PORT1 - 0x10000
        jal     PAD_SETUP
        addiu   $a3, $zero, PAD_BUFFER_SIZE
        placed_at 0x00004550
        sw      $s0, PAD_STATE_WORD_PTR($zero)
        jal     PAD_START
        nop
        placed_at 0x0000455C
        addiu   $v0, $zero, 2
typed_done:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        placed_at 0x00004578
typed_refused:
        lui     $a0, %hi(pad_refused_text)
        jal     A0_SERVICE_3F
        addiu   $a0, $a0, %lo(pad_refused_text)
        placed_at 0x00004584
        b       typed_done
        move    $v0, $zero
        placed_at 0x0000458C
typed_unknown:
        move    $a1, $a0
        lui     $a0, %hi(pad_unknown_text)
        jal     A0_SERVICE_3F
        addiu   $a0, $a0, %lo(pad_unknown_text)
        placed_at 0x0000459C
        b       typed_done
        move    $v0, $zero

# The older interface's read (B0 0x16): v0 = the button word the typed set-up was given, or 0xFFFFFFFF
# (no button held) while none is named.
        rom_routine pad_buttons_read, 0xBFC22D00, 0xBFC22D1C
        lw      $v1, PAD_STATE_WORD_PTR($zero)
        addiu   $v0, $zero, -1
        beq     $v1, $zero, 1f
        nop
        lw      $v0, 0($v1)
1:      jr      $ra
        nop

# The texts the set-ups print through A0 0x3F; the image chooses them.
        # The set-up's format has only the four bytes before the boot's text at 0xBFC09B84.
        rom_data pad_setup_format, 0xBFC09B80, 0xBFC09B84
        .asciz  "%s\n"
        rom_data pad_setup_text, 0xBFC09C70
        .asciz  "pad: buffers set up"
        rom_data pad_typed_text, 0xBFC09C88
        .asciz  "pad: button word at %08x\n"
        rom_data pad_refused_text, 0xBFC09CB0
        .asciz  "pad: type 0x10000001 refused\n"
        rom_data pad_unknown_text, 0xBFC09CDC
        .asciz  "pad: unknown type %08x\n"

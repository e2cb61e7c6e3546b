# The kernel's CD-ROM driver: the event resets that come before a command, the sector transfer by DMA
# channel 3, the interrupt pair of the controller and the one of the DMA, the handlers of the five
# interrupt causes, the routines that start commands from normal context and the controller's start-up.
#
# The driver's state lives in kernel_cd_state (the command in flight, a compound code, or 0xFFFF when
# idle) and kernel_cd_saved_state (a read parked while another command runs); every outcome is an
# event of class 0xF0000003 delivered through B0 function 7. The cause handlers run inside the 32-byte
# frame the verifier pushes (ra at +28, s1 at +24, s0 at +20) and end in the shared epilogue (v0 = 1)
# or the shared event tail.
#
# A body that starts at a delay slot or in the middle of a routine is written as a block of its own:
# each is a place the kernel is entered at. Where the branch before a delay slot falls through into
# the next body, its fall-through is a place that body resumes at.
        .include "bios.inc"
        .include "kernel.inc"

# The driver's events, reset with B0 function 0x20 one specifier at a time; the last reset is a tail
# call, so the B0 routine returns to the caller. Keeps s0, s1 and sp; t1 is set afresh before every
# call, since a call may change it.
.macro cd_reset specifier
        addiu   $t1, $zero, 0x20
        ori     $a0, $s1, 3
        jalr    $s0
        ori     $a1, $zero, \specifier
.endm

        kernel_routine cd_event_reset_short, 0x000006F8, 0x0000070C
        addiu   $sp, $sp, -32
        addiu   $t1, $zero, 0x20
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        kernel_routine cd_event_reset_short_calls, 0x0000070C, 0x00000774
        lui     $s1, 0xF000
        addiu   $s0, $zero, B0_VECTOR
        ori     $a0, $s1, 3
        jalr    $s0
        ori     $a1, $zero, 0x20
        placed_at 0x00000720
        cd_reset 0x80
        cd_reset 0x8000
        cd_reset 0x100
        placed_at 0x00000750
        addiu   $t1, $zero, 0x20
        lw      $ra, 28($sp)
        ori     $a0, $s1, 3
        move    $t9, $s0
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        addiu   $a1, $zero, 0x200
        jr      $t9
        addiu   $sp, $sp, 32

        kernel_routine cd_event_reset, 0x00000774, 0x00000800
        addiu   $sp, $sp, -32
        addiu   $t1, $zero, 0x20
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        lui     $s1, 0xF000
        addiu   $s0, $zero, B0_VECTOR
        ori     $a0, $s1, 3
        jalr    $s0
        ori     $a1, $zero, 0x40
        placed_at 0x0000079C
        cd_reset 0x10
        cd_reset 0x20
        cd_reset 0x80
        cd_reset 0x8000
        cd_reset 0x100
        placed_at 0x000007EC
        addiu   $t1, $zero, 0x20
        lw      $ra, 28($sp)
        ori     $a0, $s1, 3
        move    $t9, $s0
        lw      $s1, 24($sp)
        kernel_routine cd_event_reset_last, 0x00000800, 0x00000808
        lw      $s0, 20($sp)
        addiu   $a1, $zero, 0x200
        kernel_routine cd_event_reset_tail, 0x00000808, 0x00000810
        jr      $t9
        addiu   $sp, $sp, 32

# The sector transfer (from the data-ready handler, in the exception): arms the controller's data
# buffer, starts DMA channel 3 into the read's buffer for one sector, advances the buffer and counts the
# sector off; after the last one it sends the pause command. A count of 0 on arrival means no limit.
        kernel_routine cd_sector_transfer, 0x00000810, 0x00000814
        move    $v1, $zero
        kernel_routine cd_sector_count, 0x00000814, 0x0000081C
        lw      $v0, kernel_cd_read_remaining($v1)
        nop
        kernel_routine cd_sector_count_test, 0x0000081C, 0x00000820
        bne     $v0, $zero, cd_sector_arm
        kernel_routine cd_sector_unlimited, 0x00000820, 0x00000838
        addiu   $a1, $zero, -1
        kivrel  resume 0x00000824
        sw      $a1, kernel_cd_read_remaining($v1)
cd_sector_arm:
        lui     $a0, 0x1F80
        sb      $zero, 0x1800($a0)              # index 0
        lbu     $a1, 0x1800($a0)                # the status, not used
        sb      $zero, 0x1803($a0)              # the request register: the data buffer is emptied
        kernel_routine cd_sector_arm_read, 0x00000838, 0x0000083C
        lbu     $a1, 0x1803($a0)
        kernel_routine cd_sector_arm_index, 0x0000083C, 0x00000840
        sb      $zero, 0x1800($a0)
        kernel_routine cd_sector_arm_request, 0x00000840, 0x00000860
        addiu   $a1, $zero, 0x80
        sb      $a1, 0x1803($a0)                # the sector becomes readable by DMA
        lui     $a2, 0x0002
        ori     $a2, $a2, 0x0943
        sw      $a2, 0x1018($a0)                # the memory-control words, before every sector
        addiu   $a2, $zero, 0x132C
        sw      $a2, 0x1020($a0)
        lw      $v0, kernel_cd_read_remaining($v1)
        kernel_routine cd_sector_count_down, 0x00000860, 0x00000874
        nop
        addiu   $v0, $v0, -1
        sw      $v0, kernel_cd_read_remaining($v1)
        lw      $a1, 0x10F4($a0)                # DICR
        lw      $a2, kernel_cd_sector_words($v1)
        kernel_routine cd_sector_dma, 0x00000874, 0x000008F8
        lw      $a3, kernel_cd_read_buffer($v1)
        lui     $t0, 0x00FF
        ori     $t0, $t0, 0xFFFF
        and     $a1, $a1, $t0
        lui     $t0, 0x0088                     # channel 3's interrupt and the master enable;
        or      $a1, $a1, $t0                   # no completion flag is cleared
        sw      $a1, 0x10F4($a0)
        lw      $a1, 0x10F0($a0)                # DPCR: channel 3 on
        nop
        ori     $a1, $a1, 0x8000
        sw      $a1, 0x10F0($a0)
        sw      $a3, 0x10B0($a0)                # MADR
        lui     $t0, 0x0001
        or      $t0, $t0, $a2
        sw      $t0, 0x10B4($a0)                # BCR: one block of the sector's words
        lui     $t0, 0x1100
        sw      $t0, 0x10B8($a0)                # CHCR: start, to memory
        lw      $a2, kernel_cd_sector_words($v1)
        lw      $a3, kernel_cd_read_buffer($v1)
        lw      $v0, kernel_cd_read_remaining($v1)
        sll     $a2, $a2, 2
        addu    $a3, $a3, $a2
        sw      $a3, kernel_cd_read_buffer($v1)
        bne     $v0, $zero, cd_sector_done
        nop
        placed_at 0x000008D8
        sb      $zero, 0x1800($a0)
        addiu   $v0, $zero, 9                   # the last sector: the pause command
        sb      $v0, 0x1801($a0)
        addiu   $v0, $zero, 0xFFF
        sw      $v0, kernel_cd_state($v1)
        move    $v0, $zero
        placed_at 0x000008F0
cd_sector_done:
        jr      $ra
        nop

# The recovery start (from a cause handler, when the controller is found not ready): sends the
# initialise command and records the failure as status 1, code 0x80.
        kernel_routine cd_recovery_start, 0x000008F8, 0x00000948
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        addiu   $v1, $zero, 0x0A
        sb      $v1, 0x1801($v0)
        addiu   $v0, $zero, 0xDDD
        sw      $v0, kernel_cd_state($zero)
        ori     $v1, $zero, 0xFFFF
        sw      $v1, kernel_cd_saved_state($zero)
        addiu   $v0, $zero, 1
        sb      $v0, kernel_cd_error_status($zero)
        addiu   $v1, $zero, 0x80
        sb      $v1, kernel_cd_error_code($zero)
        jr      $ra
        sw      $v0, kernel_cd_recovering($zero)
        .fill   6, 4, 0

# The completion that hands the driver back to a parked read: the parked state becomes the state, and
# (0xF0000003, 0x20) is delivered by a tail call.
        kernel_routine cd_completion, 0x00000948, 0x00000978
        lw      $v0, kernel_cd_saved_state($zero)
        ori     $v1, $zero, 0xFFFF
        sw      $v0, kernel_cd_state($zero)
        sw      $v1, kernel_cd_saved_state($zero)
        lui     $a0, 0xF000
        ori     $a0, $a0, 3
        addiu   $a1, $zero, 0x20
        addiu   $t1, $zero, 7
        addiu   $v0, $zero, B0_VECTOR
        jr      $v0
        nop
        nop

# The DMA verifier: a pending, enabled DMA interrupt is the driver's only when channel 3's completion
# flag (DICR bit 27) is set; any other channel's is left to the handlers after it. A claimed one
# acknowledges channel 3 alone and counts one sector DMA down; the last delivers (0xF0000003, 0x10).
        kernel_routine cd_dma_verifier, 0x00000978, 0x00000A14
        lui     $a0, IO_BASE_HI
        lw      $v0, I_MASK($a0)
        lw      $a2, 0x10F4($a0)                # DICR
        andi    $v0, $v0, 0x008
        beq     $v0, $zero, cd_dma_return       # v0 = 0
        srl     $a3, $a2, 24                    # channel 3's flag in bit 3, as the source's
        placed_at 0x00000990
        lw      $v1, I_STAT($a0)
        andi    $a3, $a3, 0x008
        and     $v1, $v1, $a3
        beq     $v1, $zero, cd_dma_return
        move    $v0, $zero
        placed_at 0x000009A4
        lui     $t0, 0x00FF
        ori     $t0, $t0, 0xFFFF
        and     $a2, $a2, $t0
        lui     $t0, 0x8800
        or      $a2, $a2, $t0
        lui     $a1, 0x1F80
        sw      $a2, 0x10F4($a1)                # acknowledges channel 3
        lw      $v0, kernel_cd_dma_pending($zero)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, kernel_cd_dma_pending($zero)
        bne     $v0, $zero, cd_dma_claimed
        nop
        placed_at 0x000009D8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a0, 0xF000
        addiu   $a1, $zero, 0x10
        addiu   $t1, $zero, 7
        addiu   $v0, $zero, B0_VECTOR
        jalr    $v0
        ori     $a0, $a0, 3
        placed_at 0x000009F8
        lw      $ra, 20($sp)
        nop
        addiu   $sp, $sp, 24
        nop
        placed_at 0x00000A08
cd_dma_claimed:
        addiu   $v0, $zero, 1
cd_dma_return:
        jr      $ra
        nop

# The fast acknowledges of the two interrupts: with the driver's word set, the source's status bit is
# cleared alone and the exception ends at once through B0 function 0x17, which does not return.
        kernel_routine cd_handler, 0x00000A14, 0x00000A50
        lui     $v0, IO_BASE_HI
        lw      $v1, kernel_cd_fast_ack($zero)
        nop
        beq     $v1, $zero, cd_handler_return
        nop
        placed_at 0x00000A28
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $v1, $zero, ~0x004
        sw      $v1, I_STAT($v0)
        addiu   $t1, $zero, 0x17
        addiu   $v1, $zero, B0_VECTOR
        jalr    $v1
        nop
        placed_at 0x00000A48
cd_handler_return:
        jr      $ra
        nop

        kernel_routine cd_dma_handler, 0x00000A50, 0x00000A8C
        lui     $v0, IO_BASE_HI
        lw      $v1, kernel_cd_dma_fast_ack($zero)
        nop
        beq     $v1, $zero, cd_dma_handler_return
        nop
        placed_at 0x00000A64
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $v1, $zero, ~0x008
        sw      $v1, I_STAT($v0)
        addiu   $t1, $zero, 0x17
        addiu   $v1, $zero, B0_VECTOR
        jalr    $v1
        nop
        placed_at 0x00000A84
cd_dma_handler_return:
        jr      $ra
        nop

# The CD-ROM verifier: latches the controller's flags, acknowledges the cause and the further flags
# (each acknowledge followed by four zero stores to word 0, kept as they are), and jumps through the
# ROM's cause table into the handler of causes 1 to 5 inside a 32-byte frame.
        kernel_routine cd_verifier, 0x00000A8C, 0x00000B7C
        lui     $a1, IO_BASE_HI
        lw      $v1, I_MASK($a1)
        move    $v0, $zero
        andi    $v1, $v1, 0x004
        beq     $v1, $zero, cd_verifier_return
        nop
        placed_at 0x00000AA4
        lw      $v1, I_STAT($a1)
        nop
        andi    $v1, $v1, 0x004
        beq     $v1, $zero, cd_verifier_return
        nop
        placed_at 0x00000AB8
        lui     $a1, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($a1)                # index 1
        lbu     $a0, 0x1803($a1)
        nop
        sb      $a0, kernel_cd_irq_flags($zero)
        andi    $a0, $a0, 7
        beq     $a0, $zero, cd_verifier_more
        nop
        placed_at 0x00000ADC
        sb      $v1, 0x1800($a1)
        addiu   $a0, $zero, 7
        sb      $a0, 0x1803($a1)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        placed_at 0x00000AF8
cd_verifier_more:
        lbu     $a0, kernel_cd_irq_flags($zero)
        nop
        andi    $a0, $a0, 0x18
        beq     $a0, $zero, cd_verifier_cause
        nop
        placed_at 0x00000B0C
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($a1)
        lbu     $a0, kernel_cd_irq_flags($zero)
        nop
        andi    $a0, $a0, 0x18
        sb      $a0, 0x1803($a1)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        nop
        placed_at 0x00000B38
cd_verifier_cause:
        lbu     $a0, kernel_cd_irq_flags($zero)
        nop
        andi    $a0, $a0, 7
        addiu   $a0, $a0, -1
        andi    $a0, $a0, 0xFF
        sltiu   $v1, $a0, 5
        beq     $v1, $zero, cd_verifier_claimed # causes 0, 6 and 7: handled, without a frame
        nop
        placed_at 0x00000B58
        sll     $a0, $a0, 2
        lui     $v1, 0xBFC1
        addu    $v1, $v1, $a0
        lw      $v1, kernel_cd_irq_cause_table - 0xBFC10000($v1)
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        jr      $v1
        sw      $s0, 20($sp)

# Cause 1, data ready. A parked read state decides first, then the state: a read the kernel moves
# gets its sector by DMA, a read that only reports gets (…, 0x40), a play state has the eight response
# bytes copied to kernel_cd_report, anything else is answered with (…, 0x200).
        kernel_routine cd_data_ready, 0x00000B7C, 0x00000C00
        lui     $a0, 0x1F80
        lbu     $v1, 0x1801($a0)                # the drive status
        lw      $v0, kernel_cd_saved_state($zero)
        addiu   $a1, $zero, 0xF6
        addiu   $a2, $zero, 0xFB
        beq     $v0, $a1, cd_data_ready_transfer
        sltiu   $a3, $v0, 0xF7
        placed_at 0x00000B98
        beq     $a3, $zero, cd_data_ready_parked_high
        addiu   $a3, $zero, 0xE6
        placed_at 0x00000BA0
        beq     $v0, $a3, cd_event_tail
        addiu   $a3, $zero, 0xEB
        placed_at 0x00000BA8
        beq     $v0, $a3, cd_event_tail_0x40
        addiu   $t1, $zero, 7
        placed_at 0x00000BB0
        nop
        placed_at 0x00000BB4
cd_data_ready_state:
        lw      $v0, kernel_cd_state($zero)
        addiu   $a3, $zero, 0xEB
        beq     $v0, $a3, cd_event_tail
        sltiu   $a3, $v0, 0xEC
        placed_at 0x00000BC4
        beq     $a3, $zero, cd_data_ready_high_test
        sltiu   $a3, $v0, 6
        placed_at 0x00000BCC
        beq     $a3, $zero, cd_data_ready_e6
        nop
        placed_at 0x00000BD4
        sltiu   $a3, $v0, 3
        nop
        beq     $a3, $zero, cd_data_ready_capture
        placed_at 0x00000BE0
cd_event_0x200:
        addiu   $t1, $zero, 7
        placed_at 0x00000BE4
cd_event_0x200_t1:
        b       cd_event_tail_given
        addiu   $a1, $zero, 0x200
        placed_at 0x00000BEC
cd_data_ready_parked_high:
        nop
        bne     $v0, $a2, cd_data_ready_state
        nop
        placed_at 0x00000BF8
cd_data_ready_transfer:
        jal     cd_sector_transfer              # returns to the epilogue
        nop

# The shared epilogue of the cause handlers: v0 = 1, the frame popped.
        kernel_routine cd_epilogue, 0x00000C00, 0x00000C04
        lw      $ra, 28($sp)
        kernel_routine cd_epilogue_s1, 0x00000C04, 0x00000C08
        lw      $s1, 24($sp)
        kernel_routine cd_epilogue_s0, 0x00000C08, 0x00000C14
        lw      $s0, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        kernel_routine cd_epilogue_pop, 0x00000C14, 0x00000C18
        addiu   $sp, $sp, 32

# Data ready, states 6 to 0xEA: 0xE6 reports (…, 0x40) through the event tail below, the others
# (…, 0x200).
        kernel_routine cd_data_ready_e6, 0x00000C18, 0x00000C1C
        addiu   $a3, $zero, 0xE6
        kernel_routine cd_data_ready_e6_test, 0x00000C1C, 0x00000C24
        bne     $v0, $a3, cd_event_0x200
        nop

# The shared event tail: delivers (0xF0000003, 0x40) from 0xC24, the same with t1 already 7 from
# 0xC28, or the specifier in a1 from 0xC2C; then the epilogue.
        kernel_routine cd_event_tail, 0x00000C24, 0x00000C38
        addiu   $t1, $zero, 7
        placed_at 0x00000C28
cd_event_tail_0x40:
        addiu   $a1, $zero, 0x40
        placed_at 0x00000C2C
cd_event_tail_given:
        lui     $a0, 0xF000
        addiu   $v0, $zero, B0_VECTOR
        jalr    $v0
        kernel_routine cd_event_tail_class, 0x00000C38, 0x00000C3C
        addiu   $a0, $a0, 3
        kernel_routine cd_event_tail_done, 0x00000C3C, 0x00000C40
        b       cd_epilogue

# Data ready, states 0xEC and above: a read the kernel moves gets its sector, the others (…, 0x200).
        kernel_routine cd_data_ready_high, 0x00000C40, 0x00000C4C
        nop
        placed_at 0x00000C44
cd_data_ready_high_test:
        addiu   $a1, $zero, 0xF6
        beq     $v0, $a1, cd_data_ready_transfer
        kernel_routine cd_data_ready_fb, 0x00000C4C, 0x00000C5C
        nop
        addiu   $a1, $zero, 0xFB
        beq     $v0, $a1, cd_data_ready_transfer
        nop
        kernel_routine cd_data_ready_other, 0x00000C5C, 0x00000C60
        b       cd_event_0x200

# Data ready during a play state: the status byte and the seven further response bytes are kept.
        kernel_routine cd_data_ready_report, 0x00000C60, 0x00000C70
        nop
        placed_at 0x00000C64
cd_data_ready_capture:
        sb      $v1, kernel_cd_report($zero)
        lbu     $v0, 0x1801($a0)
        nop
        kernel_routine cd_data_ready_report_rest, 0x00000C70, 0x00000CC0
        sb      $v0, kernel_cd_report + 1($zero)
        lbu     $v0, 0x1801($a0)
        nop
        sb      $v0, kernel_cd_report + 2($zero)
        lbu     $v0, 0x1801($a0)
        nop
        sb      $v0, kernel_cd_report + 3($zero)
        lbu     $v0, 0x1801($a0)
        nop
        sb      $v0, kernel_cd_report + 4($zero)
        lbu     $v0, 0x1801($a0)
        nop
        sb      $v0, kernel_cd_report + 5($zero)
        lbu     $v0, 0x1801($a0)
        nop
        sb      $v0, kernel_cd_report + 6($zero)
        lbu     $v0, 0x1801($a0)
        nop
        b       cd_event_tail
        sb      $v0, kernel_cd_report + 7($zero)

# Cause 2, complete: the controller's second answer. The status byte is read and dropped; the state
# picks the path.
        kernel_routine cd_complete, 0x00000CC0, 0x00000CCC
        lui     $a0, 0x1F80
        lbu     $v0, 0x1801($a0)
        move    $v1, $zero
        kernel_routine cd_complete_select, 0x00000CCC, 0x00000D00
        lw      $v0, kernel_cd_state($v1)
        addiu   $a1, $zero, 0x1A
        beq     $v0, $a1, cd_complete_identification
        sltiu   $a1, $v0, 0x1B
        placed_at 0x00000CDC
        beq     $a1, $zero, cd_complete_special
        addiu   $a1, $zero, 0x12
        placed_at 0x00000CE4
        beq     $v0, $a1, cd_complete_0x12
        sltiu   $a1, $v0, 0x13
        placed_at 0x00000CEC
        addiu   $a2, $v0, -0x08                 # 0x08 and 0x09 below 0x12,
        bne     $a1, $zero, cd_complete_seek_test
        nop
        placed_at 0x00000CF8
        addiu   $a2, $v0, -0x15                 # 0x15 and 0x16 above it
        placed_at 0x00000CFC
cd_complete_seek_test:
        sltiu   $a1, $a2, 2
        kernel_routine cd_complete_last_test, 0x00000D00, 0x00000D08
        bne     $a1, $zero, cd_complete_seek
        move    $a0, $zero

# The completion tails other handlers end in, and the paths of the complete interrupt.
        kernel_routine cd_complete_paths, 0x00000D08, 0x00000DF0
        ori     $v0, $zero, 0xFFFF
        placed_at 0x00000D0C
cd_complete_state:
        sw      $v0, kernel_cd_state($v1)
        placed_at 0x00000D10
cd_complete_event:
        addiu   $t1, $zero, 7
        b       cd_event_tail_given
        addiu   $a1, $zero, 0x20
        nop
        nop
        placed_at 0x00000D24
cd_complete_special:
        addiu   $a1, $zero, 0xDDD
        beq     $v0, $a1, cd_complete_recovered
        ori     $a1, $zero, 0xFFFF
        placed_at 0x00000D30
        beq     $v0, $a1, cd_event_0x200        # nothing pending
        addiu   $a1, $zero, 0xCCC
        placed_at 0x00000D38
        bne     $v0, $a1, cd_complete_paths
        ori     $a1, $zero, 0xFFFF
        placed_at 0x00000D40
        sw      $a1, kernel_cd_state($v1)       # the start-up's initialise command completed
        addiu   $v1, $zero, 1
        placed_at 0x00000D48
cd_complete_init_result:
        b       cd_epilogue
        sw      $v1, kernel_cd_init_result($zero)
        placed_at 0x00000D50
cd_complete_0x12:
        lbu     $a1, 0x1800($a0)
        nop
        andi    $a1, $a1, 0x10
        beq     $a1, $zero, cd_not_ready
        addiu   $v0, $zero, 0xF14
        placed_at 0x00000D64
        sw      $v0, kernel_cd_state($v1)
        sb      $zero, 0x1800($a0)
        addiu   $v0, $zero, 0x14
        sb      $zero, 0x1802($a0)              # track 0: the lead-out
        placed_at 0x00000D74
cd_command_write:
        sb      $v0, 0x1801($a0)
        b       cd_epilogue
        nop
        placed_at 0x00000D80
cd_complete_seek:
        lw      $v0, kernel_cd_saved_state($v1)
        addiu   $a1, $zero, 0xE6
        beq     $v0, $a1, cd_complete_unpark
        sltiu   $a1, $v0, 0xE7
        placed_at 0x00000D90
        beq     $a1, $zero, cd_complete_seek_high
        addiu   $a1, $v0, -3
        placed_at 0x00000D98
        sltiu   $a1, $a1, 3
        nop
        beq     $a1, $zero, cd_complete_state   # kept
        ori     $v0, $zero, 0xFFFF
        placed_at 0x00000DA8
cd_complete_unpark:
        ori     $v0, $zero, 0xFFFF
        b       cd_complete_state
        sw      $v0, kernel_cd_saved_state($v1)
        placed_at 0x00000DB4
cd_complete_seek_high:
        addiu   $a1, $zero, 0xEB
        bne     $v0, $a1, cd_complete_state
        ori     $v0, $zero, 0xFFFF
        placed_at 0x00000DC0
        b       cd_complete_state
        sw      $v0, kernel_cd_saved_state($v1)
        placed_at 0x00000DC8
cd_complete_identification:
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0
        placed_at 0x00000DD4
cd_complete_recovered:
        nop
        sw      $zero, kernel_cd_recovering($v1)
        ori     $v0, $zero, 0xFFFF
        placed_at 0x00000DE0
cd_complete_failed:
        sw      $v0, kernel_cd_state($v1)
        addiu   $t1, $zero, 7
        b       cd_event_tail_given
        ori     $a1, $zero, 0x8000

# Cause 3, acknowledge: the controller's first answer. The plain command codes 1 to 25 continue at the
# case routine the ROM's table names for them; the compound codes send the next command of a chain.
        kernel_routine cd_acknowledge, 0x00000DF0, 0x00000F00
        move    $v1, $zero
        lw      $v0, kernel_cd_state($v1)
        addiu   $a0, $zero, 0x10
        beq     $v0, $a0, cd_ack_trap_0x10
        addiu   $a0, $zero, 0x11
        placed_at 0x00000E04
        beq     $v0, $a0, cd_ack_trap_0x11
        lui     $a0, 0x1F80
        placed_at 0x00000E0C
        sltiu   $a2, $v0, 26
        lbu     $a1, 0x1801($a0)                # the status byte
        beq     $a2, $zero, cd_ack_compound
        nop
        placed_at 0x00000E1C
        bne     $v0, $zero, cd_ack_case
        sll     $v0, $v0, 2
        placed_at 0x00000E24
        j       cd_epilogue                     # code 0: nothing to do
        nop
        nop
        nop
        placed_at 0x00000E34
cd_ack_case:                                    # code n's routine is the table's word n - 1
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, kernel_cd_ack_case_table - 0xBFC10000
        addu    $v0, $v0, $a0
        lw      $v0, -4($v0)
        nop
        jr      $v0
        nop
        placed_at 0x00000E50
cd_ack_trap_0x10:
        lui     $v0, 0x1F80
        lbu     $v0, 0x1801($v0)
        sb      $zero, 0($zero)
        break   0
        placed_at 0x00000E60
cd_ack_trap_0x11:
        lw      $v0, kernel_cd_saved_state($v1)
        nop
        nop
        sw      $v0, kernel_cd_state($v1)
        lui     $v0, 0x1F80
        lbu     $v1, 0x1801($v0)
        lbu     $v1, 0x1801($v0)
        lbu     $v1, 0x1801($v0)
        lbu     $v1, 0x1801($v0)
        lbu     $v0, 0x1801($v0)
        sb      $zero, 0($zero)
        break   0
        placed_at 0x00000E90
cd_ack_compound:
        addiu   $a3, $zero, 1
        addiu   $a1, $v0, -0xE6
        sllv    $a1, $a3, $a1                   # 1 << (state - 0xE6)
        lui     $t0, 0x0021
        sltiu   $t2, $v0, 0xFF
        beq     $t2, $zero, cd_ack_high
        ori     $t0, $t0, 0x0021                # 0xE6, 0xEB, 0xF6, 0xFB
        placed_at 0x00000EAC
        and     $t0, $a1, $t0
        sltiu   $t2, $v0, 0xE6
        bne     $t2, $zero, cd_ack_middle
        ori     $t2, $v0, 0x10
        placed_at 0x00000EBC
        bne     $t0, $zero, cd_ack_read
        xori    $t2, $t2, 0xFE                  # 0 for 0xEE and 0xFE
        placed_at 0x00000EC4
        beq     $t2, $zero, cd_ack_mode_done
        addiu   $t0, $zero, 0xF2
        placed_at 0x00000ECC
        nop
        beq     $v0, $t0, cd_ack_follow_up
        addiu   $v0, $zero, 0x15                # after a set-position command: seek command 0x15
        placed_at 0x00000ED8
        j       cd_epilogue
        nop
        placed_at 0x00000EE0
cd_ack_middle:
        addiu   $t0, $zero, 0x50
        beq     $v0, $t0, cd_ack_restore
        addiu   $t0, $zero, 0xE2
        placed_at 0x00000EEC
        bne     $v0, $t0, cd_epilogue
        addiu   $v0, $zero, 0x16                # seek command 0x16
        placed_at 0x00000EF4
        nop
        placed_at 0x00000EF8
cd_ack_follow_up:
        sw      $v0, kernel_cd_state($v1)
        sb      $zero, 0x1800($a0)
        kernel_routine cd_ack_follow_up_write, 0x00000F00, 0x00000F10
        lw      $v0, kernel_cd_state($v1)
        nop
        j       cd_command_write
        placed_at 0x00000F0C
cd_ack_high:
        addiu   $v1, $zero, 0xF14
        kernel_routine cd_ack_high_test, 0x00000F10, 0x00000F28
        beq     $v0, $v1, cd_ack_trap_lead_out
        ori     $v1, $zero, 0xFFFF
        placed_at 0x00000F18
        beq     $v0, $v1, cd_event_0x200_t1
        addiu   $t1, $zero, 7
        placed_at 0x00000F20
        j       cd_epilogue                     # 0xFFF, 0xCCC, 0xDDD: the second answer follows
        nop

# The acknowledge case routines the ROM's table names, entered with a1 = the status byte, v1 = 0,
# a0 = the table, a2 = 1 and v0 = the routine's own address.
        kernel_routine cd_case_trap, 0x00000F28, 0x00000F30
        lbu     $v0, 1($zero)
        break   0

# A play command or read command 0x06 acknowledged by itself: noted, and reported as done.
        kernel_routine cd_case_acked, 0x00000F30, 0x00000F40
        addiu   $v0, $zero, 1
        nop
        j       cd_complete_event
        sw      $v0, kernel_cd_read_acked($v1)

# The status command's answer: the drive status goes to the caller's byte.
        kernel_routine cd_case_status, 0x00000F40, 0x00000F50
        lw      $v0, kernel_cd_status_dest($v1)
        nop
        j       cd_complete_paths
        sb      $a1, 0($v0)

        kernel_routine cd_case_restore, 0x00000F50, 0x00000F60
        jal     cd_completion
        nop
        placed_at 0x00000F58
        j       cd_epilogue
        nop

# One step of the track-table chain: the answer for track n - 1 (n = kernel_cd_toc_next_track) goes to
# bytes 3(n - 1) and 3(n - 1) + 1 as the drive gives it; then the request for track n, in BCD, unless
# the last track is done. Tracks from CD_TOC_TRACK_LIMIT on are never asked for: their bytes would
# lie at 0x81 and above, in the kernel's vectors, so the chain completes there instead.
        kernel_routine cd_case_track_start, 0x00000F60, 0x00000FF0
        move    $a2, $zero
        lbu     $v0, kernel_cd_toc_next_track($a2)
        lui     $a0, 0x1F80
        lbu     $a3, 0x1801($a0)                # the start's minute
        sll     $a1, $v0, 1
        addu    $a1, $a1, $v0
        sb      $a3, kernel_cd_track_starts - 3($a1)
        lbu     $a3, 0x1801($a0)                # its second
        nop
        sb      $a3, kernel_cd_track_starts - 2($a1)
        lbu     $a1, kernel_cd_last_track($a2)
        sltiu   $t0, $v0, CD_TOC_TRACK_LIMIT
        sltu    $a1, $a1, $v0                   # the last track's answer is in
        sltu    $t0, $a1, $t0                   # 1: neither that nor the limit
        beq     $t0, $zero, cd_complete_paths
        nop
        placed_at 0x00000FA0
        lbu     $a1, 0x1800($a0)
        nop
        andi    $a1, $a1, 0x10
        beq     $a1, $zero, cd_not_ready
        nop
        placed_at 0x00000FB4
        sb      $zero, 0x1800($a0)
        lbu     $a1, kernel_cd_toc_next_track($a2)
        nop
        addiu   $a1, $a1, 1
        sb      $a1, kernel_cd_toc_next_track($a2)
        addiu   $a1, $zero, 10
        bne     $a1, $zero, cd_track_bcd
        divu    $zero, $v0, $a1
        placed_at 0x00000FD4
        break   7
cd_track_bcd:
        mflo    $a1
        mfhi    $a3
        sll     $a1, $a1, 4
        addu    $a1, $a1, $a3
        sb      $a1, 0x1802($a0)
        addiu   $v0, $zero, 0x14
        kernel_routine cd_case_track_start_send, 0x00000FF0, 0x00000FF8
        j       cd_command_write
        sw      $v0, kernel_cd_state($a2)

        kernel_routine cd_case_trap_answer, 0x00000FF8, 0x00001000
        lui     $v0, 0x1F80
        lbu     $v0, 0x1801($v0)
        kernel_routine cd_case_trap_clear, 0x00001000, 0x00001004
        sb      $zero, 0($zero)
        kernel_routine cd_case_trap_break, 0x00001004, 0x00001008
        break   0

# The track-count answer: the first and last track, from BCD; then the request for the first track's
# start, which starts the chain.
        kernel_routine cd_case_track_count, 0x00001008, 0x00001010
        lui     $a1, 0x1F80
        lbu     $a3, 0x1801($a1)                # the first track, BCD
        kernel_routine cd_case_track_count_first, 0x00001010, 0x00001018
        move    $t0, $zero
        srl     $v0, $a3, 4
        kernel_routine cd_case_track_count_tens, 0x00001018, 0x0000101C
        sll     $a0, $v0, 2
        kernel_routine cd_case_track_count_five, 0x0000101C, 0x00001020
        addu    $v0, $v0, $a0
        kernel_routine cd_case_track_count_units, 0x00001020, 0x00001030
        sll     $v0, $v0, 1
        andi    $a0, $a3, 0xF
        addu    $v0, $v0, $a0
        sb      $v0, kernel_cd_first_track($t0)
        kernel_routine cd_case_track_count_last, 0x00001030, 0x0000103C
        lbu     $a2, 0x1801($a1)                # the last track, BCD
        nop
        srl     $t1, $a2, 4
        kernel_routine cd_case_track_count_last_tens, 0x0000103C, 0x00001040
        sll     $t1, $t1, 2
        kernel_routine cd_case_track_count_last_units, 0x00001040, 0x00001060
        srl     $a0, $a2, 4
        addu    $a0, $a0, $t1
        sll     $a0, $a0, 1
        andi    $t1, $a2, 0xF
        addu    $a0, $a0, $t1
        sb      $a0, kernel_cd_last_track($t0)
        lbu     $a0, 0x1800($a1)
        move    $a2, $zero
        kernel_routine cd_case_track_count_send, 0x00001060, 0x000010F0
        andi    $a0, $a0, 0x10
        bne     $a0, $zero, cd_track_count_ready
        nop
        placed_at 0x0000106C
        sb      $v0, kernel_cd_toc_next_track($t0)
        placed_at 0x00001070
cd_not_ready:
        jal     cd_recovery_start
        nop
        placed_at 0x00001078
        j       cd_epilogue
        nop
        placed_at 0x00001080
cd_track_count_ready:
        sb      $zero, 0x1800($a1)
        lbu     $v0, kernel_cd_first_track($t0)
        nop
        addiu   $v0, $v0, 1
        sb      $v0, kernel_cd_toc_next_track($t0)
        addiu   $v0, $zero, 0x14
        sb      $a3, 0x1802($a1)                # the first track as the drive gave it
        sw      $v0, kernel_cd_state($t0)
        j       cd_epilogue
        sb      $v0, 0x1801($a1)

# The acknowledge of state 0x50 restores the parked state; a read's acknowledge is noted; a read's mode
# command acknowledged sends the read command, 0x1B where the mode has bit 0x100.
        placed_at 0x000010A8
cd_ack_restore:
        jal     cd_completion
        nop
        placed_at 0x000010B0
        b       cd_epilogue
        nop
        placed_at 0x000010B8
cd_ack_read:
        nop
        b       cd_epilogue
        sw      $a3, kernel_cd_read_acked($zero)
        placed_at 0x000010C4
cd_ack_mode_done:
        sb      $zero, 0x1800($a0)
        lw      $v0, kernel_cd_read_mode($zero)
        lw      $a0, kernel_cd_state($zero)
        andi    $v0, $v0, 0x100
        addiu   $a1, $zero, 0xFE
        bne     $v0, $zero, cd_ack_mode_1b
        addiu   $v1, $zero, 0xF6
        placed_at 0x000010E0
        beq     $a0, $a1, cd_ack_read_state
        nop
        placed_at 0x000010E8
        addiu   $v1, $zero, 0xE6
        placed_at 0x000010EC
cd_ack_read_state:
        sw      $v1, kernel_cd_state($zero)
        kernel_routine cd_ack_read_write, 0x000010F0, 0x00001128
        lui     $t0, 0x1F80
        addiu   $v0, $zero, 0x06
        placed_at 0x000010F8
cd_ack_read_command:
        j       cd_epilogue
        sb      $v0, 0x1801($t0)
        placed_at 0x00001100
cd_ack_mode_1b:
        beq     $a0, $a1, cd_ack_read_state_1b
        addiu   $v1, $zero, 0xFB
        placed_at 0x00001108
        addiu   $v1, $zero, 0xEB
        placed_at 0x0000110C
cd_ack_read_state_1b:
        sw      $v1, kernel_cd_state($zero)
        lui     $t0, 0x1F80
        j       cd_ack_read_command
        addiu   $v0, $zero, 0x1B
        placed_at 0x0000111C
cd_ack_trap_lead_out:
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0

# Cause 4, data end: a running read or play ends. A read with sector DMAs still pending, and a play
# state, report (…, 0x80); reads and everything else end with (…, 0x200).
        kernel_routine cd_data_end, 0x00001128, 0x0000121C
        move    $s1, $zero
        lw      $v0, kernel_cd_saved_state($zero)
        addiu   $a0, $zero, 0xF6
        beq     $v0, $a0, cd_data_end_read
        move    $s0, $zero
        placed_at 0x0000113C
        addiu   $a0, $zero, 0xFB
        beq     $v0, $a0, cd_data_end_read
        nop
        placed_at 0x00001148
        lw      $v1, kernel_cd_state($s0)
        addiu   $a0, $zero, 0xF6
        beq     $v1, $a0, cd_data_end_read
        addiu   $a0, $zero, 0xFB
        placed_at 0x00001158
        bne     $v1, $a0, cd_data_end_other
        addiu   $a0, $zero, 0xE6
        placed_at 0x00001160
cd_data_end_read:
        lw      $v0, kernel_cd_dma_pending($s0)
        addiu   $t1, $zero, 7
        nop
        blez    $v0, cd_data_end_state
        nop
        placed_at 0x00001174
        lui     $a0, 0xF000
        addiu   $a1, $zero, 0x80
        addiu   $v0, $zero, B0_VECTOR
        jalr    $v0
        addiu   $a0, $a0, 3
        placed_at 0x00001188
cd_data_end_state:
        lw      $v1, kernel_cd_state($s0)
        addiu   $a0, $zero, 0xF6
        beq     $v1, $a0, cd_data_end_idle
        addiu   $a0, $zero, 0xFB
        placed_at 0x00001198
        bne     $v1, $a0, cd_data_end_unpark
        ori     $v0, $zero, 0xFFFF
        placed_at 0x000011A0
cd_data_end_idle:
        ori     $v0, $zero, 0xFFFF
        sw      $v0, kernel_cd_state($s0)
        placed_at 0x000011A8
cd_data_end_parked:
        lw      $a0, kernel_cd_saved_state($s0)
        addiu   $a1, $zero, 0xE6
        beq     $a0, $a1, cd_data_end_clear_parked
        addiu   $a1, $zero, 0xEB
        placed_at 0x000011B8
        bne     $a0, $a1, cd_data_end_play
        nop
        placed_at 0x000011C0
cd_data_end_clear_parked:
        ori     $a1, $zero, 0xFFFF
        sw      $a1, kernel_cd_saved_state($s0)
        placed_at 0x000011C8
cd_data_end_play:
        addiu   $v0, $v0, -3
        sltiu   $v0, $v0, 3
        beq     $v0, $zero, cd_event_0x200
        addiu   $t1, $zero, 7
        placed_at 0x000011D8
        lui     $a0, 0xF000
        addiu   $a1, $zero, 0x80
        addiu   $v0, $zero, B0_VECTOR
        jalr    $v0
        addiu   $a0, $a0, 3
        placed_at 0x000011EC
        ori     $v0, $zero, 0xFFFF
        b       cd_epilogue
        sw      $v0, kernel_cd_state($s0)
        placed_at 0x000011F8
cd_data_end_unpark:
        sw      $v0, kernel_cd_saved_state($s0)
        addiu   $a0, $zero, 0xE6
        placed_at 0x00001200
cd_data_end_other:
        beq     $v1, $a0, cd_data_end_stop
        addiu   $a0, $zero, 0xEB
        placed_at 0x00001208
        bne     $v1, $a0, cd_data_end_parked
        move    $v0, $v1
        placed_at 0x00001210
cd_data_end_stop:
        ori     $v0, $zero, 0xFFFF
        j       cd_event_0x200
        sw      $v0, kernel_cd_state($s0)

# Cause 5, error: both bytes of the answer are kept; the start-up's initialise command is reported to
# the waiting start-up, a first error starts one recovery with the initialise command, and an error
# during that recovery gives up with (…, 0x8000). The verifier's two returns follow.
        kernel_routine cd_error, 0x0000121C, 0x000012BC
        lui     $v0, 0x1F80
        lbu     $a0, 0x1801($v0)
        nop
        sb      $a0, kernel_cd_error_status($zero)
        lbu     $a0, 0x1801($v0)
        nop
        sb      $a0, kernel_cd_error_code($zero)
        move    $v1, $zero
        lw      $a0, kernel_cd_state($v1)
        addiu   $a1, $zero, 0x1A
        beq     $a0, $a1, cd_error_identification
        addiu   $a1, $zero, 0xCCC
        placed_at 0x0000124C
        beq     $a0, $a1, cd_error_startup
        nop
        placed_at 0x00001254
        lw      $a2, kernel_cd_recovering($v1)
        move    $a0, $zero
        bne     $a2, $zero, cd_error_again
        move    $a1, $zero
        placed_at 0x00001264
        addiu   $a3, $zero, 1
        sw      $a3, kernel_cd_recovering($v1)
        ori     $a2, $zero, 0xFFFF
        sw      $a2, kernel_cd_saved_state($v1)
        addiu   $a1, $zero, 0x0A
        sb      $zero, 0x1800($v0)
        sb      $a1, 0x1801($v0)                # the initialise command
        addiu   $a0, $zero, 0xDDD
        j       cd_epilogue
        sw      $a0, kernel_cd_state($v1)
        placed_at 0x0000128C
cd_error_identification:
        sb      $zero, 0($zero)
        break   0
        placed_at 0x00001294
cd_error_startup:
        move    $v0, $zero
        j       cd_complete_init_result
        addiu   $v1, $zero, 2
        placed_at 0x000012A0
cd_error_again:
        ori     $v0, $zero, 0xFFFF
        sw      $zero, kernel_cd_recovering($v1)
        j       cd_complete_failed
        sw      $v0, kernel_cd_saved_state($v1)
        placed_at 0x000012B0
cd_verifier_claimed:
        addiu   $v0, $zero, 1
cd_verifier_return:
        jr      $ra
        nop

# The command starters, from normal context: each refuses (v0 = 0) unless the driver is idle, resets
# the driver's events, writes the command and its parameters and the new state, and returns v0 = 1.
# They share one frame: s0 at +0x10 (the base of the driver's words, 0), ra at +0x14, and the
# arguments that must outlive the event reset in the caller's argument words.

# Set position and seek (a0 = minute, second, sector, sent as they are). An acknowledged read that only
# reports its sectors is parked and resumes after the seek.
        kernel_routine cd_seek_start, 0x000012BC, 0x00001398
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        move    $s0, $zero
        lw      $v0, kernel_cd_state($s0)
        addiu   $v1, $zero, 0xE6
        beq     $v0, $v1, cd_seek_reporting_read
        sw      $ra, 0x14($sp)
        placed_at 0x000012D8
        addiu   $v1, $zero, 0xEB
        bne     $v0, $v1, cd_seek_idle_test
        lui     $a1, 0x1F80
        placed_at 0x000012E4
cd_seek_reporting_read:
        lw      $v1, kernel_cd_read_acked($s0)
        lui     $a1, 0x1F80
        nop
        bne     $v1, $zero, cd_seek_ready_test
        move    $v0, $zero
        placed_at 0x000012F8
        j       cd_starter_exit
        placed_at 0x000012FC
cd_seek_idle_test:
        ori     $v1, $zero, 0xFFFF
        nop
        beq     $v0, $v1, cd_seek_ready_test
        move    $v0, $zero
        placed_at 0x0000130C
        j       cd_starter_exit
        nop
        placed_at 0x00001314
cd_seek_ready_test:
        lbu     $v1, 0x1800($a1)
        nop
        andi    $v1, $v1, 0x10
        beq     $v1, $zero, cd_starter_exit
        sw      $a0, 0x18($sp)
        placed_at 0x00001328
        jal     cd_event_reset_short
        nop
        placed_at 0x00001330
        lw      $a0, 0x18($sp)
        lw      $v1, kernel_cd_state($s0)
        addiu   $a1, $zero, 0xE6
        beq     $v1, $a1, cd_seek_park
        addiu   $a1, $zero, 0xEB
        placed_at 0x00001344
        bne     $v1, $a1, cd_seek_send
        nop
        placed_at 0x0000134C
cd_seek_park:
        nop
        sw      $v1, kernel_cd_saved_state($s0)
        placed_at 0x00001354
cd_seek_send:
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $v1, 0($a0)
        nop
        sb      $v1, 0x1802($v0)
        lbu     $v1, 1($a0)
        nop
        sb      $v1, 0x1802($v0)
        lbu     $v1, 2($a0)
        nop
        sb      $v1, 0x1802($v0)
        addiu   $v1, $zero, 0x02
        sb      $v1, 0x1801($v0)
        addiu   $v1, $zero, 0xF2
        sw      $v1, kernel_cd_state($s0)
        j       cd_starter_exit
        addiu   $v0, $zero, 1

# Status (a0 = the byte that receives the drive status at the acknowledge).
        kernel_routine cd_status_start, 0x00001398, 0x000013F4
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        move    $s0, $zero
        lw      $a1, kernel_cd_state($s0)
        ori     $v1, $zero, 0xFFFF
        sw      $ra, 0x14($sp)
        bne     $a1, $v1, cd_status_exit
        move    $v0, $zero
        placed_at 0x000013B8
        jal     cd_event_reset
        sw      $a0, 0x18($sp)
        placed_at 0x000013C0
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 0x01
        sb      $zero, 0x1800($v0)
        sw      $v1, kernel_cd_state($s0)
        sb      $v1, 0x1801($v0)
        lw      $a0, 0x18($sp)
        addiu   $v0, $zero, 1
        sw      $a0, kernel_cd_status_dest($s0)
        nop
        placed_at 0x000013E4
cd_status_exit:
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18

# Start a read (a0 = sectors, a1 = the buffer, a2 = the mode): the mode command goes out, and its
# acknowledge sends the read command. Bit 0x10 of the mode makes sectors of 2328 bytes, else bit 0x20
# 2340 bytes, else 2048.
        kernel_routine cd_read_start, 0x000013F4, 0x0000141C
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        move    $s0, $zero
        lw      $v1, kernel_cd_state($s0)
        ori     $v0, $zero, 0xFFFF
        beq     $v1, $v0, cd_read_count_test
        sw      $ra, 0x14($sp)
        placed_at 0x00001410
cd_starter_refuse:
        move    $v0, $zero
        placed_at 0x00001414
cd_starter_exit:
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        kernel_routine cd_read_start_return, 0x0000141C, 0x00001424
        jr      $ra
        addiu   $sp, $sp, 0x18
        kernel_routine cd_read_count_test, 0x00001424, 0x00001434
        blez    $a0, cd_starter_refuse
        nop
        placed_at 0x0000142C
        sw      $a0, 0x18($sp)
        sw      $a1, 0x1C($sp)
        kernel_routine cd_read_start_reset, 0x00001434, 0x000014C8
        jal     cd_event_reset
        sw      $a2, 0x20($sp)
        placed_at 0x0000143C
        lw      $a2, 0x20($sp)
        lw      $a0, 0x18($sp)
        lw      $a1, 0x1C($sp)
        andi    $v0, $a2, 0x10
        bne     $v0, $zero, cd_read_words
        addiu   $v1, $zero, 0x246
        placed_at 0x00001454
        andi    $v0, $a2, 0x20
        beq     $v0, $zero, cd_read_words
        addiu   $v1, $zero, 0x200
        placed_at 0x00001460
        addiu   $v1, $zero, 0x249
        placed_at 0x00001464
cd_read_words:
        lui     $v0, 0x1F80
        sw      $zero, kernel_cd_read_acked($s0)
        nop
        sw      $v1, kernel_cd_sector_words($s0)
        lbu     $t0, 0x1800($v0)                # the status: a parameter byte must be accepted
        sw      $a0, kernel_cd_read_remaining($s0)
        nop
        sw      $a0, kernel_cd_dma_pending($s0)
        andi    $t0, $t0, 0x10
        sw      $a1, kernel_cd_read_buffer($s0)
        nop
        sw      $a2, kernel_cd_read_mode($s0)
        nop
        nop
        nop
        nop
        beq     $t0, $zero, cd_starter_refuse
        addiu   $t1, $zero, 0xFE
        placed_at 0x000014AC
        sw      $t1, kernel_cd_state($s0)
        addiu   $t2, $zero, 0x0E
        sb      $zero, 0x1800($v0)
        sb      $a2, 0x1802($v0)
        sb      $t2, 0x1801($v0)
        j       cd_starter_exit
        addiu   $v0, $zero, 1

# Mode (a0 = the mode; its low byte is the parameter).
        kernel_routine cd_mode_start, 0x000014C8, 0x0000153C
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        move    $s0, $zero
        lw      $v1, kernel_cd_state($s0)
        ori     $v0, $zero, 0xFFFF
        beq     $v1, $v0, cd_mode_idle
        sw      $ra, 0x14($sp)
        placed_at 0x000014E4
        j       cd_starter_refuse
        placed_at 0x000014E8
cd_mode_idle:
        sw      $a0, 0x18($sp)
        j       cd_mode_reset                   # over the two words the routine does not use
        nop
        nop
cd_mode_reset:
        jal     cd_event_reset
        nop
        placed_at 0x00001500
        lw      $a0, 0x18($sp)
        nop
        sw      $a0, kernel_cd_read_mode($s0)
        lui     $v0, 0x1F80
        lbu     $v1, 0x1800($v0)
        nop
        andi    $v1, $v1, 0x10
        beq     $v1, $zero, cd_starter_refuse
        addiu   $v1, $zero, 0x0E
        placed_at 0x00001524
        sb      $zero, 0x1800($v0)
        sb      $a0, 0x1802($v0)
        sw      $v1, kernel_cd_state($s0)
        sb      $v1, 0x1801($v0)
        j       cd_starter_exit
        addiu   $v0, $zero, 1

# The controller's five interrupt flags acknowledged, and four stores to word 0 that leave it 3.
        kernel_routine cd_flags_reset, 0x0000153C, 0x00001578
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $v1, $zero, 0x1F
        sb      $v1, 0x1803($v0)
        move    $v0, $zero
        addiu   $v1, $zero, 1
        sw      $zero, 0($v0)
        sw      $v1, 0($v0)
        addiu   $v1, $zero, 2
        sw      $v1, 0($v0)
        addiu   $v1, $zero, 3
        jr      $ra
        sw      $v1, 0($v0)
        nop

# The controller's five interrupts enabled.
        kernel_routine cd_irq_enable, 0x00001578, 0x00001594
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $v1, $zero, 0x1F
        sb      $v1, 0x1802($v0)
        jr      $ra
        nop

# The driver's start-up: the CD-ROM and DMA sources masked and acknowledged, the driver's words put to
# their start, DMA channel 3 and the controller's interrupts set up, the sources enabled again; then
# the initialise command, and a wait of at most 30000 polls for the interrupt path's verdict
# (1 done, 2 failed). Returns v0 = 1 on success, else 0; a failed start-up leaves the state 0xCCC for
# the caller to start again.
        kernel_routine cd_startup, 0x00001594, 0x000016E4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        move    $a3, $zero
        sw      $zero, kernel_cd_init_result($a3)
        sw      $zero, kernel_cd_recovering($a3)
        addiu   $a0, $zero, 1
        syscall
        lui     $a0, IO_BASE_HI
        addiu   $a2, $zero, ~0x004
        lw      $v0, I_MASK($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, I_MASK($a0)
        lw      $v0, I_MASK($a0)
        addiu   $v1, $zero, ~0x008
        and     $v0, $v0, $v1
        sw      $v0, I_MASK($a0)
        lw      $v0, I_STAT($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, I_STAT($a0)
        lw      $v0, I_STAT($a0)
        nop
        and     $v0, $v0, $v1
        sw      $v0, I_STAT($a0)
        addiu   $v0, $zero, 1
        sw      $v0, kernel_cd_fast_ack($a3)
        sw      $v0, kernel_cd_dma_fast_ack($a3)
        lui     $a1, 0x1F80
        ori     $v0, $zero, 0x9099              # channels 0, 1 and 3 on, the rest off
        sw      $v0, 0x10F0($a1)
        lw      $v0, 0x10F4($a1)
        lui     $v1, 0x00FF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        lui     $v1, 0x8800                     # acknowledges channel 3's flag
        or      $v0, $v0, $v1
        sw      $v0, 0x10F4($a1)
        ori     $v0, $zero, 0xFFFF
        sw      $v0, kernel_cd_saved_state($a3)
        addiu   $v0, $zero, 0xCCC
        sw      $v0, kernel_cd_state($a3)
        nop
        nop
        nop
        nop
        nop
        jal     cd_flags_reset
        sw      $zero, kernel_cd_read_acked($a3)
        placed_at 0x00001658
        jal     cd_irq_enable
        nop
        placed_at 0x00001660
        lw      $v0, I_STAT($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, I_STAT($a0)
        lw      $v0, I_MASK($a0)
        nop
        ori     $v0, $v0, 0x004
        sw      $v0, I_MASK($a0)
        lw      $v0, I_MASK($a0)
        nop
        ori     $v0, $v0, 0x008
        sw      $v0, I_MASK($a0)
        addiu   $a0, $zero, 2
        syscall
        addiu   $v0, $zero, 0x0A
        sb      $zero, 0x1800($a1)
        addiu   $v1, $zero, 30000
        sb      $v0, 0x1801($a1)                # the initialise command
        addiu   $a1, $zero, 1
        placed_at 0x000016AC
cd_startup_poll:
        lw      $v0, kernel_cd_init_result($a3)
        nop
        beq     $v0, $a0, cd_startup_failed
        nop
        placed_at 0x000016BC
        beq     $v0, $a1, cd_startup_return
        nop
        placed_at 0x000016C4
        addiu   $v1, $v1, -1
        bne     $v1, $zero, cd_startup_poll
        nop
        placed_at 0x000016D0
cd_startup_failed:
        move    $v0, $zero
        placed_at 0x000016D4
cd_startup_return:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The tables of the ROM the interrupt path reads: the handler of each interrupt cause, and the
# acknowledge case routine of each plain command state.
        rom_data cd_irq_cause_table, 0xBFC0A070, 0xBFC0A084
        .word   0x00000B7C                      # 1 data ready
        .word   0x00000CC0                      # 2 complete
        .word   0x00000DF0                      # 3 acknowledge
        .word   0x00001128                      # 4 data end
        .word   0x0000121C                      # 5 error

# A command the controller answers twice waits for its complete interrupt (0xF10); one it answers once
# is complete at its acknowledge (0xD08). The traps 0xF28 and 0xFF8 are named by no state.
        rom_data cd_ack_case_table, 0xBFC0A084, 0xBFC0A0E8
        .word   0x00000F40                      # 0x01 status: the drive status to the caller's byte
        .word   0x00000D08                      # 0x02 set position
        .word   0x00000F30, 0x00000F30, 0x00000F30 # 0x03-0x05 play commands: noted as acknowledged
        .word   0x00000F30                      # 0x06 read command 0x06
        .word   0x00000F10, 0x00000F10          # 0x07 motor on, 0x08 stop: a second answer follows
        .word   0x00000F10, 0x00000F10          # 0x09 pause, 0x0A initialise: the same
        .word   0x00000D08, 0x00000D08, 0x00000D08 # 0x0B-0x0D
        .word   0x00000D08                      # 0x0E mode
        .word   0x00000D08, 0x00000D08, 0x00000D08 # 0x0F; 0x10 and 0x11 trap before the table
        .word   0x00000D08                      # 0x12: the controller refuses it
        .word   0x00001008                      # 0x13 track count: starts the track-table chain
        .word   0x00000F60                      # 0x14 track start: a step of the chain
        .word   0x00000F10, 0x00000F10          # 0x15, 0x16 seeks: a second answer follows
        .word   0x00000D08, 0x00000D08, 0x00000D08 # 0x17-0x19

# The handler chains: the push, the unlink, the installers of the kernel's two records, the
# auto-acknowledge setter, and the generic interrupt dispatcher that the first installer links.
        .include "bios.inc"
        .include "kernel.inc"

# The generic interrupt dispatcher (a verifier: no arguments, v0 = 0). For each source in a fixed order
# (CD-ROM first, DMA last) it reads the mask and the status afresh, delivers the source's event with
# specifier 0x1000 when the source is pending and enabled, and then acknowledges it when its
# auto-acknowledge word is set. The acknowledge writes the complement of the source's bit alone: a
# write to the status register clears exactly the bits written as 0, so reading it first and writing it
# back masked would also clear a source raised in between. Keeps s0 (the I/O base) across deliveries.
#
# A row: the I/O base, the test (to `skip` when the source is silent), the event, the acknowledge word
# (to the next row when it is 0), the acknowledge.
.macro irq_row name, bit, class, ack_word, skip
\name:
        lui     $s0, IO_BASE_HI
\name\()_tested:
        lw      $v0, I_MASK($s0)
        lw      $v1, I_STAT($s0)
        nop
        and     $v0, $v0, $v1
        andi    $v0, $v0, \bit
        beq     $v0, $zero, \skip
        addiu   $a1, $zero, 0x1000
        lui     $a0, 0xF000
        jal     EVENT_DELIVER
        addiu   $a0, $a0, \class
        lui     $v0, %hi(\ack_word)
        lw      $v0, %lo(\ack_word)($v0)
        nop
        beq     $v0, $zero, \name\()_done
        nop
        nop
        addiu   $v1, $zero, ~\bit
        sw      $v1, I_STAT($s0)
        nop
\name\()_done:
.endm

        kernel_routine irq_dispatcher, 0x000016E4, 0x00001800
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        irq_row irq_cdrom, 0x004, 0x03, AUTO_ACK_FLAGS + 4 * 2, irq_spu_tested
        placed_at 0x00001740
        irq_row irq_spu, 0x200, 0x09, AUTO_ACK_FLAGS + 4 * 9, irq_source1
        placed_at 0x00001790
        irq_row irq_source1, 0x002, 0x02, AUTO_ACK_FLAGS + 4 * 1, irq_source10_tested
        placed_at 0x000017E0
# Source 10: its row runs over several entries of the kernel's own, so it is written out.
irq_source10:
        lui     $s0, IO_BASE_HI
irq_source10_tested:
        lw      $v0, I_MASK($s0)
        lw      $v1, I_STAT($s0)
        nop
        and     $v0, $v0, $v1
        andi    $v0, $v0, 0x400
        beq     $v0, $zero, irq_source8
        addiu   $a1, $zero, 0x1000
        kernel_routine irq_source10_class, 0x00001800, 0x00001804
        lui     $a0, 0xF000
        kernel_routine irq_source10_event, 0x00001804, 0x00001808
        jal     EVENT_DELIVER
        kernel_routine irq_source10_class_low, 0x00001808, 0x0000180C
        addiu   $a0, $a0, 0x0A
        kernel_routine irq_source10_ack_hi, 0x0000180C, 0x00001810
        lui     $v0, %hi(AUTO_ACK_FLAGS + 4 * 10)
        kernel_routine irq_source10_ack_word, 0x00001810, 0x00001814
        lw      $v0, %lo(AUTO_ACK_FLAGS + 4 * 10)($v0)
        kernel_routine irq_source10_ack_wait, 0x00001814, 0x00001818
        nop
        kernel_routine irq_source10_ack_test, 0x00001818, 0x00001820
        beq     $v0, $zero, irq_source8
        nop
        kernel_routine irq_source10_ack, 0x00001820, 0x00001830
        nop
        addiu   $v1, $zero, ~0x400
        sw      $v1, I_STAT($s0)
        nop
# Source 8, written out for the same reason.
        kernel_routine irq_source8, 0x00001830, 0x00001834
        lui     $s0, IO_BASE_HI
        kernel_routine irq_source8_mask, 0x00001834, 0x00001838
        lw      $v0, I_MASK($s0)
        kernel_routine irq_source8_status, 0x00001838, 0x00001840
        lw      $v1, I_STAT($s0)
        nop
        kernel_routine irq_source8_and, 0x00001840, 0x00001844
        and     $v0, $v0, $v1
        kernel_routine irq_source8_bit, 0x00001844, 0x00001848
        andi    $v0, $v0, 0x100
        kernel_routine irq_source8_test, 0x00001848, 0x00001850
        beq     $v0, $zero, irq_vblank_tested
        addiu   $a1, $zero, 0x1000
        kernel_routine irq_source8_event, 0x00001850, 0x00001860
        lui     $a0, 0xF000
        jal     EVENT_DELIVER
        addiu   $a0, $a0, 0x0B
        lui     $v0, %hi(AUTO_ACK_FLAGS + 4 * 8)
        kernel_routine irq_source8_ack_test, 0x00001860, 0x00001870
        lw      $v0, %lo(AUTO_ACK_FLAGS + 4 * 8)($v0)
        nop
        beq     $v0, $zero, irq_vblank
        nop
        kernel_routine irq_source8_ack_value, 0x00001870, 0x00001878
        nop
        addiu   $v1, $zero, ~0x100
        kernel_routine irq_source8_ack, 0x00001878, 0x00001880
        sw      $v1, I_STAT($s0)
        nop
        kernel_routine irq_dispatcher_rest, 0x00001880, 0x00001A74
        irq_row irq_vblank, 0x001, 0x01, AUTO_ACK_FLAGS + 4 * 0, irq_counter0
        placed_at 0x000018D0
        irq_row irq_counter0, 0x010, 0x05, AUTO_ACK_FLAGS + 4 * 4, irq_counter1_tested
        placed_at 0x00001920
        irq_row irq_counter1, 0x020, 0x06, AUTO_ACK_FLAGS + 4 * 5, irq_counter2
        placed_at 0x00001970
        # root counter 2 delivers the same class as root counter 1
        irq_row irq_counter2, 0x040, 0x06, AUTO_ACK_FLAGS + 4 * 6, irq_serial_tested
        placed_at 0x000019C0
        irq_row irq_serial, 0x080, 0x08, AUTO_ACK_FLAGS + 4 * 7, irq_dma
        placed_at 0x00001A10
        irq_row irq_dma, 0x008, 0x04, AUTO_ACK_FLAGS + 4 * 3, irq_done
        placed_at 0x00001A60
irq_done:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# The dispatcher's installer (a0 = slot): clears the eleven auto-acknowledge words byte by byte and
# pushes the dispatcher's record; the push returns to the caller with v0 = 0.
        kernel_routine dispatcher_install, 0x00001CA0, 0x00001CC8
        lui     $v0, %hi(AUTO_ACK_FLAGS)
        ori     $v0, $v0, %lo(AUTO_ACK_FLAGS)
        lui     $v1, %hi(AUTO_ACK_END)
        ori     $v1, $v1, %lo(AUTO_ACK_END)
        placed_at 0x00001CB0
clear_ack_byte:
        sb      $zero, 0($v0)
        addiu   $v0, $v0, 1
        bne     $v0, $v1, clear_ack_byte
        nop
        j       CHAIN_PUSH
        addiu   $a1, $zero, IRQ_DISPATCHER_RECORD

# Sets auto-acknowledge word a0 to a1 (a0 unbounded); leaves v0 = the table's address.
        kernel_routine auto_ack_set, 0x00001CC8, 0x00001CE0
        lui     $v0, %hi(AUTO_ACK_FLAGS)
        ori     $v0, $v0, %lo(AUTO_ACK_FLAGS)
        sll     $v1, $a0, 2
        addu    $v1, $v1, $v0
        jr      $ra
        sw      $a1, 0($v1)

# The push (a0 = slot, a1 = record): the record becomes the chain's head, so the walk asks it first.
# The head is written before the record's link. Returns v0 = 0; changes v1.
        kernel_routine chain_push, 0x00001EB8, 0x00001EDC
        lw      $v0, DIR_HANDLER_SLOTS($zero)
        sll     $v1, $a0, 3
        addu    $v0, $v0, $v1                   # the slot
        lw      $v1, 0($v0)                     # the old head
        nop
        sw      $a1, 0($v0)
        sw      $v1, RECORD_NEXT($a1)
        jr      $ra
        move    $v0, $zero

# The unlink (a0 = slot, a1 = record): takes the record out of the slot's chain by address. Returns
# v0 = a1 when it was found, else 0 with nothing written. Changes v0, v1 and a0 only; the record's own
# link is left as it was.
        kernel_routine chain_unlink, 0x00001EDC, 0x00001F6C
        lw      $v0, DIR_HANDLER_SLOTS($zero)
        sll     $a0, $a0, 3
        addu    $a0, $v0, $a0                   # the slot: its word 0 is the head, as a record's is its link
        lw      $v0, 0($a0)                     # the head
        nop
        nop
        beq     $v0, $zero, unlink_return       # an empty chain: v0 = 0
        nop
        bne     $v0, $a1, unlink_search
        nop
        placed_at 0x00001F04
unlink_found:                                   # a0 = the predecessor's link word, v0 = the record
        lw      $v1, RECORD_NEXT($v0)
        j       unlink_done
        sw      $v1, 0($a0)                     # the predecessor links past the record
unlink_done:
        jr      $ra
        move    $v0, $a1
        nop
        nop
        placed_at 0x00001F20
unlink_absent:
        move    $v0, $zero
unlink_return:
        jr      $ra
        nop
        placed_at 0x00001F2C
unlink_search:
        lw      $v1, RECORD_NEXT($v0)
        move    $a0, $v0                        # the predecessor
        beq     $v1, $zero, unlink_absent
        move    $v0, $v1                        # the record asked about
        nop
        placed_at 0x00001F40
unlink_next:
        beq     $v0, $a1, unlink_hit
        nop
        lw      $v1, RECORD_NEXT($v0)
        nop
        nop
        beq     $v1, $zero, unlink_absent       # the end of the chain
        move    $a0, $v0
        b       unlink_next
        move    $v0, $v1
        placed_at 0x00001F64
unlink_hit:
        b       unlink_found
        nop

# Installs the system-call routine's record on the slot in a0 through the push.
        kernel_routine syscall_install, 0x0000207C, 0x00002088
        addiu   $a1, $zero, SYSCALL_RECORD
        j       CHAIN_PUSH
        nop

# The CD-ROM's ties to the kernel's interrupt chain: the two interrupt records the CD-ROM and DMA
# interrupts are served through, queued and removed, the acknowledge flags the RAM kernel's routines
# read, and the drive's last two response bytes. Others reach these routines through tables of
# routine addresses; nothing here checks anything.
        .include "bios.inc"
        .include "file_layer.inc"
        .include "cdrom.inc"

# c0_call NUMBER and c0_jump NUMBER: a call, or a tail call, of C0 function NUMBER through its vector.
.macro c0_call number
        addiu   $t2, $zero, 0xC0
        jalr    $t2
        addiu   $t1, $zero, \number
.endm

.macro c0_jump number
        addiu   $t2, $zero, 0xC0
        jr      $t2
        addiu   $t1, $zero, \number
.endm

# a0, a1 = the addresses of one byte each: the driver's first response byte goes to a0's, then its
# second to a1's.
        rom_routine cd_response_bytes, 0xBFC03CEC, 0xBFC03D0C
        lbu     $t6, CD_RESPONSE_FIRST($zero)
        lbu     $t7, CD_RESPONSE_SECOND($zero)
        sb      $t6, 0($a0)
        jr      $ra
        sb      $t7, 0($a1)
        fill_to 0xBFC03D0C

# a0 = the slot (0 the CD-ROM interrupt's, 1 the DMA's; not checked), a1 = its new acknowledge flag.
# v0 = the flag it replaces.
        rom_routine cd_ack_flag_set, 0xBFC03D0C, 0xBFC03D28
        sll     $t6, $a0, 2
        lw      $v0, CD_ACK_FLAGS($t6)
        jr      $ra
        sw      $a1, CD_ACK_FLAGS($t6)
        fill_to 0xBFC03D28

# Fills the two records, link first, and queues them at priority 0 with C0 function 0x02, the CD-ROM's
# first; the DMA record's queueing is a tail call whose result is the routine's. The fourth word of each
# record is the chain's own.
        rom_routine cd_irq_queue, 0xBFC03D28, 0xBFC03DA0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $t6, $zero, CD_IRQ_HANDLER
        addiu   $t7, $zero, CD_IRQ_VERIFIER
        sw      $zero, CD_IRQ_RECORD($zero)
        sw      $t6, CD_IRQ_RECORD+4($zero)
        sw      $t7, CD_IRQ_RECORD+8($zero)
        move    $a0, $zero
        addiu   $a1, $zero, CD_IRQ_RECORD
        c0_call 0x02
        addiu   $t6, $zero, CD_DMA_IRQ_HANDLER
        addiu   $t7, $zero, CD_DMA_IRQ_VERIFIER
        sw      $zero, CD_DMA_IRQ_RECORD($zero)
        sw      $t6, CD_DMA_IRQ_RECORD+4($zero)
        sw      $t7, CD_DMA_IRQ_RECORD+8($zero)
        move    $a0, $zero
        addiu   $a1, $zero, CD_DMA_IRQ_RECORD
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        c0_jump 0x02
        fill_to 0xBFC03DA0

# Takes both records out of the chain with C0 function 0x03, the CD-ROM's first; the second removal is
# a tail call whose result is the routine's. The records stay as they are.
        rom_routine cd_irq_remove, 0xBFC03DA0, 0xBFC03DE0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        move    $a0, $zero
        addiu   $a1, $zero, CD_IRQ_RECORD
        c0_call 0x03
        move    $a0, $zero
        addiu   $a1, $zero, CD_DMA_IRQ_RECORD
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        c0_jump 0x03
        fill_to 0xBFC03DE0

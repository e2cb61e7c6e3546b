# The memory-card requests the serial driver runs: a sector read, a sector write and a status request
# started in one of the driver's two request slots, the port of the slot it reported last, and the flag
# words the driver reads, each set by a routine of its own.
        .include "bios.inc"

# The driver's request slots: a port's slot is the port / 16, rounded toward zero.
        .equ    SLOT_SECTOR, 0x4C08             # + 4 × slot
        .equ    SLOT_PORT, 0x4C10
        .equ    SLOT_STEP, 0x4C18               # the kernel routine that runs the request
        .equ    SLOT_BUFFER, 0x4C28
        .equ    STEP_COUNTER, 0x4C48            # cleared by every start
        .equ    SLOT_STATE, 0x4C4C              # a byte a slot: bit 0 set when it takes a request
        .equ    REPORTED_SLOT, 0x4C54
        .equ    CARD_DRIVER_FLAG, 0x4C44
        .equ    SECTOR_LAST, 1024               # sectors 0 to 1024 are taken
        .equ    STEP_READ, 0x2B5C
        .equ    STEP_WRITE, 0x2F44
        .equ    STEP_STATUS, 0x330C

# Zero words up to the end of the block, after a routine's last word.
.macro fill_to start, end
        .fill   ((\end - \start) - (. - kv_block_start)) / 4, 4, 0
.endm

# The flag words the patched library code and the driver share; each setter is one store in the delay
# slot of its return, leaving v0 = 0x10000 (v1 = 1 where it stores 1).
.macro flag_setter name, start, end, word
        rom_routine \name, \start, \end
        lui     $v0, 1
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, \word - 0x10000($v0)
.endm

        flag_setter pad_vblank_ack_off, 0xBFC07704, 0xBFC07714, 0xAEF4
        flag_setter pad_abort_select_hold, 0xBFC07714, 0xBFC07724, 0xAEF0
        flag_setter pad_send_raw, 0xBFC07724, 0xBFC07734, 0xAEEC
        flag_setter pad_reading_on, 0xBFC07734, 0xBFC07744, 0xAEE8

        rom_routine pad_reading_off, 0xBFC07744, 0xBFC07750
        lui     $v0, 1
        jr      $ra
        sw      $zero, 0xAEE8 - 0x10000($v0)

# Sets the card driver's flag word; leaves v0 = 0, v1 = 1.
        rom_routine card_driver_flag_on, 0xBFC07750, 0xBFC07760
        lui     $v0, 0
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, CARD_DRIVER_FLAG($v0)

# A sector request (a0 = port, a1 = sector, a2 = buffer): v0 = 1 when the slot took it, 0 when it was
# busy, the sector lay beyond the card or the port named no slot, nothing stored then. The stores come
# after the last branch, so the driver never sees a half-filled slot.
.macro sector_request name, start, end, step, state
        rom_routine \name, \start, \end
        bgez    $a0, 1f
        addu    $v0, $a0, $zero
        addiu   $v0, $a0, 15                    # toward zero for a negative port
1:      sra     $v1, $v0, 4                     # the slot
        sltiu   $t1, $v1, 2                     # a port beyond the two slots is refused
        beq     $t1, $zero, 3f
        nop
        lbu     $t0, SLOT_STATE($v1)
        nop
        andi    $t0, $t0, 1
        beq     $t0, $zero, 3f
        sltiu   $t1, $a1, SECTOR_LAST + 1
        bne     $t1, $zero, 4f
        nop
3:      addu    $v0, $zero, $zero
        jr      $ra
        nop
4:      sll     $t2, $v1, 2
        sw      $zero, STEP_COUNTER($zero)
        sw      $a0, SLOT_PORT($t2)
        sw      $a2, SLOT_BUFFER($t2)
        addiu   $t3, $zero, \step
        sw      $t3, SLOT_STEP($t2)
        sw      $a1, SLOT_SECTOR($t2)
        addiu   $t4, $zero, \state
        sb      $t4, SLOT_STATE($v1)
        jr      $ra
        addiu   $v0, $zero, 1
        fill_to \start, \end
.endm

        sector_request card_read_request, 0xBFC07760, 0xBFC07808, STEP_READ, 2
        sector_request card_write_request, 0xBFC07808, 0xBFC078B0, STEP_WRITE, 4

# A status request (a0 = port): as a sector request with no sector and no buffer, and the slot's state
# byte left 0, so the slot takes nothing more until the driver marks it idle.
        rom_routine card_status_request, 0xBFC078B0, 0xBFC07944
        bgez    $a0, 1f
        addu    $v0, $a0, $zero
        addiu   $v0, $a0, 15
1:      sra     $v1, $v0, 4
        sltiu   $t1, $v1, 2
        beq     $t1, $zero, status_request_refused
        nop
        lbu     $t0, SLOT_STATE($v1)
        nop
        andi    $t0, $t0, 1
        beq     $t0, $zero, status_request_refused
        sll     $t2, $v1, 2
        sw      $zero, STEP_COUNTER($zero)
        sw      $a0, SLOT_PORT($t2)
        sw      $zero, SLOT_BUFFER($t2)
        addiu   $t3, $zero, STEP_STATUS
        sw      $t3, SLOT_STEP($t2)
        sw      $zero, SLOT_SECTOR($t2)
        sb      $zero, SLOT_STATE($v1)
        jr      $ra
        addiu   $v0, $zero, 1
        .fill   14, 4, 0
        placed_at 0xBFC0793C
status_request_refused:
        jr      $ra
        addu    $v0, $zero, $zero

# The port of the slot the driver reported last.
        rom_routine card_reported_port, 0xBFC07944, 0xBFC07968
        lw      $v0, REPORTED_SLOT($zero)
        nop
        sll     $v0, $v0, 2
        lw      $v0, SLOT_PORT($v0)
        jr      $ra
        nop
        fill_to 0xBFC07944, 0xBFC07968

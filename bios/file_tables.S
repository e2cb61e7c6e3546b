# The file layer's tables: a handle's record, the allocation of a free record with its abort path, and
# the device-prefix parser that splits "name12:rest" into a device record, a unit number and the rest.
        .include "bios.inc"
        .include "file_layer.inc"

# Handle lookup (a0 = handle): v0 = the handle's record, or 0 for a handle of 16 or more (unsigned).
# The record's flags are not examined. Changes v0, t0-t2, HI and LO.
        rom_routine handle_record, 0xBFC04304, 0xBFC04330
        sltiu   $t0, $a0, FILE_COUNT
        beq     $t0, $zero, handle_out_of_range
        move    $v0, $zero
        addiu   $t1, $zero, FILE_SIZE
        multu   $a0, $t1
        mflo    $t2
        addiu   $v0, $t2, FILE_TABLE
handle_out_of_range:
        jr      $ra
        nop
        fill_to 0xBFC04330

# Abort with a value (a0 = value): the boot's saving call at the abort context returns again, with the
# value as its result. Never returns.
        rom_routine abort_with_value, 0xBFC04330, 0xBFC04348
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        move    $a1, $a0
        lui     $a0, 0x0000
        jal     CONTEXT_RESUME          # returns (never) to the next routine's entry
        ori     $a0, $a0, ABORT_CONTEXT

# Abort with a message (a1-a3 = the message's values): prints the abort message, then leaves through
# A0 function 0xB2 with 1, which returns, if at all, to this routine's caller.
        rom_routine abort_with_message, 0xBFC04348, 0xBFC04374
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a0, %hi(TEXT_ABORT)
        jal     PRINT
        addiu   $a0, $a0, %lo(TEXT_ABORT)
        placed_at 0xBFC0435C
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        addiu   $a0, $zero, 1
        a0_jump 0xB2

# Record allocation: v0 = the first free record in handle order, or 0 after the abort path when all
# are in use. The record is not marked; the caller fills it. Changes v0, a0, a1, t0-t2 and what the
# abort path changes.
        rom_routine file_allocate, 0xBFC04374, 0xBFC043D0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $v0, $zero, FILE_TABLE
        addiu   $t0, $zero, FILE_TABLE_END
allocate_next:
        lw      $t1, FILE_FLAGS($v0)
        nop
        beq     $t1, $zero, allocate_done
        nop
        addiu   $v0, $v0, FILE_SIZE
        bne     $v0, $t0, allocate_next
        nop
        lui     $a0, %hi(TEXT_ABORT_WHERE)
        lui     $a1, %hi(TEXT_NO_RECORD)
        addiu   $a0, $a0, %lo(TEXT_ABORT_WHERE)
        addiu   $a1, $a1, %lo(TEXT_NO_RECORD)
        jal     ABORT_WITH_MESSAGE
        nop
        placed_at 0xBFC043B8
        move    $v0, $zero              # the abort path came back: no record
allocate_done:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        fill_to 0xBFC043D0

# Device-prefix parser (a0 = path, a1 = address of the device word, a2 = address of the unit word):
# skips leading spaces, copies the name up to a colon or the end into a 32-byte buffer, takes the
# digits from the name's first digit on as the unit number (4 bits a character, a character that is
# no digit counting 0) and looks the name up. Writes both words in every case, the device word with 0
# for a name that is not registered; v0 = the rest of the path (after the colon, or the empty text at
# the end of a path without one), or -1. A name longer than 31 characters does not fit the buffer:
# it is not looked up and counts as not registered, so nothing beyond the buffer is written.
# Changes v0, v1, a0, a1, t0-t7 and what the lookup changes.
        rom_routine prefix_parse, 0xBFC043D0, 0xBFC044D0
        addiu   $sp, $sp, -56           # the name buffer at 16, the rest of the path at 48
        sw      $ra, 52($sp)
        sw      $a1, 60($sp)            # the device word, for after the lookup
        move    $t5, $zero              # the unit number: 0 unless digits end the name
prefix_skip:
        lbu     $t0, 0($a0)
        addiu   $t1, $zero, 0x20
        beq     $t0, $t1, prefix_skip   # only spaces, only at the start
        addiu   $a0, $a0, 1
        addiu   $a0, $a0, -1
        addiu   $t2, $sp, 16            # where the next character goes
        addiu   $t3, $sp, 47            # the buffer's last byte, kept for the NUL
        addiu   $t4, $zero, 0x3A        # ':'
prefix_copy:
        lbu     $t0, 0($a0)
        addiu   $a0, $a0, 1
        beq     $t0, $zero, prefix_no_colon
        sb      $zero, 0($t2)           # the name ends here unless a character follows
        beq     $t0, $t4, prefix_colon
        sw      $a0, 48($sp)            # the rest, should this be the colon
        beq     $t2, $t3, prefix_too_long
        sb      $t0, 0($t2)             # inside the buffer even then
        b       prefix_copy
        addiu   $t2, $t2, 1
prefix_colon:
        addiu   $t2, $sp, 16
prefix_scan:                            # for the first digit or the end of the name
        lbu     $t0, 0($t2)
        nop
        beq     $t0, $zero, prefix_digits
        addiu   $t1, $t0, -0x30
        sltiu   $t1, $t1, 10            # bytes of 0x80 and above are no digits
        bne     $t1, $zero, prefix_digits
        nop
        b       prefix_scan
        addiu   $t2, $t2, 1
prefix_digits:
        j       prefix_unit
        move    $t6, $t2                # where the name will end
prefix_no_colon:
        addiu   $t0, $a0, -1            # the rest is the empty text at the path's end
        sw      $t0, 48($sp)
prefix_lookup:
        sw      $t5, 0($a2)
        addiu   $a0, $sp, 16
        jal     DEVICE_LOOKUP
        nop
        placed_at 0xBFC04470
        lw      $a1, 60($sp)
        lw      $v1, 48($sp)
        sw      $v0, 0($a1)
        bne     $v0, $zero, prefix_done
        move    $v0, $v1
prefix_not_registered:
        addiu   $v0, $zero, -1
prefix_done:
        lw      $ra, 52($sp)
        addiu   $sp, $sp, 56
        jr      $ra
        nop
prefix_too_long:
        sw      $zero, 0($a2)
        b       prefix_not_registered
        sw      $zero, 0($a1)
prefix_unit:                            # from the first digit to the end of the name
        lbu     $t0, 0($t2)
        addiu   $t2, $t2, 1
        beq     $t0, $zero, prefix_lookup
        sb      $zero, 0($t6)           # the name ends at its first digit
        addiu   $t1, $t0, -0x30
        sltiu   $t7, $t1, 10
        bne     $t7, $zero, prefix_unit_digit
        sll     $t5, $t5, 4
        move    $t1, $zero              # a letter among the digits counts 0
prefix_unit_digit:
        b       prefix_unit
        addu    $t5, $t5, $t1

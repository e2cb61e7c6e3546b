# The byte-block routines the whole BIOS shares: copy (lowest address first), the copy that may
# overlap, compare and fill. They work byte by byte, so no address needs aligning; counts are unsigned
# and addresses wrap at 32 bits. Leaf routines: no stack, HI and LO untouched.
        .include "bios.inc"

# Copies a2 bytes from a1 to a0, lowest address first, each byte loaded before it is stored (no
# overlap check: a destination just above its source repeats the source's first bytes). v0 = a0; on
# return v1 = the count, a0 = source + count, a3 = the last byte copied.
        rom_routine byte_copy, 0xBFC085D8, 0xBFC08604
        addu    $v0, $a0, $zero
        addu    $v1, $zero, $zero               # the byte index
        placed_at 0xBFC085E0
copy_test:
        bne     $v1, $a2, copy_byte
        addu    $a0, $a1, $v1                   # the source byte, formed before every test
        jr      $ra
        nop
        placed_at 0xBFC085F0
copy_byte:
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        j       copy_test
        addiu   $v1, $v1, 1

# Copies a2 bytes from a1 to a0 when the two ranges may overlap: upward from the lowest byte when the
# destination lies below the source, downward from the highest when above, nothing when they are the
# same. v0 = a0 in every case.
        rom_routine byte_move, 0xBFC08604, 0xBFC08674
        sltu    $v1, $a0, $a1
        bne     $v1, $zero, move_forward
        addu    $v0, $a0, $zero
        sltu    $a3, $a1, $a0                   # the source lies below the destination
        beq     $a3, $zero, move_done           # the same address
        addu    $a1, $a1, $a2                   # the source's end
        addu    $a3, $a0, $a2                   # the destination's end
        addu    $v1, $a1, $zero
        placed_at 0xBFC08624
move_back_test:
        subu    $a0, $a1, $v1                   # bytes moved so far
        sltu    $a0, $a0, $a2
        bne     $a0, $zero, move_back_byte
        addiu   $a3, $a3, -1
move_done:
        jr      $ra
        nop
        placed_at 0xBFC0863C
move_forward_byte:
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        addiu   $v1, $v1, 1
move_forward_test:
        bne     $v1, $a2, move_forward_byte
        addu    $a0, $a1, $v1
        jr      $ra
        nop
        placed_at 0xBFC0865C
move_forward:
        j       move_forward_test
        addu    $v1, $zero, $zero
        placed_at 0xBFC08664
move_back_byte:
        lbu     $a0, -1($v1)
        addiu   $v1, $v1, -1
        j       move_back_test
        sb      $a0, 0($a3)

# Compares a2 bytes at a0 and a1 as unsigned bytes: v0 = -1 or +1 at the first difference (-1 when the
# byte at a0 is the smaller), 0 when all are equal. No byte is read for a count of 0.
        rom_routine byte_compare, 0xBFC08674, 0xBFC086C4
        addu    $v0, $zero, $zero               # the byte index
        placed_at 0xBFC08678
compare_test:
        bne     $v0, $a2, compare_byte
        addu    $v1, $a0, $v0
        jr      $ra
        addu    $v0, $zero, $zero
        placed_at 0xBFC08688
compare_byte:
        addu    $a3, $a1, $v0
        lbu     $v1, 0($v1)
        lbu     $a3, 0($a3)
        nop
        sltu    $t0, $v1, $a3
        bne     $t0, $zero, compare_below
        sltu    $v1, $a3, $v1
        bne     $v1, $zero, compare_above
        nop
        j       compare_test
        addiu   $v0, $v0, 1
        placed_at 0xBFC086B4
compare_below:
        jr      $ra
        addiu   $v0, $zero, -1
compare_above:
        jr      $ra
        addiu   $v0, $zero, 1

# Stores the low byte of a1 into a2 bytes from a0 upward. v0 = a0; on return a2 = a0 + count and
# v1 = a0 + count + 1.
        rom_routine byte_fill, 0xBFC086C4, 0xBFC086E8
        addu    $v0, $a0, $zero
        addu    $a2, $a0, $a2                   # the end
        addu    $v1, $a0, $zero
        placed_at 0xBFC086D0
fill_test:
        bne     $v1, $a2, fill_byte
        addiu   $v1, $v1, 1
        jr      $ra
        nop
        placed_at 0xBFC086E0
fill_byte:
        j       fill_test
        sb      $a1, -1($v1)

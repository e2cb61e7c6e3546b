# The character and text services: case conversion, the byte search, copy, append, length, compare,
# the substring search and the decimal parse's two entries. Texts end with a zero byte and are read
# with sign-extending loads (the byte search alone reads its bytes as they are); a character argument
# is compared as the whole register.
        .include "bios.inc"

        .equ    TEXT_TO_INTEGER, 0xBFC086E8     # a0 = text, a1 = end cell or 0, a2 = base

# v0 = a0 upper-cased when it is a to z, else a0.
        rom_routine char_upper, 0xBFC05858, 0xBFC05878
        addiu   $v1, $a0, -0x61
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, upper_done
        addu    $v0, $a0, $zero
        addiu   $v1, $zero, -0x21
        and     $v0, $a0, $v1
upper_done:
        jr      $ra
        nop

# v0 = a0 lower-cased when it is A to Z, else a0.
        rom_routine char_lower, 0xBFC05878, 0xBFC05894
        addiu   $v1, $a0, -0x41
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, lower_done
        addu    $v0, $a0, $zero
        ori     $v0, $a0, 0x20
lower_done:
        jr      $ra
        nop

# v0 = the first of the a2 bytes from a0 that equals a1, or 0. Changes v1 and a2.
        rom_routine bytes_search, 0xBFC05894, 0xBFC058C8
        addu    $a2, $a0, $a2                   # the end
        addu    $v0, $a0, $zero
search_test:
        beq     $v0, $a2, search_none
        nop
        lbu     $v1, 0($v0)
        nop
        beq     $v1, $a1, search_found
        nop
        j       search_test
        addiu   $v0, $v0, 1
search_none:
        addu    $v0, $zero, $zero
search_found:
        jr      $ra
        nop

# Appends the text a1 to the text a0; v0 = a0.
        rom_routine text_append, 0xBFC058C8, 0xBFC0590C
        addu    $v0, $a0, $zero
append_find:
        lb      $v1, 0($a0)
        nop
        beq     $v1, $zero, append_copy
        nop
        j       append_find
        addiu   $a0, $a0, 1
append_copy:
        lb      $v1, 0($a1)
        addiu   $a1, $a1, 1
        beq     $v1, $zero, append_done
        nop
        sb      $v1, 0($a0)
        j       append_copy
        addiu   $a0, $a0, 1
append_done:
        jr      $ra
        sb      $zero, 0($a0)
        nop

# Copies the text a1 with its zero byte to a0; v0 = a0.
        rom_routine text_copy, 0xBFC0590C, 0xBFC05930
        addu    $v0, $a0, $zero
copy_byte:
        lb      $v1, 0($a1)
        addiu   $a1, $a1, 1
        sb      $v1, 0($a0)
        bne     $v1, $zero, copy_byte
        addiu   $a0, $a0, 1
        jr      $ra
        nop
        nop

# Writes exactly a2 bytes at a0: the text a1, then zeros once it has ended (no zero byte when the text
# holds a2 bytes or more); v0 = a0.
        rom_routine text_copy_bounded, 0xBFC05930, 0xBFC0596C
        addu    $a2, $a0, $a2                   # the end
        addu    $v0, $a0, $zero
        addu    $a3, $zero, $zero               # 1 once the text has ended
bounded_test:
        beq     $a0, $a2, bounded_done
        nop
        bne     $a3, $zero, bounded_store
        addu    $v1, $zero, $zero
        lb      $v1, 0($a1)
        addiu   $a1, $a1, 1
        sltiu   $a3, $v1, 1
bounded_store:
        sb      $v1, 0($a0)
        j       bounded_test
        addiu   $a0, $a0, 1
bounded_done:
        jr      $ra
        nop

# v0 = the first byte of the text a0 that equals a1, or 0 (a search for 0 finds nothing).
        rom_routine text_find_first, 0xBFC0596C, 0xBFC0599C
        addu    $v0, $a0, $zero
first_byte:
        lb      $v1, 0($v0)
        nop
        beq     $v1, $zero, first_none
        nop
        beq     $v1, $a1, first_found
        nop
        j       first_byte
        addiu   $v0, $v0, 1
first_none:
        addu    $v0, $zero, $zero
first_found:
        jr      $ra
        nop

# v0 = the last byte of the text a0 that equals a1, or 0. Changes a0.
        rom_routine text_find_last, 0xBFC0599C, 0xBFC059CC
        addu    $v0, $zero, $zero
last_byte:
        lb      $v1, 0($a0)
        nop
        beq     $v1, $zero, last_done
        nop
        bne     $v1, $a1, last_next
        nop
        addu    $v0, $a0, $zero
last_next:
        j       last_byte
        addiu   $a0, $a0, 1
last_done:
        jr      $ra
        nop

# v0 = the number of bytes before the text's zero byte.
        rom_routine text_length, 0xBFC059CC, 0xBFC059F4
        addu    $v0, $zero, $zero
length_byte:
        addu    $v1, $a0, $v0
        lb      $v1, 0($v1)
        nop
        beq     $v1, $zero, length_done
        nop
        j       length_byte
        addiu   $v0, $v0, 1
length_done:
        jr      $ra
        nop

# Appends at most a2 bytes of the text a1 to the text a0, always with a zero byte; v0 = a0.
        rom_routine text_append_bounded, 0xBFC059F4, 0xBFC05A44
        addu    $v0, $a0, $zero
append_bounded_find:
        lb      $v1, 0($a0)
        nop
        beq     $v1, $zero, append_bounded_found
        nop
        j       append_bounded_find
        addiu   $a0, $a0, 1
append_bounded_found:
        addu    $a2, $a0, $a2                   # the end
append_bounded_test:
        beq     $a0, $a2, append_bounded_done
        nop
        lb      $v1, 0($a1)
        addiu   $a1, $a1, 1
        beq     $v1, $zero, append_bounded_done
        nop
        sb      $v1, 0($a0)
        j       append_bounded_test
        addiu   $a0, $a0, 1
append_bounded_done:
        jr      $ra
        sb      $zero, 0($a0)
        nop

# v0 = the first differing byte of a0 minus that of a1 (signed bytes), or 0 for equal texts.
        rom_routine text_compare, 0xBFC05A44, 0xBFC05A68
        lb      $v0, 0($a0)
        lb      $v1, 0($a1)
        addiu   $a0, $a0, 1
        bne     $v0, $v1, compare_done
        addiu   $a1, $a1, 1
        bne     $v0, $zero, text_compare
        nop
compare_done:
        jr      $ra
        subu    $v0, $v0, $v1

# As the compare over at most a2 bytes; a0, a1 and a2 are kept. Changes v1 and a3.
        rom_routine text_compare_bounded, 0xBFC05A68, 0xBFC05AA4
        addu    $a3, $zero, $zero
compare_bounded_byte:
        beq     $a3, $a2, compare_bounded_equal
        addu    $v0, $a0, $a3
        lb      $v0, 0($v0)
        addu    $v1, $a1, $a3
        lb      $v1, 0($v1)
        addiu   $a3, $a3, 1
        bne     $v0, $v1, compare_bounded_differ
        nop
        bne     $v0, $zero, compare_bounded_byte
        nop
compare_bounded_equal:
        jr      $ra
        addu    $v0, $zero, $zero
compare_bounded_differ:
        jr      $ra
        subu    $v0, $v0, $v1

# v0 = where the text a1 starts in the text a0, or 0; an empty text a0 holds nothing, not even the
# empty text.
        rom_routine text_find_text, 0xBFC05AA4, 0xBFC05AFC
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $a3, $a0, $zero
        jal     text_length
        addu    $a0, $a1, $zero
        placed_at 0xBFC05AB8
        addu    $a2, $v0, $zero                 # the sought text's length
        addu    $a0, $a3, $zero
find_text_at:
        lb      $v1, 0($a0)
        nop
        bne     $v1, $zero, find_text_compare
        nop
        addu    $v0, $zero, $zero
find_text_exit:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
find_text_compare:
        jal     text_compare_bounded            # keeps a0, a1 and a2
        nop
        placed_at 0xBFC05AEC
        beq     $v0, $zero, find_text_exit
        addu    $v0, $a0, $zero
        j       find_text_at
        addiu   $a0, $a0, 1

# The decimal parse: the text-to-integer conversion of a0 in base 10, without an end cell; it returns
# straight to the caller. The second entry goes through the first.
        rom_routine decimal_parse, 0xBFC05C00, 0xBFC05C0C
        addu    $a1, $zero, $zero
        j       TEXT_TO_INTEGER
        addiu   $a2, $zero, 10
        rom_routine decimal_parse_second, 0xBFC05C0C, 0xBFC05C14
        j       decimal_parse
        nop

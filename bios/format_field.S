# The formatting engine's field output, with the two conversions whose routines hold its pieces: the
# integer conversion (the field output follows it) and the visible-string conversion (the one-character
# field's entries, the calls of 52 pads and the text-only write follow it). Registers as in
# format_engine.S; a conversion ends with s0 = its text and s2 = its length, and the field output goes
# back to the engine's main loop past the conversion character.
        .include "bios.inc"

        .equ    FORMAT_NEXT, 0xBFC08958         # the engine's main loop
        .equ    PAD_CHUNK, 52                   # the length of the padding text
        .equ    TEXT_END, 116                   # sp + 116: the end of an integer's text
        .equ    SUFFIX, 114                     # sp + 114: an ordinal's two-letter ending
        .equ    ORDINAL_KIND, 12
        .equ    VISIBLE_LIMIT, 99               # the visible text stops once it is this long

# An integer in the descriptor's base, signed or not, with an ordinal ending for kind 12. The text is
# built downwards from sp + 116: ending, digits, the precision's zeros, the sign, then the alternate-form
# prefix (stored from its first byte down, so "x0" reads "0x"). t0 = the descriptor, v0 = the value then
# what remains of it, t1 = the base, a1 = the digit characters, a2 = the prefix (0 without "#"),
# v1 = the sign (0 none), a3 = the text's first byte, t8 = the digit or byte last put in front.
        rom_routine format_conv_integer, 0xBFC08C9C, 0xBFC08F38
        addu    $t0, $a1, $a2
        sll     $t0, $t0, 3
        addu    $t0, $t2, $t0                   # 24 x index: the descriptor
        lw      $v0, 0($s3)
        lw      $t1, 4($t0)                     # the base
        lw      $t7, 12($t0)                    # whether it is signed
        bne     $v0, $zero, integer_setup
        addu    $v1, $zero, $zero
        xori    $t9, $t1, 8                     # a 0 in base 8 takes no alternate form
        sltu    $t9, $zero, $t9
        and     $t3, $t3, $t9
integer_setup:
        lw      $a1, 8($t0)                     # the digit characters
        lw      $a2, 16($t0)                    # the prefix text
        addiu   $s3, $s3, 4
        nop
        nop
        beq     $t7, $zero, integer_zero_fill   # unsigned: no sign
        nop
        bgez    $v0, integer_positive
        addiu   $v1, $zero, 45                  # "-"
        b       integer_zero_fill
        subu    $v0, $zero, $v0                 # the magnitude, taken unsigned
integer_positive:
        bne     $t6, $zero, integer_zero_fill
        addiu   $v1, $zero, 43                  # "+"
        addiu   $v1, $zero, 32                  # " "
        nop
        bne     $t5, $zero, integer_zero_fill
        nop
        addu    $v1, $zero, $zero
integer_zero_fill:
        sltu    $t9, $zero, $v1                 # the "0" flag fills the width, less the sign
        beq     $t4, $zero, integer_kind
        subu    $t9, $s7, $t9
        slt     $t7, $a0, $t9
        beq     $t7, $zero, integer_kind
        nop
        addu    $a0, $t9, $zero
integer_kind:
        addiu   $t9, $zero, ORDINAL_KIND
        nop
        nop
        bne     $t8, $t9, integer_plain
        addiu   $t5, $zero, 10
        bne     $t5, $zero, ordinal_ones        # the divide guard
        divu    $zero, $v0, $t5
        break   7
ordinal_ones:
        mfhi    $t7                             # the last digit
        mflo    $t9
        addiu   $t7, $t7, -1                    # 0, 1, 2 for the endings "st", "nd", "rd"
        bne     $t5, $zero, ordinal_tens
        divu    $zero, $t9, $t5
        break   7
ordinal_tens:
        j       ordinal_pick
        mfhi    $t9                             # the tens digit: 1 for 10 to 19
integer_plain:
        addiu   $a3, $sp, TEXT_END
        nop
        nop
        nop
integer_digit:
        bne     $t1, $zero, integer_divide      # a base of 0 stops at the guard
        divu    $zero, $v0, $t1
        break   7
integer_divide:
        mfhi    $t9                             # the digit's value
        sltu    $t7, $v0, $t1                   # below the base: this is the last digit
        mflo    $v0
        addu    $t9, $a1, $t9
        lb      $t8, 0($t9)
        addiu   $a3, $a3, -1
        sb      $t8, 0($a3)
        nop
        beq     $t7, $zero, integer_digit
        nop
        addiu   $t9, $sp, TEXT_END              # the precision's zeros, the ending counted
        subu    $t9, $t9, $a3
        subu    $t9, $a0, $t9
        addiu   $t7, $zero, 48                  # "0"
        blez    $t9, integer_sign
        subu    $t9, $a3, $t9                   # where the zeros stop
integer_zero:
        addiu   $a3, $a3, -1
        bne     $a3, $t9, integer_zero
        sb      $t7, 0($a3)
integer_sign:
        lb      $t8, 0($a3)                     # the first byte, unless a sign goes in front
        subu    $t6, $zero, $t3
        and     $a2, $a2, $t6                   # no prefix without "#"
        beq     $v1, $zero, integer_prefix
        sb      $v1, -1($a3)
        addiu   $a3, $a3, -1
        addu    $t8, $v1, $zero
integer_prefix:
        beq     $a2, $zero, integer_done
        nop
# Each byte of the prefix goes in front. The first is compared with the text's first byte and a match
# adds no prefix (no second leading zero); t8 is then cleared, so that from the second byte on only
# the prefix's terminating 0 ends the loop.
prefix_byte:
        lb      $t7, 0($a2)
        nop
        addiu   $a2, $a2, 1
        sltu    $t6, $zero, $t7
        beq     $t7, $t8, integer_done
        addu    $t8, $zero, $zero
        sb      $t7, -1($a3)
        nop
        nop
        bne     $t7, $zero, prefix_byte
        subu    $a3, $a3, $t6                   # an empty prefix stores nothing
integer_done:
        addiu   $t9, $sp, TEXT_END
        subu    $s2, $t9, $a3
        b       emit_field
        addu    $s0, $a3, $zero

# A one-character field: the character the handler left at sp + 16.
        placed_at 0xBFC08E34
one_char_field:
        addiu   $s0, $sp, 16
        addiu   $s2, $zero, 1

# The field output: s2 bytes from s0, padded to the width s7 with spaces, in front, behind (s6) or
# both (s5, the larger half behind). The count is raised by the padding before it is written; s6 then
# holds the padding still to write. A field with no padding writes its text only (format_write_text).
        placed_at 0xBFC08E3C
emit_field:
        bne     $s6, $zero, text_then_pads
        subu    $t0, $s7, $s2                   # the padding the field needs
        lw      $a2, 188($sp)
        blez    $t0, format_write_text
        sra     $s6, $t0, 1                     # centred: the smaller half in front
        bne     $s5, $zero, front_count
        subu    $s7, $s7, $s6                   # and what the width leaves behind the text
        addu    $s6, $t0, $zero                 # not centred: all of it in front,
        addu    $s7, $s2, $zero                 # none behind
front_count:
        addu    $fp, $fp, $s6
        placed_at 0xBFC08E64
front_pads:
        sltiu   $t0, $s6, PAD_CHUNK
        beq     $t0, $zero, front_chunk
        nop
        beq     $s6, $zero, front_done
        nop
        lw      $a0, 120($sp)
        lw      $a2, 188($sp)
        jalr    $s4
        addu    $a1, $s6, $zero
front_done:
        nop
        nop
        placed_at 0xBFC08E90
text_then_pads:
        lw      $a2, 188($sp)
        subu    $s6, $s7, $s2                   # the padding after the text
        blez    $s2, back_count
        addu    $a0, $s0, $zero
        jalr    $s4
        addu    $a1, $s2, $zero
        addu    $fp, $fp, $s2
        nop
back_count:
        blez    $s6, field_done
        nop
        addu    $fp, $fp, $s6
        placed_at 0xBFC08EBC
back_pads:
        sltiu   $t0, $s6, PAD_CHUNK
        beq     $t0, $zero, back_chunk
        nop
        beq     $s6, $zero, field_done
        nop
        lw      $a0, 120($sp)
        lw      $a2, 188($sp)
        jalr    $s4
        addu    $a1, $s6, $zero
field_done:
        j       FORMAT_NEXT
        addiu   $s1, $s1, 1                     # past the conversion character

# An ordinal's ending, by the last digit (t7 = it less 1) and the tens digit (t9): "st", "nd" and
# "rd" for 1, 2 and 3 outside 11 to 13, "th" for the rest; stored as one halfword, first letter first.
ordinal_pick:
        bltz    $t7, ordinal_th
        addiu   $t6, $t9, -1
        beq     $t6, $zero, ordinal_th
        sltiu   $t9, $t7, 3
        beq     $t9, $zero, ordinal_th
        nop
        ori     $t9, $zero, 0x7473              # "st"
        beq     $t7, $zero, ordinal_store
        addiu   $t7, $t7, -1
        beq     $t7, $zero, ordinal_store
        ori     $t9, $zero, 0x646E              # "nd"
        ori     $t9, $zero, 0x6472              # "rd"
        nop
ordinal_store:
        sh      $t9, SUFFIX($sp)
        j       integer_digit
        addiu   $a3, $sp, SUFFIX
ordinal_th:
        ori     $t9, $zero, 0x6874              # "th"
        sh      $t9, SUFFIX($sp)
        j       integer_digit
        addiu   $a3, $sp, SUFFIX

# A string with its unprintable bytes spelled out: a byte from 32 to 126 stands for itself, any other
# as "^" and (byte AND 31) + 64. The text at sp + 16 stops at the string's end or once it is 99 bytes
# or more long, and a precision below its length cuts it. The argument is used as it is, even 0.
        rom_routine format_conv_visible, 0xBFC09028, 0xBFC09108
        lw      $t0, 0($s3)
        addiu   $s3, $s3, 4
        addu    $s2, $zero, $zero
        addiu   $t9, $zero, 94                  # "^"
        nop
visible_byte:
        lb      $v0, 0($t0)
        addu    $t1, $sp, $s2
        beq     $v0, $zero, visible_next        # the end: v0 = 0 leaves the loop
        addiu   $v1, $v0, -32
        sltiu   $v1, $v1, 95
        bne     $v1, $zero, visible_plain
        addiu   $t0, $t0, 1
        sb      $t9, 16($t1)
        andi    $v0, $v0, 31
        addiu   $v0, $v0, 64
        sb      $v0, 17($t1)
        addiu   $s2, $s2, 2
        b       visible_next
        slti    $v0, $s2, VISIBLE_LIMIT
visible_plain:
        sb      $v0, 16($t1)
        addiu   $s2, $s2, 1
        slti    $v0, $s2, VISIBLE_LIMIT
        nop
visible_next:
        bne     $v0, $zero, visible_byte
        sltu    $t7, $a0, $s2                   # a precision (never -1) below the length cuts it
        beq     $t7, $zero, visible_done
        nop
        addu    $s2, $a0, $zero
visible_done:
        j       0xBFC08E3C
        addiu   $s0, $sp, 16

# A left-aligned one-character field: the character at sp + 16, its padding behind it.
        placed_at 0xBFC090A0
        addiu   $s0, $sp, 16
        addiu   $s2, $zero, 1
        j       0xBFC08E90
        nop

# A one-character field aligned as the flags say.
        placed_at 0xBFC090B0
        j       0xBFC08E34
        nop

# 52 pads in front of the text, then the front padding's test again.
        placed_at 0xBFC090B8
front_chunk:
        lw      $a0, 120($sp)
        lw      $a2, 188($sp)
        jalr    $s4
        addiu   $a1, $zero, PAD_CHUNK
        j       0xBFC08E64
        addiu   $s6, $s6, -PAD_CHUNK

# 52 pads after the text, then the back padding's test again.
        placed_at 0xBFC090D0
back_chunk:
        lw      $a0, 120($sp)
        lw      $a2, 188($sp)
        jalr    $s4
        addiu   $a1, $zero, PAD_CHUNK
        j       0xBFC08EBC
        addiu   $s6, $s6, -PAD_CHUNK

# A field with no padding: its text, if any, then the main loop. a2 holds the context word.
        placed_at 0xBFC090E8
format_write_text:
        blez    $s2, write_text_done
        addu    $a0, $s0, $zero
        jalr    $s4
        addu    $a1, $s2, $zero
        addu    $fp, $fp, $s2
        nop
write_text_done:
        j       FORMAT_NEXT
        addiu   $s1, $s1, 1

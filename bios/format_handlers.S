# The conversion handlers of the formatting engine. Each is entered by a jump from the engine's
# descriptor dispatch and runs in the engine's frame with its working registers: v1 the conversion
# character, s1 its address, s3 the argument pointer, a0 the precision (-1 none), s6 left-align,
# t8 the descriptor's kind, fp the count, s4 the output routine; sp+16 on is the text buffer, sp+132
# and sp+136 spill words, sp+188 the context word. Each ends with a jump into the field output with
# s0 = the text's address and s2 = its length.
        .include "bios.inc"

        .equ    EMIT_FIELD, 0xBFC08E3C          # the field output: pads and writes s2 bytes from s0
        .equ    EMIT_LEFT, 0xBFC090A0           # a left-aligned one-character field: the character at sp+16
        .equ    EMIT_ONE, 0xBFC090B0            # a one-character field at sp+16, aligned as the flags say
        .equ    DIRECTIVE_TEXT, 0xBFC09F00      # the text handed over for a missing conversion character
        .equ    NULL_TEXT, 0xBFC09EF8           # the text of a null string argument

# A character no descriptor names: the output routine is asked for as many bytes of the directive
# text as the directive had (two, or one when the format ended after the "%"); the field's padding
# follows. When the format ended, s1 steps back so that the field output lands on its terminating 0.
        rom_routine format_conv_missing, 0xBFC08C58, 0xBFC08C9C
        addiu   $t0, $zero, 37                  # "%"
        sb      $t0, 16($sp)
        sb      $v1, 17($sp)
        sltu    $a1, $zero, $v1
        addiu   $a1, $a1, 1                     # 2, or 1 for the terminating 0
        sw      $v1, 136($sp)
        sw      $a1, 132($sp)
        lw      $a2, 188($sp)                   # the context word
        lui     $a0, %hi(DIRECTIVE_TEXT)
        jalr    $s4
        addiu   $a0, $a0, %lo(DIRECTIVE_TEXT)
        placed_at 0xBFC08C84
        lw      $v1, 136($sp)
        lw      $t0, 132($sp)
        sltiu   $t1, $v1, 1
        subu    $s1, $s1, $t1
        j       EMIT_FIELD
        addu    $fp, $fp, $t0

# Skips one eight-byte argument at an eight-byte boundary; the field writes the text s0 and s2 still name.
        rom_routine format_conv_skip8, 0xBFC08F38, 0xBFC08F4C
        addiu   $s3, $s3, 7
        addiu   $t0, $zero, -8
        and     $s3, $s3, $t0
        j       EMIT_FIELD
        addiu   $s3, $s3, 8

# Stores the count written so far through the pointer argument; an empty field with no width follows.
        rom_routine format_conv_store_count, 0xBFC08F4C, 0xBFC08F64
        lw      $t0, 0($s3)
        addiu   $s3, $s3, 4
        addu    $s7, $zero, $zero
        sw      $fp, 0($t0)
        j       EMIT_FIELD
        addu    $s2, $zero, $zero

# A literal "%" as a one-character field; no argument is consumed.
        rom_routine format_conv_percent, 0xBFC08F64, 0xBFC08F80
        bne     $s6, $zero, percent_left
        addiu   $v0, $zero, 37                  # "%"
        placed_at 0xBFC08F6C
        j       EMIT_ONE
        sb      $v0, 16($sp)
percent_left:
        j       EMIT_LEFT
        sb      $v0, 16($sp)
        nop

# One character: for kind 7 the low byte of the next argument word, for any other kind the format
# byte after the conversion character (which the field output then steps past). Without a precision
# it is a one-character field, with one the text is that many copies of it.
        rom_routine format_conv_char, 0xBFC08F80, 0xBFC08FD4
        addiu   $t0, $zero, 7
        bne     $t8, $t0, char_from_format
        addu    $t1, $s3, $zero
        placed_at 0xBFC08F8C
        b       char_fetched
        addiu   $s3, $s3, 4
char_from_format:
        addiu   $s1, $s1, 1
        addu    $t1, $s1, $zero
char_fetched:
        lb      $v0, 0($t1)
        bltz    $a0, char_single
        sb      $v0, 16($sp)
        addiu   $s0, $sp, 16
        blez    $a0, char_done
        addu    $t2, $sp, $a0
char_copy:
        addiu   $t2, $t2, -1
        bne     $t2, $sp, char_copy
        sb      $v0, 16($t2)
char_done:
        addu    $s2, $a0, $zero
        j       EMIT_FIELD
        nop
char_single:
        j       EMIT_ONE
        nop

# A zero-terminated string, a null one replaced by the ROM's text, cut to the precision.
        rom_routine format_conv_string, 0xBFC08FD4, 0xBFC09028
        lw      $s0, 0($s3)
        addiu   $s3, $s3, 4
        bne     $s0, $zero, string_length
        nop
        lui     $s0, %hi(NULL_TEXT)
        addiu   $s0, $s0, %lo(NULL_TEXT)
string_length:
        addu    $s2, $zero, $zero
string_count:
        addu    $t1, $s0, $s2
        lb      $t0, 0($t1)
        nop
        bne     $t0, $zero, string_count
        addiu   $s2, $s2, 1
        bltz    $a0, string_done
        addiu   $s2, $s2, -1
        slt     $t0, $a0, $s2
        beq     $t0, $zero, string_done
        nop
        j       EMIT_FIELD
        addu    $s2, $a0, $zero
string_done:
        j       EMIT_FIELD
        nop

# The null string's text, and the text the engine hands over for a "%" that ends the format and for a
# missing conversion character (one or two bytes of it), which the console print also writes for "%%".
        rom_data format_handler_texts, 0xBFC09EF8, 0xBFC09F04
        .asciz  "<NULL>"                        # 0xBFC09EF8
        .byte   0
        .ascii  "%?"                            # 0xBFC09F00: the directive, its character unknown
        .byte   0, 0

# The engine's lower-case digits and its alternate-form prefixes, each stored in front of the digits
# from its end ("x0" gives "0x"); the octal prefix is the hexadecimal one's tail.
        rom_data format_digit_texts, 0xBFC09F04, 0xBFC09F1C
        .ascii  "0123456789abcdef"              # 0xBFC09F04
        .asciz  "x0"                            # 0xBFC09F14
        .asciz  "X0"                            # 0xBFC09F17
        .byte   0, 0

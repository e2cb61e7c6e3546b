# Formatted printing to the console: the print routine with its conversion engine, the console output it
# writes every character through, and the string helpers beside them (case conversion, a bounded byte
# search, the string length).
#
# The engine walks the format in s7 and takes its arguments from the word array in s1. The character after
# a '%' picks one of 25 handler entries through a table indexed by the character; a flag, modifier, width
# or precision entry goes back to the dispatch step for the next character, a conversion builds its text
# and leaves it to the output stage, which writes the fill, sign, prefix, precision zeros, the text and the
# trailing fill. All arithmetic is on 32-bit words. The result is the number of characters the
# conversions and the other characters after a '%' wrote; literal characters are written but not counted.
# Frame (136 bytes): the conversion buffer at sp+16 to sp+55 (digits written backwards from sp+56), the
# count at sp+56, the precision the output stage sees at sp+64, a trailing-zero count at sp+72, the field
# width at sp+80, the digit string in use at sp+88, then s0-s7, fp and ra from sp+96.
        .include "game_text.inc"

        .equ    DEFAULT_DIGITS, 0x801CBEEC
        .equ    NULL_STRING_TEXT, 0x801CBF00
        .equ    UPPER_DIGITS, 0x801CBF08
        .equ    HANDLER_TABLE, 0x801CBF1C
        .equ    HANDLER_COUNT, 121              # characters from 121 on print as themselves

        .equ    FLAG_LONG, 0x01
        .equ    FLAG_OTHER, 0x02                # set by its modifier, read by nothing
        .equ    FLAG_SHORT, 0x04
        .equ    FLAG_ALTERNATE, 0x08
        .equ    FLAG_LEFT, 0x10
        .equ    FLAG_ZERO, 0x20
        .equ    FLAG_PREFIX, 0x40               # "0x" or "0X" goes in front of the digits

        .equ    COUNT, 56                       # frame slots of the engine
        .equ    PRECISION, 64
        .equ    TRAILING_ZEROS, 72
        .equ    WIDTH, 80
        .equ    DIGITS, 88
        .equ    BUFFER, 16
        .equ    BUFFER_END, 56

        .equ    CONSOLE_WRITE, 0x801D2C8C       # the kernel's console write (bios_calls.S)

# print(format, ...): the first three variable arguments come in a1-a3 and the rest on the caller's
# stack, so stored into the caller's home slots they make one array from sp+28 on. Returns the engine's
# count.
        game_routine print, 0x801D2464, 0x801D24A0
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        sw      $a0, 24($sp)
        sw      $a1, 28($sp)
        sw      $a2, 32($sp)
        sw      $a3, 36($sp)
        addu    $a1, $a0, $zero         # the format
        addiu   $a2, $sp, 28            # the first argument word
        nop
        jal     print_engine
        addiu   $a0, $zero, 1           # the stream: the console; the engine does not read it
        placed_at 0x801D2490
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The engine (a0 the stream, a1 the format, a2 the argument words): the frame and the null format.
        game_routine print_engine, 0x801D24A0, 0x801D24D0
        addiu   $sp, $sp, -136
        sw      $s1, 100($sp)
        addu    $s1, $a2, $zero
        sw      $ra, 132($sp)
        sw      $fp, 128($sp)
        sw      $s7, 124($sp)
        sw      $s6, 120($sp)
        sw      $s5, 116($sp)
        sw      $s4, 112($sp)
        sw      $s3, 108($sp)
        sw      $s2, 104($sp)
        bne     $a1, $zero, print_start
        game_routine print_engine_save_s0, 0x801D24D0, 0x801D24D4
        sw      $s0, 96($sp)

# A null format prints nothing and counts 0.
        game_routine print_null_format, 0x801D24D4, 0x801D24DC
        j       print_epilogue
        addu    $v0, $zero, $zero

        game_routine print_start, 0x801D24DC, 0x801D24F0
        addu    $s7, $a1, $zero
        lui     $v0, %hi(DEFAULT_DIGITS)
        addiu   $v0, $v0, %lo(DEFAULT_DIGITS)
        sw      $v0, DIGITS($sp)
        sw      $zero, COUNT($sp)

# The main loop, the dispatch step and the entries of the flags, modifiers, width and precision, then the
# character conversion and the start of the signed one. The handler table sends each character after a
# '%' to one of the labels below (or to those of the code after it); the routine is also compiled as one
# body that every label enters (the alias directive lists the 25).
        kivrel alias 0x801D24A0 0x688 from 0x801D24F0 run-on 0x801D2500 0x801D2558 0x801D2568 0x801D2570 0x801D258C 0x801D2594 0x801D259C 0x801D2628 0x801D2630 0x801D2688 0x801D2690 0x801D2698 0x801D26A0 0x801D26BC 0x801D26C0 0x801D2704 0x801D2740 0x801D2744 0x801D2778 0x801D2788 0x801D27E8 0x801D27EC 0x801D2820 0x801D282C 0x801D2AD4
        game_routine print_loop, 0x801D24F0, 0x801D26D8
        lbu     $a0, 0($s7)
        addu    $s3, $zero, $zero       # no flags for the character
        bne     $a0, $zero, 1f
        addiu   $v0, $zero, 0x25        # '%'
        placed_at 0x801D2500
print_end:
        lw      $v0, COUNT($sp)
        j       print_epilogue
        nop
        placed_at 0x801D250C
1:      bne     $a0, $v0, print_put     # a literal: written, not counted
        nop
        addiu   $s4, $zero, -1          # a conversion: no precision, sign, width or fill yet
        addu    $fp, $zero, $zero
        sw      $zero, PRECISION($sp)
        sw      $zero, TRAILING_ZEROS($sp)
        sw      $zero, WIDTH($sp)
        placed_at 0x801D2528
print_dispatch:
        addiu   $s7, $s7, 1
        lbu     $v1, 0($s7)
        nop
        sltiu   $v0, $v1, HANDLER_COUNT
        beq     $v0, $zero, print_other
        sll     $v0, $v1, 2
        lui     $at, %hi(HANDLER_TABLE)
        addu    $at, $at, $v0
        lw      $v0, %lo(HANDLER_TABLE)($at)
        nop
        jr      $v0
        nop
        placed_at 0x801D2558
print_space:                            # a '+' given before or after wins
        bne     $fp, $zero, print_dispatch
        nop
        j       print_dispatch
        addiu   $fp, $zero, 0x20
        placed_at 0x801D2568
print_alternate:
        j       print_dispatch
        ori     $s3, $s3, FLAG_ALTERNATE
        placed_at 0x801D2570
print_width_argument:                   # a negative width is a left-justified field of its size
        addiu   $s1, $s1, 4
        lw      $v0, -4($s1)
        nop
        bgez    $v0, print_dispatch
        sw      $v0, WIDTH($sp)
        subu    $v0, $zero, $v0
        sw      $v0, WIDTH($sp)
        placed_at 0x801D258C
print_left:
        j       print_dispatch
        ori     $s3, $s3, FLAG_LEFT
        placed_at 0x801D2594
print_plus:
        j       print_dispatch
        addiu   $fp, $zero, 0x2B
        placed_at 0x801D259C
print_precision:                        # '*' takes an argument, where a negative one means none
        addiu   $s7, $s7, 1
        lbu     $v1, 0($s7)
        addiu   $v0, $zero, 0x2A
        bne     $v1, $v0, 1f
        nop
        lw      $s4, 0($s1)
        addiu   $s1, $s1, 4
        bgez    $s4, print_dispatch
        nop
        j       print_dispatch
        addiu   $s4, $zero, -1
        placed_at 0x801D25C8
1:      addu    $s0, $zero, $zero       # digits; none is precision 0, s7 back on the '.'
2:      lbu     $v1, 0($s7)
        nop
        sltiu   $v0, $v1, 0x80
        beq     $v0, $zero, 3f
        lui     $at, %hi(CHARACTER_CLASS)
        addu    $at, $at, $v1
        lbu     $v0, %lo(CHARACTER_CLASS)($at)
        nop
        andi    $v0, $v0, CLASS_DIGIT
        beq     $v0, $zero, 3f
        sll     $v0, $s0, 2
        addu    $v0, $v0, $s0
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        addiu   $s0, $v0, -0x30
        j       2b
        addiu   $s7, $s7, 1
        placed_at 0x801D2610
3:      addiu   $s7, $s7, -1
        addu    $s4, $s0, $zero
        bgez    $s4, print_dispatch
        nop
        j       print_dispatch
        addiu   $s4, $zero, -1          # a number past the word's range is no precision
        placed_at 0x801D2628
print_zero:
        j       print_dispatch
        ori     $s3, $s3, FLAG_ZERO
        placed_at 0x801D2630
print_width_digits:                     # the selecting digit is taken without a test
        addu    $s0, $zero, $zero
1:      lbu     $v1, 0($s7)
        sll     $v0, $s0, 2
        addu    $v0, $v0, $s0
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        addiu   $s0, $v0, -0x30
        addiu   $s7, $s7, 1
        lbu     $v1, 0($s7)
        nop
        sltiu   $v0, $v1, 0x80
        beq     $v0, $zero, 2f
        lui     $at, %hi(CHARACTER_CLASS)
        addu    $at, $at, $v1
        lbu     $v0, %lo(CHARACTER_CLASS)($at)
        nop
        andi    $v0, $v0, CLASS_DIGIT
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801D267C
2:      sw      $s0, WIDTH($sp)
        j       print_dispatch
        addiu   $s7, $s7, -1            # s7 rests on the last digit
        placed_at 0x801D2688
print_other_modifier:
        j       print_dispatch
        ori     $s3, $s3, FLAG_OTHER
        placed_at 0x801D2690
print_short:
        j       print_dispatch
        ori     $s3, $s3, FLAG_SHORT
        placed_at 0x801D2698
print_long:
        j       print_dispatch
        ori     $s3, $s3, FLAG_LONG
        placed_at 0x801D26A0
print_character:                        # the argument's low byte, alone in the buffer
        lw      $v0, 0($s1)
        addiu   $s1, $s1, 4
        sb      $v0, BUFFER($sp)
        addiu   $s2, $sp, BUFFER
        addiu   $s6, $zero, 1
        j       print_output
        addu    $fp, $zero, $zero
        placed_at 0x801D26BC
print_long_signed:
        ori     $s3, $s3, FLAG_LONG
print_signed:                           # the halfword when short and not long, else the word
        andi    $v0, $s3, FLAG_LONG | FLAG_SHORT
        xori    $v0, $v0, FLAG_SHORT
        addiu   $a1, $zero, 10
        bne     $v0, $zero, print_signed_word
        nop
        lh      $v1, 0($s1)

        game_routine print_signed_short, 0x801D26D8, 0x801D26E4
        addiu   $s1, $s1, 4
        j       print_signed_sign
        nop

        game_routine print_signed_word, 0x801D26E4, 0x801D26EC
        lw      $v1, 0($s1)
        addiu   $s1, $s1, 4

# The sign of a signed value, the count store, octal, plain hexadecimal and the start of the string.
        game_routine print_signed_sign, 0x801D26EC, 0x801D2794
        bgez    $v1, print_digits       # a value of 0 or more keeps the sign of a flag
        nop
        subu    $v1, $zero, $v1
        addiu   $fp, $zero, 0x2D
        j       print_digits
        nop
        placed_at 0x801D2704
print_count_store:                      # the count so far, through the bus; nothing is written
        lw      $v1, 0($s1)
        addiu   $s1, $s1, 4
        andi    $v0, $s3, FLAG_LONG
        bne     $v0, $zero, 1f
        andi    $v0, $s3, FLAG_SHORT
        beq     $v0, $zero, 1f
        nop
        lhu     $v0, COUNT($sp)
        nop
        j       print_next
        sh      $v0, 0($v1)
        placed_at 0x801D2730
1:      lw      $v0, COUNT($sp)
        nop
        j       print_next
        sw      $v0, 0($v1)
        placed_at 0x801D2740
print_long_octal:
        ori     $s3, $s3, FLAG_LONG
print_octal:
        andi    $v0, $s3, FLAG_LONG
        bne     $v0, $zero, 1f
        andi    $v0, $s3, FLAG_SHORT
        beq     $v0, $zero, 1f
        addiu   $a1, $zero, 8
        lh      $v1, 0($s1)
        addiu   $s1, $s1, 4
        j       print_unsigned_digits
        nop
        placed_at 0x801D2768
1:      lw      $v1, 0($s1)
        addiu   $s1, $s1, 4
        j       print_unsigned_digits
        addiu   $a1, $zero, 8
        placed_at 0x801D2778
print_plain_hex:                        # the whole word, whatever the modifiers and the alternate form
        lw      $v1, 0($s1)
        addiu   $s1, $s1, 4
        j       print_unsigned_digits
        addiu   $a1, $zero, 16
        placed_at 0x801D2788
print_string:
        lw      $s2, 0($s1)
        addiu   $s1, $s1, 4
        lui     $v0, %hi(NULL_STRING_TEXT)

# The string's length (bounded by a precision), unsigned decimal and hexadecimal.
        game_routine print_string_length, 0x801D2794, 0x801D2870
        bne     $s2, $zero, 1f
        addiu   $v0, $v0, %lo(NULL_STRING_TEXT)
        addu    $s2, $v0, $zero         # a null string prints the text of its own
1:      bgez    $s4, 2f
        addu    $a0, $s2, $zero
        jal     string_length
        nop
        j       4f
        addu    $s6, $v0, $zero
        placed_at 0x801D27B8
2:      addu    $a1, $zero, $zero       # a precision: no further than its first zero byte
        jal     byte_search
        addu    $a2, $s4, $zero
        bne     $v0, $zero, 3f
        subu    $s6, $v0, $s2
        placed_at 0x801D27CC
5:      j       4f
        addu    $s6, $s4, $zero         # no zero byte within: the whole precision
        placed_at 0x801D27D4
3:      slt     $at, $s4, $s6
        bne     $at, $zero, 5b
        nop
        placed_at 0x801D27E0
4:      j       print_output
        addu    $fp, $zero, $zero
        placed_at 0x801D27E8
print_long_unsigned:
        ori     $s3, $s3, FLAG_LONG
print_unsigned:
        andi    $v0, $s3, FLAG_LONG
        bne     $v0, $zero, 1f
        andi    $v0, $s3, FLAG_SHORT
        beq     $v0, $zero, 1f
        addiu   $a1, $zero, 10
        lh      $v1, 0($s1)             # the halfword sign-extended, then taken unsigned
        addiu   $s1, $s1, 4
        j       print_unsigned_digits
        nop
        placed_at 0x801D2810
1:      lw      $v1, 0($s1)
        addiu   $s1, $s1, 4
        j       print_unsigned_digits
        addiu   $a1, $zero, 10
        placed_at 0x801D2820
print_upper_hex:                        # the upper-case digits, for this conversion only
        lui     $v0, %hi(UPPER_DIGITS)
        addiu   $v0, $v0, %lo(UPPER_DIGITS)
        sw      $v0, DIGITS($sp)
print_hex:
        andi    $v0, $s3, FLAG_LONG
        bne     $v0, $zero, 1f
        andi    $v0, $s3, FLAG_SHORT
        beq     $v0, $zero, 1f
        addiu   $a1, $zero, 16
        lh      $v1, 0($s1)
        j       2f
        addiu   $s1, $s1, 4
        placed_at 0x801D284C
1:      lw      $v1, 0($s1)
        addiu   $s1, $s1, 4
2:      andi    $v0, $s3, FLAG_ALTERNATE
        beq     $v0, $zero, print_unsigned_digits
        addiu   $a1, $zero, 16
        addu    $fp, $zero, $zero
        beq     $v1, $zero, print_unsigned_digits  # no prefix in front of a zero
        nop
        ori     $s3, $s3, FLAG_PREFIX

        game_routine print_unsigned_digits, 0x801D2870, 0x801D2874
        addu    $fp, $zero, $zero

# Number to digits: v1 in base a1, backwards into the buffer, through the digit string in use. A precision
# drops the zero fill; a zero with precision 0 has no digits at all.
        game_routine print_digits, 0x801D2874, 0x801D2910
        sw      $s4, PRECISION($sp)
        bltz    $s4, 1f
        addiu   $s2, $sp, BUFFER_END
        addiu   $at, $zero, ~FLAG_ZERO
        and     $s3, $s3, $at
1:      bne     $v1, $zero, 2f
        nop
        bne     $s4, $zero, 2f
        nop
        j       print_output            # the second digit string stays chosen
        addu    $s6, $zero, $zero
        placed_at 0x801D28A0
2:      bne     $a1, $zero, 3f
        divu    $zero, $v1, $a1
        nop                             # a zero divisor, which no conversion gives, would come here
        placed_at 0x801D28AC
3:      mflo    $v1
        mfhi    $v0
        lw      $a0, DIGITS($sp)
        addiu   $s2, $s2, -1
        addu    $a0, $a0, $v0
        lbu     $v0, 0($a0)
        nop
        bne     $v1, $zero, 2b
        sb      $v0, 0($s2)
        lui     $v0, %hi(DEFAULT_DIGITS)
        addiu   $v0, $v0, %lo(DEFAULT_DIGITS)
        sw      $v0, DIGITS($sp)
        andi    $v0, $s3, FLAG_ALTERNATE        # octal's alternate form: a leading '0' unless one is there
        beq     $v0, $zero, 4f
        addiu   $v0, $zero, 8
        bne     $a1, $v0, 4f
        addiu   $v1, $zero, 0x30
        lbu     $v0, 0($s2)
        nop
        beq     $v0, $v1, 4f
        nop
        addiu   $s2, $s2, -1
        sb      $v1, 0($s2)
        placed_at 0x801D2908
4:      addiu   $v0, $sp, BUFFER_END
        subu    $s6, $v0, $s2

# The output stage: s6 bytes from s2 in a field of the width, with the sign, the prefix and the precision
# zeros. s5 holds the size before fill, s4 the field (at least the precision), s0 counts the loops.
        game_routine print_output, 0x801D2910, 0x801D2AE4
        lw      $v0, TRAILING_ZEROS($sp)
        nop
        addu    $s5, $v0, $s6
        beq     $fp, $zero, 1f
        andi    $v0, $s3, FLAG_PREFIX
        addiu   $s5, $s5, 1
1:      beq     $v0, $zero, 2f
        nop
        addiu   $s5, $s5, 2
2:      lw      $s4, PRECISION($sp)
        nop
        slt     $v0, $s4, $s5
        beq     $v0, $zero, 3f
        nop
        addu    $s4, $s5, $zero
3:      andi    $v0, $s3, FLAG_LEFT                     # leading spaces
        bne     $v0, $zero, 5f
        andi    $v0, $s3, FLAG_ZERO
        bne     $v0, $zero, 5f
        nop
        lw      $v0, WIDTH($sp)
        nop
        beq     $v0, $zero, 5f
        slt     $v1, $s4, $v0
        beq     $v1, $zero, 5f
        subu    $s0, $v0, $s4
4:      jal     console_put
        addiu   $a0, $zero, 0x20
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 4b
        nop
5:      beq     $fp, $zero, 6f                          # the sign
        nop
        jal     console_put
        addu    $a0, $fp, $zero
6:      andi    $v0, $s3, FLAG_PREFIX                   # '0' and the conversion's own character
        beq     $v0, $zero, 7f
        nop
        jal     console_put
        addiu   $a0, $zero, 0x30
        lbu     $a0, 0($s7)
        jal     console_put
        nop
7:      andi    $v1, $s3, FLAG_LEFT | FLAG_ZERO          # zero fill after the sign and prefix
        addiu   $v0, $zero, FLAG_ZERO
        bne     $v1, $v0, 9f
        nop
        lw      $v0, WIDTH($sp)
        nop
        slt     $v1, $s4, $v0
        beq     $v1, $zero, 9f
        subu    $s0, $v0, $s4
8:      jal     console_put
        addiu   $a0, $zero, 0x30
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 8b
        nop
9:      lw      $v0, PRECISION($sp)                     # the precision zeros: sign and prefix count
        nop
        slt     $v1, $s5, $v0
        beq     $v1, $zero, 11f
        subu    $s0, $v0, $s5
10:     jal     console_put
        addiu   $a0, $zero, 0x30
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 10b
        nop
11:     beq     $s6, $zero, 13f                         # the text
        addu    $s0, $s6, $zero
12:     lbu     $a0, 0($s2)
        addiu   $s2, $s2, 1
        jal     console_put
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 12b
        nop
13:     lw      $v0, TRAILING_ZEROS($sp)                # trailing zeros: none is ever asked for
        nop
        addiu   $v1, $v0, -1
        beq     $v0, $zero, 14f
        sw      $v1, TRAILING_ZEROS($sp)
        jal     console_put
        addiu   $a0, $zero, 0x30
        j       13b
        nop
14:     andi    $v0, $s3, FLAG_LEFT                     # trailing spaces
        beq     $v0, $zero, 16f
        nop
        lw      $v0, WIDTH($sp)
        nop
        slt     $v1, $s4, $v0
        beq     $v1, $zero, 16f
        subu    $s0, $v0, $s4
15:     jal     console_put
        addiu   $a0, $zero, 0x20
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 15b
        nop
16:     lw      $v0, WIDTH($sp)                         # the count: the larger of width and field
        nop
        slt     $at, $s4, $v0
        beq     $at, $zero, 17f
        nop
        lw      $v1, COUNT($sp)
        nop
        addu    $v1, $v1, $v0
        j       18f
        sw      $v1, COUNT($sp)
17:     lw      $v1, COUNT($sp)
        nop
        addu    $v1, $v1, $s4
        sw      $v1, COUNT($sp)
18:     j       print_next
        nop
        placed_at 0x801D2AD4
print_other:                            # printed as it stands, counted
        lw      $v0, COUNT($sp)
        lbu     $a0, 0($s7)
        addiu   $v0, $v0, 1
        sw      $v0, COUNT($sp)

        game_routine print_put, 0x801D2AE4, 0x801D2AEC
        jal     console_put
        nop

        game_routine print_next, 0x801D2AEC, 0x801D2AF4
        j       print_loop
        addiu   $s7, $s7, 1

        game_routine print_epilogue, 0x801D2AF4, 0x801D2B28
        lw      $ra, 132($sp)
        lw      $fp, 128($sp)
        lw      $s7, 124($sp)
        lw      $s6, 120($sp)
        lw      $s5, 116($sp)
        lw      $s4, 112($sp)
        lw      $s3, 108($sp)
        lw      $s2, 104($sp)
        lw      $s1, 100($sp)
        lw      $s0, 96($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 136

# to_upper(c), to_lower(c): the low byte classified; a letter of the other case moves by 32 on the whole
# word, then the result is taken to a byte (in the return's delay slot). v1 keeps the word before that.
.macro case_conversion class, delta
        andi    $v0, $a0, 0xFF
        lui     $at, %hi(CHARACTER_CLASS)
        addiu   $at, $at, %lo(CHARACTER_CLASS)
        addu    $at, $at, $v0
        lbu     $v0, 0($at)
        addu    $v1, $a0, $zero
        andi    $v0, $v0, \class
        beq     $v0, $zero, 1f
        nop
        addiu   $v1, $a0, \delta
1:      jr      $ra
.endm

        game_routine to_upper, 0x801D2B28, 0x801D2B58
        case_conversion CLASS_LOWER, -32
        andi    $v0, $v1, 0xFF

        game_routine to_lower, 0x801D2B58, 0x801D2B84
        case_conversion CLASS_UPPER, 32
        game_routine to_lower_result, 0x801D2B84, 0x801D2B88
        andi    $v0, $v1, 0xFF

# byte_search(p, value, n): the address of the first of the n bytes from p that equals the value's low
# byte, else 0. A null p or an n of 0 or less reads nothing.
        game_routine byte_search, 0x801D2B88, 0x801D2BA0
        beq     $a0, $zero, byte_search_return
        addu    $v0, $zero, $zero
        blez    $a2, byte_search_return
        addiu   $a2, $a2, -1
        j       byte_search_loop
        andi    $a1, $a1, 0xFF

        game_routine byte_search_found, 0x801D2BA0, 0x801D2BA4
        j       byte_search_return
        game_routine byte_search_found_address, 0x801D2BA4, 0x801D2BA8
        addiu   $v0, $a0, -1

        game_routine byte_search_loop, 0x801D2BA8, 0x801D2BD0
        lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        bne     $v0, $a1, 1f
        addiu   $a2, $a2, -1
        j       byte_search_found
        nop
1:      bgez    $a2, byte_search_loop
        nop
        j       byte_search_return
        addu    $v0, $zero, $zero

        game_routine byte_search_return, 0x801D2BD0, 0x801D2BD8
        jr      $ra
        nop

# console_put(c): the low byte to the console through the kernel. A tab becomes spaces up to the next
# column that is a multiple of 8 (at least one), a line feed goes out as carriage return and line feed
# and starts column 0, and a printing character advances the column. The byte handed over lies at sp+16.
        game_routine console_put, 0x801D2BD8, 0x801D2C8C
        addiu   $sp, $sp, -32
        sb      $a0, 16($sp)
        andi    $a0, $a0, 0xFF
        addiu   $v0, $zero, 9
        beq     $a0, $v0, 2f
        sw      $ra, 24($sp)
        addiu   $v0, $zero, 10
        bne     $a0, $v0, 3f
        nop
        jal     console_put
        addiu   $a0, $zero, 13
        placed_at 0x801D2C04
        lui     $at, %hi(CONSOLE_COLUMN)
        sw      $zero, %lo(CONSOLE_COLUMN)($at)
        j       4f
        nop
        placed_at 0x801D2C14
2:      jal     console_put
        addiu   $a0, $zero, 0x20
        placed_at 0x801D2C1C
        lui     $v0, %hi(CONSOLE_COLUMN)
        lw      $v0, %lo(CONSOLE_COLUMN)($v0)
        nop
        andi    $v0, $v0, 7
        bne     $v0, $zero, 2b
        nop
        j       5f                      # v0 = 0
        nop
3:      lui     $at, %hi(CHARACTER_CLASS)
        addu    $at, $at, $a0
        lbu     $v0, %lo(CHARACTER_CLASS)($at)
        nop
        andi    $v0, $v0, CLASS_PRINTING
        beq     $v0, $zero, 4f
        lui     $v1, %hi(CONSOLE_COLUMN)
        lw      $v0, %lo(CONSOLE_COLUMN)($v1)
        nop
        addiu   $v0, $v0, 1
        sw      $v0, %lo(CONSOLE_COLUMN)($v1)
4:      addiu   $a0, $zero, 1
        addiu   $a1, $sp, 16
        addiu   $a2, $zero, 1
        jal     CONSOLE_WRITE
        nop
        placed_at 0x801D2C7C
5:      lw      $ra, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# string_length(s): the bytes before the first zero; 0 for a null s.
        game_routine string_length, 0x801D2C9C, 0x801D2CCC
        beq     $a0, $zero, 3f
        addu    $v1, $zero, $zero
        j       2f
        nop
1:      addiu   $v1, $v1, 1
2:      lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        bne     $v0, $zero, 1b
        nop
        nop
3:      jr      $ra
        addu    $v0, $v1, $zero

# The digit strings, the text of a null string argument and the handler table (a word a character code,
# 0 to 120). The table gives the usual printf letters: flags ' ', '#', '-', '+', '0'; width '*' and
# '1'-'9'; precision '.'; modifiers 'h', 'l' and 'L' (read by nothing); conversions 'c', 'd'/'i' ('D'
# long), 'n', 'o' ('O' long), 'p' (the word in hexadecimal), 's', 'u' ('U' long), 'x' and 'X' (with the
# upper-case digits). The terminating zero ends the format; everything else prints as it stands.
        game_data console_print_data, 0x801CBEEC, 0x801CC100
        .asciz  "0123456789abcdef"
        cell_at NULL_STRING_TEXT
        .asciz  "(null)"
        cell_at UPPER_DIGITS
        .asciz  "0123456789ABCDEF"
        cell_at HANDLER_TABLE
handler_table:
.macro others count
        .rept   \count
        .word   print_other
        .endr
.endm
        .word   print_end               # 0: the format ends inside a conversion
        others  31
        .word   print_space             # ' '
        others  2
        .word   print_alternate         # '#'
        others  6                       # '%' among them
        .word   print_width_argument    # '*'
        .word   print_plus              # '+'
        others  1
        .word   print_left              # '-'
        .word   print_precision         # '.'
        others  1
        .word   print_zero              # '0'
        .rept   9
        .word   print_width_digits      # '1'-'9'
        .endr
        others  10
        .word   print_long_signed       # 'D'
        others  7
        .word   print_other_modifier    # 'L'
        others  2
        .word   print_long_octal        # 'O'
        others  5
        .word   print_long_unsigned     # 'U'
        others  2
        .word   print_upper_hex         # 'X'
        others  10
        .word   print_character         # 'c'
        .word   print_signed            # 'd'
        others  3
        .word   print_short             # 'h'
        .word   print_signed            # 'i'
        others  2
        .word   print_long              # 'l'
        others  1
        .word   print_count_store       # 'n'
        .word   print_octal             # 'o'
        .word   print_plain_hex         # 'p'
        others  2
        .word   print_string            # 's'
        others  1
        .word   print_unsigned          # 'u'
        others  2
        .word   print_hex               # 'x'
        cell_at 0x801CC100

# The formatted print into a buffer: a0 the buffer, a1 the format, the values in a2, a3 and the caller's
# stack words from sp+16, one word each. Ordinary characters are copied; each '%' is followed by flags
# ('-', '+', ' ', '#', '0'), a width and a precision (digits or '*', which takes the next value) and a
# conversion character, which selects one of thirteen handlers through the table below. The text ends
# with a zero byte and v0 is the number of characters before it. Nothing checks the buffer's length.
#
# The frame is 584 bytes: the work area the number and character handlers build their piece in, down
# from sp+527; the conversion record at sp+528 (flag bits, sign character, width at +532, precision at
# +536), reset from print_record_template for every '%'; the argument pointer at sp+544; s0-s6 and ra
# from sp+552; the format pointer in the caller's home slot at sp+588, the values from sp+592.
# Across the routine s3 is the buffer, s2 the count so far, s4, s5 and s6 hold ' ', '-' and '+'; during
# a conversion s1 is the piece's start and s0 its length.
#
# The routine is entered at its handlers' addresses too (through the table): it is compiled a second
# time as one shared body from 0x801D2CD8, entered at the thirteen handlers. Its frame set-up runs only
# in the ordinary function; the body takes the resume rows of the functions before the first handler
# and keeps the nesting and cycle bookkeeping of an ordinary function.
        .include "game_text.inc"

        .equ    BYTE_COPY, 0x801D3528
        .equ    PRINT_DIGITS_UPPER, 0x801CC100
        .equ    PRINT_DIGITS_LOWER, 0x801CC114
        .equ    PRINT_HANDLERS, 0x801CC128      # a handler a character, 'L' to 'x'
        .equ    BYTE_SEARCH, 0x801D2B88        # a0 the text, a1 the byte, a2 the limit: its address or 0
        .equ    STRING_LENGTH, 0x801D2C9C      # a0 the text: its length
        .equ    RECORD_FLAGS, 528                 # the conversion record, from the lowered sp
        .equ    RECORD_SIGN, 529
        .equ    RECORD_WIDTH, 532
        .equ    RECORD_PRECISION, 536
        .equ    ARGUMENT_POINTER, 544
        .equ    FORMAT_POINTER, 588
        .equ    FLAG_LEFT, 0x01
        .equ    FLAG_PLUS, 0x02
        .equ    FLAG_ALTERNATE, 0x04
        .equ    FLAG_ZERO, 0x08
        .equ    FLAG_PRECISION, 0x10
        .equ    FLAG_HALF, 0x20
        .equ    FLAG_LONG, 0x40
        .equ    FLAG_THIRD, 0x80
        # The work area holds 512 bytes below the record: a number's piece is capped to it, less the
        # room its sign or prefix may take, so that no precision stores below the frame.
        .equ    DECIMAL_CAP, 511
        .equ    OCTAL_CAP, 512
        .equ    HEX_CAP, 510

        kivrel alias 0x801D2CD8 0x850 0x801D2F94 0x801D2FA0 0x801D2FAC 0x801D2FD8 0x801D3028 0x801D3140 0x801D3230 0x801D3244 0x801D3254 0x801D334C 0x801D336C 0x801D33F0 0x801D3424
        kivrel alias-rule 0x801D2CD8 inner-rows nests

# The entry: a1-a3 into the caller's home slots, so that the values form one run of words with the
# caller's stack words.
        game_routine buffer_print, 0x801D2CCC, 0x801D2CD8
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)

# The frame, the first format character (an empty format ends at once) and the flag characters.
        game_routine buffer_print_frame, 0x801D2CD8, 0x801D2D2C
        addiu   $sp, $sp, -584
        sw      $s3, 564($sp)
        addu    $s3, $a0, $zero
        addiu   $v0, $sp, 592           # the first value's address
        sw      $ra, 580($sp)
        sw      $s6, 576($sp)
        sw      $s5, 572($sp)
        sw      $s4, 568($sp)
        sw      $s2, 560($sp)
        sw      $s1, 556($sp)
        sw      $s0, 552($sp)
        sw      $a1, FORMAT_POINTER($sp)
        sw      $v0, ARGUMENT_POINTER($sp)
        lbu     $a1, 0($a1)
        nop
        beq     $a1, $zero, buffer_print_end
        addu    $s2, $zero, $zero
        placed_at 0x801D2D1C
        addiu   $s5, $zero, 0x2D
        addiu   $s6, $zero, 0x2B
        addiu   $s4, $zero, 0x20
        addiu   $v0, $zero, 0x25

# A literal or a '%' (v0 holds '%'); a '%' resets the conversion record.
        game_routine buffer_print_scan, 0x801D2D2C, 0x801D2D5C
        bne     $a1, $v0, buffer_print_literal
        addu    $v0, $s2, $s3
        placed_at 0x801D2D34
        lui     $a1, %hi(PRINT_RECORD_TEMPLATE)
        addiu   $a1, $a1, %lo(PRINT_RECORD_TEMPLATE)
        lw      $v0, 0($a1)
        lw      $v1, 4($a1)
        lw      $a0, 8($a1)
        sw      $v0, RECORD_FLAGS($sp)
        sw      $v1, RECORD_WIDTH($sp)
        sw      $a0, RECORD_PRECISION($sp)
        addiu   $a2, $zero, 0x23
        addiu   $v1, $zero, 0x30

# The flag loop: each flag ORs its bit into the record's first word (the space stores the sign
# character); the first other character goes on to the width with v0 = '*'.
        game_routine buffer_print_flags, 0x801D2D5C, 0x801D2DE4
        lw      $a0, FORMAT_POINTER($sp)
        nop
        addiu   $v0, $a0, 1
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 1($a0)
        nop
        bne     $a1, $s5, 1f
        nop
        placed_at 0x801D2D7C
        lw      $v0, RECORD_FLAGS($sp)
        nop
        ori     $v0, $v0, FLAG_LEFT
        b       buffer_print_flags
        sw      $v0, RECORD_FLAGS($sp)
        placed_at 0x801D2D90
1:      bne     $a1, $s6, 2f
        nop
        placed_at 0x801D2D98
        lw      $v0, RECORD_FLAGS($sp)
        nop
        ori     $v0, $v0, FLAG_PLUS
        b       buffer_print_flags
        sw      $v0, RECORD_FLAGS($sp)
        placed_at 0x801D2DAC
2:      beq     $a1, $s4, 3f
        nop
        placed_at 0x801D2DB4
        beq     $a1, $v1, buffer_print_zero_flag
        nop
        placed_at 0x801D2DBC
        bne     $a1, $a2, buffer_print_width
        addiu   $v0, $zero, 0x2A
        placed_at 0x801D2DC4
        lw      $v0, RECORD_FLAGS($sp)
        nop
        ori     $v0, $v0, FLAG_ALTERNATE
        b       buffer_print_flags
        sw      $v0, RECORD_FLAGS($sp)
        placed_at 0x801D2DD8
3:      b       buffer_print_flags
        sb      $a1, RECORD_SIGN($sp)
        placed_at 0x801D2DE0
buffer_print_zero_flag:
        lw      $v0, RECORD_FLAGS($sp)

        game_routine buffer_print_zero_flag_tail, 0x801D2DE4, 0x801D2DF4
        nop
        ori     $v0, $v0, FLAG_ZERO
        j       buffer_print_flags
        sw      $v0, RECORD_FLAGS($sp)

# The width ('*' takes a value, a negative one pads on the right), the precision ('*' below zero is
# none), the '-' flag clearing the '0' flag, and the jump through the table on the conversion
# character; then the three modifiers, which dispatch the next character, and the signed decimal's
# first step.
        game_routine buffer_print_width, 0x801D2DF4, 0x801D2FE0
        bne     $a1, $v0, 1f
        addiu   $v0, $a1, -48
        placed_at 0x801D2DFC
        lw      $v1, ARGUMENT_POINTER($sp)
        nop
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $v0, 0($v1)
        nop
        bgez    $v0, 2f
        sw      $v0, RECORD_WIDTH($sp)
        placed_at 0x801D2E1C
        lw      $v1, RECORD_FLAGS($sp)
        subu    $v0, $zero, $v0
        sw      $v0, RECORD_WIDTH($sp)
        ori     $v1, $v1, FLAG_LEFT
        sw      $v1, RECORD_FLAGS($sp)
        placed_at 0x801D2E30
2:      addiu   $v0, $a0, 2             # the character after the '*'
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 2($a0)
        j       buffer_print_precision
        addiu   $v0, $zero, 0x2E
        placed_at 0x801D2E44
1:      sltiu   $v1, $v0, 10
        beq     $v1, $zero, buffer_print_precision
        addiu   $v0, $zero, 0x2E
        placed_at 0x801D2E50
3:      lw      $v1, RECORD_WIDTH($sp)    # width := width * 10 + digit
        lw      $a0, FORMAT_POINTER($sp)
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v0, $v0, 1
        addu    $v0, $v0, $a1
        addiu   $v0, $v0, -48
        sw      $v0, RECORD_WIDTH($sp)
        addiu   $v0, $a0, 1
        lbu     $a1, 1($a0)
        sw      $v0, FORMAT_POINTER($sp)
        addiu   $v0, $a1, -48
        sltiu   $v1, $v0, 10
        bne     $v1, $zero, 3b
        addiu   $v0, $zero, 0x2E
        placed_at 0x801D2E8C
buffer_print_precision:
        bne     $a1, $v0, buffer_print_dispatch
        nop
        placed_at 0x801D2E94
        lw      $a0, FORMAT_POINTER($sp)
        nop
        addiu   $v0, $a0, 1
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 1($a0)
        addiu   $v0, $zero, 0x2A
        bne     $a1, $v0, 1f
        addiu   $v0, $a1, -48
        placed_at 0x801D2EB4
        lw      $v1, ARGUMENT_POINTER($sp)
        nop
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $v0, 0($v1)
        nop
        sw      $v0, RECORD_PRECISION($sp)
        addiu   $v0, $a0, 2
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 2($a0)
        j       buffer_print_precision_given
        nop
        placed_at 0x801D2EE4
1:      sltiu   $v1, $v0, 10
        beq     $v1, $zero, buffer_print_precision_given
        nop
        placed_at 0x801D2EF0
3:      lw      $v1, RECORD_PRECISION($sp) # precision := precision * 10 + digit
        lw      $a0, FORMAT_POINTER($sp)
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v0, $v0, 1
        addu    $v0, $v0, $a1
        addiu   $v0, $v0, -48
        sw      $v0, RECORD_PRECISION($sp)
        addiu   $v0, $a0, 1
        lbu     $a1, 1($a0)
        sw      $v0, FORMAT_POINTER($sp)
        addiu   $v0, $a1, -48
        sltiu   $v1, $v0, 10
        bne     $v1, $zero, 3b
        nop
        placed_at 0x801D2F2C
buffer_print_precision_given:
        lw      $v0, RECORD_PRECISION($sp)
        nop
        bltz    $v0, buffer_print_dispatch  # a negative precision from '*' is none
        nop
        placed_at 0x801D2F3C
        lw      $v0, RECORD_FLAGS($sp)
        nop
        ori     $v0, $v0, FLAG_PRECISION
        sw      $v0, RECORD_FLAGS($sp)
        placed_at 0x801D2F4C
buffer_print_dispatch:
        lw      $v1, RECORD_FLAGS($sp)
        addiu   $s1, $sp, RECORD_FLAGS    # the piece is built down from here
        andi    $v0, $v1, FLAG_LEFT
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, ~FLAG_ZERO
        placed_at 0x801D2F60
        and     $v0, $v0, $v1
        sw      $v0, RECORD_FLAGS($sp)
        nop                             # a word without effect: the table step lies at its place
        placed_at 0x801D2F6C
1:      addiu   $v1, $a1, -0x4C
        placed_at 0x801D2F70
buffer_print_conversion:
        sll     $v0, $v1, 2
        sltiu   $at, $v1, 45            # 'L' to 'x'; any other character ends the print
        beq     $at, $zero, print_percent
        lui     $at, %hi(PRINT_HANDLERS)
        placed_at 0x801D2F80
        addu    $at, $at, $v0
        lw      $v0, %lo(PRINT_HANDLERS)($at)
        nop
        jr      $v0
        nop
        placed_at 0x801D2F94
print_half:
        lw      $v0, RECORD_FLAGS($sp)
        b       1f
        ori     $v0, $v0, FLAG_HALF
        placed_at 0x801D2FA0
print_long:
        lw      $v0, RECORD_FLAGS($sp)
        b       1f
        ori     $v0, $v0, FLAG_LONG
        placed_at 0x801D2FAC
print_third:
        lw      $v0, RECORD_FLAGS($sp)
        nop
        ori     $v0, $v0, FLAG_THIRD
        placed_at 0x801D2FB8
1:      sw      $v0, RECORD_FLAGS($sp)
        lw      $v1, FORMAT_POINTER($sp)
        nop
        addiu   $v0, $v1, 1
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 1($v1)
        b       buffer_print_conversion
        addiu   $v1, $a1, -0x4C
        placed_at 0x801D2FD8
print_signed:
        lw      $v1, ARGUMENT_POINTER($sp)
        nop

# The conversion handlers from the signed decimal's second step to the percent-and-end handler. Each
# number or character handler leaves its piece in s1 (start) and s0 (length) for the output step.
        game_routine buffer_print_handlers, 0x801D2FE0, 0x801D3430
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $a0, 0($v1)
        lw      $v1, RECORD_FLAGS($sp)
        sll     $v0, $a0, 16
        andi    $a2, $v1, FLAG_HALF
        beq     $a2, $zero, 1f
        nop
        placed_at 0x801D3000
        sra     $a0, $v0, 16            # the low half, sign-extended
        placed_at 0x801D3004
1:      bgez    $a0, 2f
        andi    $v0, $v1, FLAG_PLUS
        placed_at 0x801D300C
        subu    $a0, $zero, $a0         # 0x80000000 stays, read as 2147483648 by the digits
        j       print_decimal_digits
        sb      $s5, RECORD_SIGN($sp)
        placed_at 0x801D3018
2:      beq     $v0, $zero, print_decimal_digits
        nop                             # the sign the flags left: ' ' or none
        placed_at 0x801D3020
        j       print_decimal_digits
        sb      $s6, RECORD_SIGN($sp)
        placed_at 0x801D3028
print_unsigned:
        lw      $v1, ARGUMENT_POINTER($sp)
        nop
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $a0, 0($v1)
        lw      $v0, RECORD_FLAGS($sp)
        nop
        andi    $v0, $v0, FLAG_HALF
        beq     $v0, $zero, print_decimal_digits
        sb      $zero, RECORD_SIGN($sp)   # no sign, whatever the flags
        placed_at 0x801D3050
        andi    $a0, $a0, 0xFFFF
        nop                             # a word without effect: the digits lie at their place
        placed_at 0x801D3058
# The decimal digits of a0, least significant first, after the minimum digit count (the precision, or
# with the '0' flag the width less the sign's place; at least one digit unless a precision was given).
print_decimal_digits:
        lw      $v1, RECORD_FLAGS($sp)
        lbu     $a2, RECORD_SIGN($sp)
        andi    $v0, $v1, FLAG_PRECISION
        sltu    $a2, $zero, $a2         # 1 with a sign
        bne     $v0, $zero, print_decimal_loop
        andi    $v0, $v1, FLAG_ZERO
        placed_at 0x801D3070
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D3078
        lw      $v1, RECORD_WIDTH($sp)
        nop
        subu    $v1, $v1, $a2
        sw      $v1, RECORD_PRECISION($sp)
        placed_at 0x801D3088
1:      lw      $v0, RECORD_PRECISION($sp)
        nop
        bgtz    $v0, print_decimal_loop
        addiu   $v1, $zero, 1
        placed_at 0x801D3098
        sw      $v1, RECORD_PRECISION($sp)
        nop                             # words without effect: the digit loop lies at its place
        nop
        placed_at 0x801D30A4
print_decimal_loop:
        beq     $a0, $zero, print_decimal_fill
        addu    $s0, $zero, $zero
        placed_at 0x801D30AC
        lui     $a1, 0xCCCC             # a0 / 10 as the high word of a0 * 0xCCCCCCCD, shifted by 3
        ori     $a1, $a1, 0xCCCD
        placed_at 0x801D30B4
1:      multu   $a0, $a1
        addiu   $s1, $s1, -1
        addiu   $s0, $s0, 1
        mfhi    $t0
        srl     $v1, $t0, 3
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v0, $v0, 1
        subu    $v0, $a0, $v0
        addiu   $v0, $v0, 0x30
        addu    $a0, $v1, $zero
        bne     $a0, $zero, 1b
        sb      $v0, 0($s1)
        placed_at 0x801D30E8
print_decimal_fill:
        lw      $v0, RECORD_PRECISION($sp)
        addiu   $t1, $zero, DECIMAL_CAP
        slt     $at, $v0, $t1
        beq     $at, $zero, 1f          # the precision capped to the work area
        addiu   $v1, $zero, 0x30
        placed_at 0x801D30FC
        addu    $t1, $v0, $zero
        placed_at 0x801D3100
1:      slt     $v0, $s0, $t1
        beq     $v0, $zero, print_decimal_sign
        nop
        placed_at 0x801D310C
2:      addiu   $s1, $s1, -1
        addiu   $s0, $s0, 1
        slt     $v0, $s0, $t1
        bne     $v0, $zero, 2b
        sb      $v1, 0($s1)
        placed_at 0x801D3120
print_decimal_sign:
        lbu     $v0, RECORD_SIGN($sp)
        nop
        beq     $v0, $zero, print_piece
        nop
        placed_at 0x801D3130
        addiu   $s1, $s1, -1
        sb      $v0, 0($s1)
        j       print_piece
        addiu   $s0, $s0, 1
        placed_at 0x801D3140
print_octal:
        lw      $v1, ARGUMENT_POINTER($sp)
        nop
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $a0, 0($v1)
        lw      $v1, RECORD_FLAGS($sp)
        nop
        andi    $v0, $v1, FLAG_HALF
        beq     $v0, $zero, 1f
        andi    $v0, $v1, FLAG_PRECISION
        placed_at 0x801D3168
        andi    $a0, $a0, 0xFFFF
        placed_at 0x801D316C
1:      bne     $v0, $zero, print_octal_loop
        andi    $v0, $v1, FLAG_ZERO
        placed_at 0x801D3174
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D317C
        lw      $v0, RECORD_WIDTH($sp)    # no room kept for the '#' zero
        nop
        sw      $v0, RECORD_PRECISION($sp)
        placed_at 0x801D3188
2:      lw      $v0, RECORD_PRECISION($sp)
        nop
        bgtz    $v0, print_octal_loop
        addiu   $v0, $zero, 1
        placed_at 0x801D3198
        sw      $v0, RECORD_PRECISION($sp)
        placed_at 0x801D319C
print_octal_loop:
        beq     $a0, $zero, print_octal_alternate
        addu    $s0, $zero, $zero
        placed_at 0x801D31A4
1:      andi    $v0, $a0, 7
        addiu   $v0, $v0, 0x30
        addiu   $s1, $s1, -1
        sb      $v0, 0($s1)
        srl     $a0, $a0, 3
        bne     $a0, $zero, 1b
        addiu   $s0, $s0, 1
        placed_at 0x801D31C0
print_octal_alternate:
        lw      $v0, RECORD_FLAGS($sp)    # '#': a leading zero unless the first digit is one
        nop
        andi    $v0, $v0, FLAG_ALTERNATE
        beq     $v0, $zero, print_octal_fill
        nop
        placed_at 0x801D31D4
        beq     $s0, $zero, print_octal_fill
        nop
        placed_at 0x801D31DC
        lbu     $v0, 0($s1)
        addiu   $v1, $zero, 0x30
        beq     $v0, $v1, print_octal_fill
        nop
        placed_at 0x801D31EC
        addiu   $s1, $s1, -1
        sb      $v1, 0($s1)
        addiu   $s0, $s0, 1
        placed_at 0x801D31F8
print_octal_fill:
        lw      $v0, RECORD_PRECISION($sp)
        addiu   $t1, $zero, OCTAL_CAP
        slt     $at, $v0, $t1
        beq     $at, $zero, 1f          # the precision capped to the work area
        addiu   $v1, $zero, 0x30
        placed_at 0x801D320C
        addu    $t1, $v0, $zero
        placed_at 0x801D3210
1:      slt     $v0, $s0, $t1
        beq     $v0, $zero, print_piece
        nop
        placed_at 0x801D321C
        addiu   $s1, $s1, -1
        sb      $v1, 0($s1)
        b       1b
        addiu   $s0, $s0, 1
        placed_at 0x801D322C
        nop                             # a word without effect: the pointer handler lies at its place
        placed_at 0x801D3230
print_pointer:
        lw      $v1, RECORD_FLAGS($sp)    # eight digits, whatever the format's precision
        addiu   $v0, $zero, 8
        ori     $v1, $v1, FLAG_LONG | FLAG_PRECISION
        sw      $v0, RECORD_PRECISION($sp)
        sw      $v1, RECORD_FLAGS($sp)
        placed_at 0x801D3244
print_hex_upper:
        lui     $a3, %hi(PRINT_DIGITS_UPPER)
        addiu   $a3, $a3, %lo(PRINT_DIGITS_UPPER)
        j       print_hex
        nop
        placed_at 0x801D3254
print_hex_lower:
        lui     $a3, %hi(PRINT_DIGITS_LOWER)
        addiu   $a3, $a3, %lo(PRINT_DIGITS_LOWER)
        placed_at 0x801D325C
print_hex:
        lw      $v1, ARGUMENT_POINTER($sp)
        nop
        addiu   $v0, $v1, 4
        sw      $v0, ARGUMENT_POINTER($sp)
        lw      $a0, 0($v1)
        lw      $v1, RECORD_FLAGS($sp)
        nop
        andi    $v0, $v1, FLAG_HALF
        beq     $v0, $zero, 1f
        andi    $v0, $v1, FLAG_PRECISION
        placed_at 0x801D3284
        andi    $a0, $a0, 0xFFFF
        placed_at 0x801D3288
1:      bne     $v0, $zero, print_hex_loop
        andi    $v0, $v1, FLAG_ZERO
        placed_at 0x801D3290
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D3298
        lw      $a2, RECORD_WIDTH($sp)    # the width, less the prefix's two characters with '#'
        andi    $v0, $v1, FLAG_ALTERNATE
        srl     $v0, $v0, 1
        subu    $a2, $a2, $v0
        sw      $a2, RECORD_PRECISION($sp)
        placed_at 0x801D32AC
2:      lw      $v0, RECORD_PRECISION($sp)
        nop
        bgtz    $v0, print_hex_loop
        addiu   $v0, $zero, 1
        placed_at 0x801D32BC
        sw      $v0, RECORD_PRECISION($sp)
        placed_at 0x801D32C0
print_hex_loop:
        beq     $a0, $zero, print_hex_fill
        addu    $s0, $zero, $zero
        placed_at 0x801D32C8
1:      andi    $v0, $a0, 15
        addu    $v0, $a3, $v0
        lbu     $v0, 0($v0)
        srl     $a0, $a0, 4
        addiu   $s1, $s1, -1
        addiu   $s0, $s0, 1
        bne     $a0, $zero, 1b
        sb      $v0, 0($s1)
        placed_at 0x801D32E8
print_hex_fill:
        lw      $v0, RECORD_PRECISION($sp)
        addiu   $t1, $zero, HEX_CAP
        slt     $at, $v0, $t1
        beq     $at, $zero, 1f          # the precision capped to the work area
        addiu   $v1, $zero, 0x30
        placed_at 0x801D32FC
        addu    $t1, $v0, $zero
        placed_at 0x801D3300
1:      slt     $v0, $s0, $t1
        beq     $v0, $zero, print_hex_prefix
        nop
        placed_at 0x801D330C
2:      addiu   $s1, $s1, -1
        addiu   $s0, $s0, 1
        slt     $v0, $s0, $t1
        bne     $v0, $zero, 2b
        sb      $v1, 0($s1)
        placed_at 0x801D3320
print_hex_prefix:
        lw      $v1, RECORD_FLAGS($sp)    # '#': '0' and the conversion character, for zero too
        addiu   $v0, $zero, 0x30
        andi    $v1, $v1, FLAG_ALTERNATE
        beq     $v1, $zero, print_piece
        nop
        placed_at 0x801D3334
        addiu   $s1, $s1, -1
        sb      $a1, 0($s1)
        addiu   $s1, $s1, -1
        addiu   $s0, $s0, 2
        j       print_piece
        sb      $v0, 0($s1)
        placed_at 0x801D334C
print_character:
        lw      $v0, ARGUMENT_POINTER($sp)
        addiu   $s1, $s1, -1
        addiu   $v1, $v0, 4
        sw      $v1, ARGUMENT_POINTER($sp)
        lw      $v0, 0($v0)
        addiu   $s0, $zero, 1
        j       print_piece
        sb      $v0, 0($s1)             # the low byte, a zero byte too
        placed_at 0x801D336C
# A string is copied from where it lies: to its zero byte, or to at most the precision; with '#' it is
# counted, its first byte the length.
print_string:
        lw      $v0, ARGUMENT_POINTER($sp)
        lw      $v1, RECORD_FLAGS($sp)
        addiu   $a0, $v0, 4
        sw      $a0, ARGUMENT_POINTER($sp)
        lw      $s1, 0($v0)
        andi    $v0, $v1, FLAG_ALTERNATE
        beq     $v0, $zero, 1f
        andi    $v0, $v1, FLAG_PRECISION
        placed_at 0x801D338C
        lbu     $s0, 0($s1)
        beq     $v0, $zero, print_piece
        addiu   $s1, $s1, 1
        placed_at 0x801D3398
        lw      $v1, RECORD_PRECISION($sp)
        nop
        slt     $v0, $v1, $s0
        beq     $v0, $zero, print_piece
        nop
        placed_at 0x801D33AC
        j       print_piece
        addu    $s0, $v1, $zero
        placed_at 0x801D33B4
1:      addu    $a0, $s1, $zero
        bne     $v0, $zero, 2f
        addu    $a1, $zero, $zero
        placed_at 0x801D33C0
        jal     STRING_LENGTH
        nop
        placed_at 0x801D33C8
        j       print_piece
        addu    $s0, $v0, $zero
        placed_at 0x801D33D0
2:      lw      $s0, RECORD_PRECISION($sp) # the length when no zero byte lies within it
        jal     BYTE_SEARCH
        addu    $a2, $s0, $zero
        placed_at 0x801D33DC
        beq     $v0, $zero, print_piece
        nop
        placed_at 0x801D33E4
        j       print_piece
        subu    $s0, $v0, $s1
        placed_at 0x801D33EC
        nop                             # a word without effect: the count store lies at its place
        placed_at 0x801D33F0
print_count:
        lw      $v0, ARGUMENT_POINTER($sp)  # the count so far, into the value's address; nothing output
        lw      $v1, RECORD_FLAGS($sp)
        addiu   $a0, $v0, 4
        sw      $a0, ARGUMENT_POINTER($sp)
        lw      $s1, 0($v0)
        andi    $v0, $v1, FLAG_HALF
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D3410
        j       buffer_print_next
        sh      $s2, 0($s1)
        placed_at 0x801D3418
1:      j       buffer_print_next
        sw      $s2, 0($s1)
        nop                             # a word without effect: the percent handler lies at its place
        placed_at 0x801D3424
# '%' is output as itself; any other character the table sends here ends the print.
print_percent:
        addiu   $v0, $zero, 0x25
        bne     $a1, $v0, buffer_print_end
        addu    $v0, $s2, $s3

# A literal character into the buffer (v0 its place).
        game_routine buffer_print_literal, 0x801D3430, 0x801D343C
        sb      $a1, 0($v0)
        j       buffer_print_next
        addiu   $s2, $s2, 1

# The output of a piece (s1 its start, s0 its length) in the width: spaces before it, or after it with
# '-'; the count includes them.
        game_routine print_piece, 0x801D343C, 0x801D34D0
        lw      $v0, RECORD_WIDTH($sp)
        lw      $v1, RECORD_FLAGS($sp)
        slt     $v0, $s0, $v0
        beq     $v0, $zero, print_piece_copy
        addu    $a0, $s2, $s3
        placed_at 0x801D3450
        andi    $v0, $v1, FLAG_LEFT
        bne     $v0, $zero, print_piece_copy_from
        addu    $a1, $s1, $zero
        placed_at 0x801D345C
        addu    $v1, $s3, $s2
        placed_at 0x801D3460
1:      sb      $s4, 0($v1)             # the spaces before; the width counts down to the length
        lw      $v0, RECORD_WIDTH($sp)
        addiu   $v1, $v1, 1
        addiu   $v0, $v0, -1
        sw      $v0, RECORD_WIDTH($sp)
        slt     $v0, $s0, $v0
        bne     $v0, $zero, 1b
        addiu   $s2, $s2, 1
        placed_at 0x801D3480
        addu    $a0, $s2, $s3
        nop                             # words without effect: the copy lies at its place
        nop
        placed_at 0x801D348C
print_piece_copy:
        addu    $a1, $s1, $zero
        placed_at 0x801D3490
print_piece_copy_from:
        addu    $a2, $s0, $zero
        jal     BYTE_COPY
        nop
        placed_at 0x801D349C
        lw      $a3, RECORD_WIDTH($sp)    # the spaces after, with '-'
        addu    $s2, $s2, $s0
        slt     $v0, $s0, $a3
        beq     $v0, $zero, buffer_print_next
        addu    $v1, $s3, $s2
        placed_at 0x801D34B0
1:      sb      $s4, 0($v1)
        addiu   $s0, $s0, 1
        addiu   $v1, $v1, 1
        slt     $v0, $s0, $a3
        bne     $v0, $zero, 1b
        addiu   $s2, $s2, 1
        placed_at 0x801D34C8
        j       buffer_print_next
        nop

# The next format character: back to the scan with v0 = '%', or the end at the format's zero byte.
        game_routine buffer_print_next, 0x801D34D0, 0x801D34F0
        lw      $v1, FORMAT_POINTER($sp)
        nop
        addiu   $v0, $v1, 1
        sw      $v0, FORMAT_POINTER($sp)
        lbu     $a1, 1($v1)
        nop
        bne     $a1, $zero, buffer_print_scan
        addiu   $v0, $zero, 0x25

# The end: the zero byte after the text, the count in v0, the registers and the frame restored.
        game_routine buffer_print_end, 0x801D34F0, 0x801D3528
        addu    $v0, $s3, $s2
        sb      $zero, 0($v0)
        addu    $v0, $s2, $zero
        lw      $ra, 580($sp)
        lw      $s6, 576($sp)
        lw      $s5, 572($sp)
        lw      $s4, 568($sp)
        lw      $s3, 564($sp)
        lw      $s2, 560($sp)
        lw      $s1, 556($sp)
        lw      $s0, 552($sp)
        nop                             # a word without effect: the return fills the routine's end
        jr      $ra
        addiu   $sp, $sp, 584

# The digit strings of the hexadecimal handlers (the pointer's and 'X' upper case, 'x' lower case) and
# the handler of every conversion character from 'L' to 'x': the conventional letters, the modifiers
# 'h', 'l' and 'L'; any other character (and '%', below 'L') reaches the percent-and-end handler.
        game_data buffer_print_data, 0x801CC100, 0x801CC1DC
        cell_at PRINT_DIGITS_UPPER
        .ascii  "0123456789ABCDEF"
        cell_at PRINT_DIGITS_LOWER
        .ascii  "0123456789abcdef"
        cell_at PRINT_HANDLERS
        .word   print_third                             # L
        .word   print_percent, print_percent, print_percent, print_percent  # M N O P
        .word   print_percent, print_percent, print_percent, print_percent  # Q R S T
        .word   print_percent, print_percent, print_percent                 # U V W
        .word   print_hex_upper                         # X
        .word   print_percent, print_percent, print_percent, print_percent  # Y Z [ \
        .word   print_percent, print_percent, print_percent, print_percent  # ] ^ _ `
        .word   print_percent, print_percent            # a b
        .word   print_character                         # c
        .word   print_signed                            # d
        .word   print_percent, print_percent, print_percent # e f g
        .word   print_half                              # h
        .word   print_signed                            # i
        .word   print_percent, print_percent            # j k
        .word   print_long                              # l
        .word   print_percent                           # m
        .word   print_count                             # n
        .word   print_octal                             # o
        .word   print_pointer                           # p
        .word   print_percent, print_percent            # q r
        .word   print_string                            # s
        .word   print_percent                           # t
        .word   print_unsigned                          # u
        .word   print_percent, print_percent            # v w
        .word   print_hex_lower                         # x

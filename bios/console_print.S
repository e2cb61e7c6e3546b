# The BIOS's own small formatted print to the character port, and the two writers it uses: a counted
# run of characters and the one character at an address, each through the port's character writer.
        .include "bios.inc"

        .equ    PORT_WRITE_CHAR, 0xBFC08360

# Writes the a1 characters from a0 (a1 >= 0: the end is an equality test) to the port. Keeps s0, s1.
        rom_routine console_write_span, 0xBFC09198, 0xBFC091E0
        addiu   $sp, $sp, -32
        sw      $s1, 24($sp)
        addu    $s1, $a0, $a1                   # the end
        sw      $s0, 20($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 28($sp)
        placed_at 0xBFC091B0
span_test:
        bne     $s0, $s1, span_character
        nop
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
span_character:
        lb      $a0, 0($s0)
        jal     PORT_WRITE_CHAR
        addiu   $s0, $s0, 1
        placed_at 0xBFC091D8
        j       span_test
        nop

# Writes the character at a0; the character writer returns straight to the caller.
        rom_routine console_write_char_at, 0xBFC091E0, 0xBFC091EC
        lb      $a0, 0($a0)
        j       PORT_WRITE_CHAR
        nop

        .equ    DIGITS, 0xBFC1E4C0              # the digit of each value 0-15
        .equ    PERCENT_CHAR, 0xBFC09F00        # "%", for "%%" and a "%" that ends the format
        .equ    HEX_ZERO, 0xBFC09F1C            # the digit of a hexadecimal 0
        .equ    PAD_CHAR, 0xBFC09F84            # the padding of "s"
        .equ    MINUS_CHAR, 0xBFC09F88
        .equ    POINTER_PREFIX, 0xBFC09F8C      # two characters in front of "p"
        .equ    MARK_TEXT, 0xBFC09F90           # 22 characters in front of an unknown conversion
        .equ    MARK_LENGTH, 22
        .equ    MARK_END, 0xBFC09FA8            # one character after it
        .equ    ARGUMENT, 56                    # sp + 56: the next argument word's address
        .equ    CHARACTER, 52                   # sp + 52: the word of a "c"
        .equ    DIGITS_END, 48                  # sp + 48: the end mark of the decimal digits

# Words between two blocks that end in a branch: never run, they keep the code after them at the
# address the rest of the BIOS resumes it at.
.macro unreached start, end
        placed_at \start
        .rept   (\end - \start) / 4
        nop
        .endr
.endm

# The BIOS's formatted print to the character port: a0 = the format, a1-a3 and the caller's stack
# words from sp + 16 the argument words. Directives: an optional decimal width (used by "s" only),
# then "d", "i", "u" (decimal), "x" (hexadecimal, no leading zeros), "p" (a prefix and eight
# digits), "c", "s" (right-aligned in the width) or "%"; any other character is written back inside
# a marker text. Keeps s0-s7; v0 is left as the writers leave it. s0 = the conversion character, then the
# value; s1 = the address of the directive's current character, s2 = the digits, s3 = "%", s4 = the
# width, s5-s7 scratch of "s", "x", "p" and the marker.
        rom_routine console_format_print, 0xBFC091EC, 0xBFC095F8
        addiu   $sp, $sp, -104
        sw      $s0, 68($sp)
        sw      $s1, 72($sp)
        sw      $s2, 76($sp)
        sw      $s3, 80($sp)
        sw      $s4, 84($sp)
        sw      $s5, 88($sp)
        sw      $s6, 92($sp)
        sw      $s7, 96($sp)
        sw      $ra, 100($sp)
        sw      $a1, 108($sp)                   # the arguments, one array with the caller's words
        sw      $a2, 112($sp)
        beq     $a0, $zero, print_return
        sw      $a3, 116($sp)
        addiu   $t0, $sp, 108
        sw      $t0, ARGUMENT($sp)
        addu    $s0, $zero, $zero
        addiu   $s3, $zero, 37                  # "%"
        lui     $s2, %hi(DIGITS)
        addiu   $s2, $s2, %lo(DIGITS)

# The literal text from a0 up to a "%" or the end.
print_scan:
        addu    $s1, $a0, $zero
scan_byte:
        lb      $t0, 0($s1)
        subu    $a1, $s1, $a0                   # the run so far
        beq     $t0, $zero, print_end
        nop
        nop
        nop
        bne     $t0, $s3, scan_byte
        addiu   $s1, $s1, 1
        jal     console_write_span
        nop


# A directive: the width's digits, then the conversion character in s0 (kept across the write of
# "%%"), s1 at it.
        b       width_test
        addu    $s4, $zero, $zero
width_next:
        addiu   $s1, $s1, 1
width_test:
        lb      $s0, 0($s1)
        addiu   $t9, $zero, 10
        addiu   $t1, $s0, -48
        andi    $t1, $t1, 0xFF
        sltiu   $t2, $t1, 10
        beq     $t2, $zero, dispatch
        multu   $s4, $t9
        mflo    $t3
        b       width_next
        addu    $s4, $t3, $t1                   # width * 10 + digit, wrapping
dispatch:
        beq     $s0, $s3, percent_write
        lui     $a0, %hi(PERCENT_CHAR)
        bltz    $s0, conv_unknown               # above 0x7F
        slti    $t2, $s0, 106                   # below "j"
        beq     $t2, $zero, dispatch_high
        nop
        bgtz    $s0, dispatch_low
        nop
        lui     $a0, %hi(PERCENT_CHAR)          # the format ends in the directive
percent_write:
        addiu   $a0, $a0, %lo(PERCENT_CHAR)
        jal     console_write_char_at
        nop
        beq     $s0, $zero, print_return
        nop
        addiu   $a0, $s1, 1
        b       scan_byte
        addu    $s1, $a0, $zero

# "d" and "i" (one copy each): a negative value is the minus sign and its magnitude, taken unsigned.
conv_signed:
        lw      $t2, ARGUMENT($sp)
        nop
        lw      $s0, 0($t2)
        addiu   $t2, $t2, 4
        bgez    $s0, decimal
        sw      $t2, ARGUMENT($sp)
        lui     $a0, %hi(MINUS_CHAR)
        jal     console_write_char_at
        addiu   $a0, $a0, %lo(MINUS_CHAR)
        subu    $s0, $zero, $s0
        b       decimal
        nop
conv_signed_i:
        lw      $t2, ARGUMENT($sp)
        nop
        lw      $s0, 0($t2)
        addiu   $t2, $t2, 4
        bgez    $s0, signed_join
        sw      $t2, ARGUMENT($sp)
        lui     $a0, %hi(MINUS_CHAR)
        jal     console_write_char_at
        addiu   $a0, $a0, %lo(MINUS_CHAR)
        subu    $s0, $zero, $s0
signed_join:
        sb      $zero, DIGITS_END($sp)
        addiu   $a0, $sp, DIGITS_END
        b       decimal_digit
        addiu   $t9, $zero, 10
conv_unsigned:
        lw      $t2, ARGUMENT($sp)
        nop
        lw      $s0, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, ARGUMENT($sp)
# Decimal: the digits from sp + 47 down, one at least, written as one run.
decimal:
        sb      $zero, DIGITS_END($sp)
        addiu   $a0, $sp, DIGITS_END
        addiu   $t9, $zero, 10
decimal_digit:
        bne     $t9, $zero, decimal_divide      # the divide guard
        divu    $zero, $s0, $t9
        break   7
decimal_divide:
        mfhi    $t3
        sltu    $t2, $s0, $t9                   # below 10: the last digit
        mflo    $s0
        addu    $t3, $s2, $t3
        lb      $t3, 0($t3)
        addiu   $a0, $a0, -1
        nop
        nop
        beq     $t2, $zero, decimal_digit
        sb      $t3, 0($a0)
        addiu   $a1, $sp, DIGITS_END
        subu    $a1, $a1, $a0
        nop
        jal     console_write_span
        nop
        b       print_scan
        addiu   $a0, $s1, 1
        unreached 0xBFC093B8, 0xBFC093C0

# "c", "d", "i" (s0 from 1 to "i", not "%").
dispatch_low:
        addiu   $t1, $zero, 100                 # "d"
        beq     $s0, $t1, conv_signed
        addiu   $t1, $zero, 105                 # "i"
        beq     $s0, $t1, conv_signed_i
        addiu   $t1, $zero, 99                  # "c"
        beq     $s0, $t1, conv_char
        nop
        b       conv_unknown
        nop

# Hexadecimal: the nibbles from the highest one that is set; a 0 is the one character.
conv_hex:
        lw      $t2, ARGUMENT($sp)
        addiu   $s5, $zero, 28                  # the shift
        lw      $s0, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, ARGUMENT($sp)
        bne     $s0, $zero, hex_nibble
        nop
        b       hex_zero
        lui     $a0, %hi(HEX_ZERO)
hex_nibble:
        srlv    $t3, $s0, $s5
        beq     $t3, $zero, hex_skip            # nothing set at or above this nibble
        andi    $t3, $t3, 15
        jal     console_write_char_at
        addu    $a0, $s2, $t3
hex_skip:
        bne     $s5, $zero, hex_nibble
        addiu   $s5, $s5, -4
        addiu   $a0, $s1, 1
        b       scan_byte
        addu    $s1, $a0, $zero

# "p": the prefix and all eight digits.
conv_pointer:
        lw      $t2, ARGUMENT($sp)
        addiu   $s5, $zero, 28
        lw      $s0, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, ARGUMENT($sp)
        lui     $a0, %hi(POINTER_PREFIX)
        addiu   $a0, $a0, %lo(POINTER_PREFIX)
        jal     console_write_span
        addiu   $a1, $zero, 2
pointer_nibble:
        srlv    $t3, $s0, $s5
        andi    $t3, $t3, 15
        jal     console_write_char_at
        addu    $a0, $s2, $t3
        addiu   $s5, $s5, -4
        bgez    $s5, pointer_nibble
        nop
        nop                                     # keeps print_next at its fixed address
        placed_at 0xBFC09474
# Past the conversion character, back to the literal scan.
print_next:
        addiu   $a0, $s1, 1
        b       scan_byte
        addu    $s1, $a0, $zero
        unreached 0xBFC09480, 0xBFC09488

# "u", "x", "p", "s" (s0 from "j" on).
dispatch_high:
        addiu   $t1, $zero, 117                 # "u"
        beq     $s0, $t1, conv_unsigned
        addiu   $t1, $zero, 120                 # "x"
        beq     $s0, $t1, conv_hex
        addiu   $t1, $zero, 112                 # "p"
        beq     $s0, $t1, conv_pointer
        addiu   $t1, $zero, 115                 # "s"
        bne     $s0, $t1, conv_unknown
        nop

# "s": padding in front up to the width (s6 counts), then the whole string (s7 its length); a null
# string is the padding alone.
conv_string:
        lw      $t2, ARGUMENT($sp)
        nop
        lw      $s5, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, ARGUMENT($sp)
        beq     $s5, $zero, string_null
        addu    $s6, $zero, $zero
        addu    $s7, $zero, $zero
string_count:
        addu    $t3, $s5, $s7
        lb      $t3, 0($t3)
        nop
        bne     $t3, $zero, string_count
        addiu   $s7, $s7, 1
        addiu   $s7, $s7, -1
        addu    $s6, $s7, $zero
string_pad:
        slt     $t2, $s6, $s4
        beq     $t2, $zero, string_text
        addu    $a1, $s7, $zero
        lui     $a0, %hi(PAD_CHAR)
        addiu   $a0, $a0, %lo(PAD_CHAR)
        addiu   $s6, $s6, 1
        jal     console_write_char_at
        nop
        b       string_pad
        nop
string_text:
        jal     console_write_span
        addu    $a0, $s5, $zero
        b       print_scan
        addiu   $a0, $s1, 1

# The one character of a hexadecimal 0 (a0 holds its upper half from the branch here).
hex_zero:
        jal     console_write_char_at
        addiu   $a0, $a0, %lo(HEX_ZERO)
        b       print_scan
        addiu   $a0, $s1, 1
        unreached 0xBFC09530, 0xBFC09538

# "c": the argument word's low byte, from the word stored in the frame.
conv_char:
        lw      $t2, ARGUMENT($sp)
        addiu   $a0, $sp, CHARACTER
        lw      $t3, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, ARGUMENT($sp)
        sw      $t3, CHARACTER($sp)
        nop
        nop
        jal     console_write_char_at
        nop
        addiu   $a0, $s1, 1
        b       scan_byte
        addu    $s1, $a0, $zero

# Any other conversion character: inside the marker text; s7 holds the texts' upper half.
conv_unknown:
        lui     $s7, %hi(MARK_TEXT)
        addiu   $a0, $s7, %lo(MARK_TEXT)
        jal     console_write_span
        addiu   $a1, $zero, MARK_LENGTH
        jal     console_write_char_at
        addu    $a0, $s1, $zero
        jal     console_write_char_at
        addiu   $a0, $s7, %lo(MARK_END)
        b       print_scan
        addiu   $a0, $s1, 1

print_return:
        lw      $ra, 100($sp)
        lw      $s7, 96($sp)
        lw      $s6, 92($sp)
        lw      $s5, 88($sp)
        lw      $s4, 84($sp)
        lw      $s3, 80($sp)
        lw      $s2, 76($sp)
        lw      $s1, 72($sp)
        lw      $s0, 68($sp)
        jr      $ra
        addiu   $sp, $sp, 104

# The end of the format: the pending run, if any.
print_end:
        beq     $a1, $zero, print_return
        nop
        jal     console_write_span
        nop
        b       print_return
        nop

# A null "s": the padding alone, s6 counting.
string_null:
        lui     $a0, %hi(PAD_CHAR)
        slt     $t2, $s6, $s4
        beq     $t2, $zero, print_next
        addiu   $a0, $a0, %lo(PAD_CHAR)
        jal     console_write_char_at
        addiu   $s6, $s6, 1
        b       string_null
        nop

# The characters and texts the console print writes besides its arguments.
        rom_data console_hex_zero, 0xBFC09F1C, 0xBFC09F20
        .byte   '0', 0, 0, 0
        rom_data console_print_texts, 0xBFC09F84, 0xBFC09FAC
        .byte   ' ', 0, 0, 0                    # 0xBFC09F84: the padding of "s"
        .byte   '-', 0, 0, 0                    # 0xBFC09F88: the minus sign
        .ascii  "0x"                            # 0xBFC09F8C: the prefix of "p"
        .byte   0, 0
        .ascii  "[unknown conversion: %"        # 0xBFC09F90: in front of an unknown conversion
        .byte   0, 0
        .byte   ']', 0, 0, 0                    # 0xBFC09FA8: after it

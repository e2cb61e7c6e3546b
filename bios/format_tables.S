# The formatting engine's data: which handler serves each kind, the padding it writes from, the
# conversions it knows, and the digit characters. The engine finds a directive's conversion
# character among the descriptors and jumps to the handler of its kind; kind 7 (a character from the
# arguments) and kind 12 (an ordinal) are the two the handlers' code itself tells apart.
        .include "bios.inc"

        .equ    CONV_MISSING, 0xBFC08C58
        .equ    CONV_INTEGER, 0xBFC08C9C
        .equ    CONV_SKIP8, 0xBFC08F38
        .equ    CONV_STORE_COUNT, 0xBFC08F4C
        .equ    CONV_PERCENT, 0xBFC08F64
        .equ    CONV_CHAR, 0xBFC08F80
        .equ    CONV_STRING, 0xBFC08FD4
        .equ    CONV_VISIBLE, 0xBFC09028
        .equ    LOWER_DIGITS, 0xBFC09F04
        .equ    HEX_PREFIX, 0xBFC09F14          # "x0": stored in front of the digits from its end, so "0x"
        .equ    UPPER_HEX_PREFIX, 0xBFC09F17    # "X0"
        .equ    OCTAL_PREFIX, 0xBFC09F15        # "0", the tail of the hexadecimal prefix

# The handler of each kind 0-12.
        rom_data format_handler_table, 0xBFC1E244, 0xBFC1E278
        .word   CONV_INTEGER                    # 0 a number
        .word   CONV_STRING                     # 1 a string
        .word   CONV_VISIBLE                    # 2 a string with its unprintable bytes spelled out
        .word   CONV_SKIP8                      # 3 a floating-point argument, skipped
        .word   CONV_STORE_COUNT                # 4 the count so far, stored
        .word   CONV_PERCENT                    # 5 a literal "%"
        .word   CONV_CHAR                       # 6 a character from the format, repeated
        .word   CONV_CHAR                       # 7 a character from the arguments
        .word   CONV_MISSING, CONV_MISSING, CONV_MISSING, CONV_MISSING   # 8-11 named by no descriptor
        .word   CONV_INTEGER                    # 12 an ordinal

# Padding, written in pieces of at most 52.
        rom_data format_pad_text, 0xBFC1E278, 0xBFC1E2B0
        .ascii  "                                                    "
        .word   0

.macro descriptor character, base, digits, signed, prefix, kind
        .word   \character, \base, \digits, \signed, \prefix, \kind
.endm

# The conversions: character, base, digits, signed, alternate-form prefix, kind.
        rom_data format_descriptor_table, 0xBFC1E2B0, 0xBFC1E4C0
        descriptor 'd', 10, LOWER_DIGITS, 1, 0, 0
        descriptor 'i', 10, LOWER_DIGITS, 1, 0, 0
        descriptor 'u', 10, LOWER_DIGITS, 0, 0, 0
        descriptor 'o', 8, LOWER_DIGITS, 0, OCTAL_PREFIX, 0
        descriptor 'x', 16, LOWER_DIGITS, 0, HEX_PREFIX, 0
        descriptor 'X', 16, console_digit_table, 0, UPPER_HEX_PREFIX, 0
        descriptor 'p', 16, LOWER_DIGITS, 0, HEX_PREFIX, 0
        descriptor 'b', 2, LOWER_DIGITS, 0, 0, 0
        descriptor 'D', 10, LOWER_DIGITS, 1, 0, 0
        descriptor 'U', 10, LOWER_DIGITS, 0, 0, 0
        descriptor 'O', 8, LOWER_DIGITS, 0, OCTAL_PREFIX, 0
        descriptor 'N', 10, LOWER_DIGITS, 0, 0, 12
        descriptor 'c', 0, 0, 0, 0, 7
        descriptor 'r', 0, 0, 0, 0, 6
        descriptor 's', 0, 0, 0, 0, 1
        descriptor 'v', 0, 0, 0, 0, 2
        descriptor 'n', 0, 0, 0, 0, 4
        descriptor '%', 0, 0, 0, 0, 5
        descriptor 'e', 0, 0, 0, 0, 3
        descriptor 'f', 0, 0, 0, 0, 3
        descriptor 'g', 0, 0, 0, 0, 3
        descriptor 'z', 0, 0, 0, 0, 13          # a size marker: an empty field

# The digit of each value 0-15, for the console print and the engine's upper-case hexadecimal.
        rom_data console_digit_table, 0xBFC1E4C0, 0xBFC1E4D0
        .ascii  "0123456789ABCDEF"

# The text-to-integer conversion: a signed integer read from a text in a base of 2 to 36 (0: 10, or 8
# after a leading 0, or 16 after 0x), with the end of the scan and the kernel's two error words. The
# letters count as the image has them: a to j and A to J below 0, k to z and K to Z from 0 up.
        .include "bios.inc"

        .equ    KERNEL_ERROR, 0x4C74            # 22 for a bad base, 34 for a value out of range
        .equ    ERROR_LOCATION, 0x4B88          # the word it names receives the same code
        .equ    BAD_BASE, 22
        .equ    OUT_OF_RANGE, 34

# a0 = the text, a1 = the word that receives the end (one past the last character read) or 0, a2 =
# the base. v0 = the value; a2 = the base in force at the end. v0 accumulates; t1 = a minus sign; a3 =
# started (a sign, a digit or a prefix taken), then the digit; t2 = a leading zero taken; t0 = a prefix
# allowed (base 0); t3-t7 the constants 0x7FFFFFFF, 32, 0xFFFFFFFD, 48 and 120; t8 the character.
# Characters are read sign-extended, so the classes' 8-bit masks can never wrap and are left out.
        rom_routine text_to_integer, 0xBFC086E8, 0xBFC088F0
        sltiu   $v0, $a2, 37
        beq     $v0, $zero, integer_bad_base    # v0 = 0 there
        addiu   $t9, $zero, 1
        beq     $a2, $t9, integer_bad_base
        addu    $v0, $zero, $zero
        sltiu   $t0, $a2, 1
        addu    $t1, $zero, $zero
        addu    $a3, $zero, $zero
        addu    $t2, $zero, $zero
        lui     $t3, 0x7FFF
        ori     $t3, $t3, 0xFFFF
        addiu   $t4, $zero, 32
        bne     $a2, $zero, integer_constants
        addiu   $t5, $zero, -3
        b       integer_constants
        addiu   $a2, $zero, 10                  # base 0 reads as 10
        nop
integer_constants:
        addiu   $t6, $zero, 48
        j       integer_read
        addiu   $t7, $zero, 120
        .fill   8, 4, 0

# Not a sign: a 0 while nothing but a prefix could come (t2 | v0 = 0, t0 = 1: (t2 | v0) < t0) is the
# octal prefix; any other 0 is the digit 0. Every character from here on starts the number or ends it.
        placed_at 0xBFC08758
integer_not_sign:
        bne     $t8, $t6, integer_not_zero
        addiu   $a3, $zero, 1
        or      $v1, $v0, $t2
        sltu    $v1, $v1, $t0
        beq     $v1, $zero, integer_digit_0
        nop
        addiu   $t2, $zero, 1                   # the prefix 0 (v0 is 0 already)
        addiu   $a2, $zero, 8
        placed_at 0xBFC08778
integer_read:
        lb      $t8, 0($a0)
        addiu   $a0, $a0, 1                     # consumed before it is examined
        bne     $t8, $zero, integer_class
        addiu   $t9, $t8, -43                   # the sign test: (c - 43) & ~2 = 0 for + and -
integer_finish:
        beq     $a1, $zero, integer_sign
        nop
        sw      $a0, 0($a1)
integer_sign:
        beq     $t1, $zero, integer_return
        nop
        subu    $v0, $zero, $v0
integer_return:
        jr      $ra
        nop
integer_class:
        addiu   $v1, $t8, -9
        sltiu   $v1, $v1, 5                     # tab to carriage return
        beq     $t8, $t4, integer_space
        nop
        beq     $v1, $zero, integer_not_space
        and     $t9, $t9, $t5
integer_space:
        nop
        beq     $a3, $zero, integer_read        # leading white space is skipped
        nop
        b       integer_finish
        nop
integer_not_space:
        bne     $t9, $zero, integer_not_sign
        xori    $v1, $t8, 45
        sltiu   $v1, $v1, 1                     # a minus
        bne     $a3, $zero, integer_finish      # a sign after the start ends the number
        addiu   $a3, $zero, 1
        b       integer_read
        or      $t1, $t1, $v1
integer_decimal:
        addiu   $a3, $t8, -48
        placed_at 0xBFC087F4
integer_accumulate:
        slt     $v1, $a3, $a2                   # signed: a negative digit always passes
        nop
        beq     $v1, $zero, integer_finish
        mult    $a2, $v0
        mflo    $t9
        addu    $t9, $t9, $a3
        sltu    $v1, $t9, $v0                   # wrapped
        bne     $v1, $zero, integer_range
        sltu    $v1, $t9, $t3                   # below 0x7FFFFFFF
        bne     $v1, $zero, integer_taken
        addu    $v0, $t9, $zero
integer_range:
        addiu   $v1, $zero, OUT_OF_RANGE
        lw      $t9, ERROR_LOCATION($zero)
        sw      $v1, KERNEL_ERROR($zero)
        addu    $v0, $t3, $t1                   # 0x7FFFFFFF, or 0x80000000 after a minus
        sw      $v1, 0($t9)
        nop
        nop
        nop
        beq     $a1, $zero, integer_range_return
        nop
        sw      $a0, 0($a1)
        nop
integer_range_return:
        jr      $ra
        nop
integer_digit_0:
        j       integer_accumulate
        addu    $a3, $zero, $zero
integer_digit_13:
        j       integer_accumulate
        addiu   $a3, $zero, 13
integer_lower:
        addiu   $t8, $t8, -32                   # a to z: c - 107, through the capitals' c - 75
integer_upper:
        addiu   $t8, $t8, -27                   # A to Z: c - 75, through the digits' c - 48
integer_digit:
        j       integer_decimal
        nop
# Not a 0: a lower-case x after the prefix 0 while v0 is 0 and a prefix is allowed (v0 < t2 & t0) is
# the hexadecimal prefix; any other x is the letter worth 13.
integer_not_zero:
        bne     $t8, $t7, integer_not_x
        and     $v1, $t2, $t0
        sltu    $v1, $v0, $v1
        nop
        nop
        beq     $v1, $zero, integer_digit_13
        addu    $t0, $zero, $zero               # (an x read as a digit ends a base-0 scan anyway)
        addiu   $a2, $zero, 16                  # the prefix 0x
integer_taken:
        j       integer_read
        nop
        nop
        nop
integer_not_x:
        addiu   $v1, $t8, -48
        addiu   $t9, $t8, -97
        sltiu   $v1, $v1, 10
        bne     $v1, $zero, integer_digit
        sltiu   $t9, $t9, 26
        addiu   $v1, $t8, -65
        sltiu   $v1, $v1, 26
        bne     $t9, $zero, integer_lower
        nop
        bne     $v1, $zero, integer_upper
        nop
        j       integer_finish                  # in no class
        nop
integer_bad_base:
        lw      $t9, ERROR_LOCATION($zero)
        addiu   $v1, $zero, BAD_BASE
        sw      $v1, KERNEL_ERROR($zero)
        jr      $ra
        sw      $v1, 0($t9)

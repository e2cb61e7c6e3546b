# The string scanning and number services: a hexadecimal digit's value, the absolute value, the
# decimal parse with its end position, the first byte of a text in a character set, the longest runs of
# bytes inside and outside a set, and the tokenizer, whose position lies in a kernel word.
        .include "bios.inc"

        .equ    TEXT_TO_INTEGER, 0xBFC086E8     # a0 = text, a1 = end cell or 0, a2 = base
        .equ    NOT_A_DIGIT_HI, 0x0098          # 9999999 = 0x0098967F
        .equ    NOT_A_DIGIT_LO, 0x967F
        .equ    TOKEN_POSITION, 0x854C          # the delimiter the last tokenizer call replaced, or 0

# v0 = the value of the digit a0: 0-9, 10-15 for A-F and a-f, else 9999999. v1 = 1 for a decimal
# digit, else 0; a hexadecimal capital in a0 is lower-cased.
        rom_routine digit_value, 0xBFC05E74, 0xBFC05EC4
        addiu   $v0, $a0, -0x30
        sltiu   $v1, $v0, 10
        beq     $v1, $zero, digit_letter
        nop
        jr      $ra
        nop
digit_letter:
        ori     $v0, $a0, 0x20
        addiu   $v0, $v0, -0x61
        sltiu   $v0, $v0, 6
        beq     $v0, $zero, digit_none
        lui     $v0, NOT_A_DIGIT_HI
        addiu   $v0, $a0, -0x41
        sltiu   $v0, $v0, 26
        beq     $v0, $zero, digit_lower
        nop
        ori     $a0, $a0, 0x20
digit_lower:
        jr      $ra
        addiu   $v0, $a0, -0x57
digit_none:
        jr      $ra
        ori     $v0, $v0, NOT_A_DIGIT_LO

# v0 = |a0|, wrapping (0x80000000 stays); a0 := a0 XOR its sign.
        rom_routine absolute_value, 0xBFC05EC4, 0xBFC05ED4
        sra     $v0, $a0, 31
        xor     $a0, $a0, $v0
        jr      $ra
        subu    $v0, $a0, $v0

# Converts the text a0 in base 10 and stores the value at a1 (a word store); v0 = where the
# conversion stopped.
        rom_routine decimal_parse_at, 0xBFC05ED4, 0xBFC05F08
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        sw      $ra, 28($sp)
        addu    $s0, $a1, $zero
        addiu   $a1, $sp, 16                    # the end cell
        jal     TEXT_TO_INTEGER
        addiu   $a2, $zero, 10
        placed_at 0xBFC05EF0
        sw      $v0, 0($s0)
        lw      $ra, 28($sp)
        lw      $v0, 16($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# v0 = the first byte of the text a0 that occurs in the set a1, or 0. v0 is 0 whenever a text byte
# is read: at the start, and after a scan of the set has ended at its zero byte.
        rom_routine set_find_first, 0xBFC05F08, 0xBFC05F48
        addu    $v0, $zero, $zero
first_text_byte:
        lb      $v1, 0($a0)
        addu    $a2, $a1, $zero
        beq     $v1, $zero, first_exit
        nop
first_set_byte:
        lb      $v0, 0($a2)
        addiu   $a2, $a2, 1
        beq     $v0, $zero, first_next
        nop
        bne     $v0, $v1, first_set_byte
        nop
        addu    $v0, $a0, $zero                 # found
first_exit:
        jr      $ra
        nop
first_next:
        j       first_text_byte
        addiu   $a0, $a0, 1

# v0 = the longest run of consecutive bytes of the text a0 that all occur in the set a1. a0 ends at
# the text's zero byte; t0 is the current run.
        rom_routine set_longest_in, 0xBFC05F48, 0xBFC05FA8
        addu    $v0, $zero, $zero
        addu    $t0, $zero, $zero
in_text_byte:
        lb      $v1, 0($a0)
        addu    $a2, $a1, $zero
        beq     $v1, $zero, in_done
        nop
in_set_byte:
        lb      $a3, 0($a2)
        nop
        beq     $a3, $zero, in_scanned
        nop
        bne     $a3, $v1, in_set_byte
        addiu   $a2, $a2, 1
in_scanned:
        beq     $a3, $zero, in_outside
        addiu   $t0, $t0, 1
        sltu    $a3, $v0, $t0
        beq     $a3, $zero, in_next
        nop
        addu    $v0, $t0, $zero
in_next:
        j       in_text_byte
        addiu   $a0, $a0, 1
in_outside:
        j       in_next
        addu    $t0, $zero, $zero
in_done:
        jr      $ra
        nop

# v0 = the longest run of consecutive bytes of the text a0 none of which occurs in the set a1.
        rom_routine set_longest_out, 0xBFC05FA8, 0xBFC06008
        addu    $v0, $zero, $zero
        addu    $t0, $zero, $zero
out_text_byte:
        lb      $v1, 0($a0)
        addu    $a2, $a1, $zero
        beq     $v1, $zero, out_done
        nop
out_set_byte:
        lb      $a3, 0($a2)
        nop
        beq     $a3, $zero, out_scanned
        nop
        bne     $a3, $v1, out_set_byte
        addiu   $a2, $a2, 1
out_scanned:
        bne     $a3, $zero, out_inside
        addiu   $t0, $t0, 1
        sltu    $a3, $v0, $t0
        beq     $a3, $zero, out_next
        nop
        addu    $v0, $t0, $zero
out_next:
        j       out_text_byte
        addiu   $a0, $a0, 1
out_inside:
        j       out_next
        addu    $t0, $zero, $zero
out_done:
        jr      $ra
        nop

# The tokenizer: a0 = a text, or 0 to go on from the position word; a1 = the delimiters. The first
# delimiter from the start becomes a zero byte and the position word names it (0 when there is none);
# v0 = the start. Delimiters at the start are not skipped.
        rom_routine tokenizer, 0xBFC06008, 0xBFC0604C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        bne     $a0, $zero, token_search
        addu    $a3, $a0, $zero                 # the start
        lui     $t0, 1
        lw      $a3, TOKEN_POSITION - 0x10000($t0)
        nop
        addu    $a0, $a3, $zero
token_search:
        jal     set_find_first                  # keeps a3
        lui     $t0, 1
        placed_at 0xBFC06030
        beq     $v0, $zero, token_done
        sw      $v0, TOKEN_POSITION - 0x10000($t0)
        sb      $zero, 0($v0)
token_done:
        lw      $ra, 20($sp)
        addu    $v0, $a3, $zero
        jr      $ra
        addiu   $sp, $sp, 24

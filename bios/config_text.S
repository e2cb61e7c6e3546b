# The start-up configuration's settings and the small text routines the boot shares: the white-space
# test, the bounded compare, the copy and the append. Bytes are signed throughout (sign-extended
# loads), as the configuration text is compared and tested.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    CONFIG_TEXT, 0x00008598         # NUL-terminated, in the kernel's 2048-byte buffer
        .equ    LINE_FEED, 0x0A
        .equ    CARRIAGE_RETURN, 0x0D

# v0 = 1 when the byte a0 is a space or 0x09..0x0D, else 0. Changes a0 (to a0 - 9 unless it is a
# space), v0 and v1 only.
        rom_routine boot_is_space, 0xBFC0699C, 0xBFC069B8
        addiu   $v1, $zero, ' '
        beq     $a0, $v1, space_done
        addiu   $v0, $zero, 1
        addiu   $a0, $a0, -9
        sltiu   $v0, $a0, 5
space_done:
        jr      $ra
        nop

# Compares at most a2 bytes of the texts a0 and a1. v0 = 0 when they agree that far or end together
# before it, else the first differing pair's difference (a0's byte minus a1's). The loop stops only
# when the index meets the count, so a negative count is no bound. Changes v0, v1 and a3 only.
        rom_routine boot_compare, 0xBFC069B8, 0xBFC069F4
        addu    $v0, $zero, $zero               # the byte index
compare_test:
        beq     $v0, $a2, compare_equal
        addu    $v1, $a0, $v0
        addu    $a3, $a1, $v0
        lb      $v1, 0($v1)
        lb      $a3, 0($a3)
        addiu   $v0, $v0, 1
        bne     $v1, $a3, compare_differ
        subu    $a3, $v1, $a3
        bne     $v1, $zero, compare_test
        nop
compare_equal:
        jr      $ra
        addu    $v0, $zero, $zero
compare_differ:
        jr      $ra
        addu    $v0, $a3, $zero

# Copies the text a1, terminator included, to a0. v0 = 0.
        rom_routine boot_copy, 0xBFC06A8C, 0xBFC06AA8
copy_byte:
        lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, 1
        bne     $v0, $zero, copy_byte
        sb      $v0, -1($a0)
        jr      $ra
        nop

# Appends the text a1, terminator included, at the terminator of the text a0. v0 = 0.
        rom_routine boot_append, 0xBFC06AA8, 0xBFC06AE4
        j       append_end_test
        nop
append_end_next:
        addiu   $a0, $a0, 1
append_end_test:
        lb      $v0, 0($a0)
        nop
        bne     $v0, $zero, append_end_next
        nop
append_byte:
        lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, 1
        bne     $v0, $zero, append_byte
        sb      $v0, -1($a0)
        jr      $ra
        nop
        nop

# Reads the setting named a1 from the configuration text into the word at a0: the first line that
# starts with the key decides. After the key, white space, then '=' or the text's end; then white
# space and hexadecimal digits up to white space or the end (the low 32 bits kept, no digit at all
# reads 0). The value is stored and printed with its key (the print's result in v0); v0 = 0 and
# nothing stored when no line starts with the key or its line holds anything else.
        rom_routine setting_read, 0xBFC06AE4, 0xBFC06C54
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $t3, $a0, $zero                 # the result word
        j       key_length_test
        addu    $a2, $zero, $zero               # the key's length
key_length_next:
        addiu   $a2, $a2, 1
key_length_test:
        addu    $v0, $a1, $a2
        lb      $v0, 0($v0)
        nop
        bne     $v0, $zero, key_length_next
        lui     $t0, %hi(CONFIG_TEXT)
        addiu   $t0, $t0, %lo(CONFIG_TEXT)      # the position: a line's start
        placed_at 0xBFC06B14
line_compare:
        jal     boot_compare
        addu    $a0, $t0, $zero
        placed_at 0xBFC06B1C
        beq     $v0, $zero, key_matched
        addu    $t1, $zero, $zero               # the value
line_skip:
        lb      $v1, 0($t0)
        addiu   $t0, $t0, 1
        beq     $v1, $zero, setting_missing
        addiu   $v0, $zero, LINE_FEED
        beq     $v1, $v0, line_compare
        addiu   $v0, $zero, CARRIAGE_RETURN
        beq     $v1, $v0, line_compare
        nop
        j       line_skip
        nop
value_done:
        sw      $t1, 0($t3)
        lw      $ra, 20($sp)
        lui     $a0, %hi(setting_text)
        addiu   $a0, $a0, %lo(setting_text)
        addu    $a2, $t1, $zero                 # a1 is still the key
        j       FORMAT_PRINT
        addiu   $sp, $sp, 24
key_matched:
        addu    $t0, $t0, $a2
        addu    $t2, $zero, $zero               # set at the first digit
key_after:
        lb      $a3, 0($t0)
        nop
        beq     $a3, $zero, value_byte          # the key ends the text: the value is read at its end
        addiu   $v1, $zero, '='
        beq     $a3, $v1, value_byte
        addiu   $t0, $t0, 1
        placed_at 0xBFC06B88
        jal     boot_is_space
        addu    $a0, $a3, $zero
        placed_at 0xBFC06B90
        beq     $v0, $zero, setting_missing     # the key begins a longer word
        nop
        j       key_after
        nop
value_byte:
        lb      $a3, 0($t0)
        addiu   $t0, $t0, 1
        beq     $a3, $zero, value_done
        nop
        placed_at 0xBFC06BB0
        jal     boot_is_space
        addu    $a0, $a3, $zero
        placed_at 0xBFC06BB8
        beq     $v0, $zero, value_digit
        nop
        beq     $t2, $zero, value_byte          # white space before the digits
        nop
        j       value_done
        nop
value_digit:
        slti    $v0, $a3, '0'
        bne     $v0, $zero, value_upper
        slti    $v0, $a3, '9' + 1
        beq     $v0, $zero, value_upper
        addiu   $v1, $a3, -'0'
        j       value_add
        nop
value_upper:
        slti    $v0, $a3, 'A'
        bne     $v0, $zero, value_lower
        slti    $v0, $a3, 'F' + 1
        beq     $v0, $zero, value_lower
        addiu   $v1, $a3, 10 - 'A'
        j       value_add
        nop
value_lower:
        slti    $v0, $a3, 'a'
        bne     $v0, $zero, setting_missing
        slti    $v0, $a3, 'f' + 1
        beq     $v0, $zero, setting_missing
        addiu   $v1, $a3, 10 - 'a'
value_add:
        sll     $t1, $t1, 4
        addu    $t1, $t1, $v1
        j       value_byte
        addiu   $t2, $zero, 1
setting_missing:
        lw      $ra, 20($sp)
        addu    $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 24
        .fill   (0xBFC06C54 - kv_block_base - (. - kv_block_start)) / 4, 4, 0  # no path reaches these

        rom_data setting_text, 0xBFC09A84
        .asciz  "%s = %x\n"

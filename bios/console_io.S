# Character I/O on the kernel's descriptors: one character read or written on any descriptor, the
# console character writer with its tab stops and line feeds, the console character reader, the line
# reader with its editing keys, the console text writer and the formatted print through the formatter.
# Descriptor 0 is the console input, 1 the console output.
        .include "bios.inc"

        .equ    DESCRIPTOR_READ, 0xBFC04840     # a0 = descriptor, a1 = buffer, a2 = count
        .equ    DESCRIPTOR_WRITE, 0xBFC04974
        .equ    CONSOLE_COLUMN, 0x000064F8      # characters written since the last line feed
        .equ    DEFAULT_TEXT, 0xBFC097AC        # what the text writer writes for a null text
        .equ    RUN_WRITER, 0xBFC04668          # writes a run of characters through B0 0x3D
        .equ    FORMATTER, 0xBFC088F0
        .equ    LINE_MAX, 125                   # characters a line holds before its terminator

# Reads one character from descriptor a0: v0 = the byte, sign-extended, or -1 when the read moved
# nothing. Changes a0-a2, v0, v1 and what the read changes.
        rom_routine read_character, 0xBFC04CBC, 0xBFC04CF0
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        addiu   $a1, $sp, 16
        jal     DESCRIPTOR_READ
        addiu   $a2, $zero, 1
        placed_at 0xBFC04CD0
        blez    $v0, read_character_done
        addiu   $v0, $zero, -1
        lb      $v0, 16($sp)
        nop
read_character_done:
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# Writes the low byte of a0 to descriptor a1: v0 = what the write returns.
        rom_routine write_character, 0xBFC04CF0, 0xBFC04D1C
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sb      $a0, 16($sp)
        addu    $a0, $a1, $zero
        addiu   $a1, $sp, 16
        jal     DESCRIPTOR_WRITE
        addiu   $a2, $zero, 1
        placed_at 0xBFC04D0C
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# Writes a0 to the console: a tab as spaces up to the next multiple of 8 columns (v0 = 0), a line feed
# as a carriage return that ends the line (the line feed itself is not written), anything else as
# itself one column on. v0 = the write's result. Changes a0-a2, v0, v1 and what the write changes.
        rom_routine console_put, 0xBFC04D1C, 0xBFC04DA0
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        addu    $s0, $zero, $zero               # the base of the column word
        addiu   $v0, $zero, 9
        bne     $a0, $v0, console_put_not_tab
        sw      $ra, 28($sp)
        placed_at 0xBFC04D34
console_put_tab_space:
        jal     console_put
        addiu   $a0, $zero, 32
        placed_at 0xBFC04D3C
        lw      $v0, CONSOLE_COLUMN($s0)
        nop
        andi    $v0, $v0, 7
        bne     $v0, $zero, console_put_tab_space
        nop
console_put_done:                               # a tab leaves v0 = 0 from its column test
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32
console_put_not_tab:
        addiu   $v0, $zero, 10
        bne     $a0, $v0, console_put_other
        addiu   $a1, $sp, 16
        jal     console_put
        addiu   $a0, $zero, 13
        placed_at 0xBFC04D74
        j       console_put_done
        sw      $zero, CONSOLE_COLUMN($s0)
console_put_other:                              # the column counts before the byte goes out
        lw      $v0, CONSOLE_COLUMN($s0)
        addiu   $a2, $zero, 1
        addiu   $v0, $v0, 1
        sw      $v0, CONSOLE_COLUMN($s0)
        sb      $a0, 16($sp)
        jal     DESCRIPTOR_WRITE
        addiu   $a0, $zero, 1
        placed_at 0xBFC04D98
        j       console_put_done
        nop

# Reads one console character: v0 = the byte read from descriptor 0, & 0x7F. The read's result is not
# looked at, so a failed read returns what the frame held. Changes a0-a2, v0, v1.
        rom_routine console_get, 0xBFC04DA0, 0xBFC04DCC
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        addu    $a0, $zero, $zero
        addiu   $a1, $sp, 16
        jal     DESCRIPTOR_READ
        addiu   $a2, $zero, 1
        placed_at 0xBFC04DB8
        lbu     $v0, 16($sp)
        lw      $ra, 28($sp)
        andi    $v0, $v0, 0x7F
        jr      $ra
        addiu   $sp, $sp, 32

# Reads an edited line from the console into the buffer at a0 (126 bytes): backspace and delete erase
# the last character, a tab is a space, 22 takes the next character as it comes, a line feed or carriage
# return ends the line, anything else below 32 or beyond the 125th character rings the bell. Echoes
# what it stores. v0 = a0. Changes a0-a3, v0, v1.
        rom_routine read_line, 0xBFC04DCC, 0xBFC04F1C
        addiu   $sp, $sp, -56
        sw      $s0, 20($sp)
        sw      $s1, 24($sp)
        sw      $s2, 28($sp)
        sw      $s3, 32($sp)
        sw      $s4, 36($sp)
        sw      $s5, 40($sp)
        sw      $s6, 44($sp)
        sw      $s7, 48($sp)
        sw      $ra, 52($sp)
        addu    $s0, $a0, $zero                 # the start
        addu    $s1, $a0, $zero                 # the position
        addiu   $s2, $a0, LINE_MAX              # the limit
        addiu   $s3, $zero, 8
        addiu   $s4, $zero, 127
        addiu   $s5, $zero, 22
        addiu   $s6, $zero, 13
        addiu   $s7, $zero, 10
        placed_at 0xBFC04E14
read_line_next:
        jal     console_get
        nop
        placed_at 0xBFC04E1C
        beq     $v0, $s3, read_line_erase
        sltu    $v1, $s0, $s1                   # a character to erase
        bne     $v0, $s4, read_line_not_erase
        nop
read_line_erase:
        beq     $v1, $zero, read_line_ordinary  # nothing to erase: the key is a character
        nop
        jal     console_put
        addiu   $a0, $zero, 8
        placed_at 0xBFC04E3C
        jal     console_put
        addiu   $a0, $zero, 32
        placed_at 0xBFC04E44
        addiu   $s1, $s1, -1
        addiu   $a0, $zero, 8
read_line_echo_or_bell:
        jal     console_put
        nop
        placed_at 0xBFC04E54
        j       read_line_next
        nop
read_line_not_erase:
        beq     $v0, $s7, read_line_end
        addiu   $v1, $zero, 9
        beq     $v0, $s6, read_line_end
        nop
        beq     $v0, $v1, read_line_tab
        nop
        bne     $v0, $s5, read_line_ordinary
        nop
        jal     console_get                     # 22: the next character as it comes
        nop
        placed_at 0xBFC04E84
        sltu    $v1, $s1, $s2
        beq     $v1, $zero, read_line_bell
        nop
read_line_store:
        sb      $v0, 0($s1)
read_line_echo_stored:
        addu    $a0, $v0, $zero
        jal     console_put
        addiu   $s1, $s1, 1
        placed_at 0xBFC04EA0
        j       read_line_next
        nop
read_line_ordinary:
        sltiu   $v1, $v0, 32
        beq     $v1, $zero, read_line_printable
        nop
read_line_bell:
        j       read_line_echo_or_bell
        addiu   $a0, $zero, 7
read_line_tab:
        addiu   $v0, $zero, 32
read_line_printable:
        sltu    $v1, $s1, $s2
        beq     $v1, $zero, read_line_bell
        nop
        j       read_line_echo_stored
        sb      $v0, 0($s1)
read_line_end:
        nop
        jal     console_put
        addiu   $a0, $zero, 13
        placed_at 0xBFC04EE0
        sb      $zero, 0($s1)
        sw      $zero, CONSOLE_COLUMN($zero)
        addu    $v0, $s0, $zero
        lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        lw      $s2, 28($sp)
        lw      $s3, 32($sp)
        lw      $s4, 36($sp)
        lw      $s5, 40($sp)
        lw      $s6, 44($sp)
        lw      $s7, 48($sp)
        lw      $ra, 52($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 56

# Writes the text at a0 (the image's default text when a0 is 0) to the console, character by
# character. v0 = the last write's result, unchanged for an empty text. Changes a0-a2, v0, v1.
        rom_routine write_text, 0xBFC04F1C, 0xBFC04F64
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        bne     $a0, $zero, write_text_next
        addu    $s0, $a0, $zero
        lui     $s0, %hi(DEFAULT_TEXT)
        j       write_text_next
        addiu   $s0, $s0, %lo(DEFAULT_TEXT)
write_text_character:
        jal     console_put
        addiu   $s0, $s0, 1
        placed_at 0xBFC04F44
write_text_next:
        lb      $a0, 0($s0)
        nop
        bne     $a0, $zero, write_text_character
        nop
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Formatted print: a0 = the format, the arguments in a1-a3 and the caller's stack words from sp + 16.
# a1-a3 go to the caller's home words, so that all arguments lie as one array from the caller's sp + 4,
# and the formatter writes the text through the run writer. v0 = the formatter's result.
        rom_routine format_print, 0xBFC04F64, 0xBFC04FA4
        addiu   $sp, $sp, -32
        sw      $a1, 36($sp)
        sw      $a2, 40($sp)
        sw      $a3, 44($sp)
        sw      $ra, 28($sp)
        addu    $a2, $a0, $zero
        lui     $a0, %hi(RUN_WRITER)
        addiu   $a0, $a0, %lo(RUN_WRITER)
        addiu   $a3, $sp, 36
        sw      $a3, 16($sp)
        jal     FORMATTER
        addu    $a1, $zero, $zero
        placed_at 0xBFC04F94
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# What the text writer writes for a null text.
        rom_data default_text, 0xBFC097AC
        .asciz  "<NULL>"

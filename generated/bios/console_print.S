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

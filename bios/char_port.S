# The character port at 0x1F802080: a character writer, a text writer, the start-up hooks that have
# nothing to do, and the stop loop. The port is written and never read: no status, no waiting, no
# translation (a line feed goes out as the one byte 0x0A).
        .include "bios.inc"

        .equ    IO_HI, 0x1F80                   # the port lies at 0x2080 from 0x1F800000
        .equ    CHAR_PORT, 0x2080

.macro empty_routine name, start, end
        rom_routine \name, \start, \end
        jr      $ra
        nop
.endm

        empty_routine start_up_hook_0, 0xBFC08330, 0xBFC08338

# Writes the zero-terminated text at a0 to the port, the terminator not included. Leaves v0 = 0,
# v1 = 0x1F800000 and a0 just past the terminator.
        rom_routine port_write_text, 0xBFC08338, 0xBFC08360
        lui     $v1, IO_HI
        placed_at 0xBFC0833C
port_write_text_next:
        lb      $v0, 0($a0)
        addiu   $a0, $a0, 1
        bne     $v0, $zero, port_write_text_byte
        nop
        jr      $ra
        nop
port_write_text_byte:
        sb      $v0, CHAR_PORT($v1)
        j       port_write_text_next
        nop

# Writes the low byte of a0 to the port. Leaves v0 = 0x1F800000.
        rom_routine port_write_char, 0xBFC08360, 0xBFC08370
        lui     $v0, IO_HI
        sb      $a0, CHAR_PORT($v0)
        jr      $ra
        nop

        empty_routine start_up_hook_1, 0xBFC08370, 0xBFC08378
        empty_routine start_up_hook_2, 0xBFC08378, 0xBFC08380
        empty_routine start_up_hook_3, 0xBFC08380, 0xBFC08388
        empty_routine program_end_hook, 0xBFC08388, 0xBFC08390

# Stops: branches to itself for ever, interrupts as they were.
        rom_routine stop_loop, 0xBFC08390, 0xBFC08398
        stops_here 0xBFC08390
        b       stop_loop
        nop

        empty_routine start_up_hook_4, 0xBFC08398, 0xBFC083A0
        empty_routine start_up_hook_5, 0xBFC083A0, 0xBFC083A8
        empty_routine start_up_hook_6, 0xBFC083A8, 0xBFC083B0
        empty_routine error_location_hook, 0xBFC083B0, 0xBFC083B8

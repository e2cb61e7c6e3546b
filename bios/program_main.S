# The BIOS's C program: its exit routine, its main routine and the small routine that lies between main
# and the reset code's early set-up.
        .include "bios.inc"

        .equ    HANDLER_ARGS, 0x0000B054      # exit-handler arguments, 32 words
        .equ    HANDLER_ROUTINES, 0x0000B0D4  # exit-handler routine addresses, 32 words
        .equ    HANDLER_COUNT, 0x0000B154     # exit-handler count, a byte
        .equ    HANDLER_MAX, 32
        .equ    FINALISERS, 0xBFC00084        # the finaliser table: its first entry and its end coincide
        .equ    FINALISERS_END, 0xBFC00084

# Exit (a0 = status): runs the exit handlers in registration order, then the finalisers from the last
# down, then ends the program through rom_halt with the status. Never returns. Changes everything.
        rom_routine program_exit, 0xBFC00084, 0xBFC00144
        addiu   $sp, $sp, -40
        sw      $a0, 40($sp)            # the status, in the caller's argument slot, for the end
        sw      $ra, 36($sp)
        sw      $s3, 32($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $zero              # the handler index
        lui     $s1, %hi(HANDLER_ARGS)
        addiu   $s1, $s1, %lo(HANDLER_ARGS)
        lui     $s2, %hi(HANDLER_ROUTINES)
        addiu   $s2, $s2, %lo(HANDLER_ROUTINES)
        lui     $s3, %hi(HANDLER_COUNT)
        placed_at 0xBFC000B8
next_handler:
        lbu     $v0, %lo(HANDLER_COUNT)($s3)  # read again before every call: a handler may add one
        nop
        sltiu   $v1, $v0, HANDLER_MAX + 1
        bne     $v1, $zero, handler_count_read
        nop
        addiu   $v0, $zero, HANDLER_MAX # a larger count stops at the end of the tables
handler_count_read:
        sltu    $v0, $s0, $v0
        beq     $v0, $zero, handlers_done
        nop
        sll     $v1, $s0, 2
        addu    $t0, $s1, $v1
        lw      $a0, 0($t0)             # the handler's argument
        addu    $t0, $s2, $v1
        lw      $t9, 0($t0)             # and its routine
        addiu   $s0, $s0, 1
        placed_at 0xBFC000F4
        jalr    $t9
        nop
        b       next_handler
        nop
handlers_done:
        lui     $s1, %hi(FINALISERS_END)
        addiu   $s1, $s1, %lo(FINALISERS_END)
        addiu   $s2, $s1, FINALISERS - FINALISERS_END  # the first entry, the table's length below its end
        lw      $s3, 40($sp)            # the status
        beq     $s1, $s2, finalisers_done
        addiu   $s1, $s1, -4
next_finaliser:
        lw      $t9, 0($s1)
        nop
        beq     $t9, $zero, finaliser_called
        nop
        jalr    $t9
        nop
finaliser_called:
        bne     $s1, $s2, next_finaliser
        addiu   $s1, $s1, -4
        placed_at 0xBFC0013C
finalisers_done:
        jal     0xBFC09108              # rom_halt
        move    $a0, $s3

# Main (a0-a2 unused): the low-memory words, POST 0x0F, the sound processor silenced, the expansion-ROM
# hook's chance, POST 0x0E, then the boot entry, which does not return. Changes at, t0, s0 and ra.
        rom_routine program_main, 0xBFC00144, 0xBFC0019C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        lui     $s0, 0xBF80             # the POST display register, kept across the calls
        ori     $s0, $s0, 0x2041
        lui     $t0, 0x0000
        ori     $t0, $t0, 0x00FF
        sw      $t0, 0x0068($zero)
        sw      $zero, 0x0064($zero)
        lui     $t0, 0x0000
        ori     $t0, $t0, 0x000F
        placed_at 0xBFC00170
        jal     0xBFC069F4              # the sound processor's volumes to 0
        sb      $t0, 0($s0)             # POST 0x0F
        jal     expansion_rom_hook
        nop
        lui     $t0, 0x0000
        ori     $t0, $t0, 0x000E
        placed_at 0xBFC00188
        jal     0xBFC07424              # an empty routine
        sb      $t0, 0($s0)             # POST 0x0E
        lui     $at, %hi(0x00004C68)
        jal     0xBFC07390              # the boot entry
        sw      $zero, %lo(0x00004C68)($at)  # read by the boot main sequence

# Clears the word the kernel pointer at RAM 0x4B88 designates; returns that address. Changes v0.
        rom_routine clear_designated_word, 0xBFC0019C, 0xBFC001AC
        lw      $v0, 0x4B88($zero)
        nop
        jr      $ra
        sw      $zero, 0($v0)

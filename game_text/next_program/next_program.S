# The next executable of the test disc: the program the boot program loads from the disc's entry records
# and hands over to when its start-up is over. The game's own is not on the test disc; this one says on
# the console that the hand-over happened and returns to the kernel, which ends the run as it ends any
# program that returns.
        .include "game_text.inc"

        .equ    KERNEL_PRINT, 0x3F              # A0 0x3F, the kernel's formatted print

        game_routine next_program, 0x80020000, 0x8002002C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $a0, %hi(next_program_text)
        addiu   $a0, $a0, %lo(next_program_text)
        addiu   $t2, $zero, 0xA0
        jalr    $t2
        addiu   $t1, $zero, KERNEL_PRINT
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

        game_data next_program_data, 0x8002002C, 0x80020078
next_program_text:
        .asciz  "kelvarion: the boot program handed over to the test disc's next program\n"
        .balign 4

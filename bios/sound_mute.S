# Silences the sound processor: its reverb output and main volumes, right before left, to 0.
        .include "bios.inc"

        .equ    IO_HI, 0x1F80
        .equ    SPU_MAIN_LEFT, 0x1D80           # then main right, reverb left and right, a half-word each

# Writes the half-word 0 to 0x1F801D86, 0x1D84, 0x1D82 and 0x1D80 in that order. Changes v0.
        rom_routine sound_mute, 0xBFC069F4, 0xBFC06A10
        lui     $v0, IO_HI
        sh      $zero, SPU_MAIN_LEFT + 6($v0)
        sh      $zero, SPU_MAIN_LEFT + 4($v0)
        sh      $zero, SPU_MAIN_LEFT + 2($v0)
        jr      $ra
        sh      $zero, SPU_MAIN_LEFT($v0)
        nop

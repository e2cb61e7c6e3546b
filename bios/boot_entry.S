# Around the boot: its entry, which joins the start-up configuration's path and the default boot
# program's path in its frame and enters the boot; the configuration words' set and read services;
# an empty routine the reset code calls; and the boot shell's start, which copies the shell from the
# ROM to RAM 0x80030000 and runs it.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    BOOT_MAIN, 0xBFC06C7C
        .equ    TEXT_COPY, 0xBFC06A8C
        .equ    TEXT_APPEND, 0xBFC06AA8
        .equ    BYTE_COPY, 0xBFC085D8
        .equ    CACHE_FLUSH, 0xBFC057F0
        .equ    CONFIG_WORDS, 0xAE88            # threads, events, stack address
        .equ    SHELL, 0x80030000
        .equ    SHELL_ROM, 0xBFC0A500
        .equ    SHELL_ROM_END, 0xBFC1E244
        .equ    SHELL_CHUNK, 0x8000

# Never returns: the boot does not.
        rom_routine boot_entry, 0xBFC07390, 0xBFC073E0
        addiu   $sp, $sp, -0xB8
        lui     $v1, %hi(path_prefix)           # the text routines keep v1
        sw      $ra, 0xB4($sp)
        addiu   $a1, $v1, %lo(path_prefix)
        jal     TEXT_COPY
        addiu   $a0, $sp, 0x10
        placed_at 0xBFC073A8
        lui     $a1, %hi(config_name)
        addiu   $a1, $a1, %lo(config_name)
        jal     TEXT_APPEND
        addiu   $a0, $sp, 0x10
        placed_at 0xBFC073B8
        addiu   $a1, $v1, %lo(path_prefix)
        jal     TEXT_COPY
        addiu   $a0, $sp, 0x60
        placed_at 0xBFC073C4
        lui     $a1, %hi(default_name)
        addiu   $a1, $a1, %lo(default_name)
        jal     TEXT_APPEND
        addiu   $a0, $sp, 0x60
        placed_at 0xBFC073D4
        addiu   $a0, $sp, 0x10
        jal     BOOT_MAIN
        addiu   $a1, $sp, 0x60

# The configuration := threads a1, events a0, stack address a2. v0 = the words' address.
        rom_routine config_set, 0xBFC073E0, 0xBFC073F8
        ori     $v0, $zero, CONFIG_WORDS
        sw      $a1, 0($v0)
        sw      $a0, 4($v0)
        jr      $ra
        sw      $a2, 8($v0)
        nop

# The configuration into the words at a1 (threads), a0 (events) and a2 (stack address); v0, v1 and a3
# = the same three values.
        rom_routine config_get, 0xBFC073F8, 0xBFC07424
        ori     $v0, $zero, CONFIG_WORDS
        lw      $a3, 8($v0)
        lw      $v1, 4($v0)
        lw      $v0, 0($v0)
        sw      $a3, 0($a2)
        sw      $v1, 0($a0)
        jr      $ra
        sw      $v0, 0($a1)
        nop
        nop
        nop

        rom_routine boot_nothing, 0xBFC07424, 0xBFC0742C
        jr      $ra
        nop

# Copies the shell to RAM in chunks of at most 0x8000 bytes, flushes the instruction cache and jumps
# to the shell with a0 unchanged and the caller's return address, so the shell returns to the caller.
        rom_routine boot_shell_start, 0xBFC074DC, 0xBFC07578
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x20($sp)
        sw      $s2, 0x28($sp)
        sw      $s1, 0x24($sp)
        sw      $ra, 0x2C($sp)
        addu    $s2, $a0, $zero
        lui     $a1, %hi(SHELL_ROM)
        addiu   $a1, $a1, %lo(SHELL_ROM)
        lui     $s0, %hi(SHELL_ROM_END - SHELL_ROM)
        ori     $s0, $s0, %lo(SHELL_ROM_END - SHELL_ROM)  # the bytes still to copy
        lui     $a0, %hi(SHELL)
        addiu   $a0, $a0, %lo(SHELL)            # the destination
        ori     $s1, $zero, SHELL_CHUNK + 1
        placed_at 0xBFC07510
shell_test:
        bne     $s0, $zero, shell_chunk
        sltu    $v0, $s0, $s1
        placed_at 0xBFC07518
        jal     CACHE_FLUSH
        nop
        placed_at 0xBFC07520
        lw      $ra, 0x2C($sp)
        lw      $s1, 0x24($sp)
        lw      $s0, 0x20($sp)
        addu    $a0, $s2, $zero
        lw      $s2, 0x28($sp)
        lui     $t9, %hi(SHELL)
        jr      $t9
        addiu   $sp, $sp, 0x30
        placed_at 0xBFC07540
shell_chunk:
        bne     $v0, $zero, shell_copy          # the last chunk
        addu    $a2, $s0, $zero
        ori     $a2, $zero, SHELL_CHUNK
shell_copy:
        sw      $a0, 0x10($sp)
        sw      $a1, 0x14($sp)
        jal     BYTE_COPY
        sw      $a2, 0x18($sp)
        placed_at 0xBFC0755C
        lw      $a2, 0x18($sp)
        lw      $a0, 0x10($sp)
        lw      $a1, 0x14($sp)
        subu    $s0, $s0, $a2
        addu    $a0, $a0, $a2
        j       shell_test
        addu    $a1, $a1, $a2

        rom_data path_prefix, 0xBFC09C1C, 0xBFC09C24
        .asciz  "cdrom:\\"
        rom_data config_name, 0xBFC09C24, 0xBFC09C34
        .asciz  "SYSTEM.CNF;1"
        .byte   0, 0, 0
        rom_data default_name, 0xBFC09C34, 0xBFC09C40
        .asciz  "PSX.EXE;1"
        .byte   0, 0

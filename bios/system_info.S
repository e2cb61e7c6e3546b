# System information, the RAM size and a constant: the query jumps through a 15-word case table in
# the ROM to one of nine small case routines, each of which answers its caller; the RAM-size service
# programs the memory-control register's size bits and the kernel's RAM-size word, and prints the size
# or its refusal.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    RAM_SIZE_WORD, 0x60             # the installed RAM in MB
        .equ    MEMORY_CONTROL_RAM, 0x1060      # from 0x1F800000: bits 8-10 the RAM size
        .equ    SIZE_TEXT, 0xBFC09A14           # a1 = the size
        .equ    SIZE_REFUSED_TEXT, 0xBFC099E8   # a1 = 4, or the register with bits 8-10 set
        .equ    CASE_TABLE, 0xBFC0A2DC
        .equ    CASES, 15

# v0 = 0.
        rom_routine answer_none, 0xBFC05E6C, 0xBFC05E74
        jr      $ra
        addu    $v0, $zero, $zero

# The query a0: the case routine of the table's word a0 answers the caller; an index of 15 or more
# (unsigned) answers 0. a0 := 4 x a0 either way.
        rom_routine system_info, 0xBFC06220, 0xBFC06248
        sltiu   $v0, $a0, CASES
        beq     $v0, $zero, info_zero
        sll     $a0, $a0, 2
        lui     $v0, %hi(CASE_TABLE)
        addu    $v0, $v0, $a0
        lw      $v0, %lo(CASE_TABLE)($v0)
        nop
        jr      $v0
        nop
        nop

        rom_routine info_date, 0xBFC06248, 0xBFC06254
        lui     $v0, 0x2026
        jr      $ra
        ori     $v0, $v0, 0x0101
        rom_routine info_version, 0xBFC06254, 0xBFC06260
        lui     $v0, %hi(info_version_text)
        jr      $ra
        addiu   $v0, $v0, %lo(info_version_text)
        rom_routine info_processor, 0xBFC06260, 0xBFC06270
        mfc0    $v0, $15
        nop
        jr      $ra
        nop
        rom_routine info_zero, 0xBFC06270, 0xBFC06278
        jr      $ra
        addu    $v0, $zero, $zero
        rom_routine info_ram_kib, 0xBFC06278, 0xBFC06288
        lw      $v0, RAM_SIZE_WORD($zero)
        nop
        jr      $ra
        sll     $v0, $v0, 10
        rom_routine info_1024, 0xBFC06288, 0xBFC06290
        jr      $ra
        addiu   $v0, $zero, 0x400
        rom_routine info_512, 0xBFC06290, 0xBFC06298
        jr      $ra
        addiu   $v0, $zero, 0x200
        rom_routine info_one, 0xBFC06298, 0xBFC062A0
        jr      $ra
        addiu   $v0, $zero, 1
        rom_routine info_three, 0xBFC062A0, 0xBFC062A8
        jr      $ra
        addiu   $v0, $zero, 3

# Sets the RAM size to a0 MB: 2, 4, 8 or 16 go into bits 8-10 of the memory-control register (0, 4,
# 3, 7; the other bits kept) and into the RAM-size word, and the size is printed; any other size
# changes nothing and prints the refusal. Both prints return straight to the caller.
        rom_routine ram_size_set, 0xBFC062A8, 0xBFC06324
        lui     $v1, 0x1F80
        lw      $a1, MEMORY_CONTROL_RAM($v1)
        addiu   $v0, $zero, -0x701              # 0xFFFFF8FF
        addiu   $a2, $zero, 8
        bne     $a0, $a2, size_not_8
        and     $v0, $a1, $v0
        j       size_write
        ori     $v0, $v0, 0x300
size_not_8:
        slti    $a2, $a0, 9
        bne     $a2, $zero, size_below_9
        addiu   $a2, $zero, 16
        bne     $a0, $a2, size_refused
        ori     $a1, $a1, 0x700
        j       size_store
        sw      $a1, MEMORY_CONTROL_RAM($v1)
size_below_9:
        addiu   $a2, $zero, 2
        beq     $a0, $a2, size_write
        addiu   $a1, $zero, 4
        addiu   $a2, $zero, 4
        beq     $a0, $a2, size_write
        ori     $v0, $v0, 0x400
size_refused:
        lui     $a0, %hi(SIZE_REFUSED_TEXT)
        j       FORMAT_PRINT
        addiu   $a0, $a0, %lo(SIZE_REFUSED_TEXT)
size_write:
        sw      $v0, MEMORY_CONTROL_RAM($v1)
size_store:
        sw      $a0, RAM_SIZE_WORD($zero)
        addu    $a1, $a0, $zero
        lui     $a0, %hi(SIZE_TEXT)
        addiu   $a0, $a0, %lo(SIZE_TEXT)
        j       FORMAT_PRINT
        addu    $v0, $zero, $zero

# The query's case table, one routine per index: 0 the build date, 2 the version text, 3 the
# processor's identification, 5 the RAM in KiB, 6 and 7 the constants 1024 and 512, 8 and 9 the
# constants 1 and 3, every other index 0.
        rom_data info_cases, 0xBFC0A2DC, 0xBFC0A318
        .word   info_date, info_zero, info_version, info_processor, info_zero
        .word   info_ram_kib, info_1024, info_512, info_one, info_three
        .word   info_zero, info_zero, info_zero, info_zero, info_zero
# What the version case names, right after the table: the image's name.
        rom_data info_version_text, 0xBFC0A318, 0xBFC0A324
        .asciz  "VideDOZU"
        .byte   0, 0, 0

# The size's two texts.
        rom_data size_refused_text, 0xBFC099E8, 0xBFC09A14
        .asciz  "RAM size refused (%x)\n"
        .fill   0xBFC09A14 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data size_text, 0xBFC09A14, 0xBFC09A3C
        .asciz  "RAM size %d MB\n"
        .fill   0xBFC09A3C - kv_block_base - (. - kv_block_start), 1, 0

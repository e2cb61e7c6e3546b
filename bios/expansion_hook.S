# The expansion-ROM hook that main gives its chance: an expansion ROM in region 1 that carries the
# hook's text takes over; otherwise the boot goes on.
        .include "bios.inc"

        .equ    EXPANSION_ENTRY, 0x1F000080  # the expansion ROM's entry address
        .equ    EXPANSION_TEXT, 0x1F000084   # the text it carries

# Only an image whose first word is its own address looks for an expansion ROM; then the text at
# 0x1F000084 must equal the hook's text up to its terminating 0, and the hook jumps to the address at
# 0x1F000080 with ra unchanged. Returns at once in every other case. Changes t0-t5.
        rom_routine expansion_rom_hook, 0xBFC0742C
        lui     $t0, 0xBFC0
        lw      $t1, 0($t0)             # the first word of the ROM
        nop
        bne     $t1, $t0, no_expansion
        nop
        lui     $t2, %hi(EXPANSION_TEXT)
        addiu   $t2, $t2, %lo(EXPANSION_TEXT)
        lui     $t3, %hi(expansion_text)
        addiu   $t3, $t3, %lo(expansion_text)
compare_text_byte:
        lbu     $t4, 0($t2)
        lbu     $t5, 0($t3)
        addiu   $t2, $t2, 1
        bne     $t4, $t5, no_expansion
        addiu   $t3, $t3, 1
        bne     $t5, $zero, compare_text_byte
        nop
        lui     $t0, %hi(EXPANSION_ENTRY)
        lw      $t0, %lo(EXPANSION_ENTRY)($t0)
        nop
        jr      $t0
        nop
no_expansion:
        jr      $ra
        nop

# The text an expansion ROM must carry at 0x1F000084 to be run; the image chooses it.
        rom_data expansion_text, 0xBFC09C40
        .asciz  "VideDOZU expansion ROM"

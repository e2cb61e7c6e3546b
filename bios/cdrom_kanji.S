# The Kanji font's lookup: a two-byte Shift-JIS code to its glyph's address in the ROM's font, through
# a table of the runs of consecutive codes that have a glyph. The font's two areas hold JIS X 0208's
# non-kanji rows 1 to 8 and its first-level kanji, 30 bytes a glyph, each area numbered from 0. The
# image carries no font: its glyph areas are blank, so a glyph reads as zeros.
        .include "bios.inc"
        .include "file_layer.inc"

        .equ    KANJI_RANGES, 0xBFC0A1B8
        .equ    KANJI_NUMBER, 0xBFC03DE0
        .equ    KANJI_FIRST_AREA, 0xBFC66000   # codes 0x8140-0x84BE
        .equ    KANJI_SECOND_AREA, 0xBFC69D68  # codes 0x889F-0x9872

# a0 = the code (bits 16-31 ignored). v0 = its glyph's running number within its area, 16 bits, or 0
# for a code below 0x8140 or above 0x9872, which reads no table. The search starts at the table's second
# entry and stops at the first run that starts above the code; a code between two runs takes the
# number that follows on from the earlier run. Changes t6-t9.
        rom_routine kanji_number, 0xBFC03DE0, 0xBFC03E70
        andi    $a0, $a0, 0xFFFF
        ori     $t7, $zero, 0x8140        # sltiu would sign-extend the bound
        sltu    $t6, $a0, $t7
        bne     $t6, $zero, number_none
        nop
        ori     $t7, $zero, 0x9873
        sltu    $t6, $a0, $t7
        beq     $t6, $zero, number_none
        nop
        lui     $t7, %hi(KANJI_RANGES)
        addiu   $t7, $t7, %lo(KANJI_RANGES)
        b       number_test
        addiu   $t8, $zero, 1           # the entry compared first
number_next:
        addiu   $t8, $t8, 1
number_test:
        sll     $t9, $t8, 2
        addu    $t9, $t7, $t9
        lhu     $t6, 0($t9)             # the entry's first code
        nop
        sltu    $t6, $a0, $t6
        bne     $t6, $zero, number_found
        nop
        b       number_next
        nop
number_found:                           # the run is the entry before
        lhu     $t6, -4($t9)
        lhu     $t7, -2($t9)
        subu    $v0, $a0, $t6
        addu    $v0, $v0, $t7
        b       number_return
        andi    $v0, $v0, 0xFFFF
number_none:
        move    $v0, $zero
number_return:
        jr      $ra
        nop
        fill_to 0xBFC03E70

# a0 = the code (bits 16-31 ignored). v0 = the address of its glyph, or -1 for a code in neither area.
# Changes what the number's lookup changes.
        rom_routine kanji_address, 0xBFC03E70, 0xBFC03F00
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        andi    $a0, $a0, 0xFFFF
        ori     $t7, $zero, 0x8140
        sltu    $t6, $a0, $t7
        bne     $t6, $zero, address_none # below the first area is in neither
        nop
        ori     $t7, $zero, 0x84BF
        sltu    $t6, $a0, $t7
        beq     $t6, $zero, address_second
        nop
        lui     $s0, %hi(KANJI_FIRST_AREA)
        b       address_number
        addiu   $s0, $s0, %lo(KANJI_FIRST_AREA)
address_second:
        ori     $t6, $zero, 0x889F
        subu    $t6, $a0, $t6
        andi    $t6, $t6, 0xFFFF
        sltiu   $t6, $t6, 0xFD4
        beq     $t6, $zero, address_none
        nop
        lui     $s0, %hi(KANJI_SECOND_AREA)
        addiu   $s0, $s0, %lo(KANJI_SECOND_AREA)
address_number:
        jal     KANJI_NUMBER
        nop
        sll     $t6, $v0, 5             # 30 bytes a glyph
        sll     $t7, $v0, 1
        subu    $t6, $t6, $t7
        b       address_return
        addu    $v0, $s0, $t6
address_none:
        addiu   $v0, $zero, -1
address_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        fill_to 0xBFC03F00

# The runs of JIS X 0208's assigned codes in the font's two areas, each a first code and the running
# number of its glyph, in ascending order; the last entry stops every search. Checked against the
# system's Shift-JIS character map by the tests.
        rom_data kanji_ranges, 0xBFC0A1B8, 0xBFC0A288
        .hword  0x8140,    0            # 0x8140-0x817E
        .hword  0x8180,   63            # 0x8180-0x81AC
        .hword  0x81B8,  108            # 0x81B8-0x81BF
        .hword  0x81C8,  116            # 0x81C8-0x81CE
        .hword  0x81DA,  123            # 0x81DA-0x81E8
        .hword  0x81F0,  138            # 0x81F0-0x81F7
        .hword  0x81FC,  146            # 0x81FC-0x81FC
        .hword  0x824F,  147            # 0x824F-0x8258
        .hword  0x8260,  157            # 0x8260-0x8279
        .hword  0x8281,  183            # 0x8281-0x829A
        .hword  0x829F,  209            # 0x829F-0x82F1
        .hword  0x8340,  292            # 0x8340-0x837E
        .hword  0x8380,  355            # 0x8380-0x8396
        .hword  0x839F,  378            # 0x839F-0x83B6
        .hword  0x83BF,  402            # 0x83BF-0x83D6
        .hword  0x8440,  426            # 0x8440-0x8460
        .hword  0x8470,  459            # 0x8470-0x847E
        .hword  0x8480,  474            # 0x8480-0x8491
        .hword  0x849F,  492            # 0x849F-0x84BE
        .hword  0x889F,    0            # 0x889F-0x88FC
        .hword  0x8940,   94            # 0x8940-0x897E
        .hword  0x8980,  157            # 0x8980-0x89FC
        .hword  0x8A40,  282            # 0x8A40-0x8A7E
        .hword  0x8A80,  345            # 0x8A80-0x8AFC
        .hword  0x8B40,  470            # 0x8B40-0x8B7E
        .hword  0x8B80,  533            # 0x8B80-0x8BFC
        .hword  0x8C40,  658            # 0x8C40-0x8C7E
        .hword  0x8C80,  721            # 0x8C80-0x8CFC
        .hword  0x8D40,  846            # 0x8D40-0x8D7E
        .hword  0x8D80,  909            # 0x8D80-0x8DFC
        .hword  0x8E40, 1034            # 0x8E40-0x8E7E
        .hword  0x8E80, 1097            # 0x8E80-0x8EFC
        .hword  0x8F40, 1222            # 0x8F40-0x8F7E
        .hword  0x8F80, 1285            # 0x8F80-0x8FFC
        .hword  0x9040, 1410            # 0x9040-0x907E
        .hword  0x9080, 1473            # 0x9080-0x90FC
        .hword  0x9140, 1598            # 0x9140-0x917E
        .hword  0x9180, 1661            # 0x9180-0x91FC
        .hword  0x9240, 1786            # 0x9240-0x927E
        .hword  0x9280, 1849            # 0x9280-0x92FC
        .hword  0x9340, 1974            # 0x9340-0x937E
        .hword  0x9380, 2037            # 0x9380-0x93FC
        .hword  0x9440, 2162            # 0x9440-0x947E
        .hword  0x9480, 2225            # 0x9480-0x94FC
        .hword  0x9540, 2350            # 0x9540-0x957E
        .hword  0x9580, 2413            # 0x9580-0x95FC
        .hword  0x9640, 2538            # 0x9640-0x967E
        .hword  0x9680, 2601            # 0x9680-0x96FC
        .hword  0x9740, 2726            # 0x9740-0x977E
        .hword  0x9780, 2789            # 0x9780-0x97FC
        .hword  0x9840, 2914            # 0x9840-0x9872
        .hword  0xFFFF,    0            # above every code of the font

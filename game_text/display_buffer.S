# The display double buffer: the flip makes the other record and list current and hands the list to the
# list operation, the apply refreshes three bytes of the current record, passes its two blocks to the
# graphics routines and counts the frame, and the draw hands the current list, from its last word, to the
# graphics queue.
        .include "game_text.inc"

# The apply routine spans five functions: each of 0x801CCCB4, 0x801CCCDC, 0x801CCCE4 and 0x801CCD14 is
# an entry of its own. Bytes +25..+27 are addressed through the index, the calls through the current
# pointer; the two agree while the flip keeps them together.
        game_routine display_apply, 0x801CCC74, 0x801CCCB4
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        sll     $v0, $v1, 3
        subu    $v0, $v0, $v1
        lui     $v1, %hi(DISPLAY_BYTES)
        lbu     $v1, %lo(DISPLAY_BYTES)($v1)
        sll     $v0, $v0, 4             # index * 112
        lui     $at, 0x8020
        addu    $at, $at, $v0
        sb      $v1, -28423($at)        # +25 of the record the index selects
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        nop
        sll     $v0, $v1, 3

        game_routine display_apply_26, 0x801CCCB4, 0x801CCCDC
        subu    $v0, $v0, $v1
        lui     $v1, %hi(DISPLAY_BYTES + 1)
        lbu     $v1, %lo(DISPLAY_BYTES + 1)($v1)
        sll     $v0, $v0, 4
        lui     $at, 0x8020
        addu    $at, $at, $v0
        sb      $v1, -28422($at)        # +26
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        nop

        game_routine display_apply_index, 0x801CCCDC, 0x801CCCE4
        sll     $v0, $v1, 3
        subu    $v0, $v0, $v1

        game_routine display_apply_27, 0x801CCCE4, 0x801CCD14
        lui     $v1, %hi(DISPLAY_BYTES + 2)
        lbu     $v1, %lo(DISPLAY_BYTES + 2)($v1)
        sll     $v0, $v0, 4
        lui     $at, 0x8020
        addu    $at, $at, $v0
        sb      $v1, -28421($at)        # +27
        lui     $a0, %hi(DISPLAY_BUFFER_CURRENT)
        lw      $a0, %lo(DISPLAY_BUFFER_CURRENT)($a0)
        jal     0x801D52B8              # the record's second block
        addiu   $a0, $a0, 92
        placed_at 0x801CCD0C
        lui     $a0, %hi(DISPLAY_BUFFER_CURRENT)
        lw      $a0, %lo(DISPLAY_BUFFER_CURRENT)($a0)

        game_routine display_apply_end, 0x801CCD14, 0x801CCD44
        jal     0x801D5060              # the record's first block
        nop
        placed_at 0x801CCD1C
        lui     $v0, %hi(FRAME_COUNTER)
        lw      $v0, %lo(FRAME_COUNTER)($v0)
        nop
        addiu   $v0, $v0, 1
        lui     $at, %hi(FRAME_COUNTER)
        sw      $v0, %lo(FRAME_COUNTER)($at)
        lw      $ra, 32($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The flip: any index but 0 becomes 0, 0 becomes 1.
        game_routine display_flip, 0x801CCD44, 0x801CCDB0
        addiu   $sp, $sp, -24
        lui     $v1, %hi(DISPLAY_BUFFER)
        addiu   $v1, $v1, %lo(DISPLAY_BUFFER)
        lui     $a0, %hi(DISPLAY_BUFFER_INDEX)
        lw      $a0, %lo(DISPLAY_BUFFER_INDEX)($a0)
        sw      $ra, 16($sp)
        sltiu   $a0, $a0, 1
        sll     $v0, $a0, 3
        subu    $v0, $v0, $a0
        sll     $v0, $v0, 4
        addu    $v0, $v0, $v1
        lui     $at, %hi(DISPLAY_BUFFER_INDEX)
        sw      $a0, %lo(DISPLAY_BUFFER_INDEX)($at)
        sll     $a0, $a0, 4
        lui     $at, %hi(DISPLAY_BUFFER_CURRENT)
        sw      $v0, %lo(DISPLAY_BUFFER_CURRENT)($at)
        lui     $v0, %hi(DISPLAY_LIST)
        addiu   $v0, $v0, %lo(DISPLAY_LIST)
        addu    $a0, $a0, $v0
        lui     $at, %hi(DISPLAY_LIST_CURRENT)
        sw      $a0, %lo(DISPLAY_LIST_CURRENT)($at)
        placed_at 0x801CCD98
        jal     0x801D4EF4              # the list operation on (new list, 4)
        addiu   $a1, $zero, 4
        placed_at 0x801CCDA0
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The draw: the current list from its fourth (last) word.
        game_routine display_draw, 0x801CCDB0, 0x801CCDD8
        lui     $a0, %hi(DISPLAY_LIST_CURRENT)
        lw      $a0, %lo(DISPLAY_LIST_CURRENT)($a0)
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        placed_at 0x801CCDC0
        jal     0x801D4FEC
        addiu   $a0, $a0, 12
        placed_at 0x801CCDC8
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

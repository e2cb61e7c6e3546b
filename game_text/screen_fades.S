# The picture fade step: the top picture's three sprites (A1-A3 of the current buffer's block) get one
# grey level and are linked, each behind its texture-page packet, at the head of the current display list;
# a step of the fade a call. a0 = 0 brightens (0 up to 128), else it darkens (128 down to 0). The
# counter runs from 17 down; the call that takes it below 0 restarts it at 17 and returns 1, every other
# call returns 0. Any counter gives a level, clamped to 0..128; the buffer index is trusted. Changes v1,
# a0-a3, t0, t1 and at.
        .include "game_text.inc"

        .equ    SCREEN_FADE_STEPS, 17           # where the counter restarts: 18 calls a fade from there

        game_routine screen_fade, 0x801CD510, 0x801CD514
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)

# a3 the sprite, t1 its page packet, t0 the level; a0 and a2 the link masks once the level is known.
        game_routine screen_fade_step, 0x801CD514, 0x801CD6CC
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        nop                             # the index is not read in the word after its load
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v1, $v0, 4
        addu    $v0, $v1, $v0
        sll     $v0, $v0, 2             # 340 * index
        lui     $v1, %hi(SCREEN_PRIM_BLOCK)
        addiu   $v1, $v1, %lo(SCREEN_PRIM_BLOCK)
        addu    $a3, $v1, $v0
        bne     $a0, $zero, 1f
        addiu   $t1, $a3, 60
        placed_at 0x801CD544            # brightening: 128 - 8 (n - 1)
        lui     $v0, %hi(SCREEN_FADE_COUNTER)
        lw      $v0, %lo(SCREEN_FADE_COUNTER)($v0)
        addiu   $v1, $zero, 128
        addiu   $v0, $v0, -1
        sll     $v0, $v0, 3
        j       2f
        subu    $t0, $v1, $v0
        placed_at 0x801CD560            # darkening: 8 (n - 1)
1:      lui     $v0, %hi(SCREEN_FADE_COUNTER)
        lw      $v0, %lo(SCREEN_FADE_COUNTER)($v0)
        nop
        addiu   $v0, $v0, -1
        sll     $t0, $v0, 3
        placed_at 0x801CD574            # the level clamped to 0..128
2:      slti    $v0, $t0, 129
        bne     $v0, $zero, 3f
        nop                             # a free delay slot
        placed_at 0x801CD580
        j       4f
        addiu   $t0, $zero, 128
        placed_at 0x801CD588
3:      bgez    $t0, 5f
        lui     $a0, 0x00FF
        placed_at 0x801CD590
        addu    $t0, $zero, $zero
        placed_at 0x801CD594
4:      lui     $a0, 0x00FF
        placed_at 0x801CD598            # each sprite, then its page packet, linked at the list head
5:      ori     $a0, $a0, 0xFFFF
        lui     $a2, 0xFF00
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        lw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $v0, $a2
        and     $v1, $v1, $a0
        or      $v0, $v0, $v1
        sw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $a3, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        lw      $v0, 0($t1)
        and     $v1, $v1, $a0
        and     $v0, $v0, $a2
        or      $v0, $v0, $v1
        sw      $v0, 0($t1)
        lw      $v1, 0($a1)
        and     $v0, $t1, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        addiu   $a3, $a3, 20
        addiu   $t1, $t1, 8
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        lw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $v0, $a2
        and     $v1, $v1, $a0
        or      $v0, $v0, $v1
        sw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $a3, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        lw      $v0, 0($t1)
        and     $v1, $v1, $a0
        and     $v0, $v0, $a2
        or      $v0, $v0, $v1
        sw      $v0, 0($t1)
        lw      $v1, 0($a1)
        and     $v0, $t1, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        addiu   $a3, $a3, 20
        addiu   $t1, $t1, 8
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        lw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $v0, $a2
        and     $v1, $v1, $a0
        or      $v0, $v0, $v1
        sw      $v0, 0($a3)
        lw      $v1, 0($a1)
        and     $v0, $a3, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        lw      $v0, 0($t1)
        and     $v1, $v1, $a0
        and     $v0, $v0, $a2

# The last sprite's page packet, the counter stepped down and the result. The list head's last update
# is stored in the branch's delay slot.
        game_routine screen_fade_end, 0x801CD6CC, 0x801CD720
        or      $v0, $v0, $v1
        sw      $v0, 0($t1)
        lw      $v1, 0($a1)
        and     $v0, $t1, $a0
        and     $v1, $v1, $a2
        or      $v1, $v1, $v0
        lui     $v0, %hi(SCREEN_FADE_COUNTER)
        lw      $v0, %lo(SCREEN_FADE_COUNTER)($v0)
        lui     $at, %hi(SCREEN_FADE_COUNTER)
        addiu   $v0, $v0, -1
        sw      $v0, %lo(SCREEN_FADE_COUNTER)($at)
        bltz    $v0, 1f
        sw      $v1, 0($a1)
        placed_at 0x801CD700
        j       2f
        addu    $v0, $zero, $zero
        placed_at 0x801CD708            # the fade is done: the counter restarts
1:      addiu   $v0, $zero, SCREEN_FADE_STEPS
        lui     $at, %hi(SCREEN_FADE_COUNTER)
        sw      $v0, %lo(SCREEN_FADE_COUNTER)($at)
        addiu   $v0, $zero, 1
        placed_at 0x801CD718
2:      jr      $ra
        nop

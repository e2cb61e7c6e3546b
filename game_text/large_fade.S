# The large-picture fade: the six sprites of the 640 by 496 picture (D1-D6 of the current buffer's block)
# get one grey level and are linked, each behind its texture-page packet, at the head of the current
# display list. a0 = 0 fades in (level 128 - 8 (n - 1)), else out (8 (n - 1)), clamped to 0..128, from
# the counter n; the call that takes the counter below 0 restarts it at 17 and returns 1, every other
# call returns 0. A leaf without a frame, entered through dispatch only; the buffer index and the list
# address are trusted. The routine is cut in two at 0x801CDDD4, inside D2's colour, and runs on there
# with the registers as they are: a3 the sprite, t1 its page packet, t0 the level, a0 and a1 the masks,
# a2 the list address.
        .include "game_text.inc"

        .equ    LARGE_FADE_STEPS, 17            # where the counter restarts: 18 calls a fade from there

        game_routine large_fade, 0x801CDCC8, 0x801CDDD4
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        nop                             # the index is not read in the word after its load
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v1, $v0, 4
        addu    $v0, $v1, $v0
        sll     $v0, $v0, 2             # 340 * index
        lui     $v1, %hi(SCREEN_PRIM_BLOCK)
        addiu   $v1, $v1, %lo(SCREEN_PRIM_BLOCK)
        addu    $v0, $v1, $v0
        addiu   $a3, $v0, 172
        bne     $a0, $zero, 1f
        addiu   $t1, $v0, 292
        placed_at 0x801CDD00            # fading in
        lui     $v0, %hi(SCREEN_LARGE_FADE_COUNTER)
        lw      $v0, %lo(SCREEN_LARGE_FADE_COUNTER)($v0)
        addiu   $v1, $zero, 128
        addiu   $v0, $v0, -1
        sll     $v0, $v0, 3
        j       2f
        subu    $t0, $v1, $v0
        placed_at 0x801CDD1C            # fading out
1:      lui     $v0, %hi(SCREEN_LARGE_FADE_COUNTER)
        lw      $v0, %lo(SCREEN_LARGE_FADE_COUNTER)($v0)
        nop
        addiu   $v0, $v0, -1
        sll     $t0, $v0, 3
        placed_at 0x801CDD30            # the level clamped to 0..128
2:      slti    $v0, $t0, 129
        bne     $v0, $zero, 3f
        nop                             # a free delay slot
        placed_at 0x801CDD3C
        j       4f
        addiu   $t0, $zero, 128
        placed_at 0x801CDD44
3:      bgez    $t0, 5f
        lui     $a0, 0x00FF
        placed_at 0x801CDD4C
        addu    $t0, $zero, $zero
        placed_at 0x801CDD50
4:      lui     $a0, 0x00FF
        placed_at 0x801CDD54
5:      ori     $a0, $a0, 0xFFFF
        lui     $a1, 0xFF00
        placed_at 0x801CDD5C            # D1 and its page packet, then D2's first two colour bytes
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        addiu   $a3, $a3, 20
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        and     $v1, $a0, $t1
        lw      $v0, 0($a2)
        addiu   $t1, $t1, 8
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)

        game_routine large_fade_rest, 0x801CDDD4, 0x801CDE04
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        addiu   $a3, $a3, 20

        game_routine large_fade_links, 0x801CDE04, 0x801CE000
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        and     $v1, $a0, $t1
        lw      $v0, 0($a2)
        addiu   $t1, $t1, 8
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        placed_at 0x801CDE3C            # D3
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        addiu   $a3, $a3, 20
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        and     $v1, $a0, $t1
        lw      $v0, 0($a2)
        addiu   $t1, $t1, 8
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        placed_at 0x801CDEAC            # D4
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        addiu   $a3, $a3, 20
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        and     $v1, $a0, $t1
        lw      $v0, 0($a2)
        addiu   $t1, $t1, 8
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        placed_at 0x801CDF1C            # D5
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        addiu   $a3, $a3, 20
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        and     $v1, $a0, $t1
        lw      $v0, 0($a2)
        addiu   $t1, $t1, 8
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        placed_at 0x801CDF8C            # D6, whose registers stay on it
        sb      $t0, 4($a3)
        sb      $t0, 5($a3)
        sb      $t0, 6($a3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($a3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a1
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($a3)
        and     $v1, $a0, $a3
        lw      $v0, 0($a2)
        lui     $at, %hi(SCREEN_LARGE_FADE_COUNTER)
        and     $v0, $a1, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t1)
        and     $v0, $v0, $a0
        and     $v1, $a1, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t1)
        placed_at 0x801CDFE4            # D6's page packet linked below, the counter stepped down
        and     $a0, $a0, $t1
        lui     $v1, %hi(SCREEN_LARGE_FADE_COUNTER)
        lw      $v1, %lo(SCREEN_LARGE_FADE_COUNTER)($v1)
        lw      $v0, 0($a2)
        addiu   $v1, $v1, -1
        and     $v0, $a1, $v0
        or      $v0, $v0, $a0

        game_routine large_fade_count, 0x801CE000, 0x801CE018
        sw      $v1, %lo(SCREEN_LARGE_FADE_COUNTER)($at)
        bltz    $v1, 1f
        sw      $v0, 0($a2)             # D6's page packet linked on both paths
        placed_at 0x801CE00C
        j       large_fade_return
        addu    $v0, $zero, $zero
        placed_at 0x801CE014            # the fade is done: the counter restarts
1:      addiu   $v0, $zero, LARGE_FADE_STEPS

        game_routine large_fade_restart, 0x801CE018, 0x801CE024
        lui     $at, %hi(SCREEN_LARGE_FADE_COUNTER)
        sw      $v0, %lo(SCREEN_LARGE_FADE_COUNTER)($at)
        addiu   $v0, $zero, 1

        game_routine large_fade_return, 0x801CE024, 0x801CE02C
        jr      $ra
        nop

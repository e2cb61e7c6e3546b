# The dim link: the current buffer's full-screen dim rectangle is linked at the head of the current
# display list with its drawing-mode packet before it (the mode is set before the rectangle is drawn),
# and the countdown steps down: the call that brings it to 0 restarts it at 32 and returns 1, every
# other call returns 0. A countdown already at 0 or below goes on falling and never returns 1 again; the
# buffer index and the list address are trusted. No arguments; a0 is left with the stepped countdown.
        .include "game_text.inc"

        .equ    DIM_STEPS, 32                   # where the countdown restarts: 1 every 32nd call

        game_routine dim_link, 0x801CE02C, 0x801CE04C
        lui     $a3, 0x00FF
        ori     $a3, $a3, 0xFFFF
        lui     $v0, %hi(SCREEN_DIM_TILE)
        addiu   $v0, $v0, %lo(SCREEN_DIM_TILE)
        lui     $t0, 0xFF00
        lui     $a1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $a1, %lo(DISPLAY_BUFFER_INDEX)($a1)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)

        game_routine dim_link_list, 0x801CE04C, 0x801CE050
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)

# v1 the tile (16 bytes a buffer), then the mode packet (12 bytes a buffer).
        game_routine dim_link_packets, 0x801CE050, 0x801CE0FC
        sll     $v1, $a1, 4
        addu    $v1, $v1, $v0
        lw      $v0, 0($v1)
        lw      $a0, 0($a2)
        and     $v0, $v0, $t0
        and     $a0, $a0, $a3
        or      $v0, $v0, $a0
        sw      $v0, 0($v1)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a3
        addu    $a0, $a1, $a1
        addu    $a0, $a0, $a1
        sll     $a0, $a0, 2             # 12 * index
        lui     $a1, %hi(SCREEN_DIM_MODE)
        addiu   $a1, $a1, %lo(SCREEN_DIM_MODE)
        and     $v0, $v0, $t0
        or      $v0, $v0, $v1
        addu    $v1, $a0, $a1
        sw      $v0, 0($a2)
        lw      $a0, 0($v1)
        and     $v0, $v0, $a3
        and     $a0, $a0, $t0
        or      $a0, $a0, $v0
        sw      $a0, 0($v1)
        lw      $v0, 0($a2)
        and     $v1, $v1, $a3
        lui     $a0, %hi(SCREEN_DIM_COUNTDOWN)
        lw      $a0, %lo(SCREEN_DIM_COUNTDOWN)($a0)
        and     $v0, $v0, $t0
        or      $v0, $v0, $v1
        addiu   $a0, $a0, -1
        lui     $at, %hi(SCREEN_DIM_COUNTDOWN)
        sw      $a0, %lo(SCREEN_DIM_COUNTDOWN)($at)
        bne     $a0, $zero, 1f
        sw      $v0, 0($a2)             # the mode packet linked on both paths
        placed_at 0x801CE0DC            # down to 0: restarted, result 1
        addiu   $v0, $zero, DIM_STEPS
        lui     $at, %hi(SCREEN_DIM_COUNTDOWN)
        sw      $v0, %lo(SCREEN_DIM_COUNTDOWN)($at)
        b       2f
        addiu   $v0, $zero, 1
        placed_at 0x801CE0F0
1:      addu    $v0, $zero, $zero
        placed_at 0x801CE0F4
2:      jr      $ra
        nop

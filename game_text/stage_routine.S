# The stage routine: the bar and banner sequence of the current buffer's block, a step a call, linked at
# the head of the current display list. With a0 = 0 it links bar C1 and runs the stage screen_stage
# names: 0 grows bar C2 out from the middle and brightens it, 1 fades C2 out while banners B1 and B2 rise
# into place, each until screen_stage_timer runs out (the timer then restarts at 35 and the stage goes on
# by one), and 2 ends the sequence (stage back to 0, result 1); a negative stage or one of 3 or more
# draws nothing more and returns 0. With a0 not 0 it runs the banner fade instead: the banners at rest,
# their grey level falling with the timer, 1 on the call whose timer restarts. A leaf without a frame;
# the buffer index and the list address are trusted. Every path returns through 0x801CDCC0.
        .include "game_text.inc"

        .equ    STAGE_STEPS, 35                 # where the timer restarts: 36 calls a stage
        .equ    DIV34_MAGIC_HI, 0x7878          # x / 34 as the multiply by 0x78787879, hi >> 4
        .equ    DIV34_MAGIC_LO, 0x7879
        .equ    BANNER_REST_Y, 225
        .equ    BANNER_LEFT_X, 80
        .equ    BANNER_RIGHT_X, 336

# The head: a1 the list address, t2 B1, t4 B1's page packet, t3 C1 and then C2; a2 and a3 the masks
# (a2 then C1's low 24 bits).
        game_routine stage_routine, 0x801CD720, 0x801CD7C4
        bne     $a0, $zero, banner_fade
        lui     $v0, DIV34_MAGIC_HI
        placed_at 0x801CD728
        lui     $a2, 0x00FF
        ori     $a2, $a2, 0xFFFF
        lui     $a3, 0xFF00
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v1, $v0, 4
        addu    $v0, $v1, $v0
        sll     $v0, $v0, 2             # 340 * index
        lui     $v1, %hi(SCREEN_PRIM_BLOCK)
        addiu   $v1, $v1, %lo(SCREEN_PRIM_BLOCK)
        addu    $v0, $v1, $v0
        addiu   $t2, $v0, 84
        addiu   $t4, $v0, 124
        addiu   $t3, $v0, 140
        lw      $a0, 0($t3)             # C1 linked whatever the stage
        lw      $v1, 0($a1)
        and     $a0, $a0, $a3
        and     $v1, $v1, $a2
        or      $a0, $a0, $v1
        and     $a2, $t3, $a2
        sw      $a0, 0($t3)
        lw      $v1, 0($a1)
        addiu   $t3, $v0, 156
        and     $v1, $v1, $a3
        or      $v1, $v1, $a2
        sw      $v1, 0($a1)
        lui     $v1, %hi(SCREEN_STAGE)
        lw      $v1, %lo(SCREEN_STAGE)($v1)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, banner_stage
        slti    $v0, $v1, 2
        placed_at 0x801CD7B4
        beq     $v0, $zero, stage_end_test
        nop                             # v1 keeps the stage
        placed_at 0x801CD7BC
        bgez    $v1, bar_stage
        lui     $v1, DIV34_MAGIC_HI

# A negative stage: nothing more, result 0.
        game_routine stage_negative, 0x801CD7C4, 0x801CD7CC
        j       stage_return
        addu    $v0, $zero, $zero

# A stage of 2 or more: 2 ends the sequence, any other returns 0 as it is.
        game_routine stage_end_test, 0x801CD7CC, 0x801CD7E0
        addiu   $v0, $zero, 2
        beq     $v1, $v0, stage_sequence_end
        addu    $v0, $zero, $zero
        placed_at 0x801CD7D8
        j       stage_return
        nop

# The bar stage: t = 128 - (c - 1) * 128 / 34 clamped to 0..128, from the timer c; C2 is 3t + 3t / 4
# wide (0 to 480), centred on x 320, and its grey is 2t, at most 255. The multiplier's low half is or-ed
# into what v1 brings.
        game_routine bar_stage, 0x801CD7E0, 0x801CD7EC
        lui     $v0, %hi(SCREEN_STAGE_TIMER)
        lw      $v0, %lo(SCREEN_STAGE_TIMER)($v0)
        ori     $v1, $v1, DIV34_MAGIC_LO

        game_routine bar_stage_draw, 0x801CD7EC, 0x801CD8E8
        addiu   $v0, $v0, -1
        sll     $v0, $v0, 7
        mult    $v0, $v1
        sra     $v0, $v0, 31
        mfhi    $t5
        sra     $v1, $t5, 4
        subu    $v1, $v1, $v0           # (c - 1) * 128 / 34
        addiu   $v0, $zero, 128
        subu    $t1, $v0, $v1
        slti    $v0, $t1, 129
        bne     $v0, $zero, 1f
        nop                             # a free delay slot
        placed_at 0x801CD81C
        j       2f
        addiu   $t1, $zero, 128
        placed_at 0x801CD824
1:      bgez    $t1, 3f
        sll     $a0, $t1, 1
        placed_at 0x801CD82C
        addu    $t1, $zero, $zero
        placed_at 0x801CD830
2:      sll     $a0, $t1, 1
        placed_at 0x801CD834            # the width: 3t first, then 3t + 3t / 4 over it
3:      addu    $v0, $t1, $a0
        sh      $v0, 12($t3)
        bgez    $v0, 4f
        addu    $v1, $v0, $zero
        placed_at 0x801CD844
        addiu   $v1, $v0, 3
        placed_at 0x801CD848
4:      addu    $t1, $a0, $zero
        sra     $v1, $v1, 2
        addu    $v1, $v1, $v0
        sh      $v1, 12($t3)
        sll     $v1, $v1, 16
        sra     $v1, $v1, 16
        addiu   $v0, $zero, 640
        subu    $v0, $v0, $v1
        srl     $v1, $v0, 31
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 1
        sh      $v0, 8($t3)             # x = (640 - width) / 2
        slti    $v0, $t1, 256
        bne     $v0, $zero, 5f
        lui     $a0, 0x00FF
        placed_at 0x801CD884
        addiu   $t1, $zero, 255
        placed_at 0x801CD888            # C2's grey, C2 linked, the timer stepped down
5:      ori     $a0, $a0, 0xFFFF
        lui     $a2, 0xFF00
        sb      $t1, 4($t3)
        sb      $t1, 5($t3)
        sb      $t1, 6($t3)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        lw      $v1, 0($t3)
        lw      $v0, 0($a1)
        and     $v1, $v1, $a2
        and     $v0, $a0, $v0
        or      $v1, $v1, $v0
        and     $a0, $a0, $t3
        sw      $v1, 0($t3)
        lui     $v1, %hi(SCREEN_STAGE_TIMER)
        lw      $v1, %lo(SCREEN_STAGE_TIMER)($v1)
        lw      $v0, 0($a1)
        addiu   $v1, $v1, -1
        and     $v0, $a2, $v0
        or      $v0, $v0, $a0
        lui     $at, %hi(SCREEN_STAGE_TIMER)
        sw      $v1, %lo(SCREEN_STAGE_TIMER)($at)
        j       stage_timer_test
        sw      $v0, 0($a1)

# The banner stage: t = (c - 1) * 128 / 34 clamped to 0..128; C2's grey is 2t (at most 255) and C2 is
# linked, then B1 and B2 (grey 128, x 80 and 336) are drawn at y = 225 + 234375t / 1000000, from 255 down
# to 225, each linked with its page packet.
        game_routine banner_stage, 0x801CD8E8, 0x801CDA68
        lui     $v1, DIV34_MAGIC_HI
        lui     $v0, %hi(SCREEN_STAGE_TIMER)
        lw      $v0, %lo(SCREEN_STAGE_TIMER)($v0)
        ori     $v1, $v1, DIV34_MAGIC_LO
        addiu   $v0, $v0, -1
        sll     $v0, $v0, 7
        mult    $v0, $v1
        sra     $v0, $v0, 31
        mfhi    $t5
        sra     $v1, $t5, 4
        subu    $t1, $v1, $v0
        slti    $v0, $t1, 129
        bne     $v0, $zero, 1f
        nop                             # a free delay slot
        placed_at 0x801CD920
        j       2f
        addiu   $t1, $zero, 128
        placed_at 0x801CD928
1:      bgez    $t1, 3f
        sll     $a0, $t1, 1
        placed_at 0x801CD930
        addu    $t1, $zero, $zero
        placed_at 0x801CD934
2:      sll     $a0, $t1, 1
        placed_at 0x801CD938
3:      slti    $v0, $a0, 256
        bne     $v0, $zero, 4f
        lui     $a1, 0x00FF
        placed_at 0x801CD944
        addiu   $a0, $zero, 255
        placed_at 0x801CD948
4:      ori     $a1, $a1, 0xFFFF
        lui     $a3, 0x431B             # y / 1000000 as the multiply by 0x431BDE83, hi >> 18
        ori     $a3, $a3, 0xDE83
        lui     $t0, 0xFF00
        sb      $a0, 4($t3)
        sb      $a0, 5($t3)
        sb      $a0, 6($t3)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        lw      $v1, 0($t3)
        lw      $v0, 0($a2)
        and     $v1, $v1, $t0
        and     $v0, $a1, $v0
        or      $v1, $v1, $v0
        sw      $v1, 0($t3)
        sll     $v1, $t1, 5             # 234375t, by shifts
        subu    $v1, $v1, $t1
        sll     $v0, $v1, 6
        subu    $v0, $v0, $v1
        sll     $v0, $v0, 3
        addu    $v0, $v0, $t1
        sll     $v1, $v0, 4
        subu    $v1, $v1, $v0
        and     $v0, $a1, $t3
        addiu   $t1, $zero, 128
        lw      $a0, 0($a2)
        mult    $v1, $a3
        and     $a0, $t0, $a0
        or      $a0, $a0, $v0
        sw      $a0, 0($a2)
        lw      $a0, 0($t2)             # B1
        sra     $v1, $v1, 31
        sb      $t1, 4($t2)
        sb      $t1, 5($t2)
        sb      $t1, 6($t2)
        lui     $a2, %hi(DISPLAY_LIST_CURRENT)
        lw      $a2, %lo(DISPLAY_LIST_CURRENT)($a2)
        addiu   $v0, $zero, BANNER_LEFT_X
        sh      $v0, 8($t2)
        and     $a0, $a0, $t0
        mfhi    $t5
        sra     $a3, $t5, 18
        subu    $a3, $a3, $v1
        addiu   $a3, $a3, BANNER_REST_Y
        sh      $a3, 10($t2)
        lw      $v0, 0($a2)
        and     $v1, $t2, $a1
        and     $v0, $a1, $v0
        or      $a0, $v0, $a0
        sw      $a0, 0($t2)
        lw      $v0, 0($a2)
        addiu   $t2, $t2, 20
        and     $v0, $t0, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t4)             # B1's page packet
        and     $v0, $v0, $a1
        and     $v1, $v1, $t0
        or      $v1, $v1, $v0
        sw      $v1, 0($t4)
        lw      $v0, 0($a2)
        and     $v1, $a1, $t4
        and     $v0, $t0, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a2)
        lw      $v1, 0($t2)             # B2
        addiu   $t4, $t4, 8
        sb      $t1, 4($t2)
        sb      $t1, 5($t2)
        sb      $t1, 6($t2)
        lui     $a0, %hi(DISPLAY_LIST_CURRENT)
        lw      $a0, %lo(DISPLAY_LIST_CURRENT)($a0)

        game_routine banner_stage_right, 0x801CDA68, 0x801CDA84
        addiu   $v0, $zero, BANNER_RIGHT_X
        sh      $v0, 8($t2)
        sh      $a3, 10($t2)
        lw      $v0, 0($a0)
        and     $v1, $v1, $t0
        and     $v0, $v0, $a1
        or      $v1, $v1, $v0

        game_routine banner_stage_link, 0x801CDA84, 0x801CDAB8
        sw      $v1, 0($t2)
        lw      $v0, 0($a0)
        and     $v1, $a1, $t2
        and     $v0, $t0, $v0
        or      $v0, $v0, $v1
        sw      $v0, 0($a0)
        and     $v0, $v0, $a1           # B2's page packet
        lw      $v1, 0($t4)
        and     $a1, $a1, $t4
        and     $v1, $t0, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t4)
        lui     $v1, %hi(SCREEN_STAGE_TIMER)

        game_routine banner_stage_timer, 0x801CDAB8, 0x801CDAD4
        lw      $v1, %lo(SCREEN_STAGE_TIMER)($v1)
        lw      $v0, 0($a0)
        addiu   $v1, $v1, -1
        and     $v0, $t0, $v0
        or      $v0, $v0, $a1
        lui     $at, %hi(SCREEN_STAGE_TIMER)
        sw      $v1, %lo(SCREEN_STAGE_TIMER)($at)

        game_routine banner_stage_end, 0x801CDAD4, 0x801CDAD8
        sw      $v0, 0($a0)

# Both drawing stages end here with v1 the stepped timer: run out, it restarts and the stage goes on.
        game_routine stage_timer_test, 0x801CDAD8, 0x801CDB08
        bgez    $v1, stage_return
        addu    $v0, $zero, $zero
        placed_at 0x801CDAE0
        lui     $v0, %hi(SCREEN_STAGE)
        lw      $v0, %lo(SCREEN_STAGE)($v0)
        addiu   $v1, $zero, STAGE_STEPS
        lui     $at, %hi(SCREEN_STAGE_TIMER)
        sw      $v1, %lo(SCREEN_STAGE_TIMER)($at)
        addiu   $v0, $v0, 1
        lui     $at, %hi(SCREEN_STAGE)
        sw      $v0, %lo(SCREEN_STAGE)($at)
        j       stage_return
        addu    $v0, $zero, $zero

# The sequence is over: back to the first stage, result 1; the timer keeps its value.
        game_routine stage_sequence_end, 0x801CDB08, 0x801CDB18
        lui     $at, %hi(SCREEN_STAGE)
        sw      $zero, %lo(SCREEN_STAGE)($at)
        j       stage_return
        addiu   $v0, $zero, 1

# The banner fade: t = (c - 1) * 128 / 34 clamped to 0..128 is the banners' grey; B1 and B2 at (80, 225)
# and (336, 225), each linked with its page packet; the timer stepped down, restarted at 35 with result 1
# once it runs out. t0 the sprite, t2 its page packet, a0 and a2 the masks.
        game_routine banner_fade, 0x801CDB18, 0x801CDB6C
        ori     $v0, $v0, DIV34_MAGIC_LO
        lui     $a0, %hi(SCREEN_STAGE_TIMER)
        lw      $a0, %lo(SCREEN_STAGE_TIMER)($a0)
        lui     $v1, %hi(DISPLAY_BUFFER_INDEX)
        lw      $v1, %lo(DISPLAY_BUFFER_INDEX)($v1)
        addiu   $a0, $a0, -1
        sll     $a0, $a0, 7
        mult    $a0, $v0
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v1, $v0, 4
        addu    $v0, $v1, $v0
        sll     $v0, $v0, 2             # 340 * index
        lui     $v1, %hi(SCREEN_PRIM_BLOCK)
        addiu   $v1, $v1, %lo(SCREEN_PRIM_BLOCK)
        addu    $v0, $v1, $v0
        addiu   $t0, $v0, 84
        addiu   $t2, $v0, 124
        sra     $a0, $a0, 31
        mfhi    $t5
        sra     $v0, $t5, 4

        game_routine banner_fade_draw, 0x801CDB6C, 0x801CDBEC
        subu    $t1, $v0, $a0
        slti    $v0, $t1, 129
        bne     $v0, $zero, 1f
        nop                             # a free delay slot
        placed_at 0x801CDB7C
        j       2f
        addiu   $t1, $zero, 128
        placed_at 0x801CDB84
1:      bgez    $t1, 3f
        lui     $a0, 0x00FF
        placed_at 0x801CDB8C
        addu    $t1, $zero, $zero
        placed_at 0x801CDB90
2:      lui     $a0, 0x00FF
        placed_at 0x801CDB94            # B1
3:      ori     $a0, $a0, 0xFFFF
        addiu   $v0, $zero, BANNER_LEFT_X
        lw      $v1, 0($t0)
        addiu   $a3, $zero, BANNER_REST_Y
        sb      $t1, 4($t0)
        sb      $t1, 5($t0)
        sb      $t1, 6($t0)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        lui     $a2, 0xFF00
        sh      $v0, 8($t0)
        sh      $a3, 10($t0)
        lw      $v0, 0($a1)
        and     $v1, $v1, $a2
        and     $v0, $v0, $a0
        or      $v1, $v0, $v1
        sw      $v1, 0($t0)
        and     $v1, $a0, $t0
        lw      $v0, 0($a1)
        addiu   $t0, $t0, 20
        and     $v0, $a2, $v0
        or      $v0, $v0, $v1

        game_routine banner_fade_page, 0x801CDBEC, 0x801CDC10
        sw      $v0, 0($a1)
        lw      $v1, 0($t2)             # B1's page packet
        and     $v0, $v0, $a0
        and     $v1, $a2, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t2)
        lw      $v0, 0($a1)
        and     $v1, $a0, $t2
        and     $v0, $v0, $a2

        game_routine banner_fade_right, 0x801CDC10, 0x801CDCC0
        or      $v0, $v1, $v0
        sw      $v0, 0($a1)
        lw      $v1, 0($t0)             # B2
        addiu   $t2, $t2, 8
        sb      $t1, 4($t0)
        sb      $t1, 5($t0)
        sb      $t1, 6($t0)
        lui     $a1, %hi(DISPLAY_LIST_CURRENT)
        lw      $a1, %lo(DISPLAY_LIST_CURRENT)($a1)
        addiu   $v0, $zero, BANNER_RIGHT_X
        sh      $v0, 8($t0)
        sh      $a3, 10($t0)
        lw      $v0, 0($a1)
        and     $v1, $v1, $a2
        and     $v0, $a0, $v0
        or      $v1, $v1, $v0
        sw      $v1, 0($t0)
        lw      $v0, 0($a1)
        and     $v1, $a0, $t0
        and     $v0, $v0, $a2
        or      $v0, $v1, $v0
        sw      $v0, 0($a1)
        and     $v0, $v0, $a0           # B2's page packet
        lw      $v1, 0($t2)
        and     $a0, $a0, $t2
        and     $v1, $a2, $v1
        or      $v1, $v1, $v0
        sw      $v1, 0($t2)
        lui     $v1, %hi(SCREEN_STAGE_TIMER)
        lw      $v1, %lo(SCREEN_STAGE_TIMER)($v1)
        lw      $v0, 0($a1)
        addiu   $v1, $v1, -1
        and     $v0, $a2, $v0
        or      $v0, $v0, $a0
        lui     $at, %hi(SCREEN_STAGE_TIMER)
        sw      $v1, %lo(SCREEN_STAGE_TIMER)($at)
        bgez    $v1, 1f
        sw      $v0, 0($a1)             # the page packet linked on both paths
        placed_at 0x801CDCA8            # run out: the timer restarts, result 1
        addiu   $v0, $zero, STAGE_STEPS
        lui     $at, %hi(SCREEN_STAGE_TIMER)
        sw      $v0, %lo(SCREEN_STAGE_TIMER)($at)
        j       stage_return
        addiu   $v0, $zero, 1
        placed_at 0x801CDCBC
1:      addu    $v0, $zero, $zero

# The routine's one return, the result in v0.
        game_routine stage_return, 0x801CDCC0, 0x801CDCC8
        jr      $ra
        nop

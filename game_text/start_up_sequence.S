# The start-up sequence: one step of its fifteen states each call of the frame loop (the screens' calls,
# the staged loading started and waited on, the loaded block's images uploaded from its two offset
# tables, and the frame loop told to end), and the offset-table walker.
        .include "game_text.inc"

        .equ    STATE_COUNT, 15
        .equ    STATE_TABLE, 0x801CBDA0         # one case label a state
        .equ    LOADING_BUDGET, 100             # the counter readings the timed start may take

        .equ    IMAGE_UPLOAD, 0x801CE590        # the routines it calls
        .equ    STAGED_LOADING, 0x801CE670
        .equ    PERIOD_COUNTDOWN, 0x801CE46C
        .equ    DIM_LINK, 0x801CE02C
        .equ    PICTURE_SCREEN, 0x801CE3C8
        .equ    SCREEN_FADE, 0x801CD510
        .equ    STAGE_ROUTINE, 0x801CD720
        .equ    IMAGES_READY, 0x801CE32C
        .equ    COUNTER_READING, 0x801DC3B4
        .equ    SAVED_GAME_LOAD, 0x801D13BC

# The walker: the image upload for every item of the offset table at a0 (a count, then each item's
# offset from the table), in table order; a count of 0 or less makes no call. Keeps s0-s3 in its 48-byte
# frame.
        game_routine offset_table_walk, 0x801CE974, 0x801CE9E4
        addiu   $sp, $sp, -48
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $ra, 40($sp)
        sw      $s3, 36($sp)
        sw      $s0, 24($sp)
        addu    $s2, $zero, $a0
        addiu   $s1, $a0, 4
        lw      $s3, 0($a0)             # the count
        nop                             # a word without effect: the count is tested after its load
        blez    $s3, offset_table_walk_end
        addu    $s0, $zero, $zero
        placed_at 0x801CE9A4
        addiu   $s0, $zero, 1
        placed_at 0x801CE9A8
1:      lw      $a0, 0($s1)
        addiu   $s1, $s1, 4
        jal     IMAGE_UPLOAD
        addu    $a0, $a0, $s2
        placed_at 0x801CE9B8
        slt     $v0, $s0, $s3
        bne     $v0, $zero, 1b
        addiu   $s0, $s0, 1
        placed_at 0x801CE9C4
offset_table_walk_end:
        lw      $ra, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The sequence step: a staged loading step first while the loading is active, its result (1: finished)
# in a0 for the state's handler; states of 15 or more do nothing. Most handlers add their callee's result
# to the state, so 0 repeats the handler and 1 moves on. Uses v0, v1, a0, a1 and at; s0 and ra are kept
# in the 24-byte frame. Entered at the labels of its table too, each compiled in one shared body; the
# function of the start runs through the delay slot of its last jump.
        kivrel alias 0x801CE9E4 0x1E4 0x801CEA3C 0x801CEA4C 0x801CEA60 0x801CEA70 0x801CEAD4 0x801CEAE4 0x801CEAF8 0x801CEB00 0x801CEB18 0x801CEB44 0x801CEB58 0x801CEB80 0x801CEBB4
        game_routine start_up_step, 0x801CE9E4, 0x801CEAF4
        kivrel function 0x801CE9E4 end 0x801CEAF8
        addiu   $sp, $sp, -24
        lui     $v0, %hi(LOADER_ACTIVE)
        lw      $v0, %lo(LOADER_ACTIVE)($v0)
        addu    $a0, $zero, $zero
        sw      $ra, 20($sp)
        beq     $v0, $zero, 1f
        sw      $s0, 16($sp)
        placed_at 0x801CEA00
        jal     STAGED_LOADING
        nop
        placed_at 0x801CEA08
        addu    $a0, $zero, $v0
        placed_at 0x801CEA0C
1:      lui     $v1, %hi(START_UP_STATE)
        lw      $v1, %lo(START_UP_STATE)($v1)
        nop
        sltiu   $v0, $v1, STATE_COUNT
        beq     $v0, $zero, start_up_end
        sll     $v0, $v1, 2
        placed_at 0x801CEA24
        lui     $at, %hi(STATE_TABLE)
        addu    $at, $at, $v0
        lw      $v0, %lo(STATE_TABLE)($at)
        nop
        jr      $v0
        nop
        placed_at 0x801CEA3C
start_up_dim_link:
        jal     DIM_LINK
        nop
        placed_at 0x801CEA44
        j       start_up_tail
        nop
        placed_at 0x801CEA4C
start_up_picture_screen_0:
        addu    $a0, $zero, $zero
        jal     PICTURE_SCREEN
        addu    $a1, $zero, $zero
        placed_at 0x801CEA58
        j       start_up_tail
        nop
        placed_at 0x801CEA60
start_up_fade_0:
        jal     SCREEN_FADE
        addu    $a0, $zero, $zero
        placed_at 0x801CEA68
        j       start_up_tail
        nop
        placed_at 0x801CEA70
# The loading started: the countdown's period is the budget less the readings a draw sync took (at least
# 1), or the whole budget once the loading is active.
start_up_loading:
        lui     $v0, %hi(LOADER_ACTIVE)
        lw      $v0, %lo(LOADER_ACTIVE)($v0)
        nop
        bne     $v0, $zero, 2f
        addiu   $a0, $zero, LOADING_BUDGET
        placed_at 0x801CEA84
        jal     COUNTER_READING
        addiu   $a0, $zero, -1
        placed_at 0x801CEA8C
        jal     SAVED_GAME_LOAD
        addu    $s0, $zero, $v0         # the first reading
        placed_at 0x801CEA94
        jal     COUNTER_READING
        addiu   $a0, $zero, -1
        placed_at 0x801CEA9C
        subu    $a0, $v0, $s0           # the elapsed count, across a wrap too
        addiu   $v0, $zero, LOADING_BUDGET
        subu    $a0, $v0, $a0
        bgtz    $a0, 3f
        addiu   $v0, $zero, 1
        placed_at 0x801CEAB0
        j       3f
        addiu   $a0, $zero, 1
        placed_at 0x801CEAB8
2:      addiu   $v0, $zero, 1
        placed_at 0x801CEABC
3:      lui     $at, %hi(LOADER_ACTIVE)
        sw      $v0, %lo(LOADER_ACTIVE)($at)
        jal     PERIOD_COUNTDOWN
        nop
        placed_at 0x801CEACC
        j       start_up_tail
        nop
        placed_at 0x801CEAD4
start_up_fade_1:
        jal     SCREEN_FADE
        addiu   $a0, $zero, 1
        placed_at 0x801CEADC
        j       start_up_tail
        nop
        placed_at 0x801CEAE4
start_up_picture_screen_1:
        addiu   $a0, $zero, 1
        jal     PICTURE_SCREEN
        addiu   $a1, $zero, 1
        placed_at 0x801CEAF0
        j       start_up_tail

# The jump's delay slot, an entry of its own, and on into the stage routine with 0; the wait for the
# loading; the stage routine with 1.
        game_routine start_up_stage, 0x801CEAF4, 0x801CEB24
        nop
        placed_at 0x801CEAF8
start_up_stage_0:
        j       start_up_stage_call
        addu    $a0, $zero, $zero
        placed_at 0x801CEB00
start_up_wait_loading:
        beq     $a0, $zero, start_up_end
        addiu   $v0, $zero, 8
        placed_at 0x801CEB08
        lui     $at, %hi(START_UP_STATE)
        sw      $v0, %lo(START_UP_STATE)($at)
        j       start_up_end
        nop
        placed_at 0x801CEB18
start_up_stage_1:
        addiu   $a0, $zero, 1
        placed_at 0x801CEB1C
start_up_stage_call:
        jal     STAGE_ROUTINE
        nop

# The tail that adds the callee's result to the state; the jump to the walk; the images made ready; the
# final state, which walks both sections again on every step the loading reports finished and ends the
# frame loop; the epilogue.
        game_routine start_up_tail, 0x801CEB24, 0x801CEBC8
        lui     $v1, %hi(START_UP_STATE)
        lw      $v1, %lo(START_UP_STATE)($v1)
        nop
        addu    $v1, $v1, $v0
        lui     $at, %hi(START_UP_STATE)
        placed_at 0x801CEB38
        sw      $v1, %lo(START_UP_STATE)($at)
        j       start_up_end
        nop
        placed_at 0x801CEB44
start_up_to_walk:
        addiu   $v0, $zero, 13
        lui     $at, %hi(START_UP_STATE)
        sw      $v0, %lo(START_UP_STATE)($at)
        j       start_up_end
        nop
        placed_at 0x801CEB58
start_up_images_ready:
        jal     IMAGES_READY
        nop
        placed_at 0x801CEB60
        lui     $v0, %hi(START_UP_STATE) # read again: the call may have moved it
        lw      $v0, %lo(START_UP_STATE)($v0)
        nop
        addiu   $v0, $v0, 1
        lui     $at, %hi(START_UP_STATE)
        placed_at 0x801CEB74
        sw      $v0, %lo(START_UP_STATE)($at)
        j       start_up_end
        nop
        placed_at 0x801CEB80
start_up_walk:
        beq     $a0, $zero, start_up_end
        nop
        placed_at 0x801CEB88
        lui     $a0, %hi(LOADED_SECTION_B)
        lw      $a0, %lo(LOADED_SECTION_B)($a0)
        jal     offset_table_walk
        nop
        placed_at 0x801CEB98
        lui     $a0, %hi(LOADED_SECTION_C)
        lw      $a0, %lo(LOADED_SECTION_C)($a0)
        jal     offset_table_walk
        nop
        placed_at 0x801CEBA8
        addiu   $v0, $zero, 1
        lui     $at, %hi(MAIN_LOOP_DONE)
        sw      $v0, %lo(MAIN_LOOP_DONE)($at)
        placed_at 0x801CEBB4
start_up_end:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The states' case labels: the screens' calls in turn, the loading started, the stage routine's, the wait
# for the loading, the images made ready, and on to the walk at 13; the states the sequence steps over
# (11, 12 and 14) do nothing.
        game_data start_up_data, 0x801CBDA0, 0x801CBDDC
        .word   start_up_dim_link, start_up_picture_screen_0, start_up_fade_0, start_up_loading
        .word   start_up_fade_1, start_up_picture_screen_1, start_up_stage_0, start_up_wait_loading
        .word   start_up_stage_1, start_up_images_ready, start_up_to_walk, start_up_end, start_up_end
        .word   start_up_walk, start_up_end

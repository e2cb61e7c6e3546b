# The staged loading: one step of the eleven-stage load of the start-up each call (the entry records,
# the loaded block, its header parsed and section A transferred, the entry records again), with the
# completion callback its requests are given and the period countdown of the start-up sequence.
        .include "game_text.inc"

        .equ    STAGE_COUNT, 11
        .equ    STAGE_TABLE, 0x801CBD70         # one case label a stage, in ascending order
        .equ    BLOCK_REFUSED_TEXT, 0x801CBD48
        .equ    ENTRY_REFUSED_TEXT, 0x801CBD5C
        .equ    ENTRY_RECORD_SIZE, 60           # the second entry record follows the first
        .equ    LOADED_SECTION_A, 0x801F8E78
        .equ    LOADED_HEADER_CURSOR, 0x801F8E84
        .equ    LIST_LOAD_AREA, 0x800C0000      # the memory areas the list load places the block in
        .equ    LIST_LOAD_AREA_SIZE, 0x00100000
        .equ    TRANSFER_START, 0x1010          # section A's transfer: start and length, 0x80000 in all
        .equ    TRANSFER_LENGTH, 0x7EFF0

        .equ    SINGLE_LOAD, 0x801D0D68         # the requests and services it calls
        .equ    AREA_SET_UP, 0x801D0884
        .equ    LIST_LOAD, 0x801D0A38
        .equ    RECORD_LOAD, 0x801D0CA0
        .equ    PRINT, 0x801D2464
        .equ    TRANSFER_CALLBACK, 0x801DE028
        .equ    TRANSFER_SET_UP, 0x801DDFD0
        .equ    TRANSFER, 0x801DDF70

# The period countdown: 1 on every p-th call (a0 = p), 0 otherwise. A count found at 0 restarts at p, so
# a new p takes effect at the next restart. Changes v0 and at.
        game_routine period_countdown, 0x801CE46C, 0x801CE4A8
        lui     $v0, %hi(LOADER_PERIOD_COUNT)
        lw      $v0, %lo(LOADER_PERIOD_COUNT)($v0)
        nop
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801CE480
        lui     $at, %hi(LOADER_PERIOD_COUNT)
        sw      $a0, %lo(LOADER_PERIOD_COUNT)($at)
        lw      $v0, %lo(LOADER_PERIOD_COUNT)($at)
        nop
        placed_at 0x801CE490
1:      addiu   $v0, $v0, -1
        lui     $at, %hi(LOADER_PERIOD_COUNT)
        sw      $v0, %lo(LOADER_PERIOD_COUNT)($at)
        nop                             # a word without effect: the return fills the routine's end
        jr      $ra
        sltiu   $v0, $v0, 1

# The completion callback the requests are given: raises the flag the waiting stages test.
        game_routine request_done, 0x801CE65C, 0x801CE670
        addiu   $v0, $zero, 1
        lui     $at, %hi(REQUEST_DONE_FLAG)
        placed_at 0x801CE664
        sw      $v0, %lo(REQUEST_DONE_FLAG)($at)
        jr      $ra
        nop

# The loading step: returns 1 once the sequence is at stage 10, reached when it has finished and after a
# refused request alike; any stage of 11 or more does nothing. Each call advances at most one stage, and
# every wait on a request is unbounded. Uses v0, v1, a0-a3 and at; ra is kept in the 24-byte frame. The
# routine is entered at the eleven labels of its table too, each compiled in one shared body.
        kivrel alias 0x801CE670 0x304 0x801CE6A4 0x801CE6CC 0x801CE6F8 0x801CE75C 0x801CE7F0 0x801CE838 0x801CE868 0x801CE8BC 0x801CE8E0 0x801CE934 0x801CE958
        game_routine staged_loading, 0x801CE670, 0x801CE6A8
        lui     $v1, %hi(LOADER_STAGE)
        lw      $v1, %lo(LOADER_STAGE)($v1)
        addiu   $sp, $sp, -24           # the frame in the load's shadow, before the stage is tested
        sltiu   $v0, $v1, STAGE_COUNT
        beq     $v0, $zero, staged_loading_none
        sw      $ra, 16($sp)
        placed_at 0x801CE688
        sll     $v0, $v1, 2
        lui     $at, %hi(STAGE_TABLE)
        addu    $at, $at, $v0
        lw      $v0, %lo(STAGE_TABLE)($at)
        nop
        jr      $v0
        nop
        placed_at 0x801CE6A4
stage_0:
        lui     $a1, %hi(ENTRY_LOADER_RESULT)

# Stages 0 to 2 and the start of the header parse.
        game_routine staged_loading_requests, 0x801CE6A8, 0x801CE7A4
        lw      $a1, %lo(ENTRY_LOADER_RESULT)($a1)
        jal     SINGLE_LOAD
        addu    $a0, $zero, $zero       # the first entry record
        placed_at 0x801CE6B4
        beq     $v0, $zero, staged_loading_none
        addiu   $v0, $zero, 1
        placed_at 0x801CE6BC
        lui     $at, %hi(LOADER_STAGE)
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE6CC
stage_1:
        lui     $a1, %hi(ENTRY_LOADER_RESULT)
        lw      $a1, %lo(ENTRY_LOADER_RESULT)($a1)
        addiu   $a0, $zero, 1           # the second entry record
        jal     SINGLE_LOAD
        addiu   $a1, $a1, ENTRY_RECORD_SIZE
        placed_at 0x801CE6E0
        beq     $v0, $zero, staged_loading_none
        addiu   $v0, $zero, 2
        placed_at 0x801CE6E8
        lui     $at, %hi(LOADER_STAGE)
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE6F8
stage_2:
        lui     $a0, %hi(LIST_LOAD_AREA)
        addu    $a1, $zero, $zero
        lui     $a2, %hi(LIST_LOAD_AREA_SIZE)
        jal     AREA_SET_UP
        addu    $a3, $zero, $zero
        placed_at 0x801CE70C
        lui     $at, %hi(REQUEST_DONE_FLAG)
        sw      $zero, %lo(REQUEST_DONE_FLAG)($at)
        lui     $a0, %hi(LOADED_BLOCK)  # a one-item list: the block's item in, its address out
        addiu   $a0, $a0, %lo(LOADED_BLOCK)
        lui     $a2, %hi(request_done)
        addiu   $a2, $a2, %lo(request_done)
        jal     LIST_LOAD
        addiu   $a1, $zero, 1
        placed_at 0x801CE72C
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, 3
        placed_at 0x801CE734
        lui     $a0, %hi(BLOCK_REFUSED_TEXT)
        addiu   $a0, $a0, %lo(BLOCK_REFUSED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801CE744
        j       staged_loading_stage_v0
        addiu   $v0, $zero, 10
        placed_at 0x801CE74C
1:      lui     $at, %hi(LOADER_STAGE)
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE75C
stage_3:
        lui     $v0, %hi(REQUEST_DONE_FLAG)
        lw      $v0, %lo(REQUEST_DONE_FLAG)($v0)
        nop
        beq     $v0, $zero, staged_loading_none
        nop
        placed_at 0x801CE770
        lui     $a0, %hi(LOADED_BLOCK)
        lw      $a0, %lo(LOADED_BLOCK)($a0)
        nop
        addiu   $v0, $a0, 8
        lui     $at, %hi(LOADED_HEADER_CURSOR)
        placed_at 0x801CE784
        sw      $v0, %lo(LOADED_HEADER_CURSOR)($at)
        lw      $v1, 8($a0)             # section A's offset
        addiu   $v0, $a0, 12
        lui     $at, %hi(LOADED_HEADER_CURSOR)
        placed_at 0x801CE794
        sw      $v0, %lo(LOADED_HEADER_CURSOR)($at)
        addu    $v1, $a0, $v1
        lui     $at, %hi(LOADED_SECTION_A)
        placed_at 0x801CE7A0
        sw      $v1, %lo(LOADED_SECTION_A)($at)

# The header parse, continued, and stages 4 to 8 but the end of stage 8's refusal.
        game_routine staged_loading_transfer, 0x801CE7A4, 0x801CE90C
        lw      $v1, 12($a0)            # section B's offset
        addiu   $v0, $a0, 16
        lui     $at, %hi(LOADED_HEADER_CURSOR)
        placed_at 0x801CE7B0
        sw      $v0, %lo(LOADED_HEADER_CURSOR)($at)
        addu    $v1, $a0, $v1
        lui     $at, %hi(LOADED_SECTION_B)
        placed_at 0x801CE7BC
        sw      $v1, %lo(LOADED_SECTION_B)($at)
        lw      $v1, 16($a0)            # section C's offset
        addiu   $v0, $a0, 20
        lui     $at, %hi(LOADED_HEADER_CURSOR)
        placed_at 0x801CE7CC
        sw      $v0, %lo(LOADED_HEADER_CURSOR)($at)
        addiu   $v0, $zero, 4
        lui     $at, %hi(LOADER_STAGE)
        placed_at 0x801CE7D8
        sw      $v0, %lo(LOADER_STAGE)($at)
        addu    $v1, $a0, $v1
        lui     $at, %hi(LOADED_SECTION_C)
        placed_at 0x801CE7E4
        sw      $v1, %lo(LOADED_SECTION_C)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE7F0
stage_4:
        lui     $a0, %hi(request_done)
        addiu   $a0, $a0, %lo(request_done)
        lui     $at, %hi(REQUEST_DONE_FLAG)
        placed_at 0x801CE7FC
        sw      $zero, %lo(REQUEST_DONE_FLAG)($at)
        jal     TRANSFER_CALLBACK
        nop
        placed_at 0x801CE808
        jal     TRANSFER_SET_UP
        addiu   $a0, $zero, TRANSFER_START
        placed_at 0x801CE810
        lui     $a1, TRANSFER_LENGTH >> 16
        lui     $a0, %hi(LOADED_SECTION_A)
        lw      $a0, %lo(LOADED_SECTION_A)($a0)
        jal     TRANSFER
        ori     $a1, $a1, TRANSFER_LENGTH & 0xFFFF
        placed_at 0x801CE824
        addiu   $v0, $zero, 5
        lui     $at, %hi(LOADER_STAGE)
        placed_at 0x801CE82C
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE838
stage_5:
        lui     $v0, %hi(REQUEST_DONE_FLAG)
        lw      $v0, %lo(REQUEST_DONE_FLAG)($v0)
        nop
        beq     $v0, $zero, staged_loading_none
        nop
        placed_at 0x801CE84C
        jal     TRANSFER_CALLBACK       # the callback taken back
        addu    $a0, $zero, $zero
        placed_at 0x801CE854
        addiu   $v0, $zero, 6
        lui     $at, %hi(LOADER_STAGE)
        placed_at 0x801CE85C
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE868
stage_6:
        addu    $a0, $zero, $zero       # the first entry record, into entry_loader_result's record
        lui     $a1, %hi(ENTRY_LOADER_RESULT)
        lw      $a1, %lo(ENTRY_LOADER_RESULT)($a1)
        lui     $a2, %hi(request_done)
        addiu   $a2, $a2, %lo(request_done)
        lui     $at, %hi(REQUEST_DONE_FLAG)
        placed_at 0x801CE880
        sw      $zero, %lo(REQUEST_DONE_FLAG)($at)
        jal     RECORD_LOAD
        nop
        placed_at 0x801CE88C
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, 7
        placed_at 0x801CE894
        lui     $a0, %hi(ENTRY_REFUSED_TEXT)
        addiu   $a0, $a0, %lo(ENTRY_REFUSED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801CE8A4
        j       staged_loading_stage_v0
        addiu   $v0, $zero, 10
        placed_at 0x801CE8AC
1:      lui     $at, %hi(LOADER_STAGE)
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE8BC
stage_7:
        lui     $v0, %hi(REQUEST_DONE_FLAG)
        lw      $v0, %lo(REQUEST_DONE_FLAG)($v0)
        nop
        beq     $v0, $zero, staged_loading_none
        addiu   $v0, $zero, 8
        placed_at 0x801CE8D0
        lui     $at, %hi(LOADER_STAGE)
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE8E0
stage_8:
        addiu   $a0, $zero, 1           # the second entry record
        lui     $a1, %hi(ENTRY_LOADER_RESULT)
        lw      $a1, %lo(ENTRY_LOADER_RESULT)($a1)
        lui     $a2, %hi(request_done)
        addiu   $a2, $a2, %lo(request_done)
        lui     $at, %hi(REQUEST_DONE_FLAG)
        placed_at 0x801CE8F8
        sw      $zero, %lo(REQUEST_DONE_FLAG)($at)
        jal     RECORD_LOAD
        addiu   $a1, $a1, ENTRY_RECORD_SIZE
        placed_at 0x801CE904
        bne     $v0, $zero, staged_loading_stage_9
        addiu   $v0, $zero, 9

# Stage 8 refused: the message, then stage 10.
        game_routine staged_loading_refused, 0x801CE90C, 0x801CE924
        lui     $a0, %hi(ENTRY_REFUSED_TEXT)
        addiu   $a0, $a0, %lo(ENTRY_REFUSED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801CE91C
        j       staged_loading_stage_v0
        addiu   $v0, $zero, 10

# Stage 8 accepted, and stage 9.
        game_routine staged_loading_stage_9, 0x801CE924, 0x801CE948
        lui     $at, %hi(LOADER_STAGE)
        placed_at 0x801CE928
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE934
stage_9:
        lui     $v0, %hi(REQUEST_DONE_FLAG)
        lw      $v0, %lo(REQUEST_DONE_FLAG)($v0)
        nop
        beq     $v0, $zero, staged_loading_none
        addiu   $v0, $zero, 10

# The stage in v0, 10 on every path that comes here; and stage 10, finished.
        game_routine staged_loading_stage_v0, 0x801CE948, 0x801CE960
        lui     $at, %hi(LOADER_STAGE)
        placed_at 0x801CE94C
        sw      $v0, %lo(LOADER_STAGE)($at)
        j       staged_loading_end
        addu    $v0, $zero, $zero
        placed_at 0x801CE958
stage_10:
        j       staged_loading_end
        addiu   $v0, $zero, 1

        game_routine staged_loading_none, 0x801CE960, 0x801CE964
        addu    $v0, $zero, $zero

        game_routine staged_loading_end, 0x801CE964, 0x801CE974
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The two messages of a refused request, for the formatted print, and the stages' case labels.
        game_data staged_loading_data, 0x801CBD48, 0x801CBD9C
        .asciz  "block load refused\n"      # the loaded block's list load
        cell_at ENTRY_REFUSED_TEXT
        .asciz  "entry load refused\n"      # one of the two entry records
        cell_at STAGE_TABLE
        .word   stage_0, stage_1, stage_2, stage_3, stage_4, stage_5, stage_6, stage_7, stage_8, stage_9
        .word   stage_10

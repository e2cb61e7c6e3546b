# The boot data start-up: clears the 32 KiB work area, calls the library routine at 0x801D139C with 1,
# runs the entry-table loader into the work area, keeps its result there and in entry_loader_result, sets
# up the drive events and builds the screens' packets.
        .include "game_text.inc"

        .equ    WORK_AREA_WORDS, 0x2000
        .equ    WORK_LOADER_RESULT, 0x6800      # in the work area: the loader's result, then
        .equ    WORK_LOADER_RECORD, 0x6804      # the record it fills
        .equ    LOADER_ARGS_A, 0x801CBD24       # the loader's three argument records, 12 bytes apart
        .equ    LOADER_ARGS_B, 0x801CBD30
        .equ    LOADER_ARGS_C, 0x801CBD3C

# Changes v0, v1, a0-a3 and whatever the four callees change; s0 is kept in the frame. The result is v0
# as the screen set-up leaves it.
        game_routine boot_data_start, 0x801CE4A8, 0x801CE534
        addiu   $sp, $sp, -24
        lui     $a0, %hi(WORK_AREA)
        addu    $v1, $zero, $zero
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        placed_at 0x801CE4BC
work_clear_loop:
        sw      $zero, 0($a0)
        addiu   $v1, $v1, 1
        sltiu   $v0, $v1, WORK_AREA_WORDS
        bne     $v0, $zero, work_clear_loop
        addiu   $a0, $a0, 4
        placed_at 0x801CE4D0
        jal     0x801D139C              # a library routine, with 1
        addiu   $a0, $zero, 1
        placed_at 0x801CE4D8
        lui     $a1, %hi(LOADER_ARGS_A)
        addiu   $a1, $a1, %lo(LOADER_ARGS_A)
        lui     $a2, %hi(LOADER_ARGS_B)
        addiu   $a2, $a2, %lo(LOADER_ARGS_B)
        lui     $a3, %hi(LOADER_ARGS_C)
        addiu   $a3, $a3, %lo(LOADER_ARGS_C)
        lui     $a0, %hi(WORK_AREA)     # the record's upper half last, beside the call that takes it
        jal     0x801CF26C              # the entry-table loader
        ori     $a0, $a0, WORK_LOADER_RECORD
        placed_at 0x801CE4FC
        lui     $s0, %hi(WORK_AREA)
        ori     $s0, $s0, WORK_LOADER_RESULT
        jal     0x801CF54C              # the drive events' set-up, with a0 as the loader left it
        sw      $v0, 0($s0)
        placed_at 0x801CE50C
        lw      $v0, 0($s0)             # read back: the set-up may have changed it
        lui     $at, %hi(ENTRY_LOADER_RESULT)
        sw      $v0, %lo(ENTRY_LOADER_RESULT)($at)
        jal     0x801CD068              # the screen set-up, without arguments
        nop
        placed_at 0x801CE520
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

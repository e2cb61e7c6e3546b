# The display mode set-up: both display buffers for 640 by 240, 640 by 480 or 320 by 240. Each routine
# fills the first block (drawing area) and the second block (display area) of both buffers through the
# graphics library and then writes a few fields of the second blocks itself. In the 240-line modes
# buffer 0 draws at y 0 and shows y 240, buffer 1 the reverse; in the 480-line mode every block covers
# the whole 640 by 480 area. Each keeps s0 (the height, every call's fifth argument) and s1 (the first
# buffer) in its 40-byte frame.
        .include "game_text.inc"

        .equ    SET_DRAW_AREA, 0x801D3B34       # a0 = first block, a1 x, a2 y, a3 width, sp+16 height
        .equ    SET_SHOW_AREA, 0x801D3C04       # a0 = second block, the same area arguments

        .equ    FIRST_0, 0x00                   # the blocks, from the first buffer
        .equ    SECOND_0, 0x5C
        .equ    FIRST_1, 0x70
        .equ    SECOND_1, 0xCC
        .equ    SHOW_FIELD_8, 8                 # second-block fields written here
        .equ    SHOW_FIELD_10, 10
        .equ    SHOW_FIELD_16, 16

.macro mode_prologue height
        addiu   $sp, $sp, -40
        sw      $s1, 28($sp)
        lui     $s1, %hi(DISPLAY_BUFFER)
        addiu   $s1, $s1, %lo(DISPLAY_BUFFER)
        sw      $s0, 24($sp)
        addiu   $s0, $zero, \height
        sw      $ra, 32($sp)
.endm

# One area call: a0 = s1 + block, x 0, y, width, the height from s0 in the delay slot.
.macro area_call routine, block, y, width
        addiu   $a0, $s1, \block
        addu    $a1, $zero, $zero
        addiu   $a2, $zero, \y
        addiu   $a3, $zero, \width
        jal     \routine
        sw      $s0, 16($sp)
.endm

.macro store_half field, block
        lui     $at, %hi(DISPLAY_BUFFER + \block + \field)
        sh      $v0, %lo(DISPLAY_BUFFER + \block + \field)($at)
.endm

# The 640-pixel modes' +8 and +10 of both second blocks, buffer 0 first each time.
.macro wide_fields
        addiu   $v0, $zero, 2
        store_half SHOW_FIELD_8, SECOND_0
        store_half SHOW_FIELD_8, SECOND_1
        addiu   $v0, $zero, 23
        store_half SHOW_FIELD_10, SECOND_0
        store_half SHOW_FIELD_10, SECOND_1
.endm

.macro mode_epilogue
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop
.endm

# 640 by 240; buffer 1's +16 keeps the 0 its display-area call wrote. Returns 23.
        game_routine display_mode_640x240, 0x801CE0FC, 0x801CE168
        mode_prologue 240
        area_call SET_DRAW_AREA, FIRST_0, 0, 640
        placed_at 0x801CE130
        area_call SET_DRAW_AREA, FIRST_1, 240, 640
        placed_at 0x801CE148
        area_call SET_SHOW_AREA, SECOND_1, 0, 640
        placed_at 0x801CE160
        addiu   $a0, $s1, SECOND_0      # buffer 0's display area, made past the entry below
        addu    $a1, $zero, $zero

        game_routine display_mode_640x240_show, 0x801CE168, 0x801CE1C0
        addiu   $a2, $zero, 240
        addiu   $a3, $zero, 640
        jal     SET_SHOW_AREA
        sw      $s0, 16($sp)
        placed_at 0x801CE178
        wide_fields
        lui     $at, %hi(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)
        sb      $zero, %lo(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)($at)
        mode_epilogue

# 640 by 480: all four blocks at (0, 0); +16 of both second blocks is 1. Returns 1.
        game_routine display_mode_640x480, 0x801CE1C0, 0x801CE290
        mode_prologue 480
        area_call SET_DRAW_AREA, FIRST_0, 0, 640
        placed_at 0x801CE1F4
        area_call SET_DRAW_AREA, FIRST_1, 0, 640
        placed_at 0x801CE20C
        area_call SET_SHOW_AREA, SECOND_1, 0, 640
        placed_at 0x801CE224
        area_call SET_SHOW_AREA, SECOND_0, 0, 640
        placed_at 0x801CE23C
        wide_fields
        addiu   $v0, $zero, 1
        lui     $at, %hi(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)
        sb      $v0, %lo(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)($at)
        lui     $at, %hi(DISPLAY_BUFFER + SECOND_1 + SHOW_FIELD_16)
        sb      $v0, %lo(DISPLAY_BUFFER + SECOND_1 + SHOW_FIELD_16)($at)
        mode_epilogue

# 320 by 240: +8 and +10 keep the display-area calls' 0, as does buffer 1's +16. Returns what the last
# display-area call did.
        game_routine display_mode_320x240, 0x801CE32C, 0x801CE3C8
        mode_prologue 240
        area_call SET_DRAW_AREA, FIRST_0, 0, 320
        placed_at 0x801CE360
        area_call SET_DRAW_AREA, FIRST_1, 240, 320
        placed_at 0x801CE378
        area_call SET_SHOW_AREA, SECOND_1, 0, 320
        placed_at 0x801CE390
        area_call SET_SHOW_AREA, SECOND_0, 240, 320
        placed_at 0x801CE3A8
        lui     $at, %hi(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)
        sb      $zero, %lo(DISPLAY_BUFFER + SECOND_0 + SHOW_FIELD_16)($at)
        mode_epilogue

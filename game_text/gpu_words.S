# The GPU library's command words: the draw mode (E1), the draw area's corners (E3, E4), the draw offset
# (E5), the texture window (E2), the display's horizontal start of a rectangle and the GPUSTAT read.
# Variants 1 and 2 use the wide field layouts, every other variant the standard ones; the variant, the
# drawing limits and the mirror flag are read from the state block on every call, so a new reset takes
# effect at the next one. Only the status read touches the hardware, through the GP1 port cell.
        .include "game_text.inc"

# The draw mode: a0 drawing on the displayed area allowed, a1 dither, a2 the texture page. v1 is the
# command with the dither bit; a0-a2 are left alone.
        game_routine gpu_draw_mode_word, 0x801D5DF8, 0x801D5E50
        lui     $v0, %hi(GPU_VARIANT)
        lbu     $v0, %lo(GPU_VARIANT)($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, 2f
        lui     $v1, 0xE100
        placed_at 0x801D5E14            # wide: dither 0x800, display 0x1000
        beq     $a1, $zero, 1f
        andi    $v0, $a2, 0x27FF
        placed_at 0x801D5E1C
        ori     $v1, $v1, 0x800
        placed_at 0x801D5E20
1:      beq     $a0, $zero, 4f
        nop
        placed_at 0x801D5E28
        j       4f
        ori     $v0, $v0, 0x1000
        placed_at 0x801D5E30            # standard: dither 0x200, display 0x400
2:      beq     $a1, $zero, 3f
        andi    $v0, $a2, 0x9FF
        placed_at 0x801D5E38
        ori     $v1, $v1, 0x200
        placed_at 0x801D5E3C
3:      beq     $a0, $zero, 4f
        nop
        placed_at 0x801D5E44
        ori     $v0, $v0, 0x400
        placed_at 0x801D5E48
4:      jr      $ra
        or      $v0, $v0, $v1

# The clamps of both corners, from the word AT on: x (sign-extended in a0, the caller's register in a3)
# into a3, y (a1) into a1 with a2 its sign-extended half; then v1 := y & 0xFFF and v0 := 1 when the
# variant selects the wide layout.
.macro corner_clamp at
        bltz    $a0, 1f
        nop
        placed_at \at + 0x08
        lui     $a2, %hi(GPU_WIDTH_LIMIT)
        lh      $a2, %lo(GPU_WIDTH_LIMIT)($a2)
        nop
        addiu   $v0, $a2, -1
        slt     $v1, $v0, $a0
        bne     $v1, $zero, 2f
        nop
        placed_at \at + 0x24
        j       2f
        addu    $v0, $a3, $zero         # in range: the caller's register
        placed_at \at + 0x2C
1:      addu    $v0, $zero, $zero
        placed_at \at + 0x30
2:      addu    $a3, $v0, $zero
        sll     $a2, $a1, 16
        sra     $a2, $a2, 16
        bltz    $a2, 3f
        nop
        placed_at \at + 0x44
        lui     $a0, %hi(GPU_HEIGHT_LIMIT)
        lh      $a0, %lo(GPU_HEIGHT_LIMIT)($a0)
        nop
        addiu   $v0, $a0, -1
        slt     $v1, $v0, $a2
        beq     $v1, $zero, 4f
        nop
        placed_at \at + 0x60
        j       4f
        addu    $a1, $v0, $zero
        placed_at \at + 0x68
3:      addu    $a1, $zero, $zero
        placed_at \at + 0x6C
4:      lui     $v0, %hi(GPU_VARIANT)
        lbu     $v0, %lo(GPU_VARIANT)($v0)
        andi    $v1, $a1, 0xFFF
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
.endm

# The draw area's corners: a0 = x, a1 = y, each its low half read signed and clamped to 0 .. limit - 1.
# On return a0 is the command, a1 the clamped y (the caller's register when in range), a2 y sign-extended,
# a3 the clamped x, v1 the placed y field. The 16-byte frame is never used. The top-left corner leaves
# for its last steps through entries of their own.
        game_routine gpu_top_left_word, 0x801D5E50, 0x801D5EFC
        addu    $a3, $a0, $zero
        sll     $a0, $a0, 16
        sra     $a0, $a0, 16
        addiu   $sp, $sp, -16
        corner_clamp 0x801D5E60
        bne     $v0, $zero, gpu_top_left_wide
        nop
        placed_at 0x801D5EE8
        andi    $v1, $a1, 0x3FF
        sll     $v1, $v1, 10
        andi    $v0, $a3, 0x3FF
        j       gpu_top_left_join
        nop

        game_routine gpu_top_left_wide, 0x801D5EFC, 0x801D5F04
        sll     $v1, $v1, 12
        andi    $v0, $a3, 0xFFF

        game_routine gpu_top_left_join, 0x801D5F04, 0x801D5F1C
        lui     $a0, 0xE300
        or      $v0, $v0, $a0
        or      $v0, $v0, $v1
        addiu   $sp, $sp, 16
        jr      $ra
        nop

# The bottom-right corner (inclusive), as the top-left one, in one function after its first word.
        game_routine gpu_bottom_right_word, 0x801D5F1C, 0x801D5F20
        addu    $a3, $a0, $zero

        game_routine gpu_bottom_right_body, 0x801D5F20, 0x801D5FE8
        sll     $a0, $a0, 16
        sra     $a0, $a0, 16
        addiu   $sp, $sp, -16
        corner_clamp 0x801D5F2C
        beq     $v0, $zero, 5f
        nop
        placed_at 0x801D5FB4            # wide
        sll     $v1, $v1, 12
        j       6f
        andi    $v0, $a3, 0xFFF
        placed_at 0x801D5FC0            # standard
5:      andi    $v1, $a1, 0x3FF
        sll     $v1, $v1, 10
        andi    $v0, $a3, 0x3FF
        placed_at 0x801D5FCC
6:      lui     $a0, 0xE400
        or      $v0, $v0, $a0
        or      $v0, $v0, $v1
        nop
        addiu   $sp, $sp, 16
        jr      $ra
        nop

# The draw offset: a0 = x, a1 = y, cut to 12 bits each (wide) or 11 (standard), two's complement kept.
# a0 is the command on return, v1 the placed y field.
        game_routine gpu_draw_offset_word, 0x801D5FE8, 0x801D602C
        lui     $v0, %hi(GPU_VARIANT)
        lbu     $v0, %lo(GPU_VARIANT)($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        andi    $v0, $a0, 0xFFF
        placed_at 0x801D6004            # standard
        andi    $v1, $a1, 0x7FF
        sll     $v1, $v1, 11
        j       2f
        andi    $v0, $a0, 0x7FF
        placed_at 0x801D6014            # wide
1:      andi    $v1, $a1, 0xFFF
        sll     $v1, $v1, 12
        placed_at 0x801D601C
2:      lui     $a0, 0xE500
        or      $v0, $v0, $a0
        jr      $ra
        or      $v0, $v0, $v1

# The texture window of the rectangle at a0 (0: v0 = 0, nothing stored): x and y by their low bytes in
# 8-pixel units, the masks from the negated width and height. The four fields are stored in the frame
# in the order they are worked out and read back from it; they stay below the caller's sp. On return
# a0 is the y mask's field, a1 the command with the x offset's, a2 the x mask, v1 the y mask.
        game_routine gpu_texture_window_word, 0x801D602C, 0x801D60B0
        bne     $a0, $zero, 1f
        addiu   $sp, $sp, -16
        placed_at 0x801D6034
        j       2f
        addu    $v0, $zero, $zero
        placed_at 0x801D603C
1:      lbu     $v0, 0($a0)
        lh      $v1, 4($a0)
        srl     $v0, $v0, 3
        sw      $v0, 0($sp)             # x offset
        subu    $v1, $zero, $v1
        andi    $v1, $v1, 0xFF
        srl     $v1, $v1, 3
        sw      $v1, 8($sp)             # x mask
        lbu     $v0, 2($a0)
        lh      $v1, 6($a0)
        srl     $v0, $v0, 3
        sw      $v0, 4($sp)             # y offset
        subu    $v1, $zero, $v1
        andi    $v1, $v1, 0xFF
        srl     $v1, $v1, 3
        sw      $v1, 12($sp)            # y mask
        lw      $a1, 0($sp)
        lw      $a2, 8($sp)
        sll     $a1, $a1, 10
        lui     $a0, 0xE200
        or      $a1, $a1, $a0
        sll     $v0, $v0, 15
        or      $v0, $v0, $a1
        sll     $a0, $v1, 5
        or      $v0, $v0, $a0
        or      $v0, $v0, $a2
        placed_at 0x801D60A4
2:      addiu   $sp, $sp, 16
        jr      $ra
        nop

# The display's horizontal start of the rectangle at a0: x, or mirrored 1024 - w - x; on variant 2 x
# halved, or mirrored 1024 - w / 2 - x (halves rounded toward zero). Its branches reach entries of their
# own: the flag's test on variant 1, the subtraction, variant 2's paths, the unmirrored x and the return.
        game_routine gpu_display_start_x, 0x801D60B0, 0x801D60E0
        lui     $v1, %hi(GPU_VARIANT)
        lbu     $v1, %lo(GPU_VARIANT)($v1)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, 1f
        addiu   $v0, $zero, 2
        placed_at 0x801D60C4
        beq     $v1, $v0, gpu_display_start_wide
        nop
        placed_at 0x801D60CC
        j       gpu_display_start_plain
        nop
        placed_at 0x801D60D4            # variant 1
1:      lui     $v0, %hi(GPU_MIRROR)
        lbu     $v0, %lo(GPU_MIRROR)($v0)
        nop

        game_routine gpu_display_start_flag, 0x801D60E0, 0x801D60F0
        beq     $v0, $zero, gpu_display_start_plain
        addiu   $v0, $zero, 1024
        placed_at 0x801D60E8            # mirrored
        lh      $v1, 4($a0)
        lh      $a0, 0($a0)

        game_routine gpu_display_start_mirror, 0x801D60F0, 0x801D60FC
        subu    $v0, $v0, $v1
        j       gpu_display_start_done
        subu    $v0, $v0, $a0

        game_routine gpu_display_start_wide, 0x801D60FC, 0x801D6154
        lui     $v0, %hi(GPU_MIRROR)
        lbu     $v0, %lo(GPU_MIRROR)($v0)
        nop
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D6110            # mirrored: half the width
        lhu     $v0, 4($a0)
        lh      $a0, 0($a0)
        sll     $v1, $v0, 16
        sra     $v1, $v1, 16
        srl     $v0, $v1, 31
        addu    $v1, $v1, $v0
        sra     $v1, $v1, 1
        j       gpu_display_start_mirror
        addiu   $v0, $zero, 1024
        placed_at 0x801D6134            # not mirrored: half of x
1:      lhu     $v0, 0($a0)
        nop
        sll     $v1, $v0, 16
        sra     $v1, $v1, 16
        srl     $v0, $v1, 31
        addu    $v1, $v1, $v0
        j       gpu_display_start_done
        sra     $v0, $v1, 1

        game_routine gpu_display_start_plain, 0x801D6154, 0x801D6158
        lh      $v0, 0($a0)

        game_routine gpu_display_start_done, 0x801D6158, 0x801D6160
        jr      $ra
        nop

# GPUSTAT, read through the GP1 port cell. Changes v0 alone.
        game_routine gpu_status, 0x801D6160, 0x801D6178
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        jr      $ra
        nop

# The GPU library's display setup: a record's defaults for one frame buffer, the writer that programs the
# display from a record through the driver's GP1 slot (the start on every call, the ranges when the screen
# position changed, the mode when the flags or the area changed) and keeps it as the current setup, the
# current setup read back, the interlace field, and a record reported field by field through the message hook.
#
# A record (20 bytes, word-aligned): +0 the display area in VRAM (s16 x, y, w, h), +8 the screen position
# (s16 x, y, w, h; a width or height of 0 takes the default), +16 interlace, +17 24-bit colour, +18 the video
# mode (stored by the writer, 0 NTSC), +19 spare.
        .include "game_text.inc"

        .equ    VIDEO_MODE_GET, 0x801DD170      # v0 the video-mode word, 0 NTSC
        .equ    DISPLAY_START_X, 0x801D60B0     # a0 the rectangle: v0 its horizontal start, wide layout
        .equ    DRIVER_COPY, 0x801D75D0         # a0 the destination (0: nothing), a1 the source, a2 bytes
        .equ    SLOT_STATUS, 56                 # the driver's GPUSTAT read
        .equ    CURRENT_SCREEN, GPU_DISPLAY_COPY + 8
        .equ    CURRENT_FLAGS, GPU_DISPLAY_COPY + 16
        .equ    TEXT_SET, 0x801CC484            # the formats (display_texts below)
        .equ    TEXT_AREA, 0x801CC264
        .equ    TEXT_SCREEN, 0x801CC280
        .equ    TEXT_INTERLACE, 0x801CC29C
        .equ    TEXT_DEPTH, 0x801CC2A8
        .equ    X_ORIGIN, 608                   # the horizontal range in GPU clocks: 608 + 10 x, 2560 wide
        .equ    X_LOW, 500
        .equ    X_HIGH, 3290
        .equ    X_WIDTH, 2560
        .equ    X_LEAST, 80
        .equ    Y_NTSC, 16                      # the vertical range in lines: the first line shown
        .equ    Y_PAL, 19
        .equ    Y_LINES, 240
        .equ    Y_NTSC_START, 256               # the largest start and end of each standard
        .equ    Y_NTSC_END, 258
        .equ    Y_PAL_START, 310
        .equ    Y_PAL_END, 312

# ---- the defaults and the report -------------------------------------------------------------------------

# a0 the record, a1 x, a2 y, a3 w, the caller's sp+16 h: the display area, a default screen position and
# clear flags; bytes past the 20 are left alone. v0 the record.
        game_routine display_defaults, 0x801D3C04, 0x801D3C40
        lw      $v1, 16($sp)
        addu    $v0, $a0, $zero
        sh      $a1, 0($a0)
        sh      $a2, 2($a0)
        sh      $a3, 4($a0)
        sh      $zero, 8($a0)
        sh      $zero, 10($a0)
        sh      $zero, 12($a0)
        sh      $zero, 14($a0)
        sb      $zero, 17($a0)
        sb      $zero, 16($a0)
        sb      $zero, 19($a0)
        sb      $zero, 18($a0)
        jr      $ra
        sh      $v1, 6($a0)

# a0 the record: four reports through the hook (display area, screen position, interlace, 24-bit colour);
# bytes +18 and +19 are not read. v0 what the last report returned.
        game_routine display_report, 0x801D4480, 0x801D452C
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 28($sp)
        lh      $a1, 0($s0)
        lh      $a2, 2($s0)
        lh      $a3, 4($s0)
        lh      $v0, 6($s0)
        hook_report TEXT_AREA, $v1, sw $v0, 16($sp)
        placed_at 0x801D44B8
        lh      $a1, 8($s0)
        lh      $a2, 10($s0)
        lh      $a3, 12($s0)
        lh      $v0, 14($s0)
        hook_report TEXT_SCREEN, $v1, sw $v0, 16($sp)
        placed_at 0x801D44E0
        lbu     $a1, 16($s0)
        hook_report TEXT_INTERLACE, $v0
        placed_at 0x801D44FC
        lbu     $a1, 17($s0)
        hook_report TEXT_DEPTH, $v0
        placed_at 0x801D4518
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The formats, each in the room before the next one's address.
        game_data display_texts, 0x801CC264, 0x801CC2B4
        .asciz  "disp: (%d,%d)-(%d,%d)\n"
        cell_at TEXT_SCREEN
        .asciz  "screen: (%d,%d)-(%d,%d)\n"
        cell_at TEXT_INTERLACE
        .asciz  "inter: %d\n"
        cell_at TEXT_DEPTH
        .asciz  "24bit: %d\n"
        cell_at 0x801CC2B4

        game_data display_set_text, 0x801CC484, 0x801CC49C
        .asciz  "DispEnv: %08x\n"               # the record
        cell_at 0x801CC49C

# ---- the writer ------------------------------------------------------------------------------------------

# a0 the record. s0 the record, s3 the mode word being built; x1 and x2 (the horizontal range) in v1 and a2,
# y1 and y2 in s1 and s2. Every word goes to GP1 through the driver's slot, its table read afresh. v0 the
# record; the current setup equals the record (byte +18 included) on return.
        game_routine display_set, 0x801D52B8, 0x801D5438
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -40
        sw      $s0, 16($sp)
        sw      $s3, 28($sp)
        sw      $ra, 32($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        addu    $s0, $a0, $zero
        lui     $s3, 0x0800
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D52EC
        hook_report TEXT_SET, $v0, addu $a1, $s0, $zero
        placed_at 0x801D5304
1:      lui     $v0, %hi(GPU_VARIANT)           # the start: variants 1 and 2 the wide layout
        lbu     $v0, %lo(GPU_VARIANT)($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, 2f
        nop
        jal     DISPLAY_START_X
        addu    $a0, $s0, $zero
        placed_at 0x801D5328
        lhu     $v1, 2($s0)
        andi    $v0, $v0, 0xFFF
        andi    $v1, $v1, 0xFFF
        sll     $v1, $v1, 12
        j       3f
        or      $a0, $v0, $v1
2:      lhu     $v0, 0($s0)
        lhu     $v1, 2($s0)
        andi    $v0, $v0, 0x3FF
        andi    $v1, $v1, 0x3FF
        sll     $v1, $v1, 10
        or      $a0, $v0, $v1
3:      lui     $v1, 0x0500
        or      $a0, $a0, $v1
        nop
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_GP1_WRITE($v0)
        nop
        jalr    $v0
        nop
        placed_at 0x801D5380
        lh      $v0, 8($s0)                     # the screen position against the current one
        lui     $v1, %hi(CURRENT_SCREEN)
        lh      $v1, %lo(CURRENT_SCREEN)($v1)
        nop
        bne     $v0, $v1, 4f
        nop
        lh      $v0, 10($s0)
        lui     $v1, %hi(CURRENT_SCREEN + 2)
        lh      $v1, %lo(CURRENT_SCREEN + 2)($v1)
        nop
        bne     $v0, $v1, 4f
        nop
        lh      $v0, 12($s0)
        lui     $v1, %hi(CURRENT_SCREEN + 4)
        lh      $v1, %lo(CURRENT_SCREEN + 4)($v1)
        nop
        bne     $v0, $v1, 4f
        nop
        lh      $v0, 14($s0)
        lui     $v1, %hi(CURRENT_SCREEN + 6)
        lh      $v1, %lo(CURRENT_SCREEN + 6)($v1)
        nop
        bne     $v0, $v1, 4f
        nop
        j       display_set_mode_test
        nop
        placed_at 0x801D53E8
4:      lh      $s1, 10($s0)                    # the ranges: sy and sh kept across the call
        lh      $s2, 14($s0)
        nop
        jal     VIDEO_MODE_GET
        nop
        placed_at 0x801D53FC
        sb      $v0, 18($s0)
        andi    $v0, $v0, 0xFF
        beq     $v0, $zero, 5f
        addiu   $s1, $s1, Y_NTSC
        addiu   $s1, $s1, Y_PAL - Y_NTSC
5:      lh      $v1, 8($s0)
        lh      $a0, 12($s0)
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v0, $v0, 1
        addiu   $v1, $v0, X_ORIGIN
        nop
        nop
        nop
        beq     $a0, $zero, display_set_full_width

# v0 4 sw, then x2 := x1 + 10 sw.
        game_routine display_set_width_times_4, 0x801D5438, 0x801D543C
        sll     $v0, $a0, 2

        game_routine display_set_width, 0x801D543C, 0x801D544C
        addu    $v0, $v0, $a0
        sll     $v0, $v0, 1
        j       display_set_ranges
        addu    $a2, $v1, $v0

        game_routine display_set_full_width, 0x801D544C, 0x801D5450
        addiu   $a2, $v1, X_WIDTH

# y2 from the unclamped y1, then the clamps (all signed) and the two range words.
        game_routine display_set_ranges, 0x801D5450, 0x801D55BC
        bne     $s2, $zero, 1f
        nop
        j       2f
        addiu   $s2, $s1, Y_LINES
1:      addu    $s2, $s1, $s2
2:      slti    $v0, $v1, X_LOW                 # x1
        beq     $v0, $zero, 3f
        nop
        j       5f
        addiu   $v1, $zero, X_LOW
3:      slti    $v0, $v1, X_HIGH + 1
        beq     $v0, $zero, 4f
        nop
        j       5f
        nop
4:      addiu   $v1, $zero, X_HIGH
5:      addiu   $a0, $v1, X_LEAST               # x2
        slt     $v0, $a2, $a0
        beq     $v0, $zero, 6f
        nop
        j       8f
        addu    $a2, $a0, $zero
6:      slti    $v0, $a2, X_HIGH + 1
        beq     $v0, $zero, 7f
        nop
        j       8f
        nop
7:      addiu   $a2, $zero, X_HIGH
8:      slti    $v0, $s1, Y_NTSC                # y1
        beq     $v0, $zero, 9f
        nop
        j       12f
        addiu   $s1, $zero, Y_NTSC
9:      lbu     $v0, 18($s0)
        nop
        bne     $v0, $zero, 10f
        nop
        slti    $v0, $s1, Y_NTSC_START + 1
        bne     $v0, $zero, 12f
        nop
        j       12f
        addiu   $s1, $zero, Y_NTSC_START
10:     slti    $v0, $s1, Y_PAL_START + 1
        bne     $v0, $zero, 12f
        nop
        addiu   $s1, $zero, Y_PAL_START
12:     addiu   $a0, $s1, 2                     # y2
        slt     $v0, $s2, $a0
        beq     $v0, $zero, 13f
        nop
        j       16f
        addu    $s2, $a0, $zero
13:     lbu     $v0, 18($s0)
        nop
        bne     $v0, $zero, 14f
        nop
        slti    $v0, $s2, Y_NTSC_END + 1
        bne     $v0, $zero, 16f
        nop
        j       16f
        addiu   $s2, $zero, Y_NTSC_END
14:     slti    $v0, $s2, Y_PAL_END + 1
        bne     $v0, $zero, 16f
        nop
        addiu   $s2, $zero, Y_PAL_END
16:     lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $a1, %lo(GPU_DRIVER_CELL)($v0)
        andi    $v0, $a2, 0xFFF
        sll     $v0, $v0, 12
        andi    $a0, $v1, 0xFFF
        or      $a0, $a0, $v0
        lui     $v0, 0x0600
        or      $a0, $a0, $v0
        lw      $v1, GPU_SLOT_GP1_WRITE($a1)
        nop
        nop
        nop
        nop
        jalr    $v1
        nop
        placed_at 0x801D5590
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $a1, %lo(GPU_DRIVER_CELL)($v0)
        andi    $v0, $s2, 0x3FF
        sll     $v0, $v0, 10
        lw      $v1, GPU_SLOT_GP1_WRITE($a1)
        andi    $a0, $s1, 0x3FF
        or      $a0, $a0, $v0
        lui     $v0, 0x0700
        or      $a0, $a0, $v0
        jalr    $v1
        nop

# The mode test: the flag word, then the display area, against the current setup.
        game_routine display_set_mode_test, 0x801D55BC, 0x801D5604
        lw      $v0, 16($s0)
        lui     $v1, %hi(CURRENT_FLAGS)
        lw      $v1, %lo(CURRENT_FLAGS)($v1)
        nop
        bne     $v0, $v1, display_set_mode
        nop
        lh      $v0, 0($s0)
        lui     $v1, %hi(GPU_DISPLAY_COPY)
        lh      $v1, %lo(GPU_DISPLAY_COPY)($v1)
        nop
        bne     $v0, $v1, display_set_mode
        nop
        lh      $v0, 2($s0)
        lui     $v1, %hi(GPU_DISPLAY_COPY + 2)
        lh      $v1, %lo(GPU_DISPLAY_COPY + 2)($v1)
        nop
        nop
        nop

        game_routine display_set_mode_test_area, 0x801D5604, 0x801D5644
        bne     $v0, $v1, display_set_mode
        nop
        lh      $v0, 4($s0)
        lui     $v1, %hi(GPU_DISPLAY_COPY + 4)
        lh      $v1, %lo(GPU_DISPLAY_COPY + 4)($v1)
        nop
        bne     $v0, $v1, display_set_mode
        nop
        lh      $v0, 6($s0)
        lui     $v1, %hi(GPU_DISPLAY_COPY + 6)
        lh      $v1, %lo(GPU_DISPLAY_COPY + 6)($v1)
        nop
        nop
        nop
        beq     $v0, $v1, display_set_keep
        nop

# The mode: the video mode asked again and kept at +18; PAL (exactly 1), 24-bit, interlace, mirroring, the
# horizontal resolution by the width and the 480 lines by the height against the standard's lines.
        game_routine display_set_mode, 0x801D5644, 0x801D5658
        jal     VIDEO_MODE_GET
        nop
        placed_at 0x801D564C
        sb      $v0, 18($s0)
        andi    $v0, $v0, 0xFF
        addiu   $v1, $zero, 1

        game_routine display_set_mode_bits, 0x801D5658, 0x801D5728
        bne     $v0, $v1, 1f
        nop
        ori     $s3, $s3, 0x08
1:      lbu     $v0, 17($s0)
        lbu     $a0, 16($s0)
        beq     $v0, $zero, 2f
        nop
        ori     $s3, $s3, 0x10
2:      beq     $a0, $zero, 3f
        lui     $v0, %hi(GPU_MIRROR)
        ori     $s3, $s3, 0x20
3:      lbu     $v0, %lo(GPU_MIRROR)($v0)
        nop
        beq     $v0, $zero, 4f
        nop
        ori     $s3, $s3, 0x80
4:      lh      $v0, 4($s0)                     # 256, 320, 368, 512 or 640 pixels
        nop
        slti    $v1, $v0, 281
        bne     $v1, $zero, 8f
        nop
        slti    $v1, $v0, 353
        beq     $v1, $zero, 5f
        nop
        j       8f
        ori     $s3, $s3, 0x01
5:      slti    $v1, $v0, 401
        beq     $v1, $zero, 6f
        nop
        j       8f
        ori     $s3, $s3, 0x40
6:      slti    $v1, $v0, 561
        beq     $v1, $zero, 7f
        nop
        j       8f
        ori     $s3, $s3, 0x02
7:      ori     $s3, $s3, 0x03
8:      lbu     $v0, 18($s0)                    # 480 lines
        lh      $v1, 6($s0)
        beq     $v0, $zero, 9f
        slti    $v0, $v1, 257
        slti    $v0, $v1, 289
9:      bne     $v0, $zero, 10f
        nop
        ori     $s3, $s3, 0x24
10:     lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_GP1_WRITE($v0)
        addu    $a0, $s3, $zero
        jalr    $v0
        nop

# The record kept as the current setup.
        game_routine display_set_keep, 0x801D5728, 0x801D5760
        lui     $a0, %hi(GPU_DISPLAY_COPY)
        addiu   $a0, $a0, %lo(GPU_DISPLAY_COPY)
        addu    $a1, $s0, $zero
        jal     DRIVER_COPY
        addiu   $a2, $zero, GPU_DISPLAY_SIZE
        placed_at 0x801D573C
        addu    $v0, $s0, $zero
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The read-back: a0 a 20-byte record (0: nothing copied) takes the current setup. v0 a0.
        game_routine display_read, 0x801D5760, 0x801D5798
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        lui     $a1, %hi(GPU_DISPLAY_COPY)
        addiu   $a1, $a1, %lo(GPU_DISPLAY_COPY)
        jal     DRIVER_COPY
        addiu   $a2, $zero, GPU_DISPLAY_SIZE
        placed_at 0x801D5780
        addu    $v0, $s0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The field shown: v0 GPUSTAT bit 31, 1 while the odd lines of an interlaced picture are shown.
        game_routine display_field, 0x801D5798, 0x801D57C8
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lw      $v0, SLOT_STATUS($v0)
        nop
        jalr    $v0
        nop
        placed_at 0x801D57B8
        lw      $ra, 16($sp)
        srl     $v0, $v0, 31
        jr      $ra
        addiu   $sp, $sp, 24

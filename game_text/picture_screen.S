# The picture screen: video memory cleared (for the first picture), the display buffers set up for 640
# by 240 or 640 by 480, the packed picture unpacked into the work buffer and uploaded with its pixels at
# (640, 0) and its palette at (0, 480). The picture table has no range check: the start-up sequence
# asks for pictures 0 and 1 only.
        .include "game_text.inc"

        .equ    GRAPHICS_TABLE_OP, 0x801D49EC   # a0 = 0, as the frame loop calls it
        .equ    COUNTER_READING, 0x801DC3B4     # a0 = 0, as the frame loop calls it
        .equ    VRAM_FILL, 0x801D4B80           # a0 = area record, a1-a3 = red, green, blue
        .equ    MODE_640X240, 0x801CE0FC
        .equ    MODE_640X480, 0x801CE1C0
        .equ    LZ_UNPACK, 0x801CEF30           # a0 = packed data, a1 = output
        .equ    PLACED_UPLOAD, 0x801CCF38       # a0 = image, pixels at (a1, a2), palette at (a3, sp+16)

        .equ    CLEAR_AREA, 0x801CBD1C          # x, y, width, height (u16 each)
        .equ    PICTURE_WORK, 0x801E4E60        # the unpacked picture, in the zero-initialised data
        .equ    PICTURE_X, 640
        .equ    PALETTE_Y, 480

# The clear: two black fills of the clear area, each with the table operation and the counter reading
# before it, the table operation once more after the last. The area record is copied into the 32-byte
# frame with unaligned word pairs; keeps s0. Returns what the last call did.
        game_routine vram_clear, 0x801CE290, 0x801CE2A0
        addiu   $sp, $sp, -32
        lui     $a1, %hi(CLEAR_AREA)
        addiu   $a1, $a1, %lo(CLEAR_AREA)
        sw      $ra, 28($sp)

        game_routine vram_clear_copy, 0x801CE2A0, 0x801CE2E0
        sw      $s0, 24($sp)
        lwl     $v0, 3($a1)
        lwr     $v0, 0($a1)
        lwl     $v1, 7($a1)
        lwr     $v1, 4($a1)
        swl     $v0, 19($sp)
        swr     $v0, 16($sp)
        swl     $v1, 23($sp)
        swr     $v1, 20($sp)
        jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE2CC
        jal     COUNTER_READING
        addu    $a0, $zero, $zero
        placed_at 0x801CE2D4
        addiu   $s0, $sp, 16
        addu    $a0, $zero, $s0
        addu    $a1, $zero, $zero

        game_routine vram_clear_fills, 0x801CE2E0, 0x801CE32C
        addu    $a2, $zero, $zero
        jal     VRAM_FILL
        addu    $a3, $zero, $zero
        placed_at 0x801CE2EC
        jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE2F4
        jal     COUNTER_READING
        addu    $a0, $zero, $zero
        placed_at 0x801CE2FC
        addu    $a0, $zero, $s0
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     VRAM_FILL
        addu    $a3, $zero, $zero
        placed_at 0x801CE310
        jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE318
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The start-up: a0 = picture number n (0 clears first), a1 = mode flag (0: 640 by 240, else 640 by 480).
# Keeps s0 and s1 in its 40-byte frame. Returns 1.
        game_routine picture_screen, 0x801CE3C8, 0x801CE46C
        addiu   $sp, $sp, -40
        sw      $s1, 28($sp)
        addu    $s1, $zero, $a0
        sw      $s0, 24($sp)
        addu    $s0, $zero, $a1
        bne     $s1, $zero, 1f
        sw      $ra, 32($sp)
        placed_at 0x801CE3E4
        jal     vram_clear
        nop
        placed_at 0x801CE3EC
1:      bne     $s0, $zero, 2f
        nop
        placed_at 0x801CE3F4
        jal     MODE_640X240
        nop
        placed_at 0x801CE3FC
        b       3f
        sll     $v0, $s1, 2             # the table's word for n
        placed_at 0x801CE404
2:      jal     MODE_640X480
        nop
        placed_at 0x801CE40C
        sll     $v0, $s1, 2
        placed_at 0x801CE410
3:      lui     $s0, %hi(PICTURE_WORK)
        addiu   $s0, $s0, %lo(PICTURE_WORK)
        lui     $at, %hi(PICTURE_TABLE)
        addu    $at, $at, $v0
        lw      $a0, %lo(PICTURE_TABLE)($at)
        jal     LZ_UNPACK
        addu    $a1, $zero, $s0
        placed_at 0x801CE42C
        addu    $a0, $zero, $s0
        addiu   $a1, $zero, PICTURE_X
        addu    $a2, $zero, $zero
        addu    $a3, $zero, $zero
        addiu   $v0, $zero, PALETTE_Y
        placed_at 0x801CE440
        jal     PLACED_UPLOAD
        sw      $v0, 16($sp)
        placed_at 0x801CE448
        jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE450
        addiu   $v0, $zero, 1
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The area the clear fills black: the 640 by 480 that both display modes show. Left to the image.
        game_data vram_clear_area, 0x801CBD1C, 0x801CBD24
        .half   0, 0, 640, 480

# The two pictures as packed image files (pictures.py writes them), in head data that no routine names
# otherwise; the picture table (data_tail.S) points at them. The words at 0x801C8BB0, where the head's
# functions fall through to, stay zero: no-ops to the interpreter, no trampoline to the unknown dispatch.
        game_data pictures, 0x801C8BB0, 0x801CBCD4
        .globl  picture_0, picture_1
        cell_at 0x801C8BC0
picture_0:
        .incbin "picture_0.lz"
        .balign 4
picture_1:
        .incbin "picture_1.lz"
        cell_at 0x801CBCD4

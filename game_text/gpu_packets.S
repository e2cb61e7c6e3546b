# The GPU library's packet builders: the initialisers, one a drawing command, that give a packet its
# length byte (+3) and command byte (+7) and a poly-line its terminator word, and the five packets of
# two command words that carry one drawing setting each (texture window, draw area, draw offset,
# mask bits, draw mode with texture window). None of them touches the link bytes +0 to +2, so a packet
# already linked into a list stays linked; the colours, vertices and the rest are the caller's.
        .include "game_text.inc"

        .equ    DRAW_MODE_WORD, 0x801D5DF8      # a0 on the display, a1 dither, a2 the page
        .equ    TOP_LEFT_WORD, 0x801D5E50       # a0 x, a1 y
        .equ    BOTTOM_RIGHT_WORD, 0x801D5F1C   # a0 x, a1 y, inclusive
        .equ    DRAW_OFFSET_WORD, 0x801D5FE8    # a0 x, a1 y
        .equ    TEXTURE_WINDOW_WORD, 0x801D602C # a0 the rectangle, 0 for none
        .equ    POLY_LINE_END, 0x5555           # both halves of the word behind a poly-line's last vertex

# An initialiser from START to END: the length byte, then the command byte in the return's delay slot. v0 is the
# command byte.
.macro packet_init name, start, end, length, command
        game_routine \name, \start, \end
        addiu   $v0, $zero, \length
        sb      $v0, 3($a0)
        addiu   $v0, $zero, \command
        jr      $ra
        sb      $v0, 7($a0)
.endm

# A poly-line's initialiser: as above, with the terminator word stored at +TERMINATOR in the return's delay
# slot. v1 is the terminator, v0 the command byte.
.macro poly_line_init name, start, end, length, command, terminator
        game_routine \name, \start, \end
        lui     $v1, POLY_LINE_END
        ori     $v1, $v1, POLY_LINE_END
        addiu   $v0, $zero, \length
        sb      $v0, 3($a0)
        addiu   $v0, $zero, \command
        sb      $v0, 7($a0)
        jr      $ra
        sw      $v1, \terminator($a0)
.endm

# ---- the initialisers: a0 the packet ----------------------------------------------------------------

        packet_init init_flat_triangle, 0x801D3F74, 0x801D3F88, 4, 0x20

# The flat textured triangle: its first word is a function of its own, so the entry at 0x801D3F8C
# stores whatever v0 holds as the length byte (its low byte).
        game_routine init_flat_textured_triangle, 0x801D3F88, 0x801D3F8C
        addiu   $v0, $zero, 7

        game_routine init_flat_textured_triangle_bytes, 0x801D3F8C, 0x801D3F9C
        sb      $v0, 3($a0)
        addiu   $v0, $zero, 0x24
        jr      $ra
        sb      $v0, 7($a0)

        packet_init init_shaded_triangle, 0x801D3F9C, 0x801D3FB0, 6, 0x30
        packet_init init_shaded_textured_triangle, 0x801D3FB0, 0x801D3FC4, 9, 0x34
        packet_init init_flat_quad, 0x801D3FC4, 0x801D3FD8, 5, 0x28
        packet_init init_flat_textured_quad, 0x801D3FD8, 0x801D3FEC, 9, 0x2C
        packet_init init_shaded_quad, 0x801D3FEC, 0x801D4000, 8, 0x38
        packet_init init_shaded_textured_quad, 0x801D4000, 0x801D4014, 12, 0x3C
        packet_init init_sprite_8, 0x801D4014, 0x801D4028, 3, 0x74
        packet_init init_sprite_16, 0x801D4028, 0x801D403C, 3, 0x7C
        packet_init init_sprite, 0x801D403C, 0x801D4050, 4, 0x64
        packet_init init_tile_1, 0x801D4050, 0x801D4064, 2, 0x68
        packet_init init_tile_8, 0x801D4064, 0x801D4078, 2, 0x70
        packet_init init_tile_16, 0x801D4078, 0x801D408C, 2, 0x78
        packet_init init_tile, 0x801D408C, 0x801D40A0, 3, 0x60
        packet_init init_line, 0x801D40A0, 0x801D40B4, 3, 0x40
        packet_init init_shaded_line, 0x801D40B4, 0x801D40C8, 4, 0x50
        poly_line_init init_poly_line_3, 0x801D40C8, 0x801D40E8, 5, 0x48, 20
        poly_line_init init_shaded_poly_line_3, 0x801D40E8, 0x801D4108, 7, 0x58, 28
        poly_line_init init_poly_line_4, 0x801D4108, 0x801D4128, 6, 0x4C, 24
        poly_line_init init_shaded_poly_line_4, 0x801D4128, 0x801D4148, 9, 0x5C, 36

# ---- the drawing-state packets: a0 the packet; length 2, the words at +4 and +8 ---------------------

# The texture window: a1 the rectangle (0 for none, a zero word). v0 the word at +4.
        game_routine packet_texture_window, 0x801D57C8, 0x801D5804
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        addu    $a0, $a1, $zero
        addiu   $v0, $zero, 2
        jal     TEXTURE_WINDOW_WORD
        sb      $v0, 3($s0)
        placed_at 0x801D57E8
        sw      $v0, 4($s0)
        sw      $zero, 8($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The draw area: a1 the rectangle (s16 x, y, width, height). The bottom-right corner is x + w - 1 and
# y + h - 1 of the unsigned halves, cut to 16 bits and sign-extended, before the corner word clamps it.
# v0 the word at +8.
        game_routine packet_draw_area, 0x801D5804, 0x801D5888
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        sw      $ra, 24($sp)
        addiu   $v0, $zero, 2
        sb      $v0, 3($s1)
        lh      $a0, 0($s0)
        lh      $a1, 2($s0)
        jal     TOP_LEFT_WORD
        nop
        placed_at 0x801D5834
        sw      $v0, 4($s1)
        lhu     $v0, 0($s0)
        lhu     $v1, 4($s0)
        lhu     $a1, 2($s0)
        lhu     $a2, 6($s0)
        addu    $v0, $v0, $v1
        addiu   $v0, $v0, -1
        sll     $a0, $v0, 16
        sra     $a0, $a0, 16
        addu    $a1, $a1, $a2
        addiu   $a1, $a1, -1
        sll     $a1, $a1, 16
        jal     BOTTOM_RIGHT_WORD
        sra     $a1, $a1, 16
        placed_at 0x801D586C
        sw      $v0, 8($s1)
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The draw offset: a1 two s16, x then y. v0 the word at +4.
        game_routine packet_draw_offset, 0x801D5888, 0x801D58CC
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        addiu   $v0, $zero, 2
        sb      $v0, 3($s0)
        lh      $a0, 0($a1)
        lh      $a1, 2($a1)
        jal     DRAW_OFFSET_WORD
        nop
        placed_at 0x801D58B0
        sw      $v0, 4($s0)
        sw      $zero, 8($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The mask bits: a1 non-zero draws only where the mask bit is clear (2), a2 non-zero sets it on every
# pixel drawn (1). v0 the word at +4.
        game_routine packet_mask_bits, 0x801D58CC, 0x801D58F8
        addiu   $v0, $zero, 2
        sb      $v0, 3($a0)
        beq     $a1, $zero, 1f
        lui     $v0, 0xE600
        placed_at 0x801D58DC
        ori     $v0, $v0, 2
        placed_at 0x801D58E0
1:      beq     $a2, $zero, 2f
        nop
        placed_at 0x801D58E8
        ori     $v0, $v0, 1
        placed_at 0x801D58EC
2:      sw      $v0, 4($a0)
        jr      $ra
        sw      $zero, 8($a0)

# The draw mode with its texture window: a1 drawing on the displayed area, a2 dither, a3 the texture
# page (its low half), the fifth argument (the caller's sp+16) the window's rectangle or 0. v0 the word
# at +8.
        game_routine packet_draw_mode, 0x801D58F8, 0x801D5950
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        lw      $s1, 48($sp)
        sw      $ra, 24($sp)
        addu    $a0, $a1, $zero
        addu    $a1, $a2, $zero
        andi    $a2, $a3, 0xFFFF
        addiu   $v0, $zero, 2
        jal     DRAW_MODE_WORD
        sb      $v0, 3($s0)
        placed_at 0x801D5928
        sw      $v0, 4($s0)
        jal     TEXTURE_WINDOW_WORD
        addu    $a0, $s1, $zero
        placed_at 0x801D5934
        sw      $v0, 8($s0)
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The screens' packet set-up: one call builds, for each of the two display buffers, the full-screen dim
# rectangle, its drawing-mode packet and the 340-byte block of the screens' packets: the 640 by 240
# picture (sprites A1-A3), the banner strips (B1, B2), the bars (tiles C1, C2) and the 640 by 496 picture
# (sprites D1-D6), every sprite with a texture-page packet of its own. It writes the headers and every
# field that stays fixed; colours, the banners' and C2's positions and all links are the per-frame
# routines' to write, so they keep what they held. Nothing is checked: the table and the addresses are
# trusted.
        .include "game_text.inc"

        .equ    TILE_HEADER, 0x801D408C         # a0 = tile
        .equ    SEMI_TRANSPARENT, 0x801D3F24    # a0 = packet, a1 = on
        .equ    SPRITE_HEADER, 0x801D403C       # a0 = sprite
        .equ    PALETTE_WORD, 0x801D3D10        # a0 = x, a1 = y -> the CLUT word
        .equ    PAGE_WORD, 0x801D3C40           # a0 = colour mode, a1 = blend, a2 = x, a3 = y -> page word
        .equ    PAGE_PACKET, 0x801D4148         # a0 = packet, a1, a2, a3 = page word
        .equ    MODE_PACKET, 0x801D58F8         # a0 = packet, a1, a2, a3 = page word, sp+16 = window
        .equ    PALETTE_Y, 480                  # the palette the pictures are uploaded with, at (0, 480)

# The frame of 160 bytes: the page table at sp+24 (s7 points at it), the buffer counter at sp+96, the
# block's and the mode packet's byte offsets at sp+104 and sp+112, the ten saved registers from sp+120.
# s5 = 256 and fp = 240 serve the sizes; s6 is the dim tile's byte offset.
        .equ    FRAME_SIZE, 160
        .equ    FRAME_TABLE, 24
        .equ    FRAME_BUFFER, 96
        .equ    FRAME_BLOCK, 104
        .equ    FRAME_MODE, 112

# The head: the frame, the registers saved, the table copied in three runs of six words, the loop
# registers and words. Entered at 0x801CD124 or 0x801CD154 it runs only its rest, on the sp and a1 it
# finds.
        game_routine screen_setup, 0x801CD068, 0x801CD124
        addiu   $sp, $sp, -FRAME_SIZE
        sw      $ra, 156($sp)
        sw      $fp, 152($sp)
        sw      $s7, 148($sp)
        sw      $s6, 144($sp)
        sw      $s5, 140($sp)
        sw      $s4, 136($sp)
        sw      $s3, 132($sp)
        sw      $s2, 128($sp)
        sw      $s1, 124($sp)
        sw      $s0, 120($sp)
        lui     $a1, %hi(SCREEN_PAGE_TABLE)
        addiu   $a1, $a1, %lo(SCREEN_PAGE_TABLE)
        lw      $v0, 0($a1)
        lw      $v1, 4($a1)
        lw      $a0, 8($a1)
        sw      $v0, 24($sp)
        sw      $v1, 28($sp)
        sw      $a0, 32($sp)
        lw      $v0, 12($a1)
        lw      $v1, 16($a1)
        lw      $a0, 20($a1)
        sw      $v0, 36($sp)
        sw      $v1, 40($sp)
        sw      $a0, 44($sp)
        lui     $a1, %hi(SCREEN_PAGE_TABLE + 24)
        addiu   $a1, $a1, %lo(SCREEN_PAGE_TABLE + 24)
        lw      $v0, 0($a1)
        lw      $v1, 4($a1)
        lw      $a0, 8($a1)
        sw      $v0, 48($sp)
        sw      $v1, 52($sp)
        sw      $a0, 56($sp)
        lw      $v0, 12($a1)
        lw      $v1, 16($a1)
        lw      $a0, 20($a1)
        sw      $v0, 60($sp)
        sw      $v1, 64($sp)
        sw      $a0, 68($sp)
        lui     $a1, %hi(SCREEN_PAGE_TABLE + 48)
        addiu   $a1, $a1, %lo(SCREEN_PAGE_TABLE + 48)
        lw      $v0, 0($a1)
        lw      $v1, 4($a1)
        lw      $a0, 8($a1)
        sw      $v0, 72($sp)
        sw      $v1, 76($sp)
        sw      $a0, 80($sp)

        game_routine screen_setup_rest, 0x801CD124, 0x801CD154
        lw      $v0, 12($a1)
        lw      $v1, 16($a1)
        lw      $a0, 20($a1)
        sw      $v0, 84($sp)
        sw      $v1, 88($sp)
        sw      $a0, 92($sp)
        addiu   $s7, $sp, FRAME_TABLE
        addiu   $s5, $zero, 256
        addiu   $fp, $zero, 240
        addu    $s6, $zero, $zero
        sw      $zero, FRAME_BUFFER($sp)
        sw      $zero, FRAME_BLOCK($sp)

        game_routine screen_setup_mode_offset, 0x801CD154, 0x801CD158
        sw      $zero, FRAME_MODE($sp)

# The per-buffer loop, from the dim rectangle (s0 the tile of this buffer) on.
        game_routine screen_setup_buffer, 0x801CD158, 0x801CD290
        lui     $v0, %hi(SCREEN_DIM_TILE)
        addiu   $v0, $v0, %lo(SCREEN_DIM_TILE)
        addu    $s0, $s6, $v0
        jal     TILE_HEADER
        addu    $a0, $s0, $zero
        placed_at 0x801CD16C
        addu    $a0, $s0, $zero
        jal     SEMI_TRANSPARENT
        addiu   $a1, $zero, 1
        placed_at 0x801CD178            # dark grey over the whole screen
        addiu   $v0, $zero, 16
        lui     $at, 0x8020
        addu    $at, $at, $s6
        sb      $v0, %lo(SCREEN_DIM_TILE + 4)($at)
        lui     $at, 0x8020
        addu    $at, $at, $s6
        sb      $v0, %lo(SCREEN_DIM_TILE + 5)($at)
        lui     $at, 0x8020
        addu    $at, $at, $s6
        sb      $v0, %lo(SCREEN_DIM_TILE + 6)($at)
        addiu   $v0, $zero, 640
        sh      $v0, 12($s0)            # width
        sh      $zero, 8($s0)           # x
        sh      $zero, 10($s0)          # y
        addu    $a0, $zero, $zero       # the dim mode's page: 4-bit, blend mode 2, at (640, 0)
        addiu   $a1, $zero, 2
        addiu   $a2, $zero, 640
        addu    $a3, $zero, $zero
        addiu   $v0, $zero, 480
        jal     PAGE_WORD
        sh      $v0, 14($s0)            # height
        placed_at 0x801CD1CC
        lw      $v1, FRAME_MODE($sp)
        lui     $a0, %hi(SCREEN_DIM_MODE)
        addiu   $a0, $a0, %lo(SCREEN_DIM_MODE)
        addu    $a0, $v1, $a0
        andi    $a3, $v0, 0xFFFF
        addiu   $a1, $zero, 1
        addu    $a2, $zero, $zero
        jal     MODE_PACKET
        sw      $zero, 16($sp)          # no texture window
        placed_at 0x801CD1F0            # the block: s0 its base, s1 the sprite, s4 its page packet,
        lw      $v0, FRAME_BLOCK($sp)   # s2 the table's x word, s3 the pass
        lui     $v1, %hi(SCREEN_PRIM_BLOCK)
        addiu   $v1, $v1, %lo(SCREEN_PRIM_BLOCK)
        addu    $s0, $v0, $v1
        addu    $s1, $s0, $zero
        addiu   $s4, $s0, 60
        addu    $s2, $s7, $zero
        addu    $s3, $zero, $zero
        placed_at 0x801CD210            # the top picture, three passes: 4-bit pages at T[k], T[12 + k]
1:      jal     SPRITE_HEADER
        addu    $a0, $s1, $zero
        placed_at 0x801CD218
        addu    $a0, $zero, $zero
        jal     PALETTE_WORD
        addiu   $a1, $zero, PALETTE_Y
        placed_at 0x801CD224
        sh      $v0, 14($s1)
        lw      $a2, 0($s2)
        lw      $a3, 48($s2)
        addiu   $s2, $s2, 4
        addiu   $s3, $s3, 1
        addu    $a0, $zero, $zero
        addu    $a1, $zero, $zero
        jal     PAGE_WORD
        addiu   $s1, $s1, 20
        placed_at 0x801CD248
        addu    $a0, $s4, $zero
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     PAGE_PACKET
        andi    $a3, $v0, 0xFFFF
        placed_at 0x801CD25C
        slti    $v0, $s3, 3
        bne     $v0, $zero, 1b
        addiu   $s4, $s4, 8
        placed_at 0x801CD268            # the next loop's registers, then A1-A3: 640 by 240 in three
        addiu   $s1, $s0, 84
        addiu   $s4, $s0, 124
        addiu   $s2, $s0, 140
        addu    $s3, $zero, $zero
        sh      $zero, 8($s0)           # A1 at (0, 0), u, v 0, 256 by 240
        sh      $zero, 10($s0)
        sb      $zero, 12($s0)
        sb      $zero, 13($s0)
        sh      $s5, 16($s0)
        sh      $fp, 18($s0)

        game_routine screen_setup_top_fields, 0x801CD290, 0x801CD2C8
        sh      $s5, 28($s0)            # A2 at (256, 0), 256 by 240
        sh      $zero, 30($s0)
        sb      $zero, 32($s0)
        sb      $zero, 33($s0)
        sh      $s5, 36($s0)
        sh      $fp, 38($s0)
        addiu   $t0, $zero, 512         # A3 at (512, 0), 128 by 240
        sh      $t0, 48($s0)
        sh      $zero, 50($s0)
        sb      $zero, 52($s0)
        sb      $zero, 53($s0)
        addiu   $t0, $zero, 128
        sh      $t0, 56($s0)
        sh      $fp, 58($s0)

# The banners and the bars, two passes: B(k + 1) on the pages of A1 and A2, then the header of C(k + 1).
        game_routine screen_setup_banners, 0x801CD2C8, 0x801CD308
        jal     SPRITE_HEADER
        addu    $a0, $s1, $zero
        placed_at 0x801CD2D0
        addu    $a0, $zero, $zero
        jal     PALETTE_WORD
        addiu   $a1, $zero, PALETTE_Y
        placed_at 0x801CD2DC
        sh      $v0, 14($s1)
        sll     $v0, $s3, 2
        addu    $v0, $v0, $s7
        lw      $a2, 0($v0)
        lw      $a3, 48($v0)
        addiu   $s3, $s3, 1
        addu    $a0, $zero, $zero
        addu    $a1, $zero, $zero
        jal     PAGE_WORD
        addiu   $s1, $s1, 20
        placed_at 0x801CD304
        addu    $a0, $s4, $zero

        game_routine screen_setup_banner_tiles, 0x801CD308, 0x801CD3A0
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        jal     PAGE_PACKET
        andi    $a3, $v0, 0xFFFF
        placed_at 0x801CD318
        jal     TILE_HEADER
        addu    $a0, $s2, $zero
        placed_at 0x801CD320
        addiu   $s4, $s4, 8
        slti    $v0, $s3, 2
        bne     $v0, $zero, screen_setup_banners
        addiu   $s2, $s2, 16
        placed_at 0x801CD330            # the next loop's registers, then the bars and banners
        addiu   $s1, $s0, 172
        addiu   $s4, $s0, 292
        addu    $s3, $zero, $zero
        addu    $s2, $s7, $zero
        sb      $zero, 144($s0)         # C1: black, at (80, 258), 480 by 30
        sb      $zero, 145($s0)
        sb      $zero, 146($s0)
        addiu   $v0, $zero, 80
        sh      $v0, 148($s0)
        addiu   $v0, $zero, 258
        sh      $v0, 150($s0)
        addiu   $v0, $zero, 480
        sh      $v0, 152($s0)
        addiu   $v1, $zero, 30
        sh      $v1, 154($s0)
        addiu   $v0, $zero, 255         # C2: y 255, 3 high; colour, x and width are set each frame
        sh      $v0, 166($s0)
        addiu   $v0, $zero, 3
        sh      $v0, 170($s0)
        sb      $zero, 96($s0)          # B1: u, v 0, 256 by 30
        sb      $zero, 97($s0)
        sh      $s5, 100($s0)
        sh      $v1, 102($s0)
        sb      $zero, 116($s0)         # B2: u, v 0, 224 by 30
        sb      $zero, 117($s0)
        addiu   $v0, $zero, 224
        sh      $v0, 120($s0)
        sh      $v1, 122($s0)

# The large picture, six passes: 8-bit pages at T[6 + k], T[12 + k].
        game_routine screen_setup_large, 0x801CD3A0, 0x801CD3E0
        jal     SPRITE_HEADER
        addu    $a0, $s1, $zero
        placed_at 0x801CD3A8
        addu    $a0, $zero, $zero
        jal     PALETTE_WORD
        addiu   $a1, $zero, PALETTE_Y
        placed_at 0x801CD3B4
        sh      $v0, 14($s1)
        lw      $a2, 24($s2)
        lw      $a3, 48($s2)
        addiu   $s2, $s2, 4
        addiu   $s3, $s3, 1
        addiu   $a0, $zero, 1
        addu    $a1, $zero, $zero
        jal     PAGE_WORD
        addiu   $s1, $s1, 20
        placed_at 0x801CD3D8
        addu    $a0, $s4, $zero
        addu    $a1, $zero, $zero

        game_routine screen_setup_large_fields, 0x801CD3E0, 0x801CD4B8
        addu    $a2, $zero, $zero
        jal     PAGE_PACKET
        andi    $a3, $v0, 0xFFFF
        placed_at 0x801CD3EC
        slti    $v0, $s3, 6
        bne     $v0, $zero, screen_setup_large
        addiu   $s4, $s4, 8
        placed_at 0x801CD3F8            # on to the next buffer's block, mode packet and count
        lw      $t0, FRAME_BLOCK($sp)
        nop                             # no word reads t0 right after its load
        addiu   $t0, $t0, SCREEN_PRIM_BLOCK_SIZE
        sw      $t0, FRAME_BLOCK($sp)
        lw      $t0, FRAME_MODE($sp)
        nop
        addiu   $t0, $t0, 12
        sw      $t0, FRAME_MODE($sp)
        lw      $t0, FRAME_BUFFER($sp)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, FRAME_BUFFER($sp)
        sh      $zero, 180($s0)         # D1 at (0, 0), u, v 0, 256 by 256
        sh      $zero, 182($s0)
        sb      $zero, 184($s0)
        sb      $zero, 185($s0)
        sh      $s5, 188($s0)
        sh      $s5, 190($s0)
        sh      $s5, 200($s0)           # D2 at (256, 0), 256 by 256
        sh      $zero, 202($s0)
        sb      $zero, 204($s0)
        sb      $zero, 205($s0)
        sh      $s5, 208($s0)
        sh      $s5, 210($s0)
        addiu   $v0, $zero, 512         # D3 at (512, 0), 128 by 256
        sh      $v0, 220($s0)
        sh      $zero, 222($s0)
        sb      $zero, 224($s0)
        sb      $zero, 225($s0)
        addiu   $v0, $zero, 128
        sh      $v0, 228($s0)
        sh      $s5, 230($s0)
        sh      $zero, 240($s0)         # D4 at (0, 256), 256 by 240
        sh      $s5, 242($s0)
        sb      $zero, 244($s0)
        sb      $zero, 245($s0)
        sh      $s5, 248($s0)
        sh      $fp, 250($s0)
        sh      $s5, 260($s0)           # D5 at (256, 256), 256 by 240
        sh      $s5, 262($s0)
        sb      $zero, 264($s0)
        sb      $zero, 265($s0)
        sh      $s5, 268($s0)
        sh      $fp, 270($s0)
        sb      $zero, 284($s0)         # D6: u, v 0, 128 wide
        sb      $zero, 285($s0)
        addiu   $v0, $zero, 128
        sh      $v0, 288($s0)

# D6's height and place, the loop test (v0 = 0 once both buffers are done) and the return.
        game_routine screen_setup_end, 0x801CD4B8, 0x801CD510
        addiu   $v0, $zero, 512         # D6 at (512, 256), 240 high
        sh      $v0, 280($s0)
        sh      $s5, 282($s0)
        sh      $fp, 290($s0)
        placed_at 0x801CD4C8
        lw      $v0, FRAME_BUFFER($sp)
        nop                             # the count is not read in the word after its load
        slti    $v0, $v0, 2
        bne     $v0, $zero, screen_setup_buffer
        addiu   $s6, $s6, 16
        placed_at 0x801CD4DC
        lw      $ra, 156($sp)
        lw      $fp, 152($sp)
        lw      $s7, 148($sp)
        lw      $s6, 144($sp)
        lw      $s5, 140($sp)
        lw      $s4, 136($sp)
        lw      $s3, 132($sp)
        lw      $s2, 128($sp)
        lw      $s1, 124($sp)
        lw      $s0, 120($sp)
        jr      $ra
        addiu   $sp, $sp, FRAME_SIZE
        kivrel unreached 0x801CD50C
        nop                             # never reached: the return ends the routine

# The page table the set-up copies into its frame: VRAM x of the top picture's three 4-bit pages, three
# words the set-up does not read, x of the large picture's six 8-bit pages, then y of the six pages
# (the top picture's pages share D1-D3's). The pictures lie with their pixels at (640, 0), so a 4-bit
# page of 256 texels spans 64 halfwords and an 8-bit one 128. The disc's program supplies the table; this
# is the image's.
        game_data screen_page_table, 0x801CBCD4, 0x801CBD1C
        .word   640, 704, 768
        .word   0, 0, 0
        .word   640, 768, 896, 640, 768, 896
        .word   0, 0, 0, 256, 256, 256

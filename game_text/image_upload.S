# Image upload to video memory: the list upload parses each image of an array of image addresses and
# starts the transfer of its pixel block, then of its palette block, each only when the image has it;
# the positioned upload does the same for one image with both blocks moved to the positions given. A -1
# from the parse position or the parse prints a message and the upload goes on with the record as the
# parse left it.
        .include "game_text.inc"

        .equ    SET_PARSE_POSITION, 0x801D7604  # a0 = image
        .equ    PARSE_IMAGE, 0x801D7614         # a0 = the record filled
        .equ    PRINT, 0x801D2464               # a0 = text
        .equ    VRAM_TRANSFER, 0x801D4CB0       # a0 = rectangle, a1 = data
        .equ    MESSAGE_NO_POSITION, 0x801C8000 # printed for a -1 from the parse position
        .equ    MESSAGE_BAD_IMAGE, 0x801C8010   # printed for a -1 from the parse

# The image record both routines parse into, at sp+16 of their frames.
        .equ    RECORD, 16
        .equ    PALETTE_RECT, RECORD + 4
        .equ    PALETTE_DATA, RECORD + 8        # 0: no palette
        .equ    PIXEL_RECT, RECORD + 12
        .equ    PIXEL_DATA, RECORD + 16         # 0: no pixels

# The list upload: a0 = the array, a1 = the count (its low 16 bits). Keeps s0-s3 in its 64-byte frame:
# s0 the current entry, s1 the images done, s2 the count, s3 the failure value.
        game_routine image_list_upload, 0x801CCE54, 0x801CCE78
        addiu   $sp, $sp, -64
        sw      $s0, 40($sp)
        addu    $s0, $zero, $a0
        sw      $s1, 44($sp)
        addu    $s1, $zero, $zero
        sw      $s2, 48($sp)
        addu    $s2, $zero, $a1
        andi    $v0, $s2, 0xFFFF
        sw      $ra, 56($sp)

        game_routine image_list_count, 0x801CCE78, 0x801CCE84
        beq     $v0, $zero, image_list_end
        sw      $s3, 52($sp)            # saved on both paths: the end restores it
        placed_at 0x801CCE80
        addiu   $s3, $zero, -1

        game_routine image_list_next, 0x801CCE84, 0x801CCEB8
        lw      $a0, 0($s0)
        jal     SET_PARSE_POSITION
        nop
        placed_at 0x801CCE90
        bne     $v0, $s3, 1f
        nop
        placed_at 0x801CCE98
        lui     $a0, %hi(MESSAGE_NO_POSITION)
        addiu   $a0, $a0, %lo(MESSAGE_NO_POSITION)
        jal     PRINT
        nop
        placed_at 0x801CCEA8
1:      jal     PARSE_IMAGE
        addiu   $a0, $sp, RECORD
        placed_at 0x801CCEB0
        bne     $v0, $s3, image_list_blocks
        nop

        game_routine image_list_bad_parse, 0x801CCEB8, 0x801CCEC8
        lui     $a0, %hi(MESSAGE_BAD_IMAGE)
        addiu   $a0, $a0, %lo(MESSAGE_BAD_IMAGE)
        jal     PRINT
        nop

        game_routine image_list_blocks, 0x801CCEC8, 0x801CCECC
        lw      $a1, PIXEL_DATA($sp)

# The pixel block first, then the palette block; the loop re-enters the entry above through the
# dispatcher, the entry advanced in the branch's delay slot on both paths.
        game_routine image_list_transfers, 0x801CCECC, 0x801CCF18
        nop
        beq     $a1, $zero, 1f
        nop
        placed_at 0x801CCED8
        lw      $a0, PIXEL_RECT($sp)
        jal     VRAM_TRANSFER
        nop
        placed_at 0x801CCEE4
1:      lw      $a1, PALETTE_DATA($sp)
        nop
        beq     $a1, $zero, 2f
        nop
        placed_at 0x801CCEF4
        lw      $a0, PALETTE_RECT($sp)
        jal     VRAM_TRANSFER
        nop
        placed_at 0x801CCF00
2:      addiu   $s1, $s1, 1
        andi    $v0, $s1, 0xFFFF
        andi    $v1, $s2, 0xFFFF
        sltu    $v0, $v0, $v1
        bne     $v0, $zero, image_list_next
        addiu   $s0, $s0, 4

        game_routine image_list_end, 0x801CCF18, 0x801CCF38
        lw      $ra, 56($sp)
        lw      $s3, 52($sp)
        lw      $s2, 48($sp)
        lw      $s1, 44($sp)
        lw      $s0, 40($sp)
        addiu   $sp, $sp, 64
        jr      $ra
        nop

# The positioned upload: a0 = the image, pixels to (a1, a2), the palette to (a3, the halfword at the
# caller's sp+16). Each block's rectangle is copied into the local one at sp+40, whatever its alignment,
# its position replaced by the low 16 bits of the one given, and the record pointed at the copy. Keeps
# s0-s4 in its 72-byte frame: s0 the failure value, s1-s4 the four positions.
        .equ    LOCAL_RECT, 40
        game_routine image_placed_upload, 0x801CCF38, 0x801CD020
        addiu   $sp, $sp, -72
        sw      $s4, 64($sp)
        lhu     $s4, 88($sp)            # the fifth argument
        sw      $s1, 52($sp)
        addu    $s1, $zero, $a1
        sw      $s2, 56($sp)
        addu    $s2, $zero, $a2
        sw      $s3, 60($sp)
        addu    $s3, $zero, $a3
        sw      $ra, 68($sp)
        jal     SET_PARSE_POSITION
        sw      $s0, 48($sp)
        placed_at 0x801CCF68
        addiu   $s0, $zero, -1
        bne     $v0, $s0, 1f
        nop
        placed_at 0x801CCF74
        lui     $a0, %hi(MESSAGE_NO_POSITION)
        addiu   $a0, $a0, %lo(MESSAGE_NO_POSITION)
        jal     PRINT
        nop
        placed_at 0x801CCF84
1:      jal     PARSE_IMAGE
        addiu   $a0, $sp, RECORD
        placed_at 0x801CCF8C
        bne     $v0, $s0, 2f
        nop
        placed_at 0x801CCF94
        lui     $a0, %hi(MESSAGE_BAD_IMAGE)
        addiu   $a0, $a0, %lo(MESSAGE_BAD_IMAGE)
        jal     PRINT
        nop
        placed_at 0x801CCFA4
2:      lw      $v0, PIXEL_DATA($sp)
        nop
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801CCFB4
        lw      $a2, PIXEL_RECT($sp)
        nop
        lwl     $v0, 3($a2)
        lwr     $v0, 0($a2)
        lwl     $v1, 7($a2)
        lwr     $v1, 4($a2)
        swl     $v0, LOCAL_RECT + 3($sp)
        swr     $v0, LOCAL_RECT($sp)
        swl     $v1, LOCAL_RECT + 7($sp)
        swr     $v1, LOCAL_RECT + 4($sp)
        lw      $a1, PIXEL_DATA($sp)
        addiu   $a0, $sp, LOCAL_RECT
        sh      $s1, LOCAL_RECT($sp)
        sh      $s2, LOCAL_RECT + 2($sp)
        jal     VRAM_TRANSFER
        sw      $a0, PIXEL_RECT($sp)
        placed_at 0x801CCFF4
3:      lw      $v0, PALETTE_DATA($sp)
        nop
        beq     $v0, $zero, image_placed_end
        nop
        placed_at 0x801CD004
        lw      $a2, PALETTE_RECT($sp)
        nop
        lwl     $v0, 3($a2)
        lwr     $v0, 0($a2)
        lwl     $v1, 7($a2)
        lwr     $v1, 4($a2)
        swl     $v0, LOCAL_RECT + 3($sp)

# The palette's copy goes on past the entry here.
        game_routine image_placed_palette, 0x801CD020, 0x801CD044
        swr     $v0, LOCAL_RECT($sp)
        swl     $v1, LOCAL_RECT + 7($sp)
        swr     $v1, LOCAL_RECT + 4($sp)
        lw      $a1, PALETTE_DATA($sp)
        addiu   $a0, $sp, LOCAL_RECT
        sh      $s3, LOCAL_RECT($sp)
        sh      $s4, LOCAL_RECT + 2($sp)
        jal     VRAM_TRANSFER
        sw      $a0, PALETTE_RECT($sp)

        game_routine image_placed_end, 0x801CD044, 0x801CD048
        lw      $ra, 68($sp)

        game_routine image_placed_return, 0x801CD048, 0x801CD068
        lw      $s4, 64($sp)
        lw      $s3, 60($sp)
        lw      $s2, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        addiu   $sp, $sp, 72
        jr      $ra
        nop

# The texts printed for a -1 from the parse position and from the parse; the project's own words.
        game_data image_upload_texts, 0x801C8000, 0x801C8024
        .asciz  "image: no data\n"
        cell_at MESSAGE_BAD_IMAGE
        .asciz  "image: bad file\n"
        cell_at 0x801C8024

# The GPU library's texture pages and colour tables: the 16-bit values drawing commands name them by (the
# page's layout as the variant asks for it), the uploads of a texture and of a colour table that return
# those values, their dumps through the message hook, and the one-word draw-mode packet. The variant is
# asked afresh at every call; the uploads go through the VRAM upload's front end with a rectangle on
# their own stack.
        .include "game_text.inc"

        .equ    VARIANT, 0x801D48D4             # v0 the GPU variant byte
        .equ    UPLOAD, 0x801D4CB0              # a0 the rectangle, a1 the pixels
        .equ    PAGE_VALUE, 0x801D3C40
        .equ    TABLE_VALUE, 0x801D3D10
        .equ    TEXT_PAGE, 0x801CC1E4           # the dumps' formats (gpu_texture_texts below)
        .equ    TEXT_TABLE, 0x801CC1FC

# The dumps' formats: a page's depth and semi-transparency modes and its corner, a table's corner.
        game_data gpu_texture_texts, 0x801CC1E4, 0x801CC20C
        .asciz  "page %d/%d at %d,%d\n"          # depth and semi-transparency modes, x, y
        cell_at TEXT_TABLE
        .asciz  "clut at %d,%d\n"                # x, y
        cell_at 0x801CC20C

# ---- uploads -------------------------------------------------------------------------------------------

# A texture: a0 the texels, a1 the depth mode (0 4-bit, 1 8-bit, 2 16-bit texels), a2 the
# semi-transparency mode, a3 x, the caller's sp+16 y, +20 the width in texels, +24 the height. The
# rectangle at sp+16 takes the width in 16-bit units (a quarter, a half or the width itself, rounded
# toward zero); any other mode takes width 0 and so uploads nothing. v0 the page value of the mode and
# the corner. s0 holds the depth mode, s2 the semi-transparency mode, s1 x, s3 y.
        game_routine texture_upload, 0x801D3978, 0x801D3A64
        addiu   $sp, $sp, -48
        sw      $s3, 36($sp)
        lw      $s3, 64($sp)                    # y
        lw      $v1, 68($sp)                    # the width in texels
        lw      $v0, 72($sp)                    # the height
        addu    $t0, $a0, $zero
        sw      $s0, 24($sp)
        addu    $s0, $a1, $zero
        sw      $s2, 32($sp)
        addu    $s2, $a2, $zero
        sw      $s1, 28($sp)
        addu    $s1, $a3, $zero
        sw      $ra, 40($sp)
        sh      $s1, 16($sp)
        sh      $v0, 22($sp)
        addiu   $v0, $zero, 1
        beq     $s0, $v0, texture_upload_half
        sh      $s3, 18($sp)
        slti    $v0, $s0, 2
        beq     $v0, $zero, 1f
        nop
        beq     $s0, $zero, texture_upload_quarter
        nop
        j       texture_upload_call             # a negative mode
        sh      $zero, 20($sp)
1:      addiu   $v0, $zero, 2
        beq     $s0, $v0, texture_upload_whole
        nop
        j       texture_upload_call             # mode 3 and above
        sh      $zero, 20($sp)
texture_upload_quarter:
        bgez    $v1, 2f
        addu    $v0, $v1, $zero
        addiu   $v0, $v1, 3
2:      j       texture_upload_width
        sra     $v0, $v0, 2
texture_upload_half:
        srl     $v0, $v1, 31
        addu    $v0, $v1, $v0
        j       texture_upload_width
        sra     $v0, $v0, 1
texture_upload_whole:
        addu    $v0, $v1, $zero
texture_upload_width:
        sh      $v0, 20($sp)
texture_upload_call:
        addiu   $a0, $sp, 16
        nop
        jal     UPLOAD
        addu    $a1, $t0, $zero
        placed_at 0x801D3A2C
        addu    $a0, $s0, $zero
        addu    $a1, $s2, $zero
        addu    $a2, $s1, $zero
        jal     PAGE_VALUE
        addu    $a3, $s3, $zero
        placed_at 0x801D3A40
        andi    $v0, $v0, 0xFFFF
        lw      $ra, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 48

# A colour table of 256 entries: a0 the entries, a1 x, a2 y; v0 the table value of (x, y), whatever the
# upload did. s0 holds x, s1 y.
        game_routine table_upload_256, 0x801D3A64, 0x801D3ACC
        addiu   $sp, $sp, -40
        addu    $v0, $a0, $zero
        sw      $s0, 24($sp)
        addu    $s0, $a1, $zero
        sw      $s1, 28($sp)
        addu    $s1, $a2, $zero
        addiu   $a0, $sp, 16
        addu    $a1, $v0, $zero
        addiu   $v0, $zero, 256
        sh      $v0, 20($sp)
        sw      $ra, 32($sp)
        sh      $s0, 16($sp)
        sh      $s1, 18($sp)
        addiu   $v0, $zero, 1
        jal     UPLOAD
        sh      $v0, 22($sp)
        placed_at 0x801D3AA4
        addu    $a0, $s0, $zero
        jal     TABLE_VALUE
        addu    $a1, $s1, $zero
        placed_at 0x801D3AB0
        andi    $v0, $v0, 0xFFFF
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The same with 16 entries.
        game_routine table_upload_16, 0x801D3ACC, 0x801D3B34
        addiu   $sp, $sp, -40
        addu    $v0, $a0, $zero
        sw      $s0, 24($sp)
        addu    $s0, $a1, $zero
        sw      $s1, 28($sp)
        addu    $s1, $a2, $zero
        addiu   $a0, $sp, 16
        addu    $a1, $v0, $zero
        addiu   $v0, $zero, 16
        sh      $v0, 20($sp)
        sw      $ra, 32($sp)
        sh      $s0, 16($sp)
        sh      $s1, 18($sp)
        addiu   $v0, $zero, 1
        jal     UPLOAD
        sh      $v0, 22($sp)
        placed_at 0x801D3B0C
        addu    $a0, $s0, $zero
        jal     TABLE_VALUE
        addu    $a1, $s1, $zero
        placed_at 0x801D3B18
        andi    $v0, $v0, 0xFFFF
        lw      $ra, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# ---- the values ------------------------------------------------------------------------------------------

# The page value: a0 the depth mode, a1 the semi-transparency mode, a2 x, a3 y. x's bits 6-9 in bits 0-3
# in both layouts; the wide one (variants 1 and 2) has y's bits 8 and 9 in 5 and 6, the modes in 7-8 and
# 9-10; the standard one y's bit 8 in 4 and bit 9 in 11, the modes in 5-6 and 7-8. s0 holds the depth
# mode, s2 the semi-transparency mode, s3 x, s1 y.
        game_routine page_value, 0x801D3C40, 0x801D3D10
        addiu   $sp, $sp, -40
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        sw      $s3, 28($sp)
        addu    $s3, $a2, $zero
        sw      $s1, 20($sp)
        sw      $ra, 32($sp)
        jal     VARIANT
        addu    $s1, $a3, $zero
        placed_at 0x801D3C6C
        addiu   $v1, $zero, 1
        beq     $v0, $v1, page_value_wide
        andi    $v1, $s0, 3
        jal     VARIANT
        nop
        placed_at 0x801D3C80
        addiu   $v1, $zero, 2
        bne     $v0, $v1, page_value_standard
        andi    $v1, $s0, 3
        placed_at 0x801D3C8C
page_value_wide:
        sll     $v1, $v1, 9
        andi    $v0, $s2, 3
        sll     $v0, $v0, 7
        or      $v1, $v1, $v0
        andi    $v0, $s1, 0x300
        srl     $v0, $v0, 3
        or      $v1, $v1, $v0
        andi    $v0, $s3, 0x3FF
        srl     $v0, $v0, 6
        j       page_value_done
        or      $v0, $v0, $v1
        placed_at 0x801D3CB8
page_value_standard:
        sll     $v1, $v1, 7
        andi    $v0, $s2, 3
        sll     $v0, $v0, 5
        or      $v1, $v1, $v0
        andi    $v0, $s1, 0x100
        srl     $v0, $v0, 4
        or      $v1, $v1, $v0
        andi    $v0, $s3, 0x3FF
        srl     $v0, $v0, 6
        or      $v1, $v1, $v0
        andi    $v0, $s1, 0x200
        sll     $v0, $v0, 2
        or      $v1, $v1, $v0
        andi    $v0, $v1, 0xFFFF
        placed_at 0x801D3CF0
page_value_done:
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The table value: a0 x, a1 y; x / 16 (arithmetic) in bits 0-5, y in bits 6-15. a0 keeps x's field.
        game_routine table_value, 0x801D3D10, 0x801D3D28
        sll     $v0, $a1, 6
        sra     $a0, $a0, 4
        andi    $a0, $a0, 0x3F
        or      $v0, $v0, $a0
        jr      $ra
        andi    $v0, $v0, 0xFFFF

# ---- the dumps -----------------------------------------------------------------------------------------

# A page value's dump, a0 the value: its depth and semi-transparency modes, its x (the four x bits) and
# its y through the hook as it is at the call, y the fifth value at sp+16. s0 holds the value.
        game_routine page_dump, 0x801D3D28, 0x801D3DF8
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        sw      $ra, 28($sp)
        jal     VARIANT
        addu    $s0, $a0, $zero
        placed_at 0x801D3D3C
        addiu   $v1, $zero, 1
        beq     $v0, $v1, page_dump_wide
        andi    $v0, $s0, 0xFFFF
        jal     VARIANT
        nop
        placed_at 0x801D3D50
        addiu   $v1, $zero, 2
        bne     $v0, $v1, page_dump_standard
        andi    $v0, $s0, 0xFFFF
        placed_at 0x801D3D5C
page_dump_wide:
        lui     $a0, %hi(TEXT_PAGE)
        addiu   $a0, $a0, %lo(TEXT_PAGE)
        srl     $a1, $v0, 9
        andi    $a1, $a1, 3
        srl     $a2, $v0, 7
        andi    $a2, $a2, 3
        sll     $a3, $v0, 6
        andi    $a3, $a3, 0x3C0                 # x
        sll     $v0, $v0, 3
        andi    $v0, $v0, 0x300                 # y
        lui     $v1, %hi(GPU_MESSAGE_HOOK)
        lw      $v1, %lo(GPU_MESSAGE_HOOK)($v1)
        nop
        jalr    $v1
        sw      $v0, 16($sp)
        placed_at 0x801D3D98
        j       page_dump_done
        nop
        placed_at 0x801D3DA0
page_dump_standard:
        lui     $t0, %hi(GPU_MESSAGE_HOOK)
        lw      $t0, %lo(GPU_MESSAGE_HOOK)($t0)
        lui     $a0, %hi(TEXT_PAGE)
        addiu   $a0, $a0, %lo(TEXT_PAGE)
        srl     $a1, $v0, 7
        andi    $a1, $a1, 3
        srl     $a2, $v0, 5
        andi    $a2, $a2, 3
        sll     $a3, $v0, 6
        andi    $a3, $a3, 0x3C0
        sll     $v1, $v0, 4
        andi    $v1, $v1, 0x100
        srl     $v0, $v0, 2
        andi    $v0, $v0, 0x200
        addu    $v1, $v1, $v0
        jalr    $t0
        sw      $v1, 16($sp)
        placed_at 0x801D3DE4
page_dump_done:
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# A table value's dump, a0 the value: its x and y through the hook as it is at the call.
        game_routine table_dump, 0x801D3DF8, 0x801D3E38
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        andi    $a1, $a0, 0x3F
        sll     $a1, $a1, 4
        andi    $a2, $a0, 0xFFFF
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_TABLE)
        addiu   $a0, $a0, %lo(TEXT_TABLE)
        nop
        jalr    $v0
        srl     $a2, $a2, 6
        placed_at 0x801D3E28
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# ---- the draw-mode packet ------------------------------------------------------------------------------

# a0 the packet, a1 draw into the displayed area (non-zero: allowed), a2 dither (non-zero: on), a3 the
# page value. Length 1 and the draw-mode word at +4, in the variant's layout: the wide one keeps the
# page's bits 0x27FF, dither 0x800 and the displayed area 0x1000; the standard one 0x9FF, 0x200 and
# 0x400. v0 the word; v1 0xE1000000 with the wide dither bit (wide) or 2, a3 0xE1000000 with the
# standard one (standard) or the page. s3 holds the packet, s2 a1, s0 a2, s1 the page.
        game_routine packet_draw_mode_word, 0x801D4148, 0x801D41FC
        addiu   $sp, $sp, -40
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a2, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a3, $zero
        sw      $ra, 32($sp)
        addiu   $v0, $zero, 1
        jal     VARIANT
        sb      $v0, 3($s3)
        placed_at 0x801D417C
        addiu   $v1, $zero, 1
        beq     $v0, $v1, 1f
        lui     $v1, 0xE100                     # variant 1: the wide layout
        jal     VARIANT
        nop
        placed_at 0x801D4190
        addiu   $v1, $zero, 2
        bne     $v0, $v1, packet_draw_mode_standard
        nop
packet_draw_mode_wide:
        lui     $v1, 0xE100
1:      beq     $s0, $zero, 2f
        andi    $v0, $s1, 0x27FF
        ori     $v1, $v1, 0x0800                # dither
2:      beq     $s2, $zero, 3f
        or      $v0, $v0, $v1
        ori     $v0, $v0, 0x1000                # the displayed area
3:      j       packet_draw_mode_store
        nop
packet_draw_mode_standard:
        lui     $a3, 0xE100
        beq     $s0, $zero, 4f
        andi    $v0, $s1, 0x09FF
        ori     $a3, $a3, 0x0200
4:      beq     $s2, $zero, packet_draw_mode_store
        or      $v0, $v0, $a3
        ori     $v0, $v0, 0x0400
        placed_at 0x801D41DC
packet_draw_mode_store:
        sw      $v0, 4($s3)
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40

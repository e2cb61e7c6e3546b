# The image file upload: a file in RAM whose header passes the test (identifier 0x10, a pixel mode below
# 4 in flag bits 0-2) gets its palette block uploaded when flag bit 3 says it has one, then its image
# block, each handed to the video-memory transfer and followed by the graphics-table operation with 0.
# Block lengths and areas are trusted as they stand.
        .include "game_text.inc"

        .equ    VRAM_TRANSFER, 0x801D4CB0       # a0 = area record, a1 = data
        .equ    GRAPHICS_TABLE_OP, 0x801D49EC   # a0 = 0

        .equ    IMAGE_FILE_ID, 0x10
        .equ    MODE_LIMIT, 4                   # pixel modes 0-3 are accepted
        .equ    HAS_PALETTE, 0x08

# The block upload: a0 = a block (length word, x, y, width, height, data). The area is copied into a
# record on the 32-byte frame for the transfer; returns the length word. Keeps s0.
        game_routine image_block_upload, 0x801CE534, 0x801CE590
        addiu   $sp, $sp, -32
        addu    $a1, $zero, $a0
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        lhu     $v0, 4($a1)             # x
        lw      $s0, 0($a1)             # the length word, the result
        lhu     $v1, 6($a1)             # y
        sh      $v0, 16($sp)
        lhu     $v0, 8($a1)             # width
        sh      $v1, 18($sp)
        lhu     $v1, 10($a1)            # height
        sh      $v0, 20($sp)
        addiu   $a0, $sp, 16
        addiu   $a1, $a1, 12
        nop                             # a word without effect
        jal     VRAM_TRANSFER
        sh      $v1, 22($sp)
        placed_at 0x801CE578
        addu    $v0, $zero, $s0
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The image upload: a0 = the file. Returns 0 for a header that fails, else bit 0 when a palette block was
# uploaded and bit 1 when the image block's length word is not 0. Keeps s0-s3 in its 40-byte frame: s0
# the result, s1 the file, s2 the image block's word offset, s3 the mode's low two bits (handed on in a1,
# which the block upload does not take).
        game_routine image_file_upload, 0x801CE590, 0x801CE5D8
        kivrel function 0x801CE590 end 0x801CE5DC
        addiu   $sp, $sp, -40
        sw      $s1, 20($sp)
        addu    $s1, $zero, $a0
        sw      $s0, 16($sp)
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        lw      $v1, 0($s1)
        addiu   $v0, $zero, IMAGE_FILE_ID
        bne     $v1, $v0, image_file_refused
        addu    $s0, $zero, $zero
        placed_at 0x801CE5BC
        lw      $v1, 4($s1)             # the flags, read only for the right identifier
        nop
        andi    $v0, $v1, 7
        slti    $v0, $v0, MODE_LIMIT
        bne     $v0, $zero, image_file_blocks
        addiu   $s2, $zero, 2           # the image block follows the header
        placed_at 0x801CE5D4
image_file_refused:
        j       image_file_end

# The jump's delay slot, an entry of its own that nothing names: it runs on into the blocks.
        game_routine image_file_refused_result, 0x801CE5D8, 0x801CE5DC
        addu    $v0, $zero, $zero

        game_routine image_file_blocks, 0x801CE5DC, 0x801CE63C
        andi    $v0, $v1, HAS_PALETTE
        beq     $v0, $zero, 2f
        andi    $s3, $v1, 3
        placed_at 0x801CE5E8
        addiu   $a0, $s1, 8
        jal     image_block_upload
        addiu   $a1, $zero, 2
        placed_at 0x801CE5F4
        bgez    $v0, 1f                 # the word count rounds toward zero
        nop
        placed_at 0x801CE5FC
        addiu   $v0, $v0, 3
        placed_at 0x801CE600
1:      sra     $v0, $v0, 2
        addiu   $s2, $v0, 2
        addiu   $s0, $zero, 1
        jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE614
2:      sll     $v0, $s2, 2
        addu    $a0, $s1, $v0
        jal     image_block_upload
        addu    $a1, $zero, $s3
        placed_at 0x801CE624
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801CE62C
        ori     $s0, $s0, 2
        placed_at 0x801CE630
3:      jal     GRAPHICS_TABLE_OP
        addu    $a0, $zero, $zero
        placed_at 0x801CE638
        addu    $v0, $zero, $s0

        game_routine image_file_end, 0x801CE63C, 0x801CE65C
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

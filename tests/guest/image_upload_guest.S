# A program that puts a sequence of image files into VRAM with the boot program's image walk and its GPU
# driver's word transfer: the cursor set to the first file, then file after file read into a header record
# until the walk gives 0, and each file's palette block (when it has one) and pixel block sent by the CPU,
# the copy command with the block's own rectangle words first, then the block's data.
        .set    noreorder
        .set    noat

        .equ    IMAGE_CURSOR_SET, 0x801D7604
        .equ    IMAGE_NEXT, 0x801D7614
        .equ    GPU_WORDS_SEND, 0x801D69B8
        .equ    COPY_TO_VRAM, 0xA0000000

        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

# a0 the first image file -> v0 = the number of files sent.
        .globl  images_upload
images_upload:
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        jal     IMAGE_CURSOR_SET
        addu    $s0, $zero, $zero
1:      la      $a0, header
        jal     IMAGE_NEXT
        nop
        beq     $v0, $zero, 3f
        addu    $s1, $v0, $zero
        lw      $a0, 4($s1)             # the palette's rectangle, 0 in a file without one
        lw      $a1, 8($s1)
        beq     $a0, $zero, 2f
        nop
        jal     block_send
        nop
2:      lw      $a0, 12($s1)            # the pixels' rectangle and data
        lw      $a1, 16($s1)
        jal     block_send
        nop
        b       1b
        addiu   $s0, $s0, 1
3:      addu    $v0, $s0, $zero
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# a0 a block's rectangle (x | y << 16, w | h << 16), a1 its data: the copy command and the rectangle,
# then w x h pixels (two a word, the last word's high half unused when the count is odd).
block_send:
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        la      $a0, copy_command
        sw      $t0, 4($a0)
        sw      $t1, 8($a0)
        andi    $t2, $t1, 0xFFFF
        srl     $t3, $t1, 16
        multu   $t2, $t3
        mflo    $t2
        addiu   $t2, $t2, 1
        srl     $t2, $t2, 1
        sw      $t2, 16($sp)            # the data's words, kept over the first send
        jal     GPU_WORDS_SEND
        addiu   $a1, $zero, 3
        addu    $a0, $s1, $zero
        lw      $a1, 16($sp)
        jal     GPU_WORDS_SEND
        nop
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32

        .data
        .globl  header
# The walk's header record: flags, palette rectangle and data, pixel rectangle and data.
header:
        .word   0, 0, 0, 0, 0
copy_command:
        .word   COPY_TO_VRAM, 0, 0

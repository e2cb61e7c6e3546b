# The memory fill (a0 = destination, a1 = value, a2 = count, unsigned): stores the low byte of a1 into
# a2 bytes from a0 and returns v0 = a0 as passed, a0 one past the last byte. Below 32 bytes it stores
# byte by byte; from 32 on it stores single bytes up to the next word boundary, then blocks of 64 words
# (256 bytes) and the rest byte by byte. Changes v1, a0-a2 and t0-t2.
#
# The count is taken down by the bytes the lead-in really stores, (4 - a0 & 3) & 3, and the word is
# built from the value's low byte, so that a long fill covers exactly the range with the same byte a
# short one would store.
        .include "bios.inc"
        .include "kernel.inc"

        kernel_routine memory_fill, 0x00000540, 0x000006F8
        beq     $a2, $zero, fill_return
        addu    $v0, $a0, $zero
        sltiu   $t1, $a2, 32
        beq     $t1, $zero, fill_long
        andi    $a1, $a1, 0xFF                  # only the byte is stored, as bytes or as words
        addu    $t2, $a0, $a2
        addiu   $t2, $t2, -1                    # the last byte
        placed_at 0x0000055C
fill_bytes:
        sb      $a1, 0($a0)
        bne     $a0, $t2, fill_bytes
        addiu   $a0, $a0, 1
        placed_at 0x00000568
fill_return:
        jr      $ra
        placed_at 0x0000056C
fill_long:                                      # also the return's delay slot: t0 means nothing there
        sll     $t0, $a1, 8
        or      $t0, $t0, $a1
        sll     $a1, $t0, 16
        or      $a1, $a1, $t0                   # the byte four times
        andi    $v1, $a0, 3                     # the lead-in's index
        subu    $t1, $zero, $a0
        andi    $t1, $t1, 3                     # the bytes it stores up to the word boundary
        subu    $a2, $a2, $t1
        sll     $v1, $v1, 2
        addu    $v1, $zero, $v1
        lw      $v1, FILL_ALIGN_TABLE($v1)
        srl     $t1, $a2, 8                     # the blocks
        andi    $a2, $a2, 0xFF                  # the tail
        jr      $v1
        nop

# The lead-in for each alignment of the destination, by a0 & 3: none, three, two or one byte.
        placed_at FILL_ALIGN_TABLE
        .fill   1, 4, 0x000005D0                # word boundary: the block loop
        .fill   1, 4, 0x000005B8                # three bytes short
        .fill   1, 4, 0x000005C0                # two
        .fill   1, 4, 0x000005C8                # one

        placed_at 0x000005B8
fill_lead_3:
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        placed_at 0x000005C0
fill_lead_2:
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        placed_at 0x000005C8
fill_lead_1:
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        placed_at 0x000005D0
fill_block_loop:
        beq     $t1, $zero, fill_tail
fill_block:                                     # the branch's delay slot, and the head of each block
        addiu   $t1, $t1, -1
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        sw      $a1, 4 * \n($a0)
        .endr
        .irp    n, 32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
        sw      $a1, 4 * \n($a0)
        .endr
        bne     $t1, $zero, fill_block
        addiu   $a0, $a0, 256
        placed_at 0x000006E0
fill_tail:
        beq     $a2, $zero, fill_done
        addu    $t2, $a0, $a2
        j       fill_bytes
        addiu   $t2, $t2, -1
        placed_at 0x000006F0
fill_done:
        jr      $ra
        nop

# A pad receive buffer turned into the button word game code reads: the two button bytes swapped
# (a cleared bit is a pressed button), 0xFFFF for a port without usable data.
        .include "bios.inc"
        .include "kernel.inc"

# One buffer into one half-word (a0 = the destination, a1 = the buffer): a complete exchange (status
# 0) of a pad with id 0x41 or 0x23 stores the swapped button bytes; for 0x23 the bits 0x7C7 are set,
# and bit 6 and bit 7 cleared when the data bytes at +5 and +6 reach 17. Anything else leaves the
# destination as it is. Changes v0, v1, a2.
        kernel_routine pad_buttons_convert, 0x00004428, 0x00004438
        lbu     $v0, 0($a1)                     # the status
        lhu     $a2, 2($a1)                     # the button bytes, +2 low
        bne     $v0, $zero, convert_return
        nop

        kernel_routine pad_buttons_id, 0x00004438, 0x00004440
        lbu     $v1, 1($a1)                     # the id
        srl     $v0, $a2, 8

        kernel_routine pad_buttons_id_test, 0x00004440, 0x000044C8
        xori    $v1, $v1, 0x41
        beq     $v1, $zero, convert_41
        xori    $v1, $v1, 0x41 ^ 0x23
        bne     $v1, $zero, convert_return
        sll     $a2, $a2, 8
        addu    $v0, $v0, $a2                   # id 0x23: the bytes swapped
        lbu     $a2, 5($a1)
        lbu     $v1, 6($a1)
        ori     $v0, $v0, 0x7C7
        sh      $v0, 0($a0)
        sltiu   $a2, $a2, 17
        andi    $v0, $v0, 0xFFBF
        bne     $a2, $zero, convert_byte6
        sltiu   $v1, $v1, 17
        sh      $v0, 0($a0)                     # +5 reached 17: bit 6 cleared
        placed_at 0x0000447C
convert_byte6:
        bne     $v1, $zero, convert_done
        nop
        lhu     $v0, 0($a0)                     # +6 reached 17: bit 7 cleared as well
        nop
        andi    $v0, $v0, 0xFF7F
        sh      $v0, 0($a0)
        jr      $ra
        nop
        placed_at 0x0000449C
convert_done:
        jr      $ra
        nop
        nop
        placed_at 0x000044A8
convert_41:
        sll     $a2, $a2, 8
        addu    $v0, $v0, $a2
        jr      $ra
        sh      $v0, 0($a0)
        nop
        placed_at 0x000044BC
convert_return:
        jr      $ra
        nop
        nop

# Both pads into the caller's button word: the word := 0xFFFFFFFF, then port 0's kernel buffer into
# its low half and port 1's into its high half. v0 = the word. Changes v1, a0-a3.
        kernel_routine pad_buttons_fill, 0x000045A4, 0x000045EC
        lw      $a3, PAD_STATE_WORD_PTR($zero)
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a1, 1
        addiu   $a1, $a1, PAD_BUFFER_PORT0 - 0x10000
        move    $a0, $a3
        addiu   $v0, $zero, -1
        nop
        jal     PAD_BUTTONS_CONVERT
        sw      $v0, 0($a3)
        placed_at 0x000045CC
        lui     $a1, 1
        addiu   $a1, $a1, PAD_BUFFER_PORT1 - 0x10000
        jal     PAD_BUTTONS_CONVERT
        addiu   $a0, $a3, 2
        placed_at 0x000045DC
        lw      $ra, 20($sp)
        lw      $v0, 0($a3)
        jr      $ra
        addiu   $sp, $sp, 24

# The array sort: a diminishing-gap insertion sort over a1 elements of a2 bytes from a0 with the
# gaps 1, 4, 13, 40, ... (the 3h + 1 sequence), comparing through the caller's routine a3 and
# exchanging elements byte by byte.
        .include "bios.inc"

# The compare routine gets a0 = the element at the lower address, a1 = the one at the higher; above 0
# means the two are out of order. Counts 0 and 1 return at once with v0 = 1; counts 2 and 3 leave the
# gap at 0 and the array as it was. v0 = 0 otherwise.
        rom_routine array_sort, 0xBFC08478, 0xBFC085D8
        sltiu   $v0, $a1, 2
        bne     $v0, $zero, sort_early
        addiu   $v1, $zero, 3
        addiu   $sp, $sp, -64
        sw      $s1, 32($sp)
        addu    $s1, $a2, $zero                 # the element size
        sw      $ra, 60($sp)
        sw      $s7, 56($sp)
        sw      $s6, 52($sp)
        sw      $s5, 48($sp)
        sw      $s4, 44($sp)
        sw      $s3, 40($sp)
        sw      $s2, 36($sp)
        beq     $s1, $zero, sort_restore
        sw      $s0, 28($sp)
        addiu   $v0, $a1, -1
        divu    $zero, $v0, $v1                 # q := (count - 1) / 3
        bne     $v1, $zero, sort_gaps
        nop
        break   7
sort_gaps:
        addu    $s2, $a0, $zero                 # the array
        addu    $s6, $a3, $zero                 # the compare routine
        addu    $v1, $zero, $zero               # h
        placed_at 0xBFC084D4
sort_gap_test:
        mflo    $v0
        sltu    $v0, $v1, $v0
        bne     $v0, $zero, sort_gap_next
        nop
        mult    $v1, $s1
        addiu   $s7, $zero, 3
        mflo    $s0                             # the gap in bytes
        mult    $a1, $s1
        nop
        mflo    $s5                             # the array's length in bytes
        placed_at 0xBFC084FC
sort_pass:
        bne     $s0, $zero, sort_element_test
        addu    $s3, $s0, $zero                 # the element being inserted
sort_restore:
        lw      $ra, 60($sp)
        lw      $s7, 56($sp)
        lw      $s6, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 64
        placed_at 0xBFC08530
sort_gap_next:
        sll     $v0, $v1, 1
        addu    $v1, $v1, $v0
        j       sort_gap_test
        addiu   $v1, $v1, 1                     # h := h + 2h + 1
        placed_at 0xBFC08540
sort_compare:
        addu    $s4, $a0, $zero
        sw      $a1, 20($sp)
        jalr    $s6
        sw      $a0, 16($sp)
        placed_at 0xBFC08550
        blez    $v0, sort_next_element
        nop
        lw      $v1, 20($sp)                    # the cursor at the higher element
        lw      $a0, 16($sp)
        addu    $t0, $v1, $s1                   # its end
        placed_at 0xBFC08564
sort_exchange_test:
        bne     $v1, $t0, sort_exchange
        nop
        addu    $a1, $a0, $zero                 # the element moved down: insert it further
        placed_at 0xBFC08570
sort_insertion_test:
        subu    $v0, $a1, $s2
        sltu    $v0, $v0, $s0
        beq     $v0, $zero, sort_compare
        subu    $a0, $a1, $s0
        placed_at 0xBFC08580
sort_next_element:
        addu    $s3, $s3, $s1
sort_element_test:
        sltu    $v0, $s3, $s5
        beq     $v0, $zero, sort_next_gap
        subu    $v1, $s0, $s1
        j       sort_insertion_test
        addu    $a1, $s2, $s3
        placed_at 0xBFC08598
sort_exchange:
        lb      $v0, 0($s4)
        lb      $a2, 0($v1)
        addiu   $v1, $v1, 1
        addiu   $s4, $s4, 1
        sb      $a2, -1($s4)
        j       sort_exchange_test
        sb      $v0, -1($v1)
        placed_at 0xBFC085B4
sort_next_gap:
        divu    $zero, $v1, $s7                 # (gap - size) / 3
        bne     $s7, $zero, sort_gap_divided
        nop
        break   7
sort_gap_divided:
        mflo    $s0
        j       sort_pass
        nop
sort_early:
        jr      $ra
        nop

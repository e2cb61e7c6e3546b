# The byte copy that chooses its direction so that an overlapping source and destination come out
# right: backward when the destination lies at or above the source, forward below it.
        .include "game_text.inc"

# a0 the destination, a1 the source, a2 the count (a count of 0 or below copies nothing). v0 is the
# destination after a backward copy, the end of the destination after a forward one. Changes v0, v1 and
# a0-a3.
        game_routine byte_copy, 0x801D3528, 0x801D3594
        sltu    $v0, $a0, $a1
        bne     $v0, $zero, byte_copy_forward
        addu    $v0, $a2, $zero
        placed_at 0x801D3534
        blez    $v0, byte_copy_done
        addiu   $a2, $a2, -1
        placed_at 0x801D353C
        addu    $a3, $a0, $a2           # the last bytes of both
        addu    $a1, $a1, $a2
        placed_at 0x801D3544
1:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, -1
        addu    $v1, $a2, $zero
        addiu   $a2, $a2, -1
        sb      $v0, 0($a3)
        bgtz    $v1, 1b
        addiu   $a3, $a3, -1
        placed_at 0x801D3560
        j       byte_copy_done
        nop
        placed_at 0x801D3568
byte_copy_forward:
        blez    $v0, byte_copy_done
        addiu   $a2, $a2, -1
        placed_at 0x801D3570
1:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addu    $v1, $a2, $zero
        addiu   $a2, $a2, -1
        sb      $v0, 0($a0)
        bgtz    $v1, 1b
        addiu   $a0, $a0, 1
        placed_at 0x801D358C
byte_copy_done:
        jr      $ra
        addu    $v0, $a0, $zero

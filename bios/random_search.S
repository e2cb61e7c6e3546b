# The pseudo-random numbers and the table searches: the next number of the linear congruential
# generator and the setting of its state (a kernel word), a predicate called for each of a count, and
# a bisection over a table of fixed-size elements with the caller's comparison. Both searches take
# their routine from the caller's fifth argument word and keep their values in the caller's argument
# save area across its calls.
        .include "bios.inc"

        .equ    RANDOM_STATE, 0x8548            # the generator's state, a kernel word
        .equ    RANDOM_MULTIPLIER, 0x41C64E6D
        .equ    RANDOM_INCREMENT, 0x3039
        .equ    BISECTION_EXIT, 0xBFC22C00      # the bisection's return, in free ROM

# v0 = the next number, 0-32767: bits 16-30 of state := state x 0x41C64E6D + 0x3039. a0 = the old
# state, v1 = 0x10000.
        rom_routine random_next, 0xBFC060E4, 0xBFC06110
        lui     $v1, 1
        lw      $a0, RANDOM_STATE - 0x10000($v1)
        lui     $v0, RANDOM_MULTIPLIER >> 16
        ori     $v0, $v0, RANDOM_MULTIPLIER & 0xFFFF
        mult    $a0, $v0
        mflo    $v0
        addiu   $v0, $v0, RANDOM_INCREMENT
        sw      $v0, RANDOM_STATE - 0x10000($v1)
        srl     $v0, $v0, 16
        jr      $ra
        andi    $v0, $v0, 0x7FFF

# The generator's state := a0.
        rom_routine random_seed, 0xBFC06110, 0xBFC0611C
        lui     $v0, 1
        jr      $ra
        sw      $a0, RANDOM_STATE - 0x10000($v0)

# Calls the predicate (the fifth argument) with a0 = the key, a1 = the element and a2 = the count
# left, n - 1 down to 0, until it answers 0: v0 = a1 then, else 0. a0 and a1 are the same on every
# call; a3 is what the predicate left.
        rom_routine predicate_repeat, 0xBFC0611C, 0xBFC06180
        bgtz    $a2, repeat_start
        nop
        addu    $a1, $zero, $zero
        jr      $ra
        addu    $v0, $zero, $zero
repeat_start:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
repeat_call:
        lw      $v0, 40($sp)                    # the predicate
        addiu   $a2, $a2, -1
        sw      $a2, 32($sp)
        sw      $a1, 28($sp)
        jalr    $v0
        sw      $a0, 24($sp)
        placed_at 0xBFC06150
        lw      $a0, 24($sp)
        lw      $a1, 28($sp)
        lw      $a2, 32($sp)
        beq     $v0, $zero, repeat_done
        nop
        bgtz    $a2, repeat_call
        nop
        addu    $a1, $zero, $zero
repeat_done:
        lw      $ra, 20($sp)
        addu    $v0, $a1, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# Bisection over a2 elements of a3 bytes from a1 for the key a0, with the comparison (the fifth
# argument) called as (element, key): 0 found, negative below, positive above. The midpoint is
# counted from the table's start, (hi - lo) / 2, not from lo. v0 = the element found, or 0. Some
# answers keep lo below hi with the same midpoint for ever; a search that ends by itself never needs
# more passes than there are elements, so after that many it gives up with 0 (the count left is kept
# in the frame word at 20).
        rom_routine bisection_search, 0xBFC06180, 0xBFC06220
        addiu   $sp, $sp, -40
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $ra, 36($sp)
        sw      $s0, 24($sp)
        sw      $a0, 40($sp)                    # the key
        addu    $s2, $a1, $zero                 # the table
        addu    $s1, $zero, $zero               # lo; a2 is hi
        sw      $a2, 20($sp)                    # the passes left
bisection_test:
        slt     $v0, $s1, $a2
        bne     $v0, $zero, bisection_pass
        addu    $a0, $zero, $zero
bisection_exit:
        j       BISECTION_EXIT                  # v0 := a0
        nop
bisection_pass:
        lw      $v1, 20($sp)
        subu    $s0, $a2, $s1
        blez    $v1, bisection_exit
        addiu   $v1, $v1, -1
        sw      $v1, 20($sp)
        sra     $s0, $s0, 1                     # the midpoint
        mult    $s0, $a3
        lw      $a1, 40($sp)
        lw      $v0, 56($sp)                    # the comparison
        sw      $a2, 48($sp)
        sw      $a3, 52($sp)
        mflo    $a0
        addu    $a0, $s2, $a0
        jalr    $v0
        sw      $a0, 16($sp)
        placed_at 0xBFC061F4
        lw      $a0, 16($sp)
        lw      $a3, 52($sp)
        lw      $a2, 48($sp)
        beq     $v0, $zero, bisection_exit
        nop
        bltz    $v0, bisection_below
        addiu   $v1, $s0, -1
        j       bisection_test
        addiu   $s1, $s0, 1
bisection_below:
        j       bisection_test
        addu    $a2, $v1, $zero

# The bisection's return, beside it in free ROM: v0 = a0, the frame released.
        rom_routine bisection_return, 0xBFC22C00, 0xBFC22C1C
        lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addu    $v0, $a0, $zero
        jr      $ra
        addiu   $sp, $sp, 40

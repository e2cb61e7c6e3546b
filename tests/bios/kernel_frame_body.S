# A kernel body of the tests' own at the exception entry's place, around the image frame's first patch
# range: two words, the twelve words of the range (each adds one to v0), then a sum that the kernel-body
# verification covers. The tests change words inside and outside the range.
        .include "bios.inc"

# Returns v0 = 12 and v1 = v0 + 100 + 3 for the words as built. Changes v0, v1, t0.
        kernel_routine frame_test_body, 0x000027AC, 0x00002810
        move    $v0, $zero
        move    $v1, $zero
        placed_at 0x000027B4
        .rept   12
        addiu   $v0, $v0, 1
        .endr
        placed_at 0x000027E4
        kivrel  resume 0x000027E4       # where the interpreter hands a changed range back
        addu    $v1, $v1, $v0
        placed_at 0x000027E8
        addiu   $v1, $v1, 100
        addiu   $t0, $zero, 3
count_down:
        addiu   $v1, $v1, 1
        addiu   $t0, $t0, -1
        bne     $t0, $zero, count_down
        nop
        nop
        nop
        jr      $ra
        nop

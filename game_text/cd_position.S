# The CD-ROM library's conversions between a sector number and a disc position: three BCD bytes,
# minute, second and sector within the second (75 a second), sector 0 lying 150 sectors (two seconds)
# into the disc. Leaves without a frame. The divisions truncate toward zero as the multiplications by
# their reciprocals give them, so a number below -150 gives negative parts, and minutes of 100 and more
# are written as they come.
        .include "game_text.inc"

        .equ    LEAD_IN, 150                    # sectors before sector 0

# a0 the sector number, a1 the 3-byte position written -> v0 = a1. Stored sector, second, minute.
        game_routine cd_sector_to_position, 0x801D9620, 0x801D9724
        addiu   $a0, $a0, LEAD_IN
        lui     $v0, 0x1B4E                     # 2^35 / 75, rounded up
        ori     $v0, $v0, 0x81B5
        mult    $a0, $v0
        sra     $v1, $a0, 31
        lui     $t9, 0x6666                     # 2^34 / 10, rounded up, for every BCD digit pair
        ori     $t9, $t9, 0x6667
        mfhi    $t0
        sra     $t0, $t0, 3
        subu    $t0, $t0, $v1                   # the seconds, n / 75
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t0
        sll     $t2, $t1, 4
        subu    $t2, $t2, $t1                   # seconds * 75
        subu    $t3, $a0, $t2                   # the sector within the second
        lui     $v0, 0x8888                     # 2^37 / 60, rounded up, with the dividend added
        ori     $v0, $v0, 0x8889
        nop
        mult    $t0, $v0
        sra     $t2, $t0, 31
        nop
        mfhi    $t1
        addu    $t1, $t1, $t0
        sra     $t1, $t1, 5
        subu    $t4, $t1, $t2                   # the minutes, seconds / 60
        sll     $t1, $t4, 6
        sll     $t2, $t4, 2
        subu    $t1, $t1, $t2                   # minutes * 60
        subu    $t5, $t0, $t1                   # the second within the minute
# BCD(x) = (x / 10) * 16 + x % 10 = x + 6 * (x / 10).
        nop
        mult    $t3, $t9
        sra     $v1, $t3, 31
        nop
        mfhi    $t0
        sra     $t0, $t0, 2
        subu    $t0, $t0, $v1
        sll     $t1, $t0, 2
        sll     $t0, $t0, 1
        addu    $t0, $t0, $t1
        addu    $t0, $t3, $t0
        sb      $t0, 2($a1)
        mult    $t5, $t9
        sra     $v1, $t5, 31
        nop
        mfhi    $t0
        sra     $t0, $t0, 2
        subu    $t0, $t0, $v1
        sll     $t1, $t0, 2
        sll     $t0, $t0, 1
        addu    $t0, $t0, $t1
        addu    $t0, $t5, $t0
        sb      $t0, 1($a1)
        mult    $t4, $t9
        sra     $v1, $t4, 31
        nop
        mfhi    $t0
        sra     $t0, $t0, 2
        subu    $t0, $t0, $v1
        sll     $t1, $t0, 2
        sll     $t0, $t0, 1
        addu    $t0, $t0, $t1
        addu    $t0, $t4, $t0
        sb      $t0, 0($a1)
        jr      $ra
        addu    $v0, $a1, $zero

# a0 the 3-byte position -> v0 the sector number. Each digit counts with its face value, so digits
# above 9 are taken as they stand.
        game_routine cd_position_to_sector, 0x801D9724, 0x801D97A4
        lbu     $t0, 0($a0)
        lbu     $t1, 1($a0)
        lbu     $t2, 2($a0)
        srl     $v0, $t0, 4                     # the minutes
        andi    $t0, $t0, 0xF
        sll     $v1, $v0, 3
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        addu    $t0, $t0, $v0
        srl     $v0, $t1, 4                     # the seconds
        andi    $t1, $t1, 0xF
        sll     $v1, $v0, 3
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        addu    $t1, $t1, $v0
        srl     $v0, $t2, 4                     # the sector within the second
        andi    $t2, $t2, 0xF
        sll     $v1, $v0, 3
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        addu    $t2, $t2, $v0
        sll     $v0, $t0, 6                     # minutes * 60 + seconds
        sll     $v1, $t0, 2
        subu    $v0, $v0, $v1
        addu    $v0, $v0, $t1
        sll     $v1, $v0, 2                     # * 75
        addu    $v1, $v1, $v0
        sll     $v0, $v1, 4
        subu    $v0, $v0, $v1
        addu    $v0, $v0, $t2
        jr      $ra
        addiu   $v0, $v0, -LEAD_IN

# The BIOS's one blocking disc read: a run of 2048-byte sectors by logical sector number, through the
# kernel's seek and read starters, waiting on the CD-ROM events the driver fires. A refused command is
# tried again, a read error costs one of ten attempts and a fresh seek; every failure is reported as a
# disc error through A0 function 0xA1.
        .include "bios.inc"
        .include "file_layer.inc"
        .include "cdrom.inc"

# a0_report CODE: A0 function 0xA1 with the disc error class and CODE.
.macro a0_report code
        addiu   $a0, $zero, CD_DISC_ERROR
        addiu   $a1, $zero, \code
        a0_call 0xA1
.endm

# a0 = sectors, a1 = logical sector number (0 is 00:02:00), a2 = destination. v0 = a0 once the sectors
# are in memory, or -1 after the failure's report: 11 every seek refused, 12 the seek failed, every
# read refused or the tenth read error, 22 each read error, 23 the drive's unrecoverable condition.
# The waits have no limit; completion is tested before the error, the error before the condition.
# Changes what the calls change.
#
# The frame: the position (minute, second, frame in BCD) at 16-18, s0-s3 at 20-32, ra at 36.
        rom_routine cd_sector_read, 0xBFC03A78, 0xBFC03CEC
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s3, 32($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $a0                # the sectors
        move    $s1, $a2                # the destination
        addiu   $t0, $a1, 150           # the sector's place on the disc, in frames
        addiu   $t1, $zero, 4500
        div     $zero, $t0, $t1
        bne     $t1, $zero, position_minute
        addiu   $t8, $zero, 75          # the divisors that follow load in the guards' delay slots
        break   7
position_minute:
        mflo    $t2                     # the minute
        mfhi    $t3                     # the frames into it
        addiu   $t1, $zero, 10
        div     $zero, $t3, $t8
        bne     $t8, $zero, position_second
        addiu   $t9, $zero, 750
        break   7
position_second:
        mflo    $t4                     # the second
        mfhi    $t5                     # the frame
        nop                             # HI and LO are read before the next division starts
        div     $zero, $t2, $t1
        bne     $t1, $zero, position_minute_bcd
        nop
        break   7
position_minute_bcd:                    # a minute past 99 is not BCD; nothing checks it
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        addu    $t6, $t6, $t7
        sb      $t6, 16($sp)
        div     $zero, $t3, $t9
        bne     $t9, $zero, position_second_tens
        nop
        break   7
position_second_tens:
        mflo    $t6
        sll     $t6, $t6, 4
        div     $zero, $t4, $t1
        bne     $t1, $zero, position_second_bcd
        nop
        break   7
position_second_bcd:
        mfhi    $t7
        addu    $t6, $t6, $t7
        sb      $t6, 17($sp)
        div     $zero, $t5, $t1
        bne     $t1, $zero, position_frame_bcd
        addiu   $s2, $zero, 10          # the read attempts
        break   7
position_frame_bcd:
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        addu    $t6, $t6, $t7
        sb      $t6, 18($sp)

# The seek: up to 99,999 refusals, then the wait for its end.
sector_seek:
        lui     $s3, %hi(99999)
        addiu   $s3, $s3, %lo(99999)
sector_seek_try:
        addiu   $a0, $sp, 16
        a0_call 0x78
        bne     $v0, $zero, sector_seek_wait
        addiu   $s3, $s3, -1
        bne     $s3, $zero, sector_seek_try
        nop
        a0_report 11
        b       sector_failed
        nop
sector_seek_wait:
        lw      $a0, CD_HANDLE_DONE($zero)
        b0_call 0x0B
        bne     $v0, $zero, sector_start
        nop
        lw      $a0, CD_HANDLE_ERROR($zero)
        b0_call 0x0B
        bne     $v0, $zero, sector_seek_failed
        nop
        b       sector_seek_wait
        nop
sector_seek_failed:
        a0_report 12
        b       sector_failed
        nop

# The read: up to 99,999 refusals, then the wait for the sectors.
sector_start:
        lui     $s3, %hi(99999)
        addiu   $s3, $s3, %lo(99999)
sector_start_try:
        move    $a0, $s0
        move    $a1, $s1
        addiu   $a2, $zero, 0x80
        a0_call 0x7E
        bne     $v0, $zero, sector_wait
        addiu   $s3, $s3, -1
        bne     $s3, $zero, sector_start_try
        nop
        b       sector_given_up
        nop
sector_wait:
        lw      $a0, CD_HANDLE_DONE($zero)
        b0_call 0x0B
        bne     $v0, $zero, sector_done
        nop
        lw      $a0, CD_HANDLE_ERROR($zero)
        b0_call 0x0B
        bne     $v0, $zero, sector_error
        nop
        lw      $a0, CD_HANDLE_FAULT($zero)
        b0_call 0x0B
        bne     $v0, $zero, sector_fault
        nop
        b       sector_wait
        nop
sector_fault:
        a0_report 23
        b       sector_failed
        nop
sector_error:                           # a read error: a fresh seek while attempts are left
        a0_report 22
        addiu   $s2, $s2, -1
        bne     $s2, $zero, sector_seek
        nop
sector_given_up:
        a0_report 12
sector_failed:
        b       sector_return
        addiu   $v0, $zero, -1
sector_done:
        move    $v0, $s0
sector_return:
        lw      $ra, 36($sp)
        lw      $s3, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC03CEC

# The saved-game load from the memory card: the load, which builds the save image's header, reads the
# image and hands the first copy of the record whose checksum holds to the game (a good backup repairing
# the primary), and the checksum test; the image read, which reads the save file into a buffer and
# copies its header and both records into the save image; the save-file read under it, with the card check
# retried on -3 and up to three reads; the card layer's directory listing, name search and file read; and
# the texts they form their pattern and path from.
#
# The listing trusts the BIOS to report no more entries than the 15 the directory buffer holds (the card
# has 15 directory frames); the name search trusts the count it is given. The file read's outcome comes
# only from the service events, never from the read call's result, and its wait has no bound: only the
# interrupt checks at its calls let the card driver deliver the event it waits for.
        .include "game_text.inc"

        .equ    BUFFER_PRINT, 0x801D2CCC
        .equ    FILE_OPEN, 0x801D2404
        .equ    FILE_READ, 0x801D2414
        .equ    FILE_CLOSE, 0x801D2424
        .equ    FIRST_ENTRY, 0x801D2434
        .equ    NEXT_ENTRY, 0x801D2444
        .equ    SERVICE_TEST, 0x801D1E84
        .equ    SERVICE_CLEAR, 0x801D1F08
        .equ    SAVE_TITLE, 0x801CBEA4
        .equ    SAVE_NAME, 0x801CBEBC
        .equ    PATTERN_FORMAT, 0x801CBED4
        .equ    PATH_FORMAT, 0x801CBEE0
        .equ    OPEN_READ_ASYNC, 0x8001         # read, its outcome delivered as a service event
        .equ    NAME_BYTES, 21                  # a card name, its terminator included
        .equ    CARD_CHECK, 0x801D2214
        .equ    SAVE_IMAGE, 0xE30               # in the game-state block: the save file's image
        .equ    PRIMARY_RECORD, 0x1030          # its record at 0x200 of the file
        .equ    BACKUP_RECORD, 0x2470           # the record's backup at 0x1640
        .equ    SAVE_HEADER_BYTES, 0x200        # the file's header and icon frames
        .equ    PRIMARY_OFFSET, 0x200
        .equ    BACKUP_OFFSET, 0x1640
        .equ    RECORD_BYTES, 0x360
        .equ    RECORD_DATA_BYTES, 860          # then the checksum word
        .equ    LOAD_STATUS, 0x8AC              # in the game-state block: 2 once a record is loaded
        .equ    LOADED, 2
        .equ    WORKING_RECORD, 0x8B4           # the game's live copy of the record
        .equ    PRESET_FIELD, 0x20A             # its field preset before the read
        .equ    FIELD_PRESET, 0x4FFF
        .equ    ICON_ONE_FRAME, 0x11            # the header's icon flag: one frame shown
        .equ    ICON_FRAME_1, 0x80              # the first frame's place in the header
        .equ    FRAME_BYTES, 128

# Copies 16 bytes from the address in FROM to the one in TO through the four registers after them: with
# the left and right word pairs, which take any alignment, or as aligned words.
.macro copy_16_unaligned from, to, r0, r1, r2, r3
        lwl     \r0, 3(\from)
        lwr     \r0, 0(\from)
        lwl     \r1, 7(\from)
        lwr     \r1, 4(\from)
        lwl     \r2, 11(\from)
        lwr     \r2, 8(\from)
        lwl     \r3, 15(\from)
        lwr     \r3, 12(\from)
        swl     \r0, 3(\to)
        swr     \r0, 0(\to)
        swl     \r1, 7(\to)
        swr     \r1, 4(\to)
        swl     \r2, 11(\to)
        swr     \r2, 8(\to)
        swl     \r3, 15(\to)
        swr     \r3, 12(\to)
.endm
.macro copy_16_aligned from, to, r0, r1, r2, r3
        lw      \r0, 0(\from)
        lw      \r1, 4(\from)
        lw      \r2, 8(\from)
        lw      \r3, 12(\from)
        sw      \r0, 0(\to)
        sw      \r1, 4(\to)
        sw      \r2, 8(\to)
        sw      \r3, 12(\to)
.endm

# A record's 0x360 bytes from B+FROM to B+TO, 16 bytes an iteration, B read afresh.
.macro record_copy from, to
        lui     $v0, %hi(GAME_STATE_BLOCK)
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        nop
        addiu   $a1, $v0, \from
        addiu   $a3, $v0, \from + RECORD_BYTES
        addiu   $a2, $v0, \to
1:      copy_16_aligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, 1b
        addiu   $a2, $a2, 16
.endm

# The saved-game load: the save image's header built (magic, icon flag, one block, the title, zeros, the
# palette and the three icon frames), the load status cleared and the record's field at 0x20A preset to
# 0x4FFF, the image read, then the first good copy of the record (the primary, else the backup, which
# then repairs the primary) copied into the working record with the status 2; v0 = 0, or -1 when the read
# failed or neither copy's checksum holds. The header is built before the read, so the image always starts
# with a whole one. s0 and ra are kept on the 24-byte frame; H = B+0xE30 is in a0 while it is built.
        game_routine card_save_load, 0x801D13BC, 0x801D1478
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        lui     $v0, %hi(GAME_STATE_BLOCK)
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        addiu   $v1, $zero, 0x53                # "S"
        addiu   $a0, $v0, SAVE_IMAGE
        sb      $v1, 0($a0)
        addiu   $v1, $zero, 0x43                # "C"
        sb      $v1, 1($a0)
        addiu   $v1, $zero, ICON_ONE_FRAME
        sb      $v1, 2($a0)
        addiu   $v1, $zero, 1                   # the blocks the file takes
        sb      $v1, 3($a0)
        lui     $a1, %hi(SAVE_TITLE)
        addiu   $a1, $a1, %lo(SAVE_TITLE)
        lwl     $a2, 3($a1)
        lwr     $a2, 0($a1)
        lwl     $a3, 7($a1)
        lwr     $a3, 4($a1)
        lwl     $t0, 11($a1)
        lwr     $t0, 8($a1)
        swl     $a2, 7($a0)
        swr     $a2, 4($a0)
        swl     $a3, 11($a0)
        swr     $a3, 8($a0)
        swl     $t0, 15($a0)
        swr     $t0, 12($a0)
        lwl     $a2, 15($a1)
        lwr     $a2, 12($a1)
        lwl     $a3, 19($a1)
        lwr     $a3, 16($a1)
        lbu     $t0, 20($a1)
        swl     $a2, 19($a0)
        swr     $a2, 16($a0)
        swl     $a3, 23($a0)
        swr     $a3, 20($a0)
        sb      $t0, 24($a0)
        addiu   $v1, $zero, 27                  # 28 zero bytes, from H+0x5F down
        addiu   $a2, $a0, 0x5F
        addiu   $a3, $zero, -1
header_zero:
        sb      $zero, 0($a2)
        addiu   $v1, $v1, -1
        bne     $v1, $a3, header_zero
        addiu   $a2, $a2, -1
        lui     $a1, %hi(CARD_ICON_PALETTE)
        lwl     $t0, %lo(CARD_ICON_PALETTE + 3)($a1)    # its right half is the next function's first word

# The palette, then the first icon frame from the source after it (a1) to H+0x80 (a2) until a1 reaches
# the source + 128 (a3), unaligned when either is; the second frame follows on from the same pointers.
        game_routine card_save_frames, 0x801D1478, 0x801D15AC
        lwr     $t0, %lo(CARD_ICON_PALETTE + 0)($a1)
        lwl     $t1, %lo(CARD_ICON_PALETTE + 7)($a1)
        lwr     $t1, %lo(CARD_ICON_PALETTE + 4)($a1)
        swl     $t0, 99($a0)
        swr     $t0, 96($a0)
        swl     $t1, 103($a0)
        swr     $t1, 100($a0)
        lwl     $t0, %lo(CARD_ICON_PALETTE + 11)($a1)
        lwr     $t0, %lo(CARD_ICON_PALETTE + 8)($a1)
        lwl     $t1, %lo(CARD_ICON_PALETTE + 15)($a1)
        lwr     $t1, %lo(CARD_ICON_PALETTE + 12)($a1)
        swl     $t0, 107($a0)
        swr     $t0, 104($a0)
        swl     $t1, 111($a0)
        swr     $t1, 108($a0)
        lwl     $t0, %lo(CARD_ICON_PALETTE + 19)($a1)
        lwr     $t0, %lo(CARD_ICON_PALETTE + 16)($a1)
        lwl     $t1, %lo(CARD_ICON_PALETTE + 23)($a1)
        lwr     $t1, %lo(CARD_ICON_PALETTE + 20)($a1)
        swl     $t0, 115($a0)
        swr     $t0, 112($a0)
        swl     $t1, 119($a0)
        swr     $t1, 116($a0)
        lwl     $t0, %lo(CARD_ICON_PALETTE + 27)($a1)
        lwr     $t0, %lo(CARD_ICON_PALETTE + 24)($a1)
        lwl     $t1, %lo(CARD_ICON_PALETTE + 31)($a1)
        lwr     $t1, %lo(CARD_ICON_PALETTE + 28)($a1)
        swl     $t0, 123($a0)
        swr     $t0, 120($a0)
        swl     $t1, 127($a0)
        swr     $t1, 124($a0)
        addiu   $a1, $a1, %lo(CARD_ICON_FRAMES)
        addiu   $a2, $a0, ICON_FRAME_1
        or      $v0, $a1, $a2
        andi    $v0, $v0, 3
        beq     $v0, $zero, first_frame_aligned
        addiu   $a3, $a1, FRAME_BYTES
first_frame_unaligned:
        copy_16_unaligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, first_frame_unaligned
        addiu   $a2, $a2, 16
        j       second_frame
        nop
first_frame_aligned:
        copy_16_aligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, first_frame_aligned
        addiu   $a2, $a2, 16
second_frame:
        addiu   $a3, $a1, FRAME_BYTES
        or      $v0, $a1, $a2
        andi    $v0, $v0, 3
        bne     $v0, $zero, card_save_second_unaligned
        nop
        nop
        j       card_save_second_aligned
        nop

# The second frame's unaligned loop, cut into two functions after its eleventh word.
        game_routine card_save_second_unaligned, 0x801D15AC, 0x801D15D8
        lwl     $v0, 3($a1)
        lwr     $v0, 0($a1)
        lwl     $v1, 7($a1)
        lwr     $v1, 4($a1)
        lwl     $t0, 11($a1)
        lwr     $t0, 8($a1)
        lwl     $t1, 15($a1)
        lwr     $t1, 12($a1)
        swl     $v0, 3($a2)
        swr     $v0, 0($a2)
        swl     $v1, 7($a2)
        game_routine card_save_second_unaligned_rest, 0x801D15D8, 0x801D1600
        swr     $v1, 4($a2)
        swl     $t0, 11($a2)
        swr     $t0, 8($a2)
        swl     $t1, 15($a2)
        swr     $t1, 12($a2)
        addiu   $a1, $a1, 16
        bne     $a1, $a3, card_save_second_unaligned
        addiu   $a2, $a2, 16
        j       card_save_third
        nop

# The second frame's aligned loop.
        game_routine card_save_second_aligned, 0x801D1600, 0x801D1630
        copy_16_aligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, card_save_second_aligned
        addiu   $a2, $a2, 16
        nop

# The third frame as the first; then the presets, the image read and the records' checksums. The
# primary's copy leaves through the status below, a failure (v0 = -1) through the end.
        game_routine card_save_third, 0x801D1630, 0x801D1800
        addiu   $a3, $a1, FRAME_BYTES
        or      $v0, $a1, $a2
        andi    $v0, $v0, 3
        beq     $v0, $zero, third_frame_aligned
        nop
third_frame_unaligned:
        copy_16_unaligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, third_frame_unaligned
        addiu   $a2, $a2, 16
        j       load_presets
        nop
third_frame_aligned:
        copy_16_aligned $a1, $a2, $v0, $v1, $t0, $t1
        addiu   $a1, $a1, 16
        bne     $a1, $a3, third_frame_aligned
        addiu   $a2, $a2, 16
load_presets:
        lui     $v0, %hi(GAME_STATE_BLOCK)
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        addiu   $v1, $zero, FIELD_PRESET
        sw      $zero, LOAD_STATUS($v0)
        jal     card_image_read
        sh      $v1, WORKING_RECORD + PRESET_FIELD($v0)
        lui     $v0, %hi(CARD_READ_RESULT)
        lw      $v0, %lo(CARD_READ_RESULT)($v0)
        nop
        bne     $v0, $zero, card_save_load_return       # no record is looked at
        addiu   $v0, $zero, -1
        lui     $a0, %hi(GAME_STATE_BLOCK)
        lw      $a0, %lo(GAME_STATE_BLOCK)($a0)
        addiu   $s0, $zero, 1
        jal     card_record_check
        addiu   $a0, $a0, PRIMARY_RECORD
        bne     $v0, $s0, load_backup
        nop
        record_copy PRIMARY_RECORD, WORKING_RECORD
        j       card_save_loaded
        addu    $v0, $zero, $zero
load_backup:
        lui     $a0, %hi(GAME_STATE_BLOCK)
        lw      $a0, %lo(GAME_STATE_BLOCK)($a0)
        nop
        jal     card_record_check
        addiu   $a0, $a0, BACKUP_RECORD
        bne     $v0, $s0, card_save_load_return         # neither copy holds
        addiu   $v0, $zero, -1
        record_copy BACKUP_RECORD, PRIMARY_RECORD       # the primary repaired
        record_copy BACKUP_RECORD, WORKING_RECORD
        addu    $v0, $zero, $zero

# A record loaded: the status 2.
        game_routine card_save_loaded, 0x801D1800, 0x801D1810
        lui     $v1, %hi(GAME_STATE_BLOCK)
        lw      $v1, %lo(GAME_STATE_BLOCK)($v1)
        addiu   $a0, $zero, LOADED
        sw      $a0, LOAD_STATUS($v1)

# The load's end: s0 and ra restored, v0 as set.
        game_routine card_save_load_return, 0x801D1810, 0x801D1824
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The image read: the save-file read into the read buffer (kept in s0), its code stored as the read
# result and, when it is 0, the header area, the primary and the backup record copied into the save
# image at B+0xE30 at their offsets in the file (B read afresh for each); v0 = the read result. Nothing
# is copied after a failed read. s0 is kept.
        game_routine card_image_read, 0x801D1824, 0x801D190C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $s0, %hi(CARD_READ_BUFFER)
        addiu   $s0, $s0, %lo(CARD_READ_BUFFER)
        sw      $ra, 20($sp)
        jal     card_save_file_read
        addu    $a0, $s0, $zero
        lui     $at, %hi(CARD_READ_RESULT)
        sw      $v0, %lo(CARD_READ_RESULT)($at)
        bne     $v0, $zero, card_image_read_return
        addu    $a0, $s0, $zero
        lui     $v0, %hi(GAME_STATE_BLOCK)
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        addiu   $a2, $s0, SAVE_HEADER_BYTES
        addiu   $a1, $v0, SAVE_IMAGE
        or      $v1, $a0, $a1
        andi    $v1, $v1, 3
        beq     $v1, $zero, header_aligned
        nop
        nop
header_unaligned:
        copy_16_unaligned $a0, $a1, $v0, $v1, $a3, $t0
        addiu   $a0, $a0, 16
        bne     $a0, $a2, header_unaligned
        addiu   $a1, $a1, 16
        j       primary_set_up
        lui     $v0, %hi(GAME_STATE_BLOCK)
        nop
header_aligned:
        copy_16_aligned $a0, $a1, $v0, $v1, $a3, $t0
        addiu   $a0, $a0, 16
        bne     $a0, $a2, header_aligned
        addiu   $a1, $a1, 16
        lui     $v0, %hi(GAME_STATE_BLOCK)
primary_set_up:
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        addiu   $a0, $s0, PRIMARY_OFFSET
        addiu   $a2, $s0, PRIMARY_OFFSET + RECORD_BYTES
        addiu   $a1, $v0, PRIMARY_RECORD

# The primary record's copy, then the backup's set-up.
        game_routine card_image_primary, 0x801D190C, 0x801D194C
        copy_16_aligned $a0, $a1, $v0, $v1, $a3, $t0
        addiu   $a0, $a0, 16
        bne     $a0, $a2, card_image_primary
        addiu   $a1, $a1, 16
        lui     $v0, %hi(GAME_STATE_BLOCK)
        lw      $v0, %lo(GAME_STATE_BLOCK)($v0)
        addiu   $a0, $s0, BACKUP_OFFSET
        addiu   $a2, $s0, BACKUP_OFFSET + RECORD_BYTES
        addiu   $a1, $v0, BACKUP_RECORD

# The backup record's copy, cut into two functions after its first store.
        game_routine card_image_backup, 0x801D194C, 0x801D1960
        lw      $v0, 0($a0)
        lw      $v1, 4($a0)
        lw      $a3, 8($a0)
        lw      $t0, 12($a0)
        sw      $v0, 0($a1)
        game_routine card_image_backup_rest, 0x801D1960, 0x801D1978
        sw      $v1, 4($a1)
        sw      $a3, 8($a1)
        sw      $t0, 12($a1)
        addiu   $a0, $a0, 16
        bne     $a0, $a2, card_image_backup
        addiu   $a1, $a1, 16

# The image read's end: v0 = the read result, read back.
        game_routine card_image_read_return, 0x801D1978, 0x801D1994
        lui     $v0, %hi(CARD_READ_RESULT)
        lw      $v0, %lo(CARD_READ_RESULT)($v0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The card check of channel 0 with retries: called again after each -3, three calls in all; its answer
# made the save-file read's code: -1 gives 1, -2 gives 2, -3 (on the third call) 3, 2 gives 9 and any
# other answer 0. s0 counts the calls, s1 holds -3; both are kept.
        game_routine card_check_retries, 0x801D1994, 0x801D1A38
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $zero, $zero
        sw      $s1, 20($sp)
        addiu   $s1, $zero, -3
        sw      $ra, 24($sp)
retry_call:
        addu    $a0, $zero, $zero
        jal     CARD_CHECK
        addu    $a1, $zero, $zero
        bne     $v0, $s1, retry_map
        addiu   $s0, $s0, 1
        slti    $v1, $s0, 3
        bne     $v1, $zero, retry_call
        nop
retry_map:
        addiu   $v1, $zero, -2
        beq     $v0, $v1, retry_two
        nop
        beq     $v0, $s1, retry_three
        slti    $v1, $v0, -3
        bne     $v1, $zero, retry_zero          # below -3: ready
        addiu   $v1, $zero, -1
        beq     $v0, $v1, retry_one
        addiu   $v1, $zero, 2
        beq     $v0, $v1, retry_nine
        nop
retry_zero:
        j       retry_return
        addu    $v0, $zero, $zero
retry_two:
        j       retry_return
        addiu   $v0, $zero, 2
retry_three:
        j       retry_return
        addiu   $v0, $zero, 3
retry_one:
        j       retry_return
        addiu   $v0, $zero, 1
retry_nine:
        addiu   $v0, $zero, 9
        nop
        nop
retry_return:
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# The save-file read (a0 = an 8 KiB buffer, kept in s2): the file name copied to the frame, the card
# checked with retries, the directory listed and the name looked up (7 when it is not there), then up to
# three reads of one block (8 when all fail); v0 = the code. s0-s2 are kept.
        game_routine card_save_file_read, 0x801D1A38, 0x801D1A54
        addiu   $sp, $sp, -64
        sw      $s2, 56($sp)
        addu    $s2, $a0, $zero
        sw      $ra, 60($sp)
        sw      $s1, 52($sp)
        sw      $s0, 48($sp)
        lui     $v0, %hi(SAVE_NAME)

# The name's 21 bytes to sp+24, then the card check: 0 goes on to the listing, any other code to the test
# below.
        game_routine card_save_file_check, 0x801D1A54, 0x801D1AC4
        addiu   $v0, $v0, %lo(SAVE_NAME)
        lwl     $v1, 3($v0)
        lwr     $v1, 0($v0)
        lwl     $a0, 7($v0)
        lwr     $a0, 4($v0)
        lwl     $a1, 11($v0)
        lwr     $a1, 8($v0)
        lwl     $a2, 15($v0)
        lwr     $a2, 12($v0)
        swl     $v1, 27($sp)
        swr     $v1, 24($sp)
        swl     $a0, 31($sp)
        swr     $a0, 28($sp)
        swl     $a1, 35($sp)
        swr     $a1, 32($sp)
        swl     $a2, 39($sp)
        swr     $a2, 36($sp)
        lwl     $v1, 19($v0)
        lwr     $v1, 16($v0)
        lbu     $a0, 20($v0)
        swl     $v1, 43($sp)
        swr     $v1, 40($sp)
        sb      $a0, 44($sp)
        jal     card_check_retries
        nop
        addiu   $v1, $zero, 9
        beq     $v0, $zero, card_save_file_find
        nop

# Code 9 (the card's directory loaded after a new card) goes on as 0; any other is the result.
        game_routine card_save_file_other, 0x801D1AC4, 0x801D1ACC
        bne     $v0, $v1, card_save_file_return
        nop

# The listing, the name search and the reads; s0 counts the reads, s1 is the one block each asks for.
        game_routine card_save_file_find, 0x801D1ACC, 0x801D1B2C
        addu    $a0, $zero, $zero
        jal     card_listing
        addu    $a1, $zero, $zero
        addu    $a0, $v0, $zero
        jal     card_name_search
        addiu   $a1, $sp, 24
        bne     $v0, $zero, find_reads
        addu    $s0, $zero, $zero
        j       card_save_file_return           # no such file
        addiu   $v0, $zero, 7
find_reads:
        addiu   $s1, $zero, 1
find_read:
        sw      $s1, 16($sp)
        addu    $a0, $zero, $zero
        addu    $a1, $zero, $zero
        addiu   $a2, $sp, 24
        jal     card_file_read
        addu    $a3, $s2, $zero
        addiu   $s0, $s0, 1
        bgez    $v0, card_save_file_return
        addu    $v0, $zero, $zero
        slti    $v1, $s0, 3
        bne     $v1, $zero, find_read
        addiu   $v0, $zero, 8                   # three reads failed
        nop

# The save-file read's end: v0 as the pieces before left it.
        game_routine card_save_file_return, 0x801D1B2C, 0x801D1B48
        lw      $ra, 60($sp)
        lw      $s2, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 64

# The record checksum test (a0 = a record, kept): v0 = 1 when its word at 0x35C equals the sum of its
# 860 bytes as unsigned bytes (modulo 2^32), compared whole, else 0. A leaf without a frame.
        game_routine card_record_check, 0x801D1B48, 0x801D1B88
        addu    $v1, $zero, $zero
        addu    $a1, $zero, $zero
        addu    $a2, $a0, $zero
record_sum:
        lbu     $a3, 0($a2)
        addiu   $a1, $a1, 1
        addiu   $a2, $a2, 1
        addu    $v1, $v1, $a3
        slti    $a3, $a1, RECORD_DATA_BYTES
        bne     $a3, $zero, record_sum
        nop
        lw      $a3, RECORD_DATA_BYTES($a0)
        nop
        xor     $a3, $a3, $v1
        sltiu   $v0, $a3, 1
        jr      $ra
        nop

# The directory listing (a0, a1: the values the pattern takes): the pattern formed in the frame, B0 0x42
# into the buffer's first entry, then B0 0x43 into each next entry while it answers that entry; v0 = the
# number of entries now at the head of the buffer. s0 and s1 are kept.
        game_routine card_listing, 0x801D203C, 0x801D20BC
        addiu   $sp, $sp, -64
        sw      $s1, 52($sp)
        addu    $a2, $a0, $zero
        addu    $a3, $a1, $zero
        addu    $s1, $zero, $zero
        sw      $ra, 56($sp)
        sw      $s0, 48($sp)
        lui     $a1, %hi(PATTERN_FORMAT)
        addiu   $a1, $a1, %lo(PATTERN_FORMAT)
        jal     BUFFER_PRINT
        addiu   $a0, $sp, 16
        lui     $s0, %hi(CARD_DIRECTORY_BUFFER)
        addiu   $s0, $s0, %lo(CARD_DIRECTORY_BUFFER)
        addiu   $a0, $sp, 16
        jal     FIRST_ENTRY
        addu    $a1, $s0, $zero
        bne     $v0, $s0, listing_return        # nothing found: 0
        addu    $v0, $zero, $zero
        addiu   $s1, $zero, 1
listing_next:
        addiu   $s0, $s0, CARD_DIRECTORY_ENTRY
        jal     NEXT_ENTRY
        addu    $a0, $s0, $zero
        beq     $v0, $s0, listing_next
        addiu   $s1, $s1, 1
        addiu   $v0, $s1, -1
        nop
        nop
listing_return:
        lw      $ra, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        jr      $ra
        addiu   $sp, $sp, 64

# The name search (a0 = n, signed; a1 = a name): v0 = 1 when one of the first n entries of the directory
# buffer begins with the name, compared as unsigned bytes up to its terminator or for 21 bytes, else 0.
# n <= 0 reads nothing. t0 walks the entries, t1 counts them; the 8-byte frame is never used.
        game_routine card_name_search, 0x801D20BC, 0x801D20D4
        addiu   $sp, $sp, -8
        blez    $a0, search_return
        addu    $v0, $zero, $zero
        lui     $t0, %hi(CARD_DIRECTORY_BUFFER)
        addiu   $t0, $t0, %lo(CARD_DIRECTORY_BUFFER)
        addu    $t1, $zero, $zero

# One entry: the name against the entry at t0, a2 and a3 walking them, t2 the bytes left to compare.
        game_routine card_name_compare, 0x801D20D4, 0x801D2130
        addu    $a2, $a1, $zero
        addu    $a3, $t0, $zero
        addiu   $t2, $zero, NAME_BYTES
compare_byte:
        lbu     $t3, 0($a2)
        nop
        beq     $t3, $zero, compare_name_ended  # the entry's byte there is not read
        nop
        lbu     $t4, 0($a3)
        addiu   $a2, $a2, 1
        bne     $t3, $t4, compare_mismatch
        addiu   $a3, $a3, 1
        addiu   $t2, $t2, -1
        bgtz    $t2, compare_byte
        nop
        j       search_return                   # 21 equal bytes: a match
        addiu   $v0, $zero, 1
compare_name_ended:
        j       search_return
        addiu   $v0, $zero, 1
compare_mismatch:
        addiu   $t1, $t1, 1
        slt     $v1, $t1, $a0
        beq     $v1, $zero, search_return       # n entries compared: v0 = 0
        addiu   $t0, $t0, CARD_DIRECTORY_ENTRY
        addu    $v0, $zero, $zero

# The next entry while v1 says one is left.
        game_routine card_name_next, 0x801D2130, 0x801D2138
        bne     $v1, $zero, card_name_compare
        nop

# The found flag in v0, the frame released.
        game_routine card_name_search_return, 0x801D2138, 0x801D2148
search_return:
        nop
        nop
        jr      $ra
        addiu   $sp, $sp, 8

# The file read (a0, a1: the path's two values; a2 = the file name; a3 = the destination; the caller's
# stack word at sp+16 = the number of 8 KiB blocks): the path formed in the frame, the file opened for a
# read whose outcome the service events give, the events cleared, the read started and the events tested
# until one is marked; v0 = 0 when it was the done event, -1 for any other or when the open failed (then
# nothing is cleared or closed). The file is closed after every read. s0-s2 are kept.
        game_routine card_file_read, 0x801D2148, 0x801D2214
        addiu   $sp, $sp, -72
        sw      $s0, 56($sp)
        lw      $s0, 88($sp)                    # the blocks
        sw      $s2, 64($sp)
        addu    $s2, $a3, $zero
        sw      $ra, 68($sp)
        sw      $s1, 60($sp)
        sw      $a2, 16($sp)                    # the name, the path's third value
        addu    $a2, $a0, $zero
        addu    $a3, $a1, $zero
        lui     $a1, %hi(PATH_FORMAT)
        addiu   $a1, $a1, %lo(PATH_FORMAT)
        jal     BUFFER_PRINT
        addiu   $a0, $sp, 24
        addiu   $a0, $sp, 24
        ori     $a1, $zero, OPEN_READ_ASYNC
        jal     FILE_OPEN
        sll     $s0, $s0, 13                    # the byte count
        addu    $s1, $v0, $zero
        addiu   $v1, $zero, -1
        beq     $s1, $v1, read_return
        addiu   $v0, $zero, -1
        jal     SERVICE_CLEAR
        nop
        addu    $a0, $s1, $zero
        addu    $a1, $s2, $zero
        jal     FILE_READ
        addu    $a2, $s0, $zero
read_wait:
        jal     SERVICE_TEST
        nop
        beq     $v0, $zero, read_wait
        addiu   $v1, $zero, 1
        bne     $v0, $v1, read_close            # failed, timed out or a new card: -1
        addiu   $s0, $zero, -1
        addu    $s0, $zero, $zero
read_close:
        jal     FILE_CLOSE
        addu    $a0, $s1, $zero
        addu    $v0, $s0, $zero
read_return:
        lw      $ra, 68($sp)
        lw      $s2, 64($sp)
        lw      $s1, 60($sp)
        lw      $s0, 56($sp)
        jr      $ra
        addiu   $sp, $sp, 72
        .fill   7, 4, 0                         # no path reaches these

# The save file's title and name, in the card's naming form, and the listing's pattern and the path, both
# "bu" with the port and the slot: the pattern lists every file, the path names the file given. The
# program's own words.
        game_data card_save_texts, 0x801CBEA4, 0x801CBEEC
        .ascii  "KELVARION SAVED GAME"          # the title the card's file header shows
        cell_at SAVE_NAME
        .ascii  "BEKVN-00001KELVARION"          # the save file's name: 20 bytes and its terminator
        cell_at PATTERN_FORMAT
        .asciz  "bu%d%d:*"
        cell_at PATH_FORMAT
        .asciz  "bu%d%d:%s"

# The saved-game load from the memory card: the directory listing, the name search and the file read of
# the card layer, which the save-file read drives, and the texts they form their pattern and path from.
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

# The disc entry tables: the loader that finds the three entry-table files, reads the first two into a
# record the caller gives and turns every entry's sector offset into an absolute disc position (table
# 0's offsets count from the first file, table 1's from the third, which is never read); the setter
# that installs a record already in memory; and the lookup of one entry of one table.
#
# The record: the counts of tables 0, 1 and 2 (+0, +4, +8), the addresses of their first entries (+12,
# +16, +20), then from +24 the load area, table 0 as read and then table 1. A table as read: a word the
# routines never read, the count N, N entries of 8 bytes whose second word is the sector offset, later
# the position. The lookup reaches the record through entry_table_counts and entry_table_addrs, so it
# serves the record installed last, by a load or by the setter.
        .include "game_text.inc"

        .equ    SEARCH, 0x801DAE8C              # the disc routines the loader calls
        .equ    SEEK, 0x801D9458
        .equ    READ_START, 0x801DBD60
        .equ    READ_WAIT, 0x801DBE40
        .equ    SECTOR_OF, 0x801D9724
        .equ    POSITION_OF, 0x801D9620
        .equ    PRINT_TEXT, 0x801D3594          # the prints and the kernel-call stubs
        .equ    PRINT_FORMAT, 0x801D2464
        .equ    KERNEL_A0_A1, 0x801D2384
        .equ    KERNEL_B0_10, 0x801D23D4
        .equ    KERNEL_B0_38, 0x801D35E4

        .equ    COUNTS, ENTRY_TABLE_COUNTS - GP_VALUE   # the two globals, through gp
        .equ    ADDRS, ENTRY_TABLE_ADDRS - GP_VALUE

        .equ    PATH_TABLE_1, 0x801CBD30        # the path texts after the first, 12 bytes apart
        .equ    PATH_TABLE_1_BASE, 0x801CBD3C
        .equ    SEARCH_ERROR_TEXT, 0x801CBDDC   # the loader's five messages
        .equ    NOT_FOUND_FORMAT, 0x801CBDE8
        .equ    SEEK_FAILED_TEXT, 0x801CBDFC
        .equ    READ_FAILED_TEXT, 0x801CBE0C
        .equ    READ_INCOMPLETE_TEXT, 0x801CBE1C

        .equ    ARGS, 16                        # the loader's 120-byte frame: the three path words,
        .equ    POSITIONS, 32                   # the three files' disc positions,
        .equ    SEARCH_RESULT, 48               # the search's 24-byte result area,
        .equ    CONVERTED, 72                   # one converted position, then the saved registers
        .equ    SECTOR_SHIFT, 11                # 2048-byte sectors

# The setter: a0 = a record already filled; it becomes the one the lookup serves. Returns a0 = the
# record + 12 and no result; changes nothing else.
        game_routine entry_tables_set, 0x801CF258, 0x801CF26C
        sw      $a0, COUNTS($gp)
        addiu   $a0, $a0, 12
        sw      $a0, ADDRS($gp)
        jr      $ra
        nop

# The loader: a0 = the record, a1-a3 = the three path texts. Returns the load cursor after table 1.
# Every failure of the disc routines is printed and the step repeated without bound; a file the search
# does not find is printed, the kernel told, and the result area taken as it stands. Keeps s0-s5 in its
# frame.
        game_routine entry_tables_load, 0x801CF26C, 0x801CF2B0
        addiu   $sp, $sp, -120
        sw      $s4, 104($sp)
        addiu   $s4, $a0, 24            # the load cursor
        sw      $s0, 88($sp)
        addiu   $s0, $sp, ARGS
        sw      $s1, 92($sp)
        addu    $s1, $s0, $zero
        sw      $a0, COUNTS($gp)
        addiu   $a0, $a0, 12
        sw      $ra, 112($sp)
        sw      $s5, 108($sp)
        sw      $s3, 100($sp)
        sw      $s2, 96($sp)
        sw      $a0, ADDRS($gp)
        sw      $a1, ARGS($sp)
        sw      $a2, ARGS + 4($sp)
        sw      $a3, ARGS + 8($sp)

# The search for the path word at s0; entered again for each of the three.
        game_routine entry_tables_search, 0x801CF2B0, 0x801CF2BC
        lw      $a1, 0($s0)
        jal     SEARCH
        addiu   $a0, $sp, SEARCH_RESULT

# One search result: -1 searches the same path again, anything else takes the position from the result
# area into the path's slot (0 after the not-found message and the kernel calls).
        game_routine entry_tables_found, 0x801CF2BC, 0x801CF358
        addu    $v1, $v0, $zero
        addiu   $v0, $zero, -1
        beq     $v1, $v0, search_failed
        nop
        placed_at 0x801CF2CC
        bne     $v1, $zero, position_copy
        nop
        placed_at 0x801CF2D4
        lw      $a1, 0($s0)             # the path, for the message
        lui     $a0, %hi(NOT_FOUND_FORMAT)
        addiu   $a0, $a0, %lo(NOT_FOUND_FORMAT)
        jal     PRINT_FORMAT
        nop
        placed_at 0x801CF2E8
        addiu   $a0, $zero, 0x43
        jal     KERNEL_A0_A1
        addiu   $a1, $zero, 2
        placed_at 0x801CF2F4
        jal     KERNEL_B0_10
        addu    $a0, $zero, $zero
        placed_at 0x801CF2FC
        jal     KERNEL_B0_38
        addu    $a0, $zero, $zero
        placed_at 0x801CF304
        j       position_copy
        nop
        placed_at 0x801CF30C
search_failed:
        lui     $a0, %hi(SEARCH_ERROR_TEXT)
        addiu   $a0, $a0, %lo(SEARCH_ERROR_TEXT)
        jal     PRINT_TEXT
        nop
        placed_at 0x801CF31C
        j       search_next
        nop
        placed_at 0x801CF324
# The result area's first four bytes to the path's position slot, 16 bytes past its path word. The
# result is a record of bytes, so the copy goes by the unaligned pairs.
position_copy:
        lwl     $v0, SEARCH_RESULT + 3($sp)
        lwr     $v0, SEARCH_RESULT($sp)
        nop
        swl     $v0, 19($s0)
        swr     $v0, 16($s0)
        addiu   $s0, $s0, 4
        placed_at 0x801CF33C
search_next:
        addiu   $v0, $s1, 12
        slt     $v0, $s0, $v0
        bne     $v0, $zero, entry_tables_search
        addiu   $s2, $zero, 1           # the sector count read first
        placed_at 0x801CF34C
        addiu   $s3, $sp, POSITIONS
        addu    $s1, $zero, $zero       # table 0 first
        addu    $s0, $s1, $zero

# One table's reads (s1 = s0 = 0 for table 0, 4 for table 1): the seek to its file, the read of s2
# sectors to the load cursor, the wait. A refused seek or read start is printed and asked again; an
# incomplete read is printed and the table's reads begin again.
        game_routine entry_tables_read, 0x801CF358, 0x801CF3D0
        kivrel function 0x801CF358 end 0x801CF3D4
        addiu   $a0, $zero, 2
        placed_at 0x801CF35C
1:      addu    $a1, $s0, $s3           # the table's position
        addu    $a2, $zero, $zero
        jal     SEEK
        nop
        placed_at 0x801CF36C
        bne     $v0, $zero, 2f
        addu    $a0, $s2, $zero
        placed_at 0x801CF374
        lui     $a0, %hi(SEEK_FAILED_TEXT)
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(SEEK_FAILED_TEXT)
        placed_at 0x801CF380
        j       1b
        addiu   $a0, $zero, 2
        placed_at 0x801CF388
2:      addu    $a1, $s4, $zero
        jal     READ_START
        addiu   $a2, $zero, 0x80
        placed_at 0x801CF394
        bne     $v0, $zero, 3f
        nop
        placed_at 0x801CF39C
        lui     $a0, %hi(READ_FAILED_TEXT)
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(READ_FAILED_TEXT)
        placed_at 0x801CF3A8
        j       2b
        addu    $a0, $s2, $zero
        placed_at 0x801CF3B0
3:      addu    $a0, $zero, $zero
        jal     READ_WAIT
        addu    $a1, $zero, $zero
        placed_at 0x801CF3BC
        beq     $v0, $zero, entry_tables_check
        nop
        placed_at 0x801CF3C4
        lui     $a0, %hi(READ_INCOMPLETE_TEXT)
        addiu   $a0, $a0, %lo(READ_INCOMPLETE_TEXT)
        jal     PRINT_TEXT

# The print's delay slot, entered on its own too.
        game_routine entry_tables_read_slot, 0x801CF3D0, 0x801CF3D4
        nop

# The incomplete read's message printed: the same table again.
        game_routine entry_tables_reread, 0x801CF3D4, 0x801CF3DC
        j       entry_tables_next
        slti    $v0, $s1, 8

# The table is in: the sectors its entries and header fill (one more than N x 8 / 2048, so the header
# always fits). A table larger than the sectors read is read again with that many; the count never
# shrinks, so table 1 is read with at least table 0's. Otherwise its count goes into the record.
        game_routine entry_tables_check, 0x801CF3DC, 0x801CF418
        lw      $v0, 4($s4)             # N
        nop
        sll     $v0, $v0, 3
        srl     $v0, $v0, SECTOR_SHIFT
        addiu   $v1, $v0, 1
        slt     $v0, $s2, $v1
        beq     $v0, $zero, 1f
        addiu   $a0, $s4, 8             # the first entry, kept for the record
        placed_at 0x801CF3FC
        j       entry_tables_loop_test
        addu    $s2, $v1, $zero
        placed_at 0x801CF404
1:      lw      $v1, COUNTS($gp)
        lw      $v0, 4($s4)
        lw      $a1, ADDRS($gp)
        addu    $v1, $v1, $s1
        sw      $v0, 0($v1)

# Its first entry's address into the record; N again, for the cursor.
        game_routine entry_tables_record, 0x801CF418, 0x801CF428
        addu    $a1, $a1, $s1
        sw      $a0, 0($a1)
        lw      $v0, 4($s4)
        addiu   $s1, $s1, 4

# The load cursor past the table and its header.
        game_routine entry_tables_advance, 0x801CF428, 0x801CF434
        sll     $v0, $v0, 3
        addu    $s4, $s4, $v0
        addiu   $s4, $s4, 8

# Whether a table is left to read.
        game_routine entry_tables_loop_test, 0x801CF434, 0x801CF438
        slti    $v0, $s1, 8

# The next table's reads; then table 2 (no entries, its address word the word past table 1) and the
# positions: each table's offsets made absolute from its base file's sector, table 0's from the first
# file, table 1's from the third.
        game_routine entry_tables_next, 0x801CF438, 0x801CF4E0
        bne     $v0, $zero, entry_tables_read
        addu    $s0, $s1, $zero
        placed_at 0x801CF440
        lw      $v1, COUNTS($gp)
        lw      $v0, ADDRS($gp)
        sw      $zero, 8($v1)
        lw      $v1, 8($s4)
        addu    $s2, $zero, $zero       # table 0 first
        sw      $v1, 8($v0)
        placed_at 0x801CF458
1:      lw      $v0, COUNTS($gp)
        addiu   $a0, $sp, POSITIONS     # table 0's base: the first file
        addu    $v0, $v0, $s2
        lw      $s5, 0($v0)             # the table's count
        beq     $s2, $zero, 2f
        addu    $s1, $zero, $zero
        placed_at 0x801CF470
        addiu   $a0, $sp, POSITIONS + 8 # table 1's: the third file
        placed_at 0x801CF474
2:      jal     SECTOR_OF
        nop
        placed_at 0x801CF47C
        addu    $s3, $v0, $zero         # the base sector
        lw      $v0, ADDRS($gp)
        nop
        addu    $v0, $v0, $s2
        lw      $v0, 0($v0)             # the table's first entry
        blez    $s5, 4f
        nop
        placed_at 0x801CF498
        addiu   $s0, $v0, 4             # its offset word
        placed_at 0x801CF49C
3:      lw      $a0, 0($s0)
        addiu   $a1, $sp, CONVERTED
        jal     POSITION_OF
        addu    $a0, $a0, $s3
        placed_at 0x801CF4AC
        lw      $v0, CONVERTED($sp)
        addiu   $s1, $s1, 1
        sw      $v0, 0($s0)
        slt     $v0, $s1, $s5
        bne     $v0, $zero, 3b
        addiu   $s0, $s0, 8
        placed_at 0x801CF4C4
4:      addiu   $s2, $s2, 4
        slti    $v0, $s2, 8
        bne     $v0, $zero, 1b
        addu    $v0, $s4, $zero         # the result: the cursor past table 1
        placed_at 0x801CF4D4
        lw      $ra, 112($sp)
        lw      $s5, 108($sp)
        lw      $s4, 104($sp)

        game_routine entry_tables_restore_s3, 0x801CF4E0, 0x801CF4E4
        lw      $s3, 100($sp)

        game_routine entry_tables_restore, 0x801CF4E4, 0x801CF4F0
        lw      $s2, 96($sp)
        lw      $s1, 92($sp)
        lw      $s0, 88($sp)

        game_routine entry_tables_return, 0x801CF4F0, 0x801CF4FC
        addiu   $sp, $sp, 120
        jr      $ra
        nop

# The lookup: a0 = table, a1 = entry. Returns the entry's address, or 0 for a table of 4 or more or an
# entry not below the table's count (both unsigned). Changes v0, v1 and a0.
        game_routine entry_tables_lookup, 0x801CF4FC, 0x801CF54C
        sltiu   $v0, $a0, 4
        beq     $v0, $zero, 1f
        sll     $a0, $a0, 2
        placed_at 0x801CF508
        lw      $v1, COUNTS($gp)
        nop
        addu    $v1, $v1, $a0
        lw      $v0, 0($v1)
        nop
        sltu    $v0, $a1, $v0
        beq     $v0, $zero, 1f
        sll     $v1, $a1, 3
        placed_at 0x801CF528
        lw      $v0, ADDRS($gp)
        nop
        addu    $v0, $v0, $a0
        lw      $v0, 0($v0)
        j       2f
        addu    $v0, $v0, $v1
        placed_at 0x801CF540
1:      addu    $v0, $zero, $zero
        placed_at 0x801CF544
2:      jr      $ra
        nop

# The three path texts and the loader's messages (the project's own words). The files are the test
# disc's (game_text/entry_tables.py writes them); a path is 11 characters at most, with its version.
        game_data entry_tables_paths, 0x801CBD24, 0x801CBD48
        .asciz  "\\DATA.BIN;1"          # table 0 with the data items after it
        cell_at PATH_TABLE_1
        .asciz  "\\XA.TBL;1"            # table 1, the stream items
        cell_at PATH_TABLE_1_BASE
        .asciz  "\\XA.BIN;1"            # the stream items, never read here
        cell_at 0x801CBD48

        game_data entry_tables_messages, 0x801CBDDC, 0x801CBE34
        .asciz  "path error\n"          # the search failed, searched again
        cell_at NOT_FOUND_FORMAT
        .asciz  "%s not found\n"        # with the path; the kernel is told next
        cell_at SEEK_FAILED_TEXT
        .asciz  "seek refused\n"        # the seek to a table's file, asked again
        cell_at READ_FAILED_TEXT
        .asciz  "read refused\n"        # the read's start, asked again
        cell_at READ_INCOMPLETE_TEXT
        .asciz  "read incomplete\n"     # the wait: the table read again
        cell_at 0x801CBE34

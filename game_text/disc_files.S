# The disc's files by path, through the disc's own ISO-9660 file system: the directory table (every
# directory of the path table's first sector, in its order, numbered from 1, the root first), the
# directory lookup by parent and name, the directory load (the records of a directory's first sector into
# the file table, kept until another directory or a new table), the path search over both and the byte
# copy and string compares under them. The search rebuilds the table when the media counter has moved.
# Names are cut at their fields, 31 characters in the directory table and a path component, 15 in the
# file table, so that a long name on a disc cannot write past them.
        .include "game_text.inc"

        .equ    PRINT, 0x801D2464
        .equ    TO_POSITION, 0x801D9620         # a0 the sector number, a1 the 3-byte position written
        .equ    READ_SECTORS, 0x801DB7AC        # a0 sectors from sector a1 into a2 -> v0 = 1 when read
        .equ    SEPARATOR, 92                   # '\'
        .equ    DIR_ENTRIES, 128
        .equ    DIR_ENTRY, 44
        .equ    DIR_NAME_MAX, 31                # characters a directory name field holds
        .equ    FILE_ENTRIES, 64
        .equ    FILE_ENTRY, 24
        .equ    FILE_NAME_MAX, 15
        .equ    NAME_COMPARED, 12               # characters of a file name the search compares
        .equ    PVD_SECTOR, 16
        .equ    PATH_TABLE_FIELD, DISC_SECTOR_BUFFER + 140   # the type-L path table's sector (unaligned)

        .equ    DEPTH_FORMAT, 0x801CC890        # the path, the lookups made
        .equ    NOT_FOUND_FORMAT, 0x801CC8AC    # the path
        .equ    LOAD_FAILED_TEXT, 0x801CC8C4
        .equ    SCAN_FORMAT, 0x801CC8E0         # the file name
        .equ    FOUND_FORMAT, 0x801CC900        # the file name
        .equ    NO_FILE_FORMAT, 0x801CC90C      # the file name
        .equ    PVD_FAILED_TEXT, 0x801CC91C
        .equ    STANDARD_ID, 0x801CC948
        .equ    NOT_ISO_TEXT, 0x801CC950
        .equ    PATH_TABLE_FAILED_FORMAT, 0x801CC980    # the sector
        .equ    PATH_TABLE_TEXT, 0x801CC9A4
        .equ    DIR_ENTRY_FORMAT, 0x801CC9C4    # sector, number, parent, name
        .equ    DIR_COUNT_FORMAT, 0x801CC9D8
        .equ    DIR_FAILED_TEXT, 0x801CC9FC
        .equ    DIR_READ_TEXT, 0x801CCA1C
        .equ    SELF_NAME, 0x801CCA38           # "."
        .equ    PARENT_NAME, 0x801CCA3C         # ".."
        .equ    FILE_ENTRY_FORMAT, 0x801CCA40   # the position's three bytes, size, name
        .equ    FILE_COUNT_FORMAT, 0x801CCA5C

# The path search: a0 a 24-byte record, a1 the path ("\DIR\NAME;1") -> v0 = the file-table entry found
# (its 24 bytes copied to a0) or 0. At most six directories below the root. Frame of 72 bytes: the
# component at sp+16 to sp+47, s0-s4 from sp+48, ra at sp+68. s4 the record, s3 the path, s0 the path's
# cursor and s1 the component's, s2 the lookups made; a0 the directory reached, from one lookup to the next.
        game_routine path_search, 0x801DAE8C, 0x801DAFDC
        kivrel function 0x801DAE8C end 0x801DAFE0
        lui     $v1, %hi(DIR_TABLE_STAMP)
        lw      $v1, %lo(DIR_TABLE_STAMP)($v1)
        lui     $v0, %hi(CD_LID_OPENED)
        lw      $v0, %lo(CD_LID_OPENED)($v0)
        addiu   $sp, $sp, -72
        sw      $s4, 64($sp)
        addu    $s4, $a0, $zero
        sw      $s3, 60($sp)
        addu    $s3, $a1, $zero
        sw      $ra, 68($sp)
        sw      $s2, 56($sp)
        sw      $s1, 52($sp)
        beq     $v0, $v1, 1f
        sw      $s0, 48($sp)
        placed_at 0x801DAEC4
        jal     dir_table_build
        nop
        placed_at 0x801DAECC
        beq     $v0, $zero, path_search_end
        addu    $v0, $zero, $zero
        placed_at 0x801DAED4
        lui     $v0, %hi(CD_LID_OPENED)
        lw      $v0, %lo(CD_LID_OPENED)($v0)
        lui     $at, %hi(DIR_TABLE_STAMP)
        sw      $v0, %lo(DIR_TABLE_STAMP)($at)
        placed_at 0x801DAEE4
1:      lbu     $v1, 0($s3)
        addiu   $v0, $zero, SEPARATOR
        beq     $v1, $v0, 2f
        addiu   $a0, $zero, 1                   # the root's parent, for the empty first component
        placed_at 0x801DAEF4
        j       path_search_end
        addu    $v0, $zero, $zero
        placed_at 0x801DAEFC
path_search_miss:
        j       path_search_walked
        sb      $zero, 16($sp)                  # not found: the empty name
        placed_at 0x801DAF04
2:      sb      $zero, 16($sp)
        addu    $s0, $s3, $zero
        addu    $s2, $zero, $zero
        placed_at 0x801DAF10
3:      lbu     $a1, 0($s0)
        addiu   $v0, $zero, SEPARATOR
        addiu   $s1, $sp, 16
        beq     $a1, $v0, 5f
        addiu   $t1, $sp, 16 + DIR_NAME_MAX     # the component's last byte, kept for its end
        placed_at 0x801DAF24
4:      beq     $a1, $zero, path_search_walked
        addiu   $s0, $s0, 1
        placed_at 0x801DAF2C
        beq     $s1, $t1, path_search_miss      # longer than 31 characters
        sb      $a1, 0($s1)
        placed_at 0x801DAF34
        lb      $a1, 0($s0)
        addiu   $s1, $s1, 1
        bne     $a1, $v0, 4b
        nop
        placed_at 0x801DAF44
5:      lbu     $v0, 0($s0)
        nop
        beq     $v0, $zero, path_search_depth
        sltiu   $v0, $s2, 8
        placed_at 0x801DAF54
        addiu   $s0, $s0, 1
        sb      $zero, 0($s1)
        jal     dir_lookup
        addiu   $a1, $sp, 16
        placed_at 0x801DAF64
        addu    $a0, $v0, $zero
        addiu   $v0, $zero, -1
        beq     $a0, $v0, path_search_miss
        nop
        placed_at 0x801DAF74
        addiu   $s2, $s2, 1
        sltiu   $v0, $s2, 8
        bne     $v0, $zero, 3b
        nop
        placed_at 0x801DAF84
path_search_walked:
        sltiu   $v0, $s2, 8
        placed_at 0x801DAF88
path_search_depth:
        bne     $v0, $zero, 6f
        nop
        placed_at 0x801DAF90
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        addu    $a1, $s3, $zero
        blez    $v0, path_search_none
        nop
        placed_at 0x801DAFA4
        lui     $a0, %hi(DEPTH_FORMAT)
        addiu   $a0, $a0, %lo(DEPTH_FORMAT)
        jal     PRINT
        addu    $a2, $s2, $zero
        placed_at 0x801DAFB4
        j       path_search_end
        addu    $v0, $zero, $zero
        placed_at 0x801DAFBC
6:      lbu     $v0, 16($sp)
        nop
        bne     $v0, $zero, path_search_load
        nop
        placed_at 0x801DAFCC
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        nop
        blez    $v0, path_search_none

# The delay slot of that branch, an entry of its own.
        game_routine path_search_no_dir, 0x801DAFDC, 0x801DAFE0
        addu    $a1, $s3, $zero

        game_routine path_search_no_dir_print, 0x801DAFE0, 0x801DAFF0
        lui     $a0, %hi(NOT_FOUND_FORMAT)
        addiu   $a0, $a0, %lo(NOT_FOUND_FORMAT)
        j       path_search_print
        nop

# The last directory's entries loaded (a0 its number): a failed load (below 1) fails the search, so that
# no other directory's table is scanned.
        game_routine path_search_load, 0x801DAFF0, 0x801DB038
        jal     dir_load
        sb      $zero, 0($s1)                   # the file name ends
        placed_at 0x801DAFF8
        bgtz    $v0, 1f
        nop
        placed_at 0x801DB000
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addu    $v0, $zero, $zero
        blez    $v1, path_search_end
        nop
        placed_at 0x801DB014
        lui     $a0, %hi(LOAD_FAILED_TEXT)
        addiu   $a0, $a0, %lo(LOAD_FAILED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB024
        j       path_search_end
        addu    $v0, $zero, $zero
        placed_at 0x801DB02C
1:      lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        nop

        game_routine path_search_scan_note, 0x801DB038, 0x801DB05C
        slti    $v0, $v0, 2
        bne     $v0, $zero, 1f
        addu    $s2, $zero, $zero
        placed_at 0x801DB044
        lui     $a0, %hi(SCAN_FORMAT)
        addiu   $a0, $a0, %lo(SCAN_FORMAT)
        jal     PRINT
        addiu   $a1, $sp, 16
        placed_at 0x801DB054
        addu    $s2, $zero, $zero
        placed_at 0x801DB058
1:      lui     $v0, %hi(FILE_TABLE + 8)

# The file table scanned in order for the file name: s0 the entry, s3 its name, s1 24 times s2, its index.
        game_routine path_search_scan, 0x801DB05C, 0x801DB128
        addiu   $v0, $v0, %lo(FILE_TABLE + 8)
        addiu   $s0, $v0, -8
        addu    $s3, $v0, $zero
        addu    $s1, $zero, $zero
        placed_at 0x801DB06C
1:      lui     $v0, %hi(FILE_TABLE + 8)
        addu    $v0, $v0, $s1
        lbu     $v0, %lo(FILE_TABLE + 8)($v0)
        nop
        beq     $v0, $zero, 3f                  # the table's end
        addu    $a0, $s3, $zero
        placed_at 0x801DB084
        jal     file_name_match
        addiu   $a1, $sp, 16
        placed_at 0x801DB08C
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801DB094
        lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        nop
        slti    $v0, $v0, 2
        bne     $v0, $zero, 5f
        nop
        placed_at 0x801DB0AC
        lui     $a0, %hi(FOUND_FORMAT)
        addiu   $a0, $a0, %lo(FOUND_FORMAT)
        jal     PRINT
        addiu   $a1, $sp, 16
        placed_at 0x801DB0BC
5:      lw      $v0, 0($s0)
        lw      $v1, 4($s0)
        lw      $a0, 8($s0)
        lw      $a1, 12($s0)
        sw      $v0, 0($s4)
        sw      $v1, 4($s4)
        sw      $a0, 8($s4)
        sw      $a1, 12($s4)
        lw      $v0, 16($s0)
        lw      $v1, 20($s0)
        sw      $v0, 16($s4)
        sw      $v1, 20($s4)
        j       path_search_end
        addu    $v0, $s0, $zero
        placed_at 0x801DB0F4
2:      addiu   $s0, $s0, FILE_ENTRY
        addiu   $s3, $s3, FILE_ENTRY
        addiu   $s2, $s2, 1
        slti    $v0, $s2, FILE_ENTRIES
        bne     $v0, $zero, 1b
        addiu   $s1, $s1, FILE_ENTRY
        placed_at 0x801DB10C
3:      lui     $v0, %hi(CD_PRINT_LEVEL)
        lw      $v0, %lo(CD_PRINT_LEVEL)($v0)
        addiu   $a1, $sp, 16
        blez    $v0, path_search_none
        nop
        placed_at 0x801DB120
        lui     $a0, %hi(NO_FILE_FORMAT)
        addiu   $a0, $a0, %lo(NO_FILE_FORMAT)

# The failures' print; it returns into the next function.
        game_routine path_search_print, 0x801DB128, 0x801DB130
        jal     PRINT
        nop

        game_routine path_search_none, 0x801DB130, 0x801DB134
        addu    $v0, $zero, $zero

        game_routine path_search_end, 0x801DB134, 0x801DB158
        lw      $ra, 68($sp)
        lw      $s4, 64($sp)
        lw      $s3, 60($sp)
        lw      $s2, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        addiu   $sp, $sp, 72
        jr      $ra
        nop

# a0 and a1 two file names -> v0 = 1 when their first 12 characters agree. Frame of 24 bytes, ra at sp+16.
        game_routine file_name_match, 0x801DB158, 0x801DB178
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     string_compare_bounded
        addiu   $a2, $zero, NAME_COMPARED
        placed_at 0x801DB168
        lw      $ra, 16($sp)
        sltiu   $v0, $v0, 1
        jr      $ra
        addiu   $sp, $sp, 24

# The directory-table build: the volume descriptor checked, the path table's first sector read, a record
# an entry while it starts inside the sector, to 128 entries (the end marked below that) -> v0 = 1, or 0
# with the table as it was. Frame of 64 bytes: the print's fifth argument at sp+16, the path table's
# sector at sp+24, s0-s5 from sp+32, ra at sp+56. s1 the first read's result, then the record.
        game_routine dir_table_build, 0x801DB178, 0x801DB2CC
        addiu   $sp, $sp, -64
        sw      $s0, 32($sp)
        sw      $s1, 36($sp)
        sw      $s2, 40($sp)
        sw      $s3, 44($sp)
        sw      $s4, 48($sp)
        sw      $s5, 52($sp)
        sw      $ra, 56($sp)
        lui     $s0, %hi(DISC_SECTOR_BUFFER)
        addiu   $s0, $s0, %lo(DISC_SECTOR_BUFFER)
        addiu   $a0, $zero, 1
        addiu   $a1, $zero, PVD_SECTOR
        jal     READ_SECTORS
        addu    $a2, $s0, $zero
        placed_at 0x801DB1B0
        addu    $s1, $v0, $zero
        addiu   $v0, $zero, 1
        beq     $s1, $v0, 1f
        addiu   $a0, $s0, 1                     # the standard identifier
        placed_at 0x801DB1C0
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addu    $v0, $zero, $zero
        blez    $v1, 2f
        nop
        placed_at 0x801DB1D4
        lui     $a0, %hi(PVD_FAILED_TEXT)
        addiu   $a0, $a0, %lo(PVD_FAILED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB1E4
2:      j       dir_table_build_end
        addu    $v0, $zero, $zero
        placed_at 0x801DB1EC
1:      lui     $a1, %hi(STANDARD_ID)
        addiu   $a1, $a1, %lo(STANDARD_ID)
        jal     string_compare_bounded
        addiu   $a2, $zero, 5
        placed_at 0x801DB1FC
        beq     $v0, $zero, 3f
        nop
        placed_at 0x801DB204
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addu    $v0, $zero, $zero
        blez    $v1, 2f
        nop
        placed_at 0x801DB218
        lui     $a0, %hi(NOT_ISO_TEXT)
        addiu   $a0, $a0, %lo(NOT_ISO_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB228
2:      j       dir_table_build_end
        addu    $v0, $zero, $zero
        placed_at 0x801DB230
3:      lui     $a1, %hi(PATH_TABLE_FIELD)
        addiu   $a1, $a1, %lo(PATH_TABLE_FIELD)
        lwl     $v0, 3($a1)
        lwr     $v0, 0($a1)
        nop
        swl     $v0, 27($sp)
        swr     $v0, 24($sp)
        lw      $a1, 24($sp)
        addiu   $a0, $zero, 1
        jal     READ_SECTORS
        addu    $a2, $s0, $zero
        placed_at 0x801DB25C
        beq     $v0, $s1, 4f
        nop
        placed_at 0x801DB264
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addu    $v0, $zero, $zero
        blez    $v1, 2f
        nop
        placed_at 0x801DB278
        lw      $a1, 24($sp)
        lui     $a0, %hi(PATH_TABLE_FAILED_FORMAT)
        addiu   $a0, $a0, %lo(PATH_TABLE_FAILED_FORMAT)
        jal     PRINT
        nop
        placed_at 0x801DB28C
2:      j       dir_table_build_end
        addu    $v0, $zero, $zero
        placed_at 0x801DB294
4:      lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addu    $s1, $s0, $zero
        slti    $v1, $v1, 2
        bne     $v1, $zero, 5f
        nop
        placed_at 0x801DB2AC
        lui     $a0, %hi(PATH_TABLE_TEXT)
        addiu   $a0, $a0, %lo(PATH_TABLE_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB2BC
5:      addiu   $v0, $s1, 2048
        sltu    $v0, $s1, $v0
        beq     $v0, $zero, dir_table_marker
        addu    $a3, $zero, $zero               # the entries so far

# One record a pass: a3 the entries so far, s0 44 times a3, s2 the entry's name field, s3 its number.
        game_routine dir_table_records, 0x801DB2CC, 0x801DB3D8
        lui     $s4, %hi(DIR_TABLE + 8)
        addiu   $s4, $s4, %lo(DIR_TABLE + 8)
        addiu   $s5, $s4, 4
        placed_at 0x801DB2D8
1:      lbu     $v0, 0($s1)
        nop
        beq     $v0, $zero, dir_table_marker
        nop
        placed_at 0x801DB2E8
        sll     $v0, $a3, 1
        addu    $v0, $v0, $a3
        sll     $v0, $v0, 2
        subu    $v0, $v0, $a3
        sll     $s0, $v0, 2
        lwl     $v1, 5($s1)
        lwr     $v1, 2($s1)
        addu    $v0, $s4, $s0                   # the entry's sector field
        swl     $v1, 3($v0)
        swr     $v1, 0($v0)
        addu    $s2, $s5, $s0
        addiu   $s3, $a3, 1
        sw      $s3, -8($v0)
        lbu     $v1, 6($s1)                     # the parent's low byte
        lbu     $a2, 0($s1)
        sw      $v1, -4($v0)
        addiu   $a2, $a2, -DIR_NAME_MAX         # the length cut to 31: 31 + min(n - 31, 0)
        sra     $v1, $a2, 31
        and     $a2, $a2, $v1
        addiu   $a2, $a2, DIR_NAME_MAX
        addiu   $a1, $s1, 8
        jal     byte_copy
        addu    $a0, $s2, $zero
        placed_at 0x801DB344
        lbu     $v0, 0($s1)
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addiu   $t0, $v0, -DIR_NAME_MAX
        sra     $a0, $t0, 31
        and     $t0, $t0, $a0
        addu    $t0, $t0, $s2
        sb      $zero, DIR_NAME_MAX($t0)        # the name ends where its copy did
        andi    $a0, $v0, 1                     # a pad byte after an odd length
        addu    $v0, $v0, $a0
        addu    $s1, $s1, $v0
        addiu   $s1, $s1, 8
        slti    $v1, $v1, 2
        bne     $v1, $zero, 2f
        nop
        placed_at 0x801DB380
        lui     $a1, %hi(DIR_TABLE + 8)
        addu    $a1, $a1, $s0
        lw      $a1, %lo(DIR_TABLE + 8)($a1)
        lui     $a2, %hi(DIR_TABLE)
        addu    $a2, $a2, $s0
        lw      $a2, %lo(DIR_TABLE)($a2)
        lui     $a3, %hi(DIR_TABLE + 4)
        addu    $a3, $a3, $s0
        lw      $a3, %lo(DIR_TABLE + 4)($a3)
        lui     $a0, %hi(DIR_ENTRY_FORMAT)
        addiu   $a0, $a0, %lo(DIR_ENTRY_FORMAT)
        jal     PRINT
        sw      $s2, 16($sp)
        placed_at 0x801DB3B4
2:      addu    $a3, $s3, $zero
        sltiu   $v0, $a3, DIR_ENTRIES
        beq     $v0, $zero, dir_table_done      # full: no end marker
        nop
        placed_at 0x801DB3C4
        lui     $v0, %hi(DISC_SECTOR_BUFFER_END)
        addiu   $v0, $v0, %lo(DISC_SECTOR_BUFFER_END)
        sltu    $v0, $s1, $v0
        bne     $v0, $zero, 1b
        nop

        game_routine dir_table_marker, 0x801DB3D8, 0x801DB400
        sltiu   $v0, $a3, DIR_ENTRIES
        beq     $v0, $zero, dir_table_done
        sll     $v1, $a3, 1
        placed_at 0x801DB3E4
        addu    $v1, $v1, $a3
        sll     $v1, $v1, 2
        subu    $v1, $v1, $a3
        sll     $v1, $v1, 2
        lui     $at, %hi(DIR_TABLE + 4)
        addu    $at, $at, $v1
        sw      $zero, %lo(DIR_TABLE + 4)($at)  # parent 0 ends the table

        game_routine dir_table_done, 0x801DB400, 0x801DB430
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        lui     $at, %hi(DIR_LOADED)
        sw      $zero, %lo(DIR_LOADED)($at)     # the next load reads its directory again
        slti    $v1, $v1, 2
        bne     $v1, $zero, dir_table_build_end
        addiu   $v0, $zero, 1
        placed_at 0x801DB41C
        lui     $a0, %hi(DIR_COUNT_FORMAT)
        addiu   $a0, $a0, %lo(DIR_COUNT_FORMAT)
        jal     PRINT
        addu    $a1, $a3, $zero
        placed_at 0x801DB42C
        addiu   $v0, $zero, 1

        game_routine dir_table_build_end, 0x801DB430, 0x801DB458
        lw      $ra, 56($sp)
        lw      $s5, 52($sp)
        lw      $s4, 48($sp)
        lw      $s3, 44($sp)
        lw      $s2, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 64
        jr      $ra
        nop

# The directory lookup: a0 the parent's number, a1 a name -> v0 = the number of the first entry with both,
# or -1. Frame of 40 bytes: s0 (the index), s1 (44 times it), s2 (its name field), s3 (a0), s4 (a1) from
# sp+16, ra at sp+36.
        game_routine dir_lookup, 0x801DB458, 0x801DB500
        addiu   $sp, $sp, -40
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s4, 32($sp)
        addu    $s4, $a1, $zero
        sw      $s0, 16($sp)
        addu    $s0, $zero, $zero
        sw      $s1, 20($sp)
        addu    $s1, $zero, $zero
        sw      $s2, 24($sp)
        lui     $s2, %hi(DIR_TABLE + 12)
        sw      $ra, 36($sp)
        addiu   $s2, $s2, %lo(DIR_TABLE + 12)
        placed_at 0x801DB48C
1:      lui     $at, %hi(DIR_TABLE + 4)
        addu    $at, $at, $s1
        lw      $v0, %lo(DIR_TABLE + 4)($at)
        nop
        beq     $v0, $zero, 3f                  # the end marker
        nop
        placed_at 0x801DB4A4
        bne     $v0, $s3, 2f
        addu    $a0, $s4, $zero
        placed_at 0x801DB4AC
        jal     string_compare
        addu    $a1, $s2, $zero
        placed_at 0x801DB4B4
        bne     $v0, $zero, 4f
        addiu   $s2, $s2, DIR_ENTRY
        placed_at 0x801DB4BC
        j       5f
        addiu   $v0, $s0, 1
        placed_at 0x801DB4C4
2:      addiu   $s2, $s2, DIR_ENTRY
        placed_at 0x801DB4C8
4:      addiu   $s0, $s0, 1
        slti    $v0, $s0, DIR_ENTRIES
        bne     $v0, $zero, 1b
        addiu   $s1, $s1, DIR_ENTRY
        placed_at 0x801DB4D8
3:      addiu   $v0, $zero, -1
        placed_at 0x801DB4DC
5:      lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The directory load: a0 a directory's number -> v0 = 1 with its first sector's records in the file
# table (read now, or there already), -1 when the read failed (the table as it was). Entries 0 and 1 take
# the names "." and ".."; byte 3 of an entry is left alone. Frame of 64 bytes: the print's fifth and sixth
# arguments at sp+16 and sp+20, the record's sector at sp+24, s0-s6 from sp+32, ra at sp+60. s0 the
# record, s1 24 times s2, the index, s3 the entry's name, s4 the entry, s5 the table, s6 a0.
        game_routine dir_load, 0x801DB500, 0x801DB7AC
        lui     $v0, %hi(DIR_LOADED)
        lw      $v0, %lo(DIR_LOADED)($v0)
        addiu   $sp, $sp, -64
        sw      $s6, 56($sp)
        addu    $s6, $a0, $zero
        sw      $ra, 60($sp)
        sw      $s5, 52($sp)
        sw      $s4, 48($sp)
        sw      $s3, 44($sp)
        sw      $s2, 40($sp)
        sw      $s1, 36($sp)
        beq     $v0, $s6, 9f                    # loaded already
        sw      $s0, 32($sp)
        placed_at 0x801DB534
        sll     $v0, $s6, 1
        addu    $v0, $v0, $s6
        sll     $v0, $v0, 2
        subu    $v0, $v0, $s6
        sll     $v0, $v0, 2
        lui     $a1, %hi(DIR_TABLE + 8 - DIR_ENTRY)
        addu    $a1, $a1, $v0
        lw      $a1, %lo(DIR_TABLE + 8 - DIR_ENTRY)($a1)
        lui     $s0, %hi(DISC_SECTOR_BUFFER)
        addiu   $s0, $s0, %lo(DISC_SECTOR_BUFFER)
        addiu   $a0, $zero, 1
        jal     READ_SECTORS
        addu    $a2, $s0, $zero
        placed_at 0x801DB568
        addiu   $v1, $zero, 1
        beq     $v0, $v1, 1f
        nop
        placed_at 0x801DB574
        lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addiu   $v0, $zero, -1
        blez    $v1, 10f
        nop
        placed_at 0x801DB588
        lui     $a0, %hi(DIR_FAILED_TEXT)
        addiu   $a0, $a0, %lo(DIR_FAILED_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB598
        j       10f
        addiu   $v0, $zero, -1
        placed_at 0x801DB5A0
1:      lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addiu   $v0, $s0, 2048
        slti    $v1, $v1, 2
        bne     $v1, $zero, 2f
        nop
        placed_at 0x801DB5B8
        lui     $a0, %hi(DIR_READ_TEXT)
        addiu   $a0, $a0, %lo(DIR_READ_TEXT)
        jal     PRINT
        nop
        placed_at 0x801DB5C8
        addiu   $v0, $s0, 2048
        placed_at 0x801DB5CC
2:      sltu    $v0, $s0, $v0
        beq     $v0, $zero, 7f
        addu    $s2, $zero, $zero
        placed_at 0x801DB5D8
        lui     $s5, %hi(FILE_TABLE)
        addiu   $s5, $s5, %lo(FILE_TABLE)
        addiu   $s3, $s5, 8
        addu    $s1, $zero, $zero
        addu    $s4, $s5, $zero
        placed_at 0x801DB5EC
3:      lbu     $v0, 0($s0)
        nop
        beq     $v0, $zero, 7f                  # no further record
        nop
        placed_at 0x801DB5FC
        lwl     $v0, 5($s0)
        lwr     $v0, 2($s0)
        nop
        swl     $v0, 27($sp)
        swr     $v0, 24($sp)
        lw      $a0, 24($sp)
        jal     TO_POSITION
        addu    $a1, $s4, $zero
        placed_at 0x801DB61C
        lbu     $a2, 32($s0)                    # the identifier's length
        addiu   $a1, $s0, 33
        lwl     $t1, 13($s0)
        lwr     $t1, 10($s0)
        addiu   $a2, $a2, -FILE_NAME_MAX        # cut to 15: 15 + min(n - 15, 0)
        swl     $t1, 7($s4)
        swr     $t1, 4($s4)
        beq     $s2, $zero, 4f
        addiu   $v0, $zero, 1
        placed_at 0x801DB640
        beq     $s2, $v0, 5f
        addu    $a0, $s3, $zero
        placed_at 0x801DB648
        j       6f
        sra     $t0, $a2, 31
        placed_at 0x801DB650
4:      lui     $v0, %hi(SELF_NAME)
        lhu     $v0, %lo(SELF_NAME)($v0)
        j       8f
        sh      $v0, 8($s5)
        placed_at 0x801DB660
5:      lui     $v0, %hi(PARENT_NAME)
        lh      $v1, %lo(PARENT_NAME)($v0)
        nop
        lb      $v0, %lo(PARENT_NAME + 2)($v0)
        sh      $v1, 32($s5)
        nop
        j       8f
        sb      $v0, 34($s5)
        placed_at 0x801DB680
6:      and     $t2, $a2, $t0
        jal     byte_copy
        addiu   $a2, $t2, FILE_NAME_MAX
        placed_at 0x801DB68C
        addu    $v0, $s3, $t2
        sb      $zero, FILE_NAME_MAX($v0)       # the name ends where its copy did
        nop
        nop
        placed_at 0x801DB69C
8:      lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        nop
        slti    $v1, $v1, 2
        bne     $v1, $zero, 1f
        nop
        placed_at 0x801DB6B4
        addu    $v0, $s5, $s1
        lbu     $a1, 0($v0)
        lbu     $a2, 1($v0)
        lbu     $a3, 2($v0)
        lw      $v1, 4($v0)
        sw      $s3, 20($sp)
        sw      $v1, 16($sp)
        lui     $a0, %hi(FILE_ENTRY_FORMAT)
        addiu   $a0, $a0, %lo(FILE_ENTRY_FORMAT)
        nop
        nop
        nop
        nop
        nop
        nop
        jal     PRINT
        nop
        placed_at 0x801DB6F8
1:      lbu     $v0, 0($s0)
        addiu   $s3, $s3, FILE_ENTRY
        addiu   $s1, $s1, FILE_ENTRY
        addiu   $s2, $s2, 1
        addu    $s0, $s0, $v0
        addiu   $v1, $zero, FILE_ENTRIES
        beq     $s2, $v1, 7f                    # full: no end marker
        addiu   $s4, $s4, FILE_ENTRY
        placed_at 0x801DB718
        lui     $v0, %hi(DISC_SECTOR_BUFFER_END)
        addiu   $v0, $v0, %lo(DISC_SECTOR_BUFFER_END)
        sltu    $v0, $s0, $v0
        bne     $v0, $zero, 3b
        nop
        placed_at 0x801DB72C
7:      lui     $at, %hi(DIR_LOADED)
        sw      $s6, %lo(DIR_LOADED)($at)
        sltiu   $v1, $s2, FILE_ENTRIES
        beq     $v1, $zero, 1f
        sll     $v0, $s2, 1
        placed_at 0x801DB740
        addu    $v0, $v0, $s2
        sll     $v0, $v0, 3
        lui     $at, %hi(FILE_TABLE + 8)
        addu    $at, $at, $v0
        sb      $zero, %lo(FILE_TABLE + 8)($at) # an empty name ends the table
        placed_at 0x801DB754
1:      lui     $v1, %hi(CD_PRINT_LEVEL)
        lw      $v1, %lo(CD_PRINT_LEVEL)($v1)
        addiu   $v0, $zero, 1
        slti    $v1, $v1, 2
        bne     $v1, $zero, 9f
        nop
        placed_at 0x801DB76C
        lui     $a0, %hi(FILE_COUNT_FORMAT)
        addiu   $a0, $a0, %lo(FILE_COUNT_FORMAT)
        jal     PRINT
        addu    $a1, $s2, $zero
        placed_at 0x801DB77C
9:      addiu   $v0, $zero, 1
        placed_at 0x801DB780
10:     lw      $ra, 60($sp)
        lw      $s6, 56($sp)
        lw      $s5, 52($sp)
        lw      $s4, 48($sp)
        lw      $s3, 44($sp)
        lw      $s2, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 64
        jr      $ra
        nop

# The byte copy: a2 bytes (unsigned) from a1 to a0, upwards one at a time, so a destination just above
# its source repeats the first bytes. v1 = -1 on return; a0 and a1 past the bytes. Its 8-byte frame is
# never used.
        game_routine byte_copy_forward, 0x801DB818, 0x801DB84C
byte_copy:
        addiu   $sp, $sp, -8
        beq     $a2, $zero, 2f
        addiu   $v1, $a2, -1
        placed_at 0x801DB824
        addiu   $a2, $zero, -1
        placed_at 0x801DB828
1:      lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $v1, $v1, -1
        sb      $v0, 0($a0)
        bne     $v1, $a2, 1b
        addiu   $a0, $a0, 1
        placed_at 0x801DB840
2:      addiu   $sp, $sp, 8
        jr      $ra
        nop

# The string compare: a0 and a1 two strings, either of which may be 0 -> v0 = 0 when equal, else the first
# difference of their bytes (unsigned, a0's minus a1's); two nulls are equal, a null a0 is below anything,
# a null a1 above.
        game_routine string_compare, 0x801DB84C, 0x801DB8B0
        beq     $a0, $zero, 1f
        nop
        placed_at 0x801DB854
        bne     $a1, $zero, 3f
        nop
        placed_at 0x801DB85C
1:      bne     $a0, $a1, 2f
        nop
        placed_at 0x801DB864
4:      jr      $ra
        addu    $v0, $zero, $zero
        placed_at 0x801DB86C
2:      bne     $a0, $zero, 6f
        addiu   $v0, $zero, 1
        placed_at 0x801DB874
        jr      $ra
        addiu   $v0, $zero, -1
        placed_at 0x801DB87C
5:      beq     $a2, $zero, 4b                  # both ended
        addiu   $a0, $a0, 1
        placed_at 0x801DB884
3:      lbu     $a2, 0($a0)
        lbu     $v1, 0($a1)
        addu    $v0, $a2, $zero
        beq     $v0, $v1, 5b
        addiu   $a1, $a1, 1
        placed_at 0x801DB898
        lbu     $v1, 0($a0)
        lbu     $v0, -1($a1)
        nop
        subu    $v0, $v1, $v0
        placed_at 0x801DB8A8
6:      jr      $ra
        nop

# The bounded compare: the same, on at most a2 characters (signed; 0 or less compares none, after the
# null tests).
        game_routine string_compare_bounded, 0x801DB8B0, 0x801DB930
        beq     $a0, $zero, 1f
        nop
        placed_at 0x801DB8B8
        bne     $a1, $zero, 2f
        nop
        placed_at 0x801DB8C0
1:      beq     $a0, $a1, 5f
        nop
        placed_at 0x801DB8C8
        bne     $a0, $zero, 6f
        addiu   $v0, $zero, 1
        placed_at 0x801DB8D0
        jr      $ra
        addiu   $v0, $zero, -1
        placed_at 0x801DB8D8
2:      addiu   $a2, $a2, -1
        bltz    $a2, 5f
        nop
        placed_at 0x801DB8E4
3:      lbu     $v1, 0($a0)
        lbu     $v0, 0($a1)
        nop
        bne     $v0, $v1, 4f
        addiu   $a1, $a1, 1
        placed_at 0x801DB8F8
        beq     $v1, $zero, 5f                  # both ended
        addiu   $a0, $a0, 1
        placed_at 0x801DB900
        addiu   $a2, $a2, -1
        bgez    $a2, 3b
        nop
        placed_at 0x801DB90C
4:      bltz    $a2, 5f                         # the count ran out, all equal
        nop
        placed_at 0x801DB914
        lbu     $v1, 0($a0)
        lbu     $v0, -1($a1)
        b       6f
        subu    $v0, $v1, $v0
        placed_at 0x801DB924
5:      addu    $v0, $zero, $zero
        placed_at 0x801DB928
6:      jr      $ra
        nop

# Texts and names of the disc's files, the project's own words; the standard identifier a volume
# descriptor carries, and the names of a directory's first two records.
        game_data disc_file_texts, 0x801CC890, 0x801CCA7C
        .asciz  "path too deep: %s (%d)\n"
        cell_at NOT_FOUND_FORMAT
        .asciz  "not found: %s\n"
        cell_at LOAD_FAILED_TEXT
        .asciz  "directory load failed\n"
        cell_at SCAN_FORMAT
        .asciz  "searching for %s\n"
        cell_at FOUND_FORMAT
        .asciz  "found %s\n"
        cell_at NO_FILE_FORMAT
        .asciz  "no file %s\n"
        cell_at PVD_FAILED_TEXT
        .asciz  "volume descriptor read failed\n"
        cell_at STANDARD_ID
        .ascii  "CD001"
        cell_at NOT_ISO_TEXT
        .asciz  "not an ISO-9660 volume\n"
        cell_at PATH_TABLE_FAILED_FORMAT
        .asciz  "path table read failed: %d\n"
        cell_at PATH_TABLE_TEXT
        .asciz  "path table read\n"
        cell_at DIR_ENTRY_FORMAT
        .asciz  "%d %d %d %s\n"
        cell_at DIR_COUNT_FORMAT
        .asciz  "%d directories\n"
        cell_at DIR_FAILED_TEXT
        .asciz  "directory read failed\n"
        cell_at DIR_READ_TEXT
        .asciz  "directory read\n"
        cell_at SELF_NAME
        .asciz  "."
        cell_at PARENT_NAME
        .asciz  ".."
        cell_at FILE_ENTRY_FORMAT
        .asciz  "%02x:%02x:%02x %d %s\n"
        cell_at FILE_COUNT_FORMAT
        .asciz  "%d files\n"
        cell_at 0x801CCA7C

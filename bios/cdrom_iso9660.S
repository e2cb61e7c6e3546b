# The BIOS's ISO-9660 reader: the string append, the path lookup with its one-directory listing, and
# the volume reader that checks the primary volume descriptor, takes the disc's signature and caches
# the type-L path table. The disc is read only through the sector read; every length a copy takes
# from the disc is bounded by the table it writes into.
        .include "bios.inc"
        .include "file_layer.inc"
        .include "cdrom.inc"

# String append (a0 = destination, a1 = text): copies a1 with its terminator to the end of a0; v0 = 0,
# the terminator last read. No bound. Changes v0, a0 and a1.
        rom_routine cd_append, 0xBFC030D0, 0xBFC0310C
        lbu     $v0, 0($a0)
        nop
        beq     $v0, $zero, append_test
        nop
        b       cd_append
        addiu   $a0, $a0, 1
append_next:
        sb      $v0, 0($a0)
        addiu   $a0, $a0, 1
        addiu   $a1, $a1, 1
append_test:
        lbu     $v0, 0($a1)
        nop
        bne     $v0, $zero, append_next
        nop
        jr      $ra
        sb      $zero, 0($a0)

# Path lookup (a0 = first listing index, a1 = path): builds the absolute working path (the current
# directory and the separator in front of a relative path), walks its directory components through
# the path-table cache (at most seven), lists the last directory's first sector unless it is listed
# already, and searches the listing from a0 on for the last component, '?' matching any byte and the
# end of an identifier. v0 = the index found, also the last-found index, or -1. A working path or a
# component that does not fit its buffer is not found. Changes what the calls change.
#
# The frame: the component buffer at 0x10-0x3B, the byte copy's scratch word at 0x3C, s0-s7 at
# 0x40-0x5C, ra at 0x60.
        rom_routine cd_lookup, 0xBFC0310C, 0xBFC03404
        addiu   $sp, $sp, -0x68
        sw      $ra, 0x60($sp)
        sw      $s7, 0x5C($sp)
        sw      $s6, 0x58($sp)
        sw      $s5, 0x54($sp)
        sw      $s4, 0x50($sp)
        sw      $s3, 0x4C($sp)
        sw      $s2, 0x48($sp)
        sw      $s1, 0x44($sp)
        sw      $s0, 0x40($sp)
        move    $s0, $a0                # the first index
        move    $s1, $a1                # the path
        nop                             # the appends below start where their returns are fixed
        nop
        nop
        nop
        jal     cd_working_path_fits
        move    $a0, $a1
        beq     $v0, $zero, lookup_fail
        addiu   $t4, $sp, 0x3B          # the component buffer's last byte, kept for the terminator
        lbu     $t0, 0($s1)
        addiu   $t1, $zero, 0x5C        # a backslash; t1 and t4 hold until the walk is done
        bne     $t0, $t1, lookup_relative
        addiu   $t2, $zero, CD_WORKING_PATH
        move    $t3, $s1                # an absolute path is copied whole
lookup_copy_path:
        lbu     $t0, 0($t3)
        addiu   $t3, $t3, 1
        sb      $t0, 0($t2)
        bne     $t0, $zero, lookup_copy_path
        addiu   $t2, $t2, 1
        b       lookup_walk
        nop
lookup_fail:
        addiu   $v0, $zero, -1
lookup_return:
        lw      $ra, 0x60($sp)
        lw      $s7, 0x5C($sp)
        lw      $s6, 0x58($sp)
        lw      $s5, 0x54($sp)
        lw      $s4, 0x50($sp)
        lw      $s3, 0x4C($sp)
        lw      $s2, 0x48($sp)
        lw      $s1, 0x44($sp)
        lw      $s0, 0x40($sp)
        jr      $ra
        addiu   $sp, $sp, 0x68
lookup_relative:
        addiu   $t3, $zero, CD_CURRENT_DIR
lookup_copy_current:
        lbu     $t0, 0($t3)
        addiu   $t3, $t3, 1
        sb      $t0, 0($t2)
        bne     $t0, $zero, lookup_copy_current
        addiu   $t2, $t2, 1
        lui     $a1, %hi(CD_SEPARATOR_TEXT)
        addiu   $a1, $a1, %lo(CD_SEPARATOR_TEXT)
        jal     CD_APPEND               # keeps t1 and t4
        addiu   $a0, $zero, CD_WORKING_PATH
        placed_at 0xBFC031E4
        move    $a1, $s1
        jal     CD_APPEND
        addiu   $a0, $zero, CD_WORKING_PATH
        placed_at 0xBFC031F0
lookup_walk:
        addiu   $s2, $zero, 1           # the current directory: the root
        addiu   $s6, $zero, CD_PATH_TABLE  # its cache entry
        addiu   $s3, $zero, 8           # the depth budget
        addiu   $s4, $zero, CD_WORKING_PATH + 1  # past the leading separator
lookup_component:
        addiu   $t2, $sp, 0x10          # the component buffer
lookup_component_next:
        lbu     $t0, 0($s4)
        addiu   $s4, $s4, 1
        beq     $t0, $t1, lookup_directory
        sb      $zero, 0($t2)           # the component ends here so far
        beq     $t0, $zero, lookup_name
        addiu   $a0, $zero, 1           # one sector, should the directory be read
        beq     $t2, $t4, lookup_fail   # no room left for another byte
        sb      $t0, 0($t2)
        b       lookup_component_next
        addiu   $t2, $t2, 1

# The last component is the name pattern: the directory is listed unless the listing holds it.
lookup_name:
        lw      $t0, CD_LISTED_DIR($zero)
        nop
        beq     $t0, $s2, lookup_search
        ori     $a2, $zero, CD_SECTOR_BUFFER
        lw      $a1, CD_PATH_EXTENT($s6)
        jal     CD_SECTOR_READ
        nop
        placed_at 0xBFC03248
        addiu   $t0, $zero, 1
        bne     $v0, $t0, lookup_search  # a failed read searches the old listing
        addiu   $s6, $zero, CD_LISTING  # the entry to fill
        ori     $s7, $zero, CD_SECTOR_BUFFER  # the record
        move    $s5, $zero              # the entries filled
        addiu   $t1, $zero, CD_LISTING_ENTRIES
lookup_fill:
        lbu     $t0, 0($s7)
        addiu   $a0, $sp, 0x3C
        beq     $s5, $t1, lookup_listed # the listing is full
        addiu   $a1, $s7, 2
        beq     $t0, $zero, lookup_listed
        addiu   $a2, $zero, 4
        jal     BYTE_COPY
        nop
        placed_at 0xBFC03280
        lw      $t0, 0x3C($sp)
        addiu   $a0, $sp, 0x3C
        addiu   $a1, $s7, 10
        sw      $t0, CD_ENTRY_EXTENT($s6)
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        placed_at 0xBFC03298
        lw      $t0, 0x3C($sp)
        addiu   $a0, $s6, CD_ENTRY_NAME
        addiu   $a1, $s7, 33
        sw      $t0, CD_ENTRY_LENGTH($s6)
        lbu     $a2, 32($s7)            # the identifier's length
        jal     cd_name_copy            # no further than the listing's last byte
        addiu   $a3, $zero, CD_LISTING_END - 1
        placed_at 0xBFC032B4
        lbu     $t0, 0($s7)
        addiu   $s6, $s6, CD_LISTING_ENTRY
        addiu   $s5, $s5, 1
        addu    $s7, $s7, $t0
        ori     $t3, $zero, CD_SECTOR_BUFFER_END
        sltu    $t0, $s7, $t3
        beq     $t0, $zero, lookup_listed  # the record lies past the sector
        addiu   $t1, $zero, CD_LISTING_ENTRIES
        b       lookup_fill
        nop
lookup_listed:
        sw      $s5, CD_LISTING_COUNT($zero)
        sw      $s2, CD_LISTED_DIR($zero)

# The search: the first entry from s0 on whose identifier the pattern matches.
lookup_search:
        move    $t5, $s0
lookup_search_next:
        lw      $t0, CD_LISTING_COUNT($zero)
        nop
        slt     $t1, $t5, $t0
        beq     $t1, $zero, lookup_fail
        sll     $t2, $t5, 4
        sll     $t3, $t5, 3
        addu    $t2, $t2, $t3           # 24 x the index
        addiu   $t2, $t2, CD_LISTING + CD_ENTRY_NAME
        addiu   $t3, $sp, 0x10          # the pattern
        addiu   $t8, $zero, 0x3F        # '?'
lookup_search_compare:
        lbu     $t6, 0($t2)
        lbu     $t7, 0($t3)
        addiu   $t2, $t2, 1
        beq     $t6, $zero, lookup_search_ended
        addiu   $t3, $t3, 1
        beq     $t7, $t8, lookup_search_compare
        nop
        beq     $t7, $t6, lookup_search_compare
        nop
        b       lookup_search_step
        nop
lookup_search_ended:                    # the identifier ended: the pattern must end or have '?'
        beq     $t7, $zero, lookup_found
        nop
        bne     $t7, $t8, lookup_search_step
        nop
lookup_found:
        sw      $t5, CD_LAST_FOUND($zero)
        b       lookup_return
        move    $v0, $t5
lookup_search_step:
        b       lookup_search_next
        addiu   $t5, $t5, 1

# A component ended by a backslash names a directory: the first cache entry whose parent is the
# current directory and whose identifier is the component. Keeps t1 and t4.
lookup_directory:
        addiu   $t9, $zero, CD_PATH_TABLE
        move    $t5, $zero              # its index
lookup_directory_next:
        lw      $t0, CD_PATH_COUNT($zero)
        nop
        slt     $t0, $t5, $t0
        beq     $t0, $zero, lookup_fail
        nop
        lw      $t0, CD_PATH_PARENT($t9)
        addiu   $t3, $t9, CD_PATH_NAME
        bne     $t0, $s2, lookup_directory_step
        addiu   $t2, $sp, 0x10
lookup_directory_compare:
        lbu     $t6, 0($t3)
        lbu     $t7, 0($t2)
        addiu   $t3, $t3, 1
        bne     $t6, $t7, lookup_directory_step
        addiu   $t2, $t2, 1
        bne     $t6, $zero, lookup_directory_compare
        nop
        addiu   $s2, $t5, 1             # found: the directory's index and entry
        addiu   $s3, $s3, -1
        bne     $s3, $zero, lookup_component
        move    $s6, $t9
        b       lookup_fail             # an eighth level
        nop
lookup_directory_step:
        addiu   $t5, $t5, 1
        b       lookup_directory_next
        addiu   $t9, $t9, CD_PATH_ENTRY
        fill_to 0xBFC03404

# Volume reader: reads the primary volume descriptor (sector 16) and checks its identifier against
# the ROM's, takes the volume size as the disc signature, reads the type-L path table's first sector,
# folds its 512 words into the signature and caches its records (at most 45); the listing is then
# invalid. v0 = 1, or 0 when a sector cannot be read or the identifier differs (the state is kept,
# but for the signature once the descriptor was read). Changes what the calls change.
#
# The frame: the byte copy's scratch word at 0x10, s0-s4 at 0x14-0x24, ra at 0x2C.
        rom_routine cd_volume_read, 0xBFC03404, 0xBFC035B4
        addiu   $sp, $sp, -0x30
        sw      $ra, 0x2C($sp)
        sw      $s4, 0x24($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        nop                             # the call starts where its return address is fixed
        nop
        nop
        addiu   $a0, $zero, 1
        addiu   $a1, $zero, 16
        jal     CD_SECTOR_READ
        ori     $a2, $zero, CD_SECTOR_BUFFER
        placed_at 0xBFC0343C
        addiu   $t0, $zero, 1
        bne     $v0, $t0, volume_fail
        lui     $t1, %hi(CD_STANDARD_ID)
        addiu   $t1, $t1, %lo(CD_STANDARD_ID)
        ori     $t2, $zero, CD_SECTOR_BUFFER + 1
        addiu   $t3, $t2, 5
volume_id_next:                         # a pair of zero bytes ends the identifier early
        lbu     $t4, 0($t2)
        lbu     $t5, 0($t1)
        addiu   $t2, $t2, 1
        bne     $t4, $t5, volume_fail
        addiu   $t1, $t1, 1
        beq     $t4, $zero, volume_id_done
        nop
        bne     $t2, $t3, volume_id_next
        nop
volume_id_done:
        ori     $t0, $zero, CD_SECTOR_BUFFER
        lwr     $s0, 80($t0)            # the volume size
        lwl     $s0, 83($t0)
        lwr     $a1, 140($t0)           # the type-L path table's sector
        lwl     $a1, 143($t0)
        sw      $s0, CD_SIGNATURE($zero)
        b       volume_table
        addiu   $a0, $zero, 1
volume_fail:
        move    $v0, $zero
volume_return:
        lw      $ra, 0x2C($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 0x30
volume_table:
        nop
        nop
        nop
        nop
        nop
        nop
        jal     CD_SECTOR_READ
        ori     $a2, $zero, CD_SECTOR_BUFFER
        placed_at 0xBFC034DC
        addiu   $t0, $zero, 1
        bne     $v0, $t0, volume_fail
        ori     $t0, $zero, CD_SECTOR_BUFFER
        ori     $t1, $zero, CD_SECTOR_BUFFER_END
volume_fold:
        lw      $t2, 0($t0)
        addiu   $t0, $t0, 4
        xor     $s0, $s0, $t2
        bne     $t0, $t1, volume_fold
        nop
        sw      $s0, CD_SIGNATURE($zero)
        ori     $s1, $zero, CD_SECTOR_BUFFER  # the record
        addiu   $s2, $zero, CD_PATH_TABLE  # the entry
        addiu   $s3, $zero, 1           # its index
        nop
        nop
        nop
volume_cache:
        lbu     $s4, 0($s1)             # the identifier's length
        addiu   $a0, $sp, 0x10
        beq     $s4, $zero, volume_cached
        addiu   $a1, $s1, 2
        nop
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        placed_at 0xBFC03538
        lw      $t0, 0x10($sp)
        lhu     $t1, 6($s1)             # the parent's number
        sw      $t0, CD_PATH_EXTENT($s2)
        sw      $s3, CD_PATH_INDEX($s2)
        sw      $t1, CD_PATH_PARENT($s2)
        addiu   $a0, $s2, CD_PATH_NAME
        addiu   $a1, $s1, 8
        move    $a2, $s4
        nop
        jal     cd_name_copy            # no more than the entry holds
        addiu   $a3, $s2, CD_PATH_NAME + CD_PATH_NAME_MAX
        placed_at 0xBFC03564
        addiu   $t1, $s4, 8
        andi    $t2, $s4, 1             # an odd identifier is padded
        addu    $t1, $t1, $t2
        addu    $s1, $s1, $t1
        addiu   $s3, $s3, 1
        ori     $t0, $zero, CD_SECTOR_BUFFER_END
        sltu    $t0, $s1, $t0
        beq     $t0, $zero, volume_cached
        addiu   $t1, $zero, CD_PATH_ENTRIES + 1
        beq     $s3, $t1, volume_cached
        nop
        b       volume_cache
        addiu   $s2, $s2, CD_PATH_ENTRY
volume_cached:
        sw      $zero, CD_LISTED_DIR($zero)
        addiu   $t0, $s3, -1
        sw      $t0, CD_PATH_COUNT($zero)
        b       volume_return
        addiu   $v0, $zero, 1
        fill_to 0xBFC035B4

# The texts the reader compares and appends. Their contents are the image's own: the separator that
# starts every absolute path, the volume descriptor's standard identifier and the version suffix that
# open adds to a name without one.
        rom_data cd_separator_text, 0xBFC096F4, 0xBFC096F8
        .asciz  "\\"
        .byte   0, 0
        rom_data cd_standard_id, 0xBFC096F8, 0xBFC09700
        .asciz  "CD001"
        .byte   0, 0
        rom_data cd_version_text, 0xBFC09700, 0xBFC09704
        .asciz  ";1"
        .byte   0

# Whether the working path the lookup builds from the path a0 fits its 128 bytes with its terminator:
# an absolute path alone, a relative one after the current directory and the separator. v0 = 1 or 0.
# Changes v0 and t0-t3.
        rom_routine cd_working_path_fits, 0xBFC24000
        lbu     $t0, 0($a0)
        addiu   $t1, $zero, 0x5C
        beq     $t0, $t1, fits_path     # an absolute path is copied alone
        addiu   $v0, $zero, CD_WORKING_PATH_SIZE  # the room
        addiu   $t2, $zero, CD_CURRENT_DIR
fits_current:
        lbu     $t0, 0($t2)
        addiu   $t2, $t2, 1
        beq     $t0, $zero, fits_separator
        nop
        b       fits_current
        addiu   $v0, $v0, -1
fits_separator:
        lui     $t2, %hi(CD_SEPARATOR_TEXT)
        addiu   $t2, $t2, %lo(CD_SEPARATOR_TEXT)
fits_separator_next:
        lbu     $t0, 0($t2)
        addiu   $t2, $t2, 1
        beq     $t0, $zero, fits_path
        nop
        b       fits_separator_next
        addiu   $v0, $v0, -1
fits_path:                              # the path's bytes and its terminator must find room
        lbu     $t0, 0($a0)
        addiu   $a0, $a0, 1
        blez    $v0, fits_done
        addiu   $v0, $v0, -1
        bne     $t0, $zero, fits_path
        nop
        jr      $ra
        addiu   $v0, $zero, 1
fits_done:
        jr      $ra
        move    $v0, $zero

# Copies an identifier of a2 bytes from a1 to a0 through the byte copy, cut so that its zero byte,
# stored first, lies no further than a3; the byte copy returns to the caller. Changes a2, t0 and t1.
        rom_routine cd_name_copy, 0xBFC24080
        subu    $t0, $a3, $a0           # the bytes there is room for
        subu    $t1, $a2, $t0
        sra     $a2, $t1, 31            # all ones when the identifier fits
        and     $t1, $t1, $a2
        addu    $a2, $t0, $t1           # the smaller of the two
        addu    $t0, $a0, $a2
        j       BYTE_COPY
        sb      $zero, 0($t0)

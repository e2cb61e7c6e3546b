# The CD-ROM device: its descriptor, open, direct read, first and next file and the change of the
# current directory. An open file keeps its first sector, size and position and the signature of the
# disc it was opened on; a read on another disc, or after the lid was opened, fails. The directory
# search is kept globally (pattern, last-found index, first-search flag, searched directory).
        .include "bios.inc"
        .include "file_layer.inc"
        .include "cdrom.inc"

# Open (a0 = file record, a1 = the path after the device prefix): re-reads the volume when the lid was
# opened, upper-cases the name into a 36-byte buffer, adds the version suffix when it has no ';',
# looks it up from listing index 0 and keeps the file's first sector, size and disc. v0 = 0, or -1
# with 16 (lid opened and no volume) or 2 (no such file, or a name the buffer cannot hold) in the
# record. Changes what the calls change.
#
# The frame: the name buffer at 16-51, s0 at 52, s1 at 56, ra at 60.
        rom_routine cd_open, 0xBFC035B4, 0xBFC036E0
        addiu   $sp, $sp, -64
        sw      $ra, 60($sp)
        sw      $s1, 56($sp)
        sw      $s0, 52($sp)
        move    $s0, $a0                # the record
        jal     CD_STATUS_QUERY
        move    $s1, $a1                # the name
        placed_at 0xBFC035D0
        andi    $t0, $v0, CD_LID_OPENED
        beq     $t0, $zero, open_name
        nop
        jal     CD_VOLUME_READ
        nop
        placed_at 0xBFC035E4
        bne     $v0, $zero, open_name
        addiu   $t1, $zero, CD_ERROR_DISC  # no volume
open_fail:
        sw      $t1, FILE_ERROR($s0)
        b       open_return
        addiu   $v0, $zero, -1
open_name:
        move    $t3, $s1
        addiu   $t2, $sp, 16            # the name buffer
        addiu   $t4, $sp, 52            # one past it
open_copy:
        lbu     $t0, 0($t3)
        addiu   $t3, $t3, 1
        addiu   $t5, $t0, -0x61
        sltiu   $t5, $t5, 26            # a lower-case letter
        beq     $t5, $zero, open_store
        nop
        xori    $t0, $t0, 0x20
open_store:
        beq     $t2, $t4, open_no_file  # the name does not fit
        nop
        sb      $t0, 0($t2)
        bne     $t0, $zero, open_copy
        addiu   $t2, $t2, 1
        addiu   $t2, $sp, 16
        addiu   $t1, $zero, 0x3B        # ';'
open_scan:
        lbu     $t0, 0($t2)
        nop
        beq     $t0, $t1, open_lookup
        nop
        bne     $t0, $zero, open_scan
        addiu   $t2, $t2, 1
        b       open_suffix             # t2 is one past the terminator
        nop
open_lookup:
        move    $a0, $zero
        nop                             # the call starts where its return address is fixed
        jal     CD_LOOKUP
        addiu   $a1, $sp, 16
        placed_at 0xBFC0366C
        bltz    $v0, open_no_file
        sll     $t1, $v0, 4
        sll     $t2, $v0, 3
        addu    $t1, $t1, $t2           # 24 x the index
        lw      $t3, CD_LISTING + CD_ENTRY_EXTENT($t1)
        lw      $t4, CD_LISTING + CD_ENTRY_LENGTH($t1)
        lw      $t5, CD_SIGNATURE($zero)
        sw      $t3, CD_FILE_EXTENT($s0)
        sw      $zero, FILE_POSITION($s0)
        sw      $t4, CD_FILE_SIZE($s0)
        sw      $zero, FILE_ERROR($s0)
        sw      $t5, CD_FILE_SIGNATURE($s0)
        move    $v0, $zero
open_return:
        lw      $ra, 60($sp)
        lw      $s1, 56($sp)
        lw      $s0, 52($sp)
        jr      $ra
        addiu   $sp, $sp, 64
open_no_file:
        b       open_fail
        addiu   $t1, $zero, CD_ERROR_NO_FILE
open_suffix:                            # the suffix and the terminator must fit behind the name
        addiu   $t0, $sp, 52 - CD_VERSION_LENGTH
        sltu    $t0, $t0, $t2
        bne     $t0, $zero, open_no_file
        lui     $a1, %hi(CD_VERSION_TEXT)
        addiu   $a1, $a1, %lo(CD_VERSION_TEXT)
        jal     CD_APPEND
        addiu   $a0, $sp, 16
        placed_at 0xBFC036D8
        b       open_lookup
        nop

# Direct read (a0 = file record, a1 = destination, a2 = byte count): whole sectors from the file's
# position, which the count and position must be multiples of, with the position inside the file. The
# volume is re-read every time, so a read on another disc fails. v0 = the count, clipped at the file's
# end (all the sectors asked for are transferred all the same), and the position advanced by it; or
# -1 with 22 (bad count or position) or 16 (lid opened, another disc, a failed read) in the record.
# Changes what the calls change.
        rom_routine cd_read, 0xBFC036E0, 0xBFC037F0
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $a0                # the record
        move    $s1, $a1                # the destination
        move    $s2, $a2                # the count
        lw      $t1, FILE_POSITION($a0)
        lw      $t2, CD_FILE_SIZE($a0)
        andi    $t0, $a2, CD_SECTOR - 1
        bne     $t0, $zero, read_bad
        andi    $t0, $t1, CD_SECTOR - 1
        bne     $t0, $zero, read_bad
        nop
        bltz    $a2, read_bad
        sltu    $t0, $t1, $t2           # the position lies inside the file
        bne     $t0, $zero, read_status
        nop
read_bad:
        addiu   $t0, $zero, ERROR_BAD_ARGUMENT
read_fail:
        sw      $t0, FILE_ERROR($s0)
        addiu   $v0, $zero, -1
read_return:
        lw      $ra, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 40
read_status:
        jal     CD_STATUS_QUERY
        nop
        placed_at 0xBFC03758
        andi    $t0, $v0, CD_LID_OPENED
        bne     $t0, $zero, read_fail
        addiu   $t0, $zero, CD_ERROR_DISC
        nop                             # the call starts where its return address is fixed
        nop
        jal     CD_VOLUME_READ
        nop
        placed_at 0xBFC03774
        bne     $v0, $zero, read_disc
        nop
        b       read_fail
        addiu   $t0, $zero, CD_ERROR_DISC
read_disc:
        lw      $t1, CD_FILE_SIGNATURE($s0)
        lw      $t2, CD_SIGNATURE($zero)
        lw      $t3, CD_FILE_EXTENT($s0)
        lw      $t4, FILE_POSITION($s0)
        addiu   $t0, $zero, CD_ERROR_DISC
        bne     $t1, $t2, read_fail     # another disc
        srl     $a0, $s2, 11            # the sectors
        srl     $t4, $t4, 11
        addu    $a1, $t3, $t4
        jal     CD_SECTOR_READ
        move    $a2, $s1
        placed_at 0xBFC037B0
        srl     $t5, $s2, 11
        bne     $v0, $t5, read_fail
        addiu   $t0, $zero, CD_ERROR_DISC
        lw      $t1, FILE_POSITION($s0)
        lw      $t2, CD_FILE_SIZE($s0)
        addu    $t3, $t1, $s2
        sltu    $t4, $t2, $t3           # the read runs past the end
        beq     $t4, $zero, read_done
        move    $v0, $s2
        subu    $v0, $t2, $t1
read_done:
        addu    $t1, $t1, $v0
        j       read_return
        sw      $t1, FILE_POSITION($s0)
        fill_to 0xBFC037F0

# Next file (a0 = file record, not used; a1 = directory-entry record): when the lid was opened the
# volume is re-read and a changed disc ends the search (the old signature is kept); a listing replaced
# since first file ends it too. Otherwise the search pattern is looked up from the entry after the
# last one found, and the record gets the entry's attributes (0), first sector, size and identifier.
# v0 = the listing address just past the identifier's terminator, or 0. Changes what the calls change.
        rom_routine cd_next_file, 0xBFC037F0, 0xBFC038FC
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s1, $a1                # the directory-entry record
        jal     CD_STATUS_QUERY
        nop
        placed_at 0xBFC0380C
        andi    $t0, $v0, CD_LID_OPENED
        beq     $t0, $zero, next_check
        nop
        lw      $s0, CD_SIGNATURE($zero)  # the disc the search was on
        jal     CD_VOLUME_READ
        nop
        placed_at 0xBFC03824
        beq     $v0, $zero, next_none
        nop
        lw      $t0, CD_SIGNATURE($zero)
        nop
        beq     $t0, $s0, next_check
        nop
        b       next_none
        sw      $s0, CD_SIGNATURE($zero)
next_check:
        lw      $t0, CD_FIRST_SEARCH($zero)
        lw      $t1, CD_LISTED_DIR($zero)
        lw      $t2, CD_SEARCHED_DIR($zero)
        bne     $t0, $zero, next_search
        nop
        bne     $t1, $t2, next_none     # the listing was replaced
        nop
next_search:
        sw      $zero, CD_FIRST_SEARCH($zero)
        lw      $a0, CD_LAST_FOUND($zero)
        addiu   $a1, $zero, CD_PATTERN
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        jal     CD_LOOKUP
        addiu   $a0, $a0, 1
        placed_at 0xBFC03890
        addiu   $t0, $zero, -1
        beq     $v0, $t0, next_none
        sll     $t1, $v0, 4
        sll     $t2, $v0, 3
        addu    $t1, $t1, $t2           # 24 x the index
        addiu   $t1, $t1, CD_LISTING    # the entry
        sw      $v0, CD_LAST_FOUND($zero)
        lw      $t3, CD_ENTRY_EXTENT($t1)
        lw      $t4, CD_ENTRY_LENGTH($t1)
        sw      $zero, CD_DIRENT_ATTRIBUTES($s1)
        sw      $t3, CD_DIRENT_EXTENT($s1)
        sw      $t4, CD_DIRENT_SIZE($s1)
        addiu   $v0, $t1, CD_ENTRY_NAME
        move    $t2, $s1
next_copy:
        lbu     $t0, 0($v0)
        addiu   $v0, $v0, 1
        sb      $t0, 0($t2)
        bne     $t0, $zero, next_copy
        addiu   $t2, $t2, 1
next_return:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
next_none:
        j       next_return
        move    $v0, $zero
        fill_to 0xBFC038FC

# First file (a0 = file record, a1 = pattern, a2 = directory-entry record): re-reads the volume, keeps
# the pattern upper-cased in its 20 characters (an empty one, or a '*', fills them with '?'; a longer
# one is cut), restarts the search and takes its first step through next file. v0 = next file's
# result, or 0 when the volume cannot be read. Changes what the calls change.
        rom_routine cd_first_file, 0xBFC038FC, 0xBFC03A30
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        sw      $a0, 24($sp)            # the record, the pattern and the entry record wait in the
        sw      $a1, 28($sp)            # caller's argument slots
        sw      $a2, 32($sp)
        jal     CD_VOLUME_READ
        nop
        placed_at 0xBFC03918
        beq     $v0, $zero, first_none
        addiu   $t1, $zero, CD_PATTERN  # where the next character goes
        lw      $t0, 28($sp)            # the pattern
        addiu   $t2, $zero, CD_PATTERN_END
        lbu     $t3, 0($t0)
        addiu   $t4, $zero, 0x2A        # '*'
        beq     $t3, $zero, first_empty
        addiu   $t6, $zero, 0x3F        # '?'
first_copy:
        lbu     $t3, 0($t0)
        addiu   $t0, $t0, 1
        beq     $t3, $zero, first_terminate
        sltiu   $t5, $t3, 0x61
        beq     $t3, $t4, first_star
        sltiu   $t7, $t3, 0x7B
        bne     $t5, $zero, first_store
        nop
        beq     $t7, $zero, first_store
        nop
        xori    $t3, $t3, 0x20          # a lower-case letter
first_store:
        beq     $t1, $t2, first_full    # twenty characters: the rest is cut
        sb      $t3, 0($t1)
        b       first_copy
        addiu   $t1, $t1, 1
first_step:                             # the search restarts with the record and the entry record
        lw      $a0, 24($sp)
        jal     CD_NEXT_FILE
        nop
        placed_at 0xBFC03980
        lw      $t0, CD_LISTED_DIR($zero)
        nop
        sw      $t0, CD_SEARCHED_DIR($zero)
first_return:
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# No volume: no search.
first_none:
        b       first_return
        move    $v0, $zero

# The pattern's terminator, copied as the terminator.
first_terminate:
        b       first_restart
        sb      $zero, 0($t1)

# An empty pattern: twenty '?' and the terminator.
first_empty:
        b       first_empty_test
        move    $t5, $zero
first_empty_next:
        sb      $t6, 0($t1)
        addiu   $t1, $t1, 1
        addiu   $t5, $t5, 1
first_empty_test:
        slti    $t7, $t5, CD_PATTERN_END - CD_PATTERN
        bne     $t7, $zero, first_empty_next
        nop
        b       first_restart
        sb      $zero, 0($t1)

# A '*': '?' up to the twentieth character (none when the copied characters already reach it),
# then the terminator; a leading one is the empty pattern.
first_star:
        addiu   $t7, $zero, CD_PATTERN
        beq     $t1, $t7, first_empty
        nop
        b       first_star_test
        nop
first_star_next:
        sb      $t6, 0($t1)
        addiu   $t1, $t1, 1
first_star_test:
        sltu    $t5, $t1, $t2
        bne     $t5, $zero, first_star_next
        nop
first_full:
        sb      $zero, 0($t1)

# The search restarted from the first entry.
first_restart:
        lw      $a1, 32($sp)
        sw      $zero, CD_LAST_FOUND($zero)
        addiu   $t0, $zero, 1
        j       first_step
        sw      $t0, CD_FIRST_SEARCH($zero)
        fill_to 0xBFC03A30

# Change directory (a0 not used, a1 = directory text): a text that fits the 128 bytes of the current
# directory with its terminator is stored upper-cased, and the volume is read again, whose result is
# the routine's; a longer one leaves the current directory as it was and gives 0. The text is
# measured first, by the check in free ROM, which comes back to the copy. Changes t0-t4, a1 and what
# the volume reader changes.
        rom_routine cd_change_dir, 0xBFC03A30, 0xBFC03A78
        j       cd_directory_fits
        addiu   $t0, $zero, CD_CURRENT_DIR
chdir_copy:
        lbu     $t1, 0($a1)
        addiu   $a1, $a1, 1
        sltiu   $t2, $t1, 0x61
        bne     $t2, $zero, chdir_store
        sltiu   $t2, $t1, 0x7B
        beq     $t2, $zero, chdir_store
        nop
        xori    $t1, $t1, 0x20          # a lower-case letter
chdir_store:
        sb      $t1, 0($t0)
        bne     $t1, $zero, chdir_copy
        addiu   $t0, $t0, 1
        j       CD_VOLUME_READ
        nop
        fill_to 0xBFC03A78

# The check of the change of directory: a text of a1 that fits the current directory continues with
# the copy, a longer one returns 0 to the caller. Keeps t0 and a1; changes v0 and t1-t4.
        rom_routine cd_directory_fits, 0xBFC24100
        move    $t3, $a1
        addiu   $t4, $a1, CD_CURRENT_DIR_SIZE
directory_fits_next:
        lbu     $t1, 0($t3)
        addiu   $t3, $t3, 1
        beq     $t1, $zero, directory_fits
        sltu    $t2, $t3, $t4
        bne     $t2, $zero, directory_fits_next
        nop
        jr      $ra
        move    $v0, $zero
directory_fits:
        j       chdir_copy
        nop

# The device's routines for what it does not do: nothing to set up, tear down or close (v0 = 0); and
# the operations on a file record it refuses, with 22 in the record and v0 = -1.
        rom_routine cd_device_nothing, 0xBFC24140
        jr      $ra
        move    $v0, $zero
        rom_routine cd_device_refuse, 0xBFC24148
        addiu   $v0, $zero, ERROR_BAD_ARGUMENT
        sw      $v0, FILE_ERROR($a0)
        jr      $ra
        addiu   $v0, $zero, -1

# The device's name and description, which the device lookup compares and the device list prints.
        rom_data cd_device_name, 0xBFC24158
        .asciz  "cdrom"
        .p2align 2
        rom_data cd_device_description, 0xBFC24160
        .asciz  "CD-ROM"
        .p2align 2

# The CD-ROM device's descriptor, which the device registration adds: a direct-read device of 2048-byte
# blocks. The change of directory sits in a slot no file-layer routine calls; the slots of operations
# it does not have name the refusal, and the set-up, close and removal have nothing to do.
        rom_data cd_descriptor, 0xBFC0A020, 0xBFC0A070
        .word   cd_device_name                  # +0x00 the name
        .word   DEVICE_IS_DIRECT                # +0x04 flags: read and write through +0x24, +0x28
        .word   CD_SECTOR                       # +0x08 the block size
        .word   cd_device_description           # +0x0C
        .word   cd_device_nothing               # +0x10 init
        .word   CD_OPEN                         # +0x14 open
        .word   cd_device_refuse                # +0x18 transfer
        .word   cd_device_nothing               # +0x1C close
        .word   cd_device_refuse                # +0x20 ioctl
        .word   CD_READ                         # +0x24 direct read
        .word   cd_device_refuse                # +0x28 direct write
        .word   cd_device_refuse                # +0x2C the one-path operation
        .word   CD_CHANGE_DIR                   # +0x30 the change of directory
        .word   CD_FIRST_FILE                   # +0x34 first file
        .word   CD_NEXT_FILE                    # +0x38 next file
        .word   cd_device_refuse                # +0x3C format
        .word   cd_device_refuse                # +0x40
        .word   cd_device_refuse                # +0x44 the two-path operation
        .word   cd_device_nothing               # +0x48 remove
        .word   cd_device_refuse                # +0x4C

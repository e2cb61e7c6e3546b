# The card device's listing and renaming, its registration and its descriptor. One listing serves both
# ports: first file keeps its pattern and restarts it, next file goes on from the search position, and
# any name search in between moves that position.
        .include "bios.inc"
        .include "kernel.inc"
        .include "file_layer.inc"
        .include "card.inc"

        .equ    SEARCH_POSITION, 0x000051F0     # the directory index of the listing's last match
        .equ    SEARCH_PATTERN, 0x000051F4      # its pattern: 20 bytes at most and a terminator
        .equ    SEARCH_PATTERN_END, 0x00005208
        .equ    FOUND_NAME, 0x00                # a directory-entry record, as next file fills it
        .equ    FOUND_ATTRIBUTES, 0x14
        .equ    FOUND_SIZE, 0x18
        .equ    FOUND_FRAME, 0x20
        .equ    MARKS, 16                       # rename's change marks, a word an entry
        .equ    MARKS_BYTES, 60
        .equ    OLD_NAME, 76                    # the entry's name bytes as they were, on rename's stack
        .equ    RENAME_FRAME, 128               # marks, the old name, then s0-s4 and ra

# Next file (a0 = a file record, a1 = a directory-entry record): the listing's next match after the
# search position fills the entry record: its block state's high nibble as the attributes, the card
# frame of its first block, its size, then its name with its terminator (which for a name of 20 bytes
# lands on the attributes; a longer one never matches the listing's pattern of 20 bytes at most). v0 =
# the entry record with error 0, or 0 with 16 (busy) or 2 (no further match; the position is kept).
# Changes what the calls change.
        rom_routine card_next_file, 0xBFC02144, 0xBFC02258
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        lw      $s3, FILE_UNIT($a0)             # the channel
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        bgez    $s3, next_port
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
next_port:
        sra     $t0, $t0, 4
        sll     $t1, $t0, 2
        lw      $t2, CARD_PORT_STATE($t1)
        sll     $t3, $t0, 4
        subu    $t3, $t3, $t0
        sll     $t3, $t3, 5
        addiu   $s2, $t3, CARD_DIRECTORY        # the port's directory cache
        bne     $t2, $zero, next_busy
        move    $s1, $a1
        jal     CARD_STATUS_RESET
        nop
        lw      $a1, SEARCH_POSITION($zero)
        move    $a0, $s3
        addiu   $a1, $a1, 1
        jal     CARD_NAME_SEARCH
        addiu   $a2, $zero, SEARCH_PATTERN
        addiu   $t0, $zero, -1
        beq     $v0, $t0, next_none
        sll     $t1, $v0, 5
        addu    $t1, $s2, $t1                   # the entry
        lw      $t2, 0($t1)
        addiu   $t3, $v0, 1
        andi    $t2, $t2, 0xF0
        sw      $t2, FOUND_ATTRIBUTES($s1)
        sll     $t3, $t3, 6                     # entry i's first block is card block i + 1
        sw      $t3, FOUND_FRAME($s1)
        lw      $t4, ENTRY_BYTES($t1)
        addiu   $t5, $t1, ENTRY_NAME
        sw      $t4, FOUND_SIZE($s1)
        move    $t6, $s1
next_name_byte:
        lbu     $t7, 0($t5)
        addiu   $t5, $t5, 1
        sb      $t7, 0($t6)
        bne     $t7, $zero, next_name_byte
        addiu   $t6, $t6, 1
        sw      $zero, FILE_ERROR($s0)
        j       next_exit
        move    $v0, $s1
next_failed:
        sw      $t0, FILE_ERROR($s0)
        move    $v0, $zero
next_exit:
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC02248                      # no path reaches these
next_busy:
        j       next_failed
        addiu   $t0, $zero, ERROR_BUSY
next_none:
        j       next_failed
        addiu   $t0, $zero, ERROR_NO_FILE

# First file (a0 = a file record, a1 = a pattern, a2 = a directory-entry record): the listing starts
# over with the pattern, "*" standing for "?" up to its twentieth byte, an empty pattern for nineteen
# "?", and at most 20 bytes of it kept; then next file gives its first match. v0 = that of next file,
# or 0 with error 16 when the port is busy or the card cannot be used (the listing kept then).
# Changes what the calls change.
        rom_routine card_first_file, 0xBFC02258, 0xBFC023C8
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        lw      $s3, FILE_UNIT($a0)             # the channel
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        move    $s1, $a1
        bgez    $s3, first_port
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
first_port:
        sra     $t0, $t0, 4
        move    $s2, $a2
        addiu   $t1, $zero, ERROR_BUSY
        sw      $t1, FILE_ERROR($s0)
        sll     $t0, $t0, 2
        lw      $t1, CARD_PORT_STATE($t0)
        nop
        bne     $t1, $zero, first_none
        move    $v0, $zero
        jal     CARD_STATUS_RESET
        nop
        jal     CARD_CHECK
        move    $a0, $s3
        beq     $v0, $zero, first_none
        addiu   $t0, $zero, SEARCH_PATTERN      # nineteen "?" first
        addiu   $t1, $zero, SEARCH_PATTERN_END - 1
        addiu   $t2, $zero, 0x3F                # "?"
first_fill:
        beq     $t0, $t1, first_filled
        nop
        sb      $t2, 0($t0)
        b       first_fill
        addiu   $t0, $t0, 1
first_filled:
        lbu     $t3, 0($s1)
        nop
        beq     $t3, $zero, first_empty
        addiu   $t0, $zero, SEARCH_PATTERN
        move    $t4, $s1
        addiu   $t5, $zero, SEARCH_PATTERN_END
        addiu   $t6, $zero, 0x2A                # "*"
first_byte:
        beq     $t0, $t5, first_full            # 20 bytes kept: the terminator after them
        nop
        lbu     $t3, 0($t4)
        addiu   $t4, $t4, 1
        beq     $t3, $t6, first_star
        nop
        beq     $t3, $zero, first_end
        nop
        sb      $t3, 0($t0)
        j       first_byte
        addiu   $t0, $t0, 1
first_end:
        sb      $zero, 0($t0)
first_listed:
        addiu   $t0, $zero, -1
        sw      $t0, SEARCH_POSITION($zero)
        move    $a0, $s0
        move    $a1, $s2
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        j       CARD_NEXT_FILE                  # which returns to the caller
        addiu   $sp, $sp, 40
first_star:
        slt     $t7, $t0, $t5                   # "?" up to the twentieth byte
        beq     $t7, $zero, first_star_end
        nop
first_star_fill:
        sb      $t2, 0($t0)
        addiu   $t0, $t0, 1
        slt     $t7, $t0, $t5
        bne     $t7, $zero, first_star_fill
        nop
        b       first_listed
        sb      $zero, SEARCH_PATTERN_END($zero)  # the terminator after the twentieth byte
first_star_end:
        b       first_listed                    # already there: the terminator where it stands
        sb      $zero, 0($t0)
first_full:
        b       first_listed
        sb      $zero, SEARCH_PATTERN_END($zero)
first_empty:
        b       first_listed
        sb      $zero, SEARCH_PATTERN_END - 1($zero)  # an empty pattern: the nineteen "?"
        fill_to 0xBFC023AC                      # no path reaches these
first_none:
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Rename (a0 = a file record, a1 = the old name, a2 = not used, a3 = the new name): the file in use that
# the old name matches takes the new name, at most its first 20 bytes with the terminator when it fits,
# in the directory cache and then on the card (the frame of its first block). v0 = 0 with error 0, or
# 1 with 16 (busy, card unusable, or the write failed: the entry gets its own name bytes back), 17 (the
# new name matches a file in use) or 2 (no file matches the old name). Changes what the calls change.
        rom_routine card_rename, 0xBFC023C8, 0xBFC02554
        addiu   $sp, $sp, -RENAME_FRAME
        sw      $ra, RENAME_FRAME - 4($sp)
        sw      $s4, RENAME_FRAME - 8($sp)
        sw      $s3, RENAME_FRAME - 12($sp)
        sw      $s2, RENAME_FRAME - 16($sp)
        sw      $s1, RENAME_FRAME - 20($sp)
        sw      $s0, RENAME_FRAME - 24($sp)
        move    $s0, $a0
        move    $s1, $a1
        move    $s2, $a3
        addiu   $t0, $zero, ERROR_BUSY
        sw      $t0, FILE_ERROR($a0)
        lw      $s3, FILE_UNIT($a0)             # the channel
        nop
        bgez    $s3, rename_port
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
rename_port:
        sra     $t0, $t0, 4
        sll     $t1, $t0, 2
        lw      $t2, CARD_PORT_STATE($t1)
        sll     $t3, $t0, 4
        subu    $t3, $t3, $t0
        sll     $t3, $t3, 5
        addiu   $s4, $t3, CARD_DIRECTORY        # the port's directory cache
        bne     $t2, $zero, rename_failed
        addiu   $t1, $zero, ERROR_BUSY
        jal     CARD_STATUS_RESET
        nop
        jal     CARD_CHECK
        move    $a0, $s3
        beq     $v0, $zero, rename_failed
        addiu   $t1, $zero, ERROR_BUSY
        move    $a0, $zero                      # files in use
        addiu   $t2, $zero, C0_VECTOR
        jalr    $t2
        addiu   $t1, $zero, 0x1A
        move    $a0, $s3
        move    $a1, $zero
        jal     CARD_NAME_SEARCH
        move    $a2, $s2
        addiu   $t0, $zero, -1
        bne     $v0, $t0, rename_failed
        addiu   $t1, $zero, ERROR_EXISTS
        move    $a0, $s3
        move    $a1, $zero
        jal     CARD_NAME_SEARCH
        move    $a2, $s1
        addiu   $t0, $zero, -1
        beq     $v0, $t0, rename_failed
        addiu   $t1, $zero, ERROR_NO_FILE
        addiu   $t0, $sp, MARKS                 # no entry changed but this one
        addiu   $t1, $sp, MARKS + MARKS_BYTES
rename_clear_mark:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, rename_clear_mark
        nop
        sll     $t0, $v0, 2
        addu    $t0, $sp, $t0
        addiu   $t1, $zero, STATE_FIRST
        sw      $t1, MARKS($t0)
        sll     $t0, $v0, 5
        addu    $s4, $s4, $t0
        addiu   $s4, $s4, ENTRY_NAME            # its name field
        addiu   $a0, $sp, OLD_NAME              # kept as it is, for a failed write
        move    $a1, $s4
        jal     COPY
        addiu   $a2, $zero, NAME_BYTES
        move    $t0, $s4
        move    $t1, $s2
        addiu   $t2, $s4, NAME_BYTES
rename_name_byte:
        lbu     $t3, 0($t1)
        addiu   $t1, $t1, 1
        sb      $t3, 0($t0)
        beq     $t3, $zero, rename_named
        addiu   $t0, $t0, 1
        bne     $t0, $t2, rename_name_byte      # a name of 20 bytes or more: its first 20
        nop
rename_named:
        move    $a0, $s3
        jal     CARD_COMMIT
        addiu   $a1, $sp, MARKS
        beq     $v0, $zero, rename_done
        move    $a0, $s4                        # the write failed: the entry's own name back
        addiu   $a1, $sp, OLD_NAME
        jal     COPY
        addiu   $a2, $zero, NAME_BYTES
        addiu   $t1, $zero, ERROR_BUSY
rename_failed:
        sw      $t1, FILE_ERROR($s0)
        addiu   $v0, $zero, 1
rename_exit:
        lw      $ra, RENAME_FRAME - 4($sp)
        lw      $s4, RENAME_FRAME - 8($sp)
        lw      $s3, RENAME_FRAME - 12($sp)
        lw      $s2, RENAME_FRAME - 16($sp)
        lw      $s1, RENAME_FRAME - 20($sp)
        lw      $s0, RENAME_FRAME - 24($sp)
        jr      $ra
        addiu   $sp, $sp, RENAME_FRAME
        fill_to 0xBFC0254C                      # no path reaches these
rename_done:
        j       rename_exit                     # v0 = 0, the write's own result
        sw      $zero, FILE_ERROR($s0)

# Registration: the card device's descriptor goes to B0 0x47, which returns straight to the caller with
# its own result.
        rom_routine card_device_add, 0xBFC02DD8, 0xBFC02DEC
        addiu   $t2, $zero, B0_VECTOR
        lui     $a0, %hi(card_device_descriptor)
        addiu   $a0, $a0, %lo(card_device_descriptor)
        jr      $t2
        addiu   $t1, $zero, 0x47

# The routine of the device operations the card device has nothing to do for: v0 = 0.
        rom_routine card_device_nothing, 0xBFC2508C, 0xBFC25094
        jr      $ra
        move    $v0, $zero

# The card device "bu": direct reads and writes of whole 128-byte frames; init is the card services'
# start-up, close the idle check; the +0x2C and +0x44 routines are delete and rename.
        rom_data card_device_descriptor, 0xBFC09FD0, 0xBFC0A020
        .word   card_device_name, DEVICE_IS_DIRECT, FRAME_BYTES, card_device_description
        .word   CARD_SERVICES_START             # + 0x10 init
        .word   CARD_OPEN                       # + 0x14 open and create
        .word   card_device_nothing             # + 0x18 transfer, not used with direct reads and writes
        .word   CARD_IDLE_CHECK                 # + 0x1C close
        .word   card_device_nothing             # + 0x20 control requests
        .word   CARD_READ                       # + 0x24 read
        .word   CARD_WRITE                      # + 0x28 write
        .word   CARD_DELETE                     # + 0x2C delete
        .word   card_device_nothing             # + 0x30
        .word   card_first_file                 # + 0x34 first file
        .word   card_next_file                  # + 0x38 next file
        .word   CARD_FORMAT_OPERATION           # + 0x3C format
        .word   card_device_nothing             # + 0x40
        .word   card_rename                     # + 0x44 rename
        .word   card_device_nothing             # + 0x48 remove
        .word   card_device_nothing             # + 0x4C

        rom_data card_device_name, 0xBFC25094, 0xBFC25098
        .asciz  "bu"
        .fill   1, 1, 0
        rom_data card_device_description, 0xBFC25098, 0xBFC250A4
        .asciz  "memory card"

# The card device's directory: the write-back of changed entries to their frames, the commit that writes
# a file's other blocks before its first, the automatic format's setter, the idle check, the card check,
# the format operation, the name search with "?" as a wildcard, and the operations that bind or change
# entries: open and create, and delete. Create and delete change the directory cache first and then
# commit it; when the commit fails the entries they touched are put back as they were, so the cache
# keeps saying what the card holds.
        .include "bios.inc"
        .include "kernel.inc"
        .include "file_layer.inc"
        .include "card.inc"

        .equ    CONTEXT_SIZE, 48                # a saved context: ra, sp, fp, s0-s7, gp
        .equ    MARKS, 16                       # the change marks on an operation's stack, a word an entry
        .equ    MARKS_BYTES, 60
        .equ    SEARCH_POSITION, 0x000051F0     # the directory index of the name search's last match
        .equ    KEPT, 80                        # the port's 15 entries as they were, on the operation's stack
        .equ    OPERATION_FRAME, 592            # marks, the kept entries, then s0-s6 and ra
        .equ    MODE_CREATE, 0x0200
        .equ    MODE_UNCHECKED, 0x8000          # the card check is skipped

# The write-back (a0 = channel, a1 = a saved context, a2 = the test of a mark, a3 = the 15 marks): every
# entry whose mark the test answers 0 for is written to its frame (entry i to frame i + 1), zeros after
# its 32 bytes and its checksum last, each write waited for; then a status request, waited for. v0 = 1.
# Any failure resumes the context with 1 instead of returning. Changes what the calls change.
        rom_routine card_write_back, 0xBFC00D60, 0xBFC00E98
        addiu   $sp, $sp, -40
        sw      $a1, 44($sp)                    # the context, in the caller's argument area
        sw      $ra, 36($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        move    $s1, $a2
        move    $s2, $a3
        move    $s3, $zero                      # the entry
        port_index $s4, $a0
        placed_at 0xBFC00DA0
write_back_entry:
        slti    $t0, $s3, 15
        beq     $t0, $zero, write_back_status
        sll     $t0, $s3, 2
        addu    $t0, $s2, $t0
        lw      $a0, 0($t0)
        jalr    $s1
        nop
        bne     $v0, $zero, write_back_next
        sll     $t1, $s4, 7
        addiu   $a0, $t1, CARD_FRAME_BUFFER     # the frame: zeros, so that no stale bytes go out
        jal     CLEAR
        addiu   $a1, $zero, FRAME_BYTES
        sll     $t1, $s4, 4
        subu    $t1, $t1, $s4
        addu    $t1, $t1, $s3
        sll     $t1, $t1, 5
        addiu   $a1, $t1, CARD_DIRECTORY        # entry i of the port
        sll     $t1, $s4, 7
        addiu   $a0, $t1, CARD_FRAME_BUFFER
        jal     COPY
        addiu   $a2, $zero, ENTRY_SIZE
        sll     $t1, $s4, 7
        jal     CARD_CHECKSUM_STORE
        addiu   $a0, $t1, CARD_FRAME_BUFFER
        sll     $t1, $s4, 7
        addiu   $a2, $t1, CARD_FRAME_BUFFER
        move    $a0, $s0
        addiu   $a1, $s3, 1
        b0_call 0x4E
        beq     $v0, $zero, write_back_failed
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, write_back_failed
        nop
write_back_next:
        addiu   $s3, $s3, 1
        b       write_back_entry
        nop
write_back_status:
        jal     CARD_STATUS_START
        move    $a0, $s0
        beq     $v0, $zero, write_back_failed
        nop
        jal     CARD_WAIT_TWO
        nop
        bne     $v0, $zero, write_back_done
        nop
write_back_failed:
        lw      $a0, 44($sp)
        j       CONTEXT_RESUME                  # the commit's saving call returns 1
        addiu   $a1, $zero, 1
        placed_at 0xBFC00E6C
write_back_done:
        lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC00E98

# The commit (a0 = channel, a1 = the 15 marks): the entries marked 0x52 are written, then the one
# marked 0x51, so that a file's first block goes out after the rest of its chain. A failed write
# resumes the saved context here: v0 = 1 then, else 0. Changes what the write-back changes.
        rom_routine card_commit, 0xBFC0175C, 0xBFC017C0
        addiu   $sp, $sp, -72
        sw      $a0, 72($sp)                    # the channel and the marks, in the caller's argument area
        sw      $a1, 76($sp)
        sw      $ra, 68($sp)
        jal     CONTEXT_SAVE
        addiu   $a0, $sp, 16
        beq     $v0, $zero, commit_write
        sw      $v0, 64($sp)                    # 0 now; 1 when a failed write resumes the context
        j       commit_out
commit_write:                                   # (the branch's delay slot too, harmless there)
        addiu   $a1, $sp, 16
        lw      $a0, 72($sp)
        lw      $a3, 76($sp)
        lui     $a2, CARD_IS_MIDDLE >> 16
        jal     CARD_WRITE_BACK
        addiu   $a2, $a2, CARD_IS_MIDDLE & 0xFFFF
        lw      $a0, 72($sp)
        lw      $a3, 76($sp)
        addiu   $a1, $sp, 16
        lui     $a2, CARD_IS_FIRST >> 16
        jal     CARD_WRITE_BACK
        addiu   $a2, $a2, CARD_IS_FIRST & 0xFFFF
commit_out:
        lw      $ra, 68($sp)
        lw      $v0, 64($sp)
        jr      $ra
        addiu   $sp, $sp, 72

# The automatic format's setter (a0 = the new flag): v0 = the flag it had. Changes v0.
        rom_routine card_auto_format_set, 0xBFC017C0, 0xBFC017D0
        lw      $v0, CARD_AUTO_FORMAT($zero)
        nop
        jr      $ra
        sw      $a0, CARD_AUTO_FORMAT($zero)

# The device's close (a0 = a file record): v0 = 1, nothing touched, while the port has a request in
# flight; else the card words reset and v0 = 0. Changes what the reset changes.
        rom_routine card_idle_check, 0xBFC017D0, 0xBFC01830
        lw      $v0, FILE_UNIT($a0)
        nop
        bgez    $v0, idle_port
        move    $t0, $v0
        addiu   $t0, $v0, 15                    # toward zero for a negative channel
idle_port:
        sra     $t0, $t0, 4
        sll     $t0, $t0, 2
        lw      $t1, CARD_PORT_STATE($t0)
        nop
        bne     $t1, $zero, idle_return
        addiu   $v0, $zero, 1
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CARD_STATUS_RESET
        nop
        lw      $ra, 16($sp)
        move    $v0, $zero
        j       idle_return
        addiu   $sp, $sp, 24
        fill_to 0xBFC01828                      # no path reaches these
idle_return:
        jr      $ra
        nop

# The card check (a0 = channel): the header frame is read. v0 = 1 when it begins "MC"; without "MC"
# the card is formatted when the automatic format is on (the format's result is the check's), else 0;
# a new card is loaded (the load's result is the check's); an error, a time-out or the fourth word give
# 0 with the caches kept; a read the driver refuses leaves the directory cache all zeros and the list
# empty, v0 = 0. Changes what the calls change.
        rom_routine card_check, 0xBFC01830, 0xBFC019B4
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        move    $a1, $zero                      # the header frame
        bgez    $a0, check_port
        move    $t0, $a0
        addiu   $t0, $a0, 15                    # toward zero for a negative channel
check_port:
        sra     $t0, $t0, 4
        sll     $t0, $t0, 7
        addiu   $s1, $t0, CARD_FRAME_BUFFER     # F
        move    $a2, $s1
        b0_call 0x4F
        beq     $v0, $zero, check_refused
        nop
        jal     CARD_WAIT_FIVE
        nop
        beq     $v0, $zero, check_header
        addiu   $t0, $zero, 3
        bne     $v0, $t0, check_zero            # an error, a time-out, the fourth word
        nop
        move    $a0, $s0                        # a new card: loaded
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        j       CARD_LOAD                       # its result is the check's
        addiu   $sp, $sp, 40
check_refused:
        addiu   $t0, $s1, -CARD_FRAME_BUFFER
        sra     $t0, $t0, 7                     # the port
        sll     $t1, $t0, 4
        subu    $t1, $t1, $t0
        sll     $t1, $t1, 5
        addiu   $s2, $t1, CARD_DIRECTORY        # its directory cache, every entry zeros
        addiu   $s3, $s2, DIRECTORY_BYTES
check_clear:
        move    $a0, $s2
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        addiu   $s2, $s2, ENTRY_SIZE
        bne     $s2, $s3, check_clear
        nop
        addiu   $t0, $s1, -CARD_FRAME_BUFFER
        sra     $t0, $t0, 3                     # 16 × the port
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t0
        addiu   $t1, $t1, CARD_BAD_LIST         # its list, every slot empty
        addiu   $t2, $t1, LIST_BYTES
        addiu   $t3, $zero, -1
check_list:
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, check_list
        nop
check_zero:
        j       check_exit
        move    $v0, $zero
check_no_header:
        lw      $t0, CARD_AUTO_FORMAT($zero)
        nop
        beq     $t0, $zero, check_zero
        nop
        move    $a0, $s0                        # formatted, as the automatic format asks
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        j       CARD_FORMAT                     # its result is the check's
        addiu   $sp, $sp, 40
        fill_to 0xBFC01980                      # no path reaches these
check_header:
        lhu     $t0, 0($s1)
        addiu   $t1, $zero, CARD_HEADER
        bne     $t0, $t1, check_no_header
        addiu   $v0, $zero, 1
check_exit:
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC019B4

# The device's format (a0 = a file record): the card formatted unless its port is busy. v0 = 0 with
# error 0, or 1 with error 16. Changes what the format changes.
        rom_routine card_format_operation, 0xBFC019B4, 0xBFC01A44
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        lw      $s1, FILE_UNIT($a0)             # the channel
        nop
        bgez    $s1, format_op_port
        move    $t0, $s1
        addiu   $t0, $s1, 15
format_op_port:
        sra     $t0, $t0, 4
        sll     $t0, $t0, 2
        lw      $t1, CARD_PORT_STATE($t0)
        nop
        bne     $t1, $zero, format_op_failed
        nop
        jal     CARD_STATUS_RESET
        nop
        jal     CARD_FORMAT
        move    $a0, $s1
        beq     $v0, $zero, format_op_failed
        move    $t0, $zero
format_op_out:
        sw      $t0, FILE_ERROR($s0)            # the code, and v0 = whether there is one
        sltu    $v0, $zero, $t0
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        fill_to 0xBFC01A38                      # no path reaches these
format_op_failed:
        j       format_op_out
        addiu   $t0, $zero, ERROR_BUSY
        fill_to 0xBFC01A44

# The name search (a0 = channel, a1 = the first entry to look at, a2 = a pattern): the first entry
# from a1 on whose first block is in the find mode's state (0x51 files in use, 0xA1 deleted ones, the
# mode asked for each entry) and whose name the pattern matches, "?" matching any byte and, where the
# name ends, its end too. v0 = its index, kept as the search position, or -1 (the position kept).
# Changes what C0 0x1D changes.
        rom_routine card_name_search, 0xBFC01A84, 0xBFC01BC4
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s1, $a1                        # the index
        move    $s2, $a2
        sll     $t1, $a1, 5
        nop
        nop
        bgez    $a0, search_port
        move    $t0, $a0
        addiu   $t0, $a0, 15                    # toward zero for a negative channel
search_port:
        sra     $t0, $t0, 4
        sll     $t2, $t0, 4
        subu    $t2, $t2, $t0
        sll     $t2, $t2, 5
        addiu   $t2, $t2, CARD_DIRECTORY
        addu    $s0, $t2, $t1                   # the entry
search_entry:
        slti    $t0, $s1, 15
        beq     $t0, $zero, search_none
        nop
        addiu   $t2, $zero, C0_VECTOR
        jalr    $t2                             # the find mode
        addiu   $t1, $zero, 0x1D
        lw      $t3, 0($s0)
        bne     $v0, $zero, search_deleted
        nop
        j       search_state
        addiu   $t4, $zero, STATE_FIRST
search_deleted:
        addiu   $t4, $zero, STATE_DELETED_FIRST
search_state:
        bne     $t3, $t4, search_skip
        nop
        lbu     $t5, ENTRY_NAME($s0)
        nop
        beq     $t5, $zero, search_skip         # a name must not be empty
        addiu   $t6, $s0, ENTRY_NAME
        move    $t7, $s2
search_byte:
        lbu     $t5, 0($t6)
        lbu     $t8, 0($t7)
        beq     $t5, $zero, search_name_end
        addiu   $t9, $zero, 0x3F                # "?"
        beq     $t8, $t9, search_advance
        nop
        bne     $t8, $t5, search_skip
        nop
search_advance:
        addiu   $t6, $t6, 1
        j       search_byte
        addiu   $t7, $t7, 1
search_name_end:
        beq     $t8, $zero, search_found        # the pattern ends with the name
        nop
        beq     $t8, $t9, search_found          # or goes on with "?"
        nop
        j       search_skip
        nop
search_found:
        sw      $s1, SEARCH_POSITION($zero)
        move    $v0, $s1
search_exit:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
search_skip:
        addiu   $s1, $s1, 1
        j       search_entry
        addiu   $s0, $s0, ENTRY_SIZE
        fill_to 0xBFC01BB8                      # no path reaches these
search_none:
        j       search_exit
        addiu   $v0, $zero, -1
        fill_to 0xBFC01BC4

# Open and create (a0 = a file record, a1 = the name, a2 = the mode): the name's file is bound to the
# record; with 0x0200 it is created first, of mode >> 16 blocks (at least one entry), its first block
# 0x51 with the size and the name (20 bytes, zeros after a shorter one), the others 0x52 and the last
# 0x53, linked in index order through the free entries. 0x8000 skips the card check. v0 = 0 with the
# record's position and error 0, its size and first entry set; or 1 with the error: 16 busy, unusable
# or not written (the entries it took are put back as they were), 17 the name is in use, 28 too few
# free entries, 2 no such file. Changes what the calls change.
        rom_routine card_open, 0xBFC01BC4, 0xBFC01EEC
        addiu   $sp, $sp, -OPERATION_FRAME
        sw      $ra, OPERATION_FRAME - 4($sp)
        sw      $s6, OPERATION_FRAME - 8($sp)
        sw      $s5, OPERATION_FRAME - 12($sp)
        sw      $s4, OPERATION_FRAME - 16($sp)
        sw      $s3, OPERATION_FRAME - 20($sp)
        sw      $s2, OPERATION_FRAME - 24($sp)
        sw      $s1, OPERATION_FRAME - 28($sp)
        sw      $s0, OPERATION_FRAME - 32($sp)
        move    $s0, $a0
        move    $s1, $a1
        move    $s2, $a2
        lw      $s3, FILE_UNIT($a0)             # the channel
        addiu   $t0, $zero, ERROR_BUSY          # what every early failure reports
        sw      $t0, FILE_ERROR($a0)
        srl     $s6, $a2, 16                    # the blocks a create asks for
        nop
        bgez    $s3, open_port
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
open_port:
        sra     $s4, $t0, 4                     # the port
        sll     $t0, $s4, 2
        lw      $t1, CARD_PORT_STATE($t0)
        nop
        bne     $t1, $zero, open_failed
        nop
        jal     CARD_STATUS_RESET
        nop
        andi    $t0, $s2, MODE_UNCHECKED
        bne     $t0, $zero, open_checked
        nop
        jal     CARD_CHECK
        move    $a0, $s3
        beq     $v0, $zero, open_failed
        nop
open_checked:
        move    $a0, $zero                      # files in use
        addiu   $t2, $zero, C0_VECTOR
        jalr    $t2
        addiu   $t1, $zero, 0x1A
        move    $a0, $s3
        move    $a1, $zero
        jal     CARD_NAME_SEARCH
        move    $a2, $s1
        andi    $t0, $s2, MODE_CREATE
        bne     $t0, $zero, open_create
        addiu   $t1, $zero, -1
        beq     $v0, $t1, open_no_file
        nop
        j       open_found
        nop
open_create:
        bne     $v0, $t1, open_exists
        sll     $t0, $s4, 4
        subu    $t0, $t0, $s4
        sll     $t0, $t0, 5
        addiu   $s5, $t0, CARD_DIRECTORY        # the port's directory cache
        addiu   $t0, $sp, MARKS                 # no entry changed yet
        addiu   $t1, $sp, MARKS + MARKS_BYTES
open_clear_mark:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, open_clear_mark
        nop
        move    $t0, $s5
        move    $t2, $zero                      # the free entries
        addiu   $t3, $zero, STATE_FREE
        addiu   $t5, $s5, DIRECTORY_BYTES
open_count:
        lw      $t4, 0($t0)
        addiu   $t0, $t0, ENTRY_SIZE
        andi    $t4, $t4, 0xF0
        bne     $t4, $t3, open_count_next
        nop
        addiu   $t2, $t2, 1
open_count_next:
        bne     $t0, $t5, open_count
        nop
        sll     $t0, $s6, 13
        sw      $t0, FILE_FILE_SIZE($s0)
        sltiu   $t0, $s6, 1                     # even a file of no blocks takes an entry
        addu    $t0, $s6, $t0
        sltu    $t0, $t2, $t0
        bne     $t0, $zero, open_no_room
        nop
        move    $a0, $s5
        jal     card_entries_keep
        addiu   $a1, $sp, KEPT
        move    $t0, $zero                      # the entry
        move    $t1, $s5
        move    $t2, $zero                      # the entries taken
open_take:
        lw      $t4, 0($t1)
        addiu   $t6, $zero, STATE_FREE
        andi    $t5, $t4, 0xF0
        bne     $t5, $t6, open_take_next
        sll     $t7, $t0, 2
        addu    $t7, $sp, $t7                   # its mark
        bne     $t2, $zero, open_take_later
        nop
        addiu   $t4, $zero, STATE_FIRST         # the first block: state, size, name
        sw      $t4, 0($t1)
        sw      $t4, MARKS($t7)
        lw      $t5, FILE_FILE_SIZE($s0)
        move    $s4, $t0                        # the file's first entry
        sw      $t5, ENTRY_BYTES($t1)
        move    $t7, $s1
        addiu   $t8, $t1, ENTRY_NAME
        addiu   $t9, $t1, ENTRY_NAME + NAME_BYTES
open_name_byte:
        lbu     $t5, 0($t7)
        addiu   $t8, $t8, 1
        sb      $t5, -1($t8)
        beq     $t5, $zero, open_name_zeros
        addiu   $t7, $t7, 1
        bne     $t8, $t9, open_name_byte
        nop
        j       open_taken                      # a name of 20 bytes or more: its first 20, no end
        nop
open_name_zeros:
        beq     $t8, $t9, open_taken            # a shorter one: zeros after its end
        nop
        sb      $zero, 0($t8)
        j       open_name_zeros
        addiu   $t8, $t8, 1
open_take_later:
        sll     $t5, $t3, 5
        addu    $t5, $s5, $t5
        sh      $t0, ENTRY_NEXT($t5)            # the previous block links to it
        addiu   $t4, $zero, STATE_MIDDLE
        sw      $t4, 0($t1)
        lw      $t5, MARKS($t7)
        addiu   $t6, $zero, STATE_FIRST
        beq     $t5, $t6, open_taken
        nop
        sw      $t4, MARKS($t7)
open_taken:
        addiu   $t4, $t2, 1
        sltu    $t5, $t4, $s6
        beq     $t5, $zero, open_take_last
        move    $t3, $t0                        # the previous block
        move    $t2, $t4
open_take_next:
        addiu   $t0, $t0, 1
        j       open_take
        addiu   $t1, $t1, ENTRY_SIZE
open_take_last:
        addiu   $t5, $zero, -1
        sh      $t5, ENTRY_NEXT($t1)
        sltiu   $t5, $t4, 2
        bne     $t5, $zero, open_commit         # a file of one block keeps 0x51
        addiu   $t5, $zero, STATE_LAST
        sw      $t5, 0($t1)
open_commit:
        move    $a0, $s3
        jal     CARD_COMMIT
        addiu   $a1, $sp, MARKS
        beq     $v0, $zero, open_created
        move    $a0, $s5                        # not written: the entries back as they were
        addiu   $a1, $sp, KEPT
        jal     card_entries_restore
        addiu   $a2, $sp, MARKS
        j       open_failed
        nop
open_created:
        move    $v0, $s4
open_found:
        sw      $v0, FILE_FIRST_ENTRY($s0)
        sw      $zero, FILE_POSITION($s0)
        sw      $zero, FILE_ERROR($s0)
        bgez    $s3, open_entry                 # the entry's size: the port again, from the channel
        move    $t0, $s3
        addiu   $t0, $s3, 15
open_entry:
        sra     $t0, $t0, 4
        sll     $t1, $t0, 4
        subu    $t1, $t1, $t0
        addu    $t1, $t1, $v0
        sll     $t1, $t1, 5
        lw      $t2, CARD_DIRECTORY + ENTRY_BYTES($t1)
        nop
        sw      $t2, FILE_FILE_SIZE($s0)
        j       open_exit
        move    $v0, $zero
open_error:
        sw      $t0, FILE_ERROR($s0)
open_failed:
        addiu   $v0, $zero, 1
open_exit:
        lw      $ra, OPERATION_FRAME - 4($sp)
        lw      $s6, OPERATION_FRAME - 8($sp)
        lw      $s5, OPERATION_FRAME - 12($sp)
        lw      $s4, OPERATION_FRAME - 16($sp)
        lw      $s3, OPERATION_FRAME - 20($sp)
        lw      $s2, OPERATION_FRAME - 24($sp)
        lw      $s1, OPERATION_FRAME - 28($sp)
        lw      $s0, OPERATION_FRAME - 32($sp)
        jr      $ra
        addiu   $sp, $sp, OPERATION_FRAME
        fill_to 0xBFC01ED4                      # no path reaches these
open_no_file:
        j       open_error
        addiu   $t0, $zero, ERROR_NO_FILE
open_exists:
        j       open_error
        addiu   $t0, $zero, ERROR_EXISTS
open_no_room:
        j       open_error
        addiu   $t0, $zero, ERROR_NO_ROOM
        fill_to 0xBFC01EEC

# Delete (a0 = a file record, a1 = the name): the name's file in use is marked deleted, its first
# block 0xA1, the 0x52 blocks its size names after it 0xA2 and a last block 0xA3, and committed. A
# chain is followed no further than its size and never beyond the 15 entries. v0 = 0 with error 0; or
# 1 with 16 (busy, unusable, or not written: the entries are put back as they were) or 2 (no such
# file). Changes what the calls change.
        rom_routine card_delete, 0xBFC01EEC, 0xBFC02144
        addiu   $sp, $sp, -OPERATION_FRAME
        sw      $ra, OPERATION_FRAME - 4($sp)
        sw      $s6, OPERATION_FRAME - 8($sp)
        sw      $s5, OPERATION_FRAME - 12($sp)
        sw      $s4, OPERATION_FRAME - 16($sp)
        sw      $s3, OPERATION_FRAME - 20($sp)
        sw      $s1, OPERATION_FRAME - 28($sp)
        sw      $s0, OPERATION_FRAME - 32($sp)
        move    $s0, $a0
        move    $s1, $a1
        lw      $s3, FILE_UNIT($a0)             # the channel
        addiu   $t0, $zero, ERROR_BUSY
        sw      $t0, FILE_ERROR($a0)
        bgez    $s3, delete_port
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
delete_port:
        sra     $s4, $t0, 4                     # the port
        sll     $t0, $s4, 2
        lw      $t1, CARD_PORT_STATE($t0)
        nop
        bne     $t1, $zero, delete_failed
        nop
        jal     CARD_STATUS_RESET
        nop
        jal     CARD_CHECK
        move    $a0, $s3
        beq     $v0, $zero, delete_failed
        nop
        move    $a0, $zero                      # files in use
        addiu   $t2, $zero, C0_VECTOR
        jalr    $t2
        addiu   $t1, $zero, 0x1A
        move    $a0, $s3
        move    $a1, $zero
        jal     CARD_NAME_SEARCH
        move    $a2, $s1
        addiu   $t1, $zero, -1
        beq     $v0, $t1, delete_no_file
        move    $s6, $v0                        # the file's first entry
        sll     $t0, $s4, 4
        subu    $t0, $t0, $s4
        sll     $t0, $t0, 5
        addiu   $s5, $t0, CARD_DIRECTORY        # the port's directory cache
        addiu   $t0, $sp, MARKS                 # no entry changed yet
        addiu   $t1, $sp, MARKS + MARKS_BYTES
delete_clear_mark:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, delete_clear_mark
        nop
        move    $a0, $s5
        jal     card_entries_keep
        addiu   $a1, $sp, KEPT
        sll     $t0, $s6, 5
        addu    $t0, $s5, $t0                   # the first block
        addiu   $t1, $zero, STATE_DELETED_FIRST
        sw      $t1, 0($t0)
        sll     $t2, $s6, 2
        addu    $t2, $sp, $t2
        addiu   $t1, $zero, STATE_FIRST
        sw      $t1, MARKS($t2)
        lw      $t3, ENTRY_BYTES($t0)
        lh      $t4, ENTRY_NEXT($t0)            # the block after it
        bgez    $t3, delete_blocks
        sra     $t5, $t3, 13
        addiu   $t5, $t3, BLOCK_BYTES - 1
        sra     $t5, $t5, 13
delete_blocks:
        addiu   $t5, $t5, -1                    # the blocks after the first
        blez    $t5, delete_commit
        addiu   $t9, $zero, -1
        beq     $t4, $t9, delete_commit         # no block after the first
        nop
delete_walk:
        sltiu   $t6, $t4, 15                    # an index beyond the entries ends the chain
        beq     $t6, $zero, delete_commit
        sll     $t0, $t4, 5
        addu    $t0, $s5, $t0                   # the block
        lw      $t1, 0($t0)
        lh      $t6, ENTRY_NEXT($t0)
        addiu   $t7, $zero, STATE_MIDDLE
        beq     $t6, $t9, delete_chain_end
        nop
        bne     $t1, $t7, delete_chain_end
        sll     $t2, $t4, 2
        addu    $t2, $sp, $t2
        addiu   $t1, $zero, STATE_DELETED_MIDDLE
        sw      $t1, 0($t0)
        sw      $t7, MARKS($t2)
        addiu   $t5, $t5, -1
        beq     $t5, $zero, delete_commit
        nop
        j       delete_walk
        move    $t4, $t6
delete_chain_end:
        bne     $t6, $t9, delete_commit         # only a last block that ends the chain
        addiu   $t7, $zero, STATE_LAST
        bne     $t1, $t7, delete_commit
        sll     $t2, $t4, 2
        addu    $t2, $sp, $t2
        addiu   $t1, $zero, STATE_DELETED_LAST
        sw      $t1, 0($t0)
        addiu   $t7, $zero, STATE_MIDDLE
        sw      $t7, MARKS($t2)
delete_commit:
        move    $a0, $s3
        jal     CARD_COMMIT
        addiu   $a1, $sp, MARKS
        beq     $v0, $zero, delete_done
        move    $a0, $s5                        # not written: the entries back as they were
        addiu   $a1, $sp, KEPT
        jal     card_entries_restore
        addiu   $a2, $sp, MARKS
        j       delete_failed
        nop
delete_done:
        sw      $zero, FILE_ERROR($s0)
        j       delete_exit
        move    $v0, $zero
delete_error:
        sw      $t0, FILE_ERROR($s0)
delete_failed:
        addiu   $v0, $zero, 1
delete_exit:
        lw      $ra, OPERATION_FRAME - 4($sp)
        lw      $s6, OPERATION_FRAME - 8($sp)
        lw      $s5, OPERATION_FRAME - 12($sp)
        lw      $s4, OPERATION_FRAME - 16($sp)
        lw      $s3, OPERATION_FRAME - 20($sp)
        lw      $s1, OPERATION_FRAME - 28($sp)
        lw      $s0, OPERATION_FRAME - 32($sp)
        jr      $ra
        addiu   $sp, $sp, OPERATION_FRAME
        fill_to 0xBFC0213C                      # no path reaches these
delete_no_file:
        j       delete_error
        addiu   $t0, $zero, ERROR_NO_FILE

# Keeps the 15 entries of a port's directory cache (a0) in 480 bytes at a1, so that an operation whose
# commit fails can put back the entries it changed. Changes a0, a1, t0, t1.
        rom_routine card_entries_keep, 0xBFC25000, 0xBFC25020
        addiu   $t1, $a0, DIRECTORY_BYTES
keep_word:
        lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, 4
        bne     $a0, $t1, keep_word
        sw      $t0, -4($a1)
        jr      $ra
        nop

# Puts back, from the kept copy at a1, every entry of the cache at a0 whose mark (15 words at a2) is not
# 0. Changes a0-a2, t0-t4.
        rom_routine card_entries_restore, 0xBFC25020, 0xBFC25070
        addiu   $t4, $a2, MARKS_BYTES
restore_entry:
        lw      $t0, 0($a2)
        addiu   $a2, $a2, 4
        beq     $t0, $zero, restore_next
        move    $t1, $zero
restore_word:
        addu    $t2, $a1, $t1
        lw      $t3, 0($t2)
        addu    $t2, $a0, $t1
        addiu   $t1, $t1, 4
        slti    $t0, $t1, ENTRY_SIZE
        bne     $t0, $zero, restore_word
        sw      $t3, 0($t2)
restore_next:
        addiu   $a0, $a0, ENTRY_SIZE
        bne     $a2, $t4, restore_entry
        addiu   $a1, $a1, ENTRY_SIZE
        jr      $ra
        nop
        fill_to 0xBFC25070

# C0 0x1A: the card find mode := a0 (0 files in use, else deleted files), which the name search asks
# for through C0 0x1D for every entry it looks at. Changes t0.
        rom_routine card_find_mode_set, 0xBFC25070, 0xBFC2507C
        lui     $t0, %hi(CARD_FIND_MODE)
        jr      $ra
        sw      $a0, %lo(CARD_FIND_MODE)($t0)

# C0 0x1D: v0 = the card find mode last set (0 from reset on). Changes t0.
        rom_routine card_find_mode_get, 0xBFC2507C, 0xBFC2508C
        lui     $t0, %hi(CARD_FIND_MODE)
        lw      $v0, %lo(CARD_FIND_MODE)($t0)
        jr      $ra
        nop

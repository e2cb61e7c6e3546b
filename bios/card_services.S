# The memory-card services' first routines: the frame checksum and the block-state tests, the chain
# repair of a directory entry, the format and the load of a card into its port's caches, the bad-frame
# relocation, the request words' start-up, the status request, the finishing of a request, a halt, and
# the two frame lookups (a file's frame through its chain, a bad frame's spare through the list).
#
# A port's caches: its frame buffer, its directory cache (entry i mirrors card frame i + 1) and its
# bad-sector list (slot i mirrors bytes 0-3 of frame 16 + i; spare frame 36 + i holds the data of the
# frame it names). Every frame carries the XOR of its bytes 0-126 in byte 127.
        .include "bios.inc"
        .include "kernel.inc"
        .include "card.inc"

# Stores the checksum of the frame at a0 into its byte 127: v0 = 127. Changes v0, v1, a3, t0, t1.
        rom_routine card_checksum_store, 0xBFC0039C, 0xBFC003C4
        addu    $v0, $zero, $zero               # the byte
        addu    $v1, $zero, $zero               # the XOR so far
        addiu   $a3, $zero, 127
        placed_at 0xBFC003A8
checksum_store_byte:
        addu    $t0, $a0, $v0
        lbu     $t1, 0($t0)
        addiu   $v0, $v0, 1
        bne     $v0, $a3, checksum_store_byte
        xor     $v1, $v1, $t1
        jr      $ra
        sb      $v1, 127($a0)

# Whether the frame at a0 carries its checksum: v0 = 1 when byte 127 is the XOR of bytes 0-126, else
# 0. Changes v0, v1, a3, t0, t1.
        rom_routine card_checksum_test, 0xBFC003C4, 0xBFC003F8
        addu    $v0, $zero, $zero
        addu    $v1, $zero, $zero
        addiu   $a3, $zero, 127
        placed_at 0xBFC003D0
checksum_test_byte:
        addu    $t0, $a0, $v0
        lbu     $t1, 0($t0)
        addiu   $v0, $v0, 1
        bne     $v0, $a3, checksum_test_byte
        xor     $v1, $v1, $t1
        lbu     $t1, 127($a0)
        nop
        xor     $v0, $v1, $t1
        jr      $ra
        sltiu   $v0, $v0, 1

# Chain repair (a0 = port index, a1 = directory entry): a file in use whose chain reaches a free or
# deleted block, or a deleted file whose chain reaches a block in use, is released with the blocks
# its chain reaches: v0 = 1 then, else 0. Both walks look at no more blocks than the size names after
# the first, and an index beyond the 15 entries ends a chain as its end marker does, so nothing
# outside the port's cache is read or written. Changes v0, v1, t0-t9.
        rom_routine card_chain_repair, 0xBFC003F8, 0xBFC00514
        sll     $t8, $a0, 4
        subu    $t8, $t8, $a0
        sll     $t8, $t8, 5
        addiu   $t8, $t8, CARD_DIRECTORY        # the port's cache
        sll     $t1, $a1, 5
        addu    $t1, $t8, $t1                   # E
        lw      $t2, 0($t1)                     # its state,
        lw      $t5, ENTRY_BYTES($t1)           # its size
        lh      $t6, ENTRY_NEXT($t1)            # and its next index
        addiu   $t3, $zero, STATE_FIRST
        beq     $t2, $t3, repair_in_use
        addiu   $t3, $zero, STATE_DELETED_FIRST
        placed_at 0xBFC00428
        bne     $t2, $t3, repair_keep
        nop
        b       repair_class
        addiu   $t4, $zero, 0x50                # a deleted file must not reach blocks in use
repair_in_use:
        addiu   $t4, $zero, 0xA0                # a file in use must not reach free or deleted blocks
repair_class:
        bgez    $t5, repair_blocks
        sra     $t7, $t5, 13
        addiu   $t7, $t5, 8191
        sra     $t7, $t7, 13
repair_blocks:
        addiu   $t7, $t7, -1                    # n: the blocks after the first
        blez    $t7, repair_keep
        addiu   $t9, $zero, -1                  # the end marker
        sltiu   $t0, $t6, 15                    # an index beyond the entries reads as the end
        addiu   $t0, $t0, -1
        or      $t6, $t6, $t0
        beq     $t6, $t9, repair_keep
        move    $t0, $t7                        # the blocks left to look at, less one
        move    $t1, $t6
repair_walk:
        sll     $t2, $t1, 5
        addu    $t2, $t8, $t2                   # B
        lw      $t3, 0($t2)
        lh      $t1, ENTRY_NEXT($t2)
        andi    $t3, $t3, 0xF0
        beq     $t3, $t4, repair_release
        addiu   $t0, $t0, -1
        bltz    $t0, repair_keep
        sltiu   $t3, $t1, 15
        addiu   $t3, $t3, -1
        or      $t1, $t1, $t3
        bne     $t1, $t9, repair_walk
        nop
        b       repair_keep
        nop
repair_release:
        sll     $v1, $a1, 5
        addu    $v1, $t8, $v1                   # E again
        addiu   $t3, $zero, STATE_FREE
        sw      $t3, 0($v1)
        sb      $zero, ENTRY_NAME($v1)
        sw      $zero, ENTRY_BYTES($v1)
        sh      $t9, ENTRY_NEXT($v1)
        move    $t1, $t6                        # the chain again, from E's next
repair_free:
        sll     $t2, $t1, 5
        addu    $t2, $t8, $t2
        lh      $t1, ENTRY_NEXT($t2)            # read before the block is freed
        addiu   $t7, $t7, -1
        sw      $t3, 0($t2)
        sw      $zero, ENTRY_BYTES($t2)
        beq     $t7, $zero, repair_released
        sh      $t9, ENTRY_NEXT($t2)
        sltiu   $t0, $t1, 15
        addiu   $t0, $t0, -1
        or      $t1, $t1, $t0
        bne     $t1, $t9, repair_free
        nop
repair_released:
        jr      $ra
        addiu   $v0, $zero, 1
        nop                                     # no path reaches it
        placed_at 0xBFC0050C
repair_keep:
        jr      $ra
        addu    $v0, $zero, $zero

# The two block-state tests that the directory write-back takes as its per-entry test: v0 = 0 when
# a0 is exactly the state, else 1. Change v0.
        rom_routine card_state_is_middle, 0xBFC00514, 0xBFC00520
        xori    $v0, $a0, STATE_MIDDLE
        jr      $ra
        sltu    $v0, $zero, $v0

        rom_routine card_state_is_first, 0xBFC00520, 0xBFC0052C
        xori    $v0, $a0, STATE_FIRST
        jr      $ra
        sltu    $v0, $zero, $v0

# Relocation (a0 = channel, a1 = a frame that cannot be written, a2 = its 128 bytes): the first empty
# slot of the port's list is claimed and the data written to its spare frame; a slot whose spare
# cannot be written stays claimed, so it is never tried again, and the next empty one is. The slot
# then names the frame, and its list frame is written: v0 = that write's outcome (1 well, 0 failed),
# 0 when it was refused or no slot is left. Changes what the calls change.
        rom_routine card_relocate, 0xBFC0052C, 0xBFC006C8
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        sw      $a1, 36($sp)                    # the frame and its data, in the caller's argument slots
        sw      $a2, 40($sp)
        port_index $t0, $a0
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t0
        sll     $t1, $t1, 4
        addiu   $s1, $t1, CARD_BAD_LIST         # L
        placed_at 0xBFC0056C
relocate_scan:
        move    $s2, $zero                      # the slot
        move    $t0, $s1
        addiu   $t1, $zero, -1                  # empty
        addiu   $t2, $zero, 20
relocate_slot:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        beq     $t3, $t1, relocate_claim
        nop
        addiu   $s2, $s2, 1
        bne     $s2, $t2, relocate_slot
        nop
        j       relocate_none                   # every slot is used or retired
        nop
relocate_claim:
        addiu   $t3, $zero, -2                  # claimed
        sw      $t3, -4($t0)
        move    $a0, $s0
        addiu   $a1, $s2, SPARE_FIRST
        lw      $a2, 40($sp)
        b0_call 0x4E
        beq     $v0, $zero, relocate_scan       # refused: the slot stays claimed
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, relocate_scan       # failed: likewise
        sll     $t0, $s2, 2
        addu    $t0, $s1, $t0
        lw      $t1, 36($sp)
        port_index $t2, $s0
        sw      $t1, 0($t0)                     # the slot names the frame
        sll     $t2, $t2, 7
        addiu   $s1, $t2, CARD_FRAME_BUFFER     # F, from here on
        move    $a0, $s1
        jal     CLEAR
        addiu   $a1, $zero, FRAME_BYTES
        move    $a0, $s1
        addiu   $a1, $sp, 36                    # the slot's four bytes, as the list holds them
        jal     COPY
        addiu   $a2, $zero, 4
        jal     card_checksum_store
        move    $a0, $s1
        move    $a0, $s0
        addiu   $a1, $s2, LIST_FIRST
        move    $a2, $s1
        b0_call 0x4E
        bne     $v0, $zero, relocate_wait
        nop
        j       relocate_none
        nop
relocate_wait:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        j       CARD_WAIT_TWO                   # its outcome is the result
        addiu   $sp, $sp, 32
        .fill   (0xBFC00698 - kv_block_base - (. - kv_block_start)) / 4, 4, 0  # no path reaches these
        placed_at 0xBFC00698
relocate_none:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        addu    $v0, $zero, $zero
        .fill   (0xBFC006C8 - kv_block_base - (. - kv_block_start)) / 4, 4, 0

# Format (a0 = channel): writes the header frame, fifteen free directory frames and twenty empty list
# frames to card frames 0-35 in order, resetting the port's caches on the way: v0 = 1 when every write
# ended well, 0 as soon as one was refused or its wait reported an error or a time-out (a card the
# format could not write is not reported formatted). The list frames keep 0xFF in bytes 8-9: the
# buffer still holds the last directory entry's next index there. Changes what the calls change.
        rom_routine card_format, 0xBFC006C8, 0xBFC00894
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $a0
        port_index $t0, $a0
        sll     $t0, $t0, 7
        addiu   $s1, $t0, CARD_FRAME_BUFFER     # F
        addiu   $a1, $zero, FRAME_BYTES
        jal     CLEAR
        move    $a0, $s1
        placed_at 0xBFC00700
        sw      $s2, 28($sp)
        sw      $s3, 32($sp)
        addiu   $t0, $zero, CARD_HEADER
        sh      $t0, 0($s1)
        jal     card_checksum_store
        move    $a0, $s1
        b0_call 0x50
        move    $a0, $s0
        move    $a1, $zero
        move    $a2, $s1
        b0_call 0x4E
        beq     $v0, $zero, format_failed       # refused
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, format_failed       # failed
        nop
        addiu   $t0, $s1, -CARD_FRAME_BUFFER
        sra     $t0, $t0, 2                     # 32 × port
        sll     $t1, $t0, 4
        subu    $t1, $t1, $t0
        addiu   $s2, $t1, CARD_DIRECTORY        # D's entry 0
        addiu   $s3, $zero, 1                   # the frame
format_entry:
        move    $a0, $s2
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        addiu   $t0, $zero, STATE_FREE
        sw      $t0, 0($s2)
        sw      $zero, ENTRY_BYTES($s2)
        addiu   $t0, $zero, -1
        sh      $t0, ENTRY_NEXT($s2)
        move    $a0, $s1
        move    $a1, $s2
        jal     COPY
        addiu   $a2, $zero, ENTRY_SIZE
        jal     card_checksum_store
        move    $a0, $s1
        move    $a0, $s0
        move    $a1, $s3
        move    $a2, $s1
        b0_call 0x4E
        beq     $v0, $zero, format_failed
        nop
        jal     CARD_WAIT_FIVE
        nop
        bne     $v0, $zero, format_failed
        addiu   $s3, $s3, 1
        addiu   $t0, $zero, LIST_FIRST
        bne     $s3, $t0, format_entry
        addiu   $s2, $s2, ENTRY_SIZE
        addiu   $t0, $s1, -CARD_FRAME_BUFFER
        sra     $t0, $t0, 3                     # 16 × port
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t0
        addiu   $s2, $t1, CARD_BAD_LIST         # L's slot 0
format_slot:
        addiu   $t0, $zero, -1
        sw      $t0, 0($s2)
        move    $a0, $s1
        move    $a1, $s2
        jal     COPY
        addiu   $a2, $zero, 4
        jal     card_checksum_store
        move    $a0, $s1
        move    $a0, $s0
        move    $a1, $s3
        move    $a2, $s1
        b0_call 0x4E
        beq     $v0, $zero, format_failed
        nop
        jal     CARD_WAIT_FIVE
        nop
        bne     $v0, $zero, format_failed
        addiu   $s3, $s3, 1
        addiu   $t0, $zero, SPARE_FIRST
        bne     $s3, $t0, format_slot
        addiu   $s2, $s2, 4
        b       format_exit
        addiu   $v0, $zero, 1
format_failed:
        addu    $v0, $zero, $zero
format_exit:
        lw      $ra, 36($sp)
        lw      $s3, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        .fill   (0xBFC00894 - kv_block_base - (. - kv_block_start)) / 4, 4, 0

# Load (a0 = channel): reads the header frame; a card without "MC" is formatted when the automatic
# format is on (its result is the load's) and refused otherwise. A good header is copied to frame 63
# (the wait is skipped when that write is refused: nothing would end it), then the directory frames
# fill the cache, every file's chain is repaired, every block no file owns is freed, and the list
# frames fill the list: v0 = 1. A refused read, a failed wait or a bad checksum empties both caches
# (the directory all zero, the list all empty): v0 = 0. Nothing but frame 63 is written to the card.
# Changes what the calls change.
        rom_routine card_load, 0xBFC00894, 0xBFC00C48
        addiu   $sp, $sp, -112
        sw      $ra, 108($sp)
        sw      $s3, 92($sp)
        sw      $s2, 88($sp)
        sw      $s1, 84($sp)
        sw      $s0, 80($sp)
        move    $s0, $a0
        port_index $t0, $a0
        sll     $t0, $t0, 7
        addiu   $s1, $t0, CARD_FRAME_BUFFER     # F
        b0_call 0x50                            # a0 still the channel
        placed_at 0xBFC008D4
        sw      $s4, 96($sp)
        sw      $s5, 100($sp)
        addiu   $t0, $s1, -CARD_FRAME_BUFFER
        sra     $t0, $t0, 2                     # 32 × port
        sll     $t1, $t0, 4
        subu    $t1, $t1, $t0
        addiu   $s2, $t1, CARD_DIRECTORY        # D
        sra     $t0, $t0, 1                     # 16 × port
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t0
        addiu   $s3, $t1, CARD_BAD_LIST         # L
        move    $a0, $s0
        move    $a1, $zero
        move    $a2, $s1
        b0_call 0x4F
        beq     $v0, $zero, load_failed
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, load_failed
        nop
        lbu     $t0, 0($s1)
        lbu     $t1, 1($s1)
        addiu   $t2, $zero, 0x4D                # "M"
        bne     $t0, $t2, load_no_header
        addiu   $t2, $zero, 0x43                # "C"
        bne     $t1, $t2, load_no_header
        nop
        move    $a0, $s0
        b0_call 0x50
        move    $a0, $s0
        addiu   $a1, $zero, HEADER_COPY
        move    $a2, $s1
        b0_call 0x4E
        beq     $v0, $zero, load_reset          # refused: no request for the wait to see end
        nop
        jal     CARD_WAIT_TWO                   # its outcome is not looked at
        nop
load_reset:
        move    $s4, $s2                        # the directory cache, emptied to free entries
        addiu   $s5, $s2, DIRECTORY_BYTES
load_reset_entry:
        move    $a0, $s4
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        addiu   $t0, $zero, STATE_FREE
        sw      $t0, 0($s4)
        sw      $zero, ENTRY_BYTES($s4)
        addiu   $s4, $s4, ENTRY_SIZE
        bne     $s4, $s5, load_reset_entry
        nop
        addiu   $s4, $zero, 1                   # the directory frames
        move    $s5, $s2
load_entry:
        move    $a0, $s0
        move    $a1, $s4
        move    $a2, $s1
        b0_call 0x4F
        beq     $v0, $zero, load_failed
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, load_failed
        nop
        jal     card_checksum_test
        move    $a0, $s1
        beq     $v0, $zero, load_failed
        move    $a0, $s5
        move    $a1, $s1
        jal     COPY
        addiu   $a2, $zero, ENTRY_SIZE
        addiu   $s4, $s4, 1
        addiu   $t0, $zero, LIST_FIRST
        bne     $s4, $t0, load_entry
        addiu   $s5, $s5, ENTRY_SIZE
        move    $s4, $zero                      # every entry's chain repaired
load_repair:
        addiu   $a0, $s1, -CARD_FRAME_BUFFER
        sra     $a0, $a0, 7                     # the port
        jal     card_chain_repair
        move    $a1, $s4
        addiu   $s4, $s4, 1
        addiu   $t0, $zero, 15
        bne     $s4, $t0, load_repair
        nop
        addiu   $t0, $sp, 16                    # the blocks' reference counts
        addiu   $t1, $sp, 76
load_count_clear:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, load_count_clear
        nop
        move    $t0, $s2                        # each first block counts itself and its chain
        addiu   $t1, $sp, 16
load_count_file:
        lw      $t3, 0($t0)
        addiu   $t4, $zero, STATE_FIRST
        beq     $t3, $t4, load_count_chain
        addiu   $t4, $zero, STATE_DELETED_FIRST
        bne     $t3, $t4, load_count_next
        nop
load_count_chain:
        chain_count $s2, 16, load_count_next, j
load_count_next:
        addiu   $t0, $t0, ENTRY_SIZE
        addiu   $t2, $s2, DIRECTORY_BYTES
        bne     $t0, $t2, load_count_file
        addiu   $t1, $t1, 4
        move    $t0, $s2                        # what no file owns is freed
        addiu   $t1, $sp, 16
load_free:
        lw      $t3, 0($t1)
        nop
        bne     $t3, $zero, load_free_next
        addiu   $t4, $zero, STATE_FREE
        sw      $zero, ENTRY_BYTES($t0)
        sw      $t4, 0($t0)
        addiu   $t4, $zero, -1
        sh      $t4, ENTRY_NEXT($t0)
load_free_next:
        addiu   $t0, $t0, ENTRY_SIZE
        addiu   $t2, $s2, DIRECTORY_BYTES
        bne     $t0, $t2, load_free
        addiu   $t1, $t1, 4
        addiu   $s4, $zero, LIST_FIRST          # the list frames
        move    $s5, $s3
load_slot:
        move    $a0, $s0
        move    $a1, $s4
        move    $a2, $s1
        b0_call 0x4F
        beq     $v0, $zero, load_failed
        nop
        jal     CARD_WAIT_TWO
        nop
        beq     $v0, $zero, load_failed
        nop
        jal     card_checksum_test
        move    $a0, $s1
        beq     $v0, $zero, load_failed
        move    $a0, $s5
        move    $a1, $s1
        jal     COPY
        addiu   $a2, $zero, 4
        addiu   $s4, $s4, 1
        addiu   $t0, $zero, SPARE_FIRST
        bne     $s4, $t0, load_slot
        addiu   $s5, $s5, 4
        lw      $ra, 108($sp)
        lw      $s5, 100($sp)
        lw      $s4, 96($sp)
        lw      $s3, 92($sp)
        lw      $s2, 88($sp)
        lw      $s1, 84($sp)
        lw      $s0, 80($sp)
        j       load_return
        addiu   $v0, $zero, 1
load_no_header:
        lw      $t0, CARD_AUTO_FORMAT($zero)
        nop
        bne     $t0, $zero, load_format
        nop
        j       load_failed
        nop
load_format:
        move    $a0, $s0
        lw      $ra, 108($sp)
        lw      $s5, 100($sp)
        lw      $s4, 96($sp)
        lw      $s3, 92($sp)
        lw      $s2, 88($sp)
        lw      $s1, 84($sp)
        lw      $s0, 80($sp)
        j       card_format                     # its result is the load's
        addiu   $sp, $sp, 112
load_failed:
        move    $s4, $s2                        # both caches emptied
        addiu   $s5, $s2, DIRECTORY_BYTES
load_failed_entry:
        move    $a0, $s4
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        addiu   $s4, $s4, ENTRY_SIZE
        bne     $s4, $s5, load_failed_entry
        nop
        addiu   $t0, $zero, -1
        move    $t1, $s3
        addiu   $t2, $s3, LIST_BYTES
load_failed_slot:
        sw      $t0, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, load_failed_slot
        nop
        addu    $v0, $zero, $zero
        lw      $ra, 108($sp)
        lw      $s5, 100($sp)
        lw      $s4, 96($sp)
        lw      $s3, 92($sp)
        lw      $s2, 88($sp)
        lw      $s1, 84($sp)
        lw      $s0, 80($sp)
        placed_at 0xBFC00C40
load_return:
        jr      $ra
        addiu   $sp, $sp, 112

# Start-up of the card services: both ports idle and the automatic format off, the card words and
# events reset, both directory caches all free, then both cards loaded (their results unused): v0 = 0.
# Changes what the calls change.
        rom_routine card_services_start, 0xBFC00C48, 0xBFC00CFC
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s3, 32($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        addiu   $v0, $zero, CARD_AUTO_FORMAT
        sw      $zero, CARD_PORT_STATE - CARD_AUTO_FORMAT($v0)
        sw      $zero, CARD_PORT_STATE + 4 - CARD_AUTO_FORMAT($v0)
        sw      $zero, 0($v0)
        addiu   $s0, $zero, CARD_DIRECTORY      # entry k of port 0; port 1's lies 480 bytes on
        addiu   $s1, $zero, 15                  # the entries left
        addiu   $s2, $zero, STATE_FREE
        addiu   $s3, $zero, -1                  # no next block
        jal     CARD_STATUS_RESET
        nop
        placed_at 0xBFC00C88
        move    $a0, $s0                        # then in the loop's delay slot
start_entry:
        addiu   $a1, $zero, ENTRY_SIZE
        jal     CLEAR
        nop
        addiu   $a0, $s0, DIRECTORY_BYTES
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        sw      $s2, DIRECTORY_BYTES($s0)
        sw      $s2, 0($s0)
        sh      $s3, DIRECTORY_BYTES + ENTRY_NEXT($s0)
        sh      $s3, ENTRY_NEXT($s0)
        sw      $zero, DIRECTORY_BYTES + ENTRY_BYTES($s0)
        sw      $zero, ENTRY_BYTES($s0)
        addiu   $s1, $s1, -1
        addiu   $s0, $s0, ENTRY_SIZE
        bne     $s1, $zero, start_entry
        move    $a0, $s0
        jal     card_load
        move    $a0, $zero
        jal     card_load
        addiu   $a0, $zero, 0x10
        placed_at 0xBFC00CDC
        lw      $ra, 36($sp)
        lw      $s3, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        addu    $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 40

# Status request (a0 = channel): marks the port busy and asks the driver for the card's status; a
# refusal leaves the port idle: v0 = 1 when the driver took it, else 0. Changes what B0 0x4D changes.
        rom_routine card_status_start, 0xBFC00CFC, 0xBFC00D60
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        bgez    $a0, status_port
        move    $v0, $a0
        addiu   $v0, $a0, 15                    # toward zero for a negative channel
status_port:
        sra     $v0, $v0, 4
        sll     $s0, $v0, 2
        addiu   $t0, $zero, 1                   # a status request in flight
        sw      $t0, CARD_PORT_STATE($s0)
        b0_call 0x4D
        beq     $v0, $zero, status_refused
        nop
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24
status_refused:
        sw      $zero, CARD_PORT_STATE($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Finishing (a0 = port index, not the channel; a1 = the event's specifier): the port idle, its load
# phase and counter 0, then B0 0x07 delivers the card services' event and returns to the caller.
        rom_routine card_request_finish, 0xBFC00E98, 0xBFC00EE0
        sll     $t0, $a0, 2
        sw      $zero, CARD_PORT_STATE($t0)
        sw      $zero, CARD_LOAD_PHASE($t0)
        sw      $zero, CARD_LOAD_COUNTER($t0)
        lui     $a0, CLASS_CARD_SERVICES >> 16
        ori     $a0, $a0, CLASS_CARD_SERVICES & 0xFFFF
        addiu   $t2, $zero, B0_VECTOR
        jr      $t2
        addiu   $t1, $zero, 0x07
        .fill   (0xBFC00EE0 - kv_block_base - (. - kv_block_start)) / 4, 4, 0

# A halt of the card services: prints where it stopped and stays in a loop for good, interrupts still
# taken at its branch.
        rom_routine card_services_halt, 0xBFC0153C, 0xBFC01570
        lui     $a0, 0xBFC1
        addiu   $a1, $a0, HALT_WHERE - 0xBFC10000
        addiu   $a0, $a0, HALT_FORMAT - 0xBFC10000
        addiu   $a2, $zero, 5                   # the step it stopped in, in place of a return address
        jal     CONSOLE_PRINT
        nop
        placed_at 0xBFC01554
        lui     $a0, 0xBFC1
        jal     CONSOLE_PRINT
        addiu   $a0, $a0, HALT_TAIL - 0xBFC10000
        lui     $t0, 0x1F80
        sb      $zero, 0x2081($t0)              # expansion region 2
        stops_here 0xBFC01568
halt_stay:
        b       halt_stay
        nop

# The card frame of a file's frame (a0 = port index, a1 = the file's first entry, a2 = the frame
# within the file): the chain is followed one block per 64 frames; v0 = the card frame, or -1 when the
# chain ends first. Changes v0, v1, a0-a3.
        rom_routine card_file_frame, 0xBFC02594, 0xBFC025EC
        sll     $v1, $a0, 4
        subu    $v1, $v1, $a0                   # 15 × port: the port's first entry
        addiu   $a3, $zero, -1                  # the chain's end
        slti    $v0, $a2, 64
        bne     $v0, $zero, file_frame_found
        addiu   $a0, $zero, CARD_DIRECTORY
        placed_at 0xBFC025AC
file_frame_next_block:
        addu    $v0, $v1, $a1
        sll     $v0, $v0, 5
        addu    $v0, $a0, $v0
        lh      $a1, ENTRY_NEXT($v0)
        addiu   $a2, $a2, -64
        beq     $a1, $a3, file_frame_end
        slti    $v0, $a2, 64
        beq     $v0, $zero, file_frame_next_block
        nop
file_frame_found:
        sll     $v0, $a1, 6
        addu    $v0, $v0, $a2
        addiu   $v0, $v0, 64                    # block 0 holds the directory: entry e's data is block e + 1
        jr      $ra
        nop
        placed_at 0xBFC025E4
file_frame_end:
        jr      $ra
        move    $v0, $a1

# The spare frame of a bad frame (a0 = port index, a1 = the card frame): v0 = 36 + the first slot of
# the port's list that names it, or -1. a1 is kept: a caller given -1 transfers a1 itself. Changes
# v0, v1, a0, a2, a3.
        rom_routine card_spare_frame, 0xBFC025EC, 0xBFC02640
        sll     $v1, $a0, 2
        addu    $v1, $v1, $a0
        sll     $v1, $v1, 4
        addiu   $v1, $v1, CARD_BAD_LIST
        move    $v0, $zero                      # the slot
        addiu   $a3, $zero, 20
        nop
        placed_at 0xBFC02608
spare_frame_slot:
        lw      $a2, 0($v1)
        addiu   $v1, $v1, 4
        beq     $a2, $a1, spare_frame_found
        nop
        addiu   $v0, $v0, 1
        bne     $v0, $a3, spare_frame_slot
        nop
        jr      $ra
        addiu   $v0, $zero, -1
        .fill   (0xBFC02638 - kv_block_base - (. - kv_block_start)) / 4, 4, 0  # no path reaches these
        placed_at 0xBFC02638
spare_frame_found:
        jr      $ra
        addiu   $v0, $v0, SPARE_FIRST

# The halt's texts; their wording is the image's own.
        .equ    HALT_WHERE, 0xBFC09620
        .equ    HALT_FORMAT, 0xBFC09638
        .equ    HALT_TAIL, 0xBFC09670           # the stop's last line, the kernel services' text
        rom_data card_halt_where, 0xBFC09620, 0xBFC09638
        .asciz  "card services"
        .fill   0xBFC09638 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data card_halt_format, 0xBFC09638, 0xBFC09670
        .asciz  "halt: %s, step %d\n"
        .fill   0xBFC09670 - kv_block_base - (. - kv_block_start), 1, 0

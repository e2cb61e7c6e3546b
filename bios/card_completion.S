# The card services' completion side: the handler the card driver calls (A0 0xA7) each time a port's
# operation has ended well, with its pieces, one per state of the port's request (the state table at
# 0xBFC09FAC picks them), and the asynchronous load of a card, frame by frame from its header to its
# bad-sector list.
#
# Every piece runs in the entry's frame of 120 bytes (s0-s7, fp and ra saved at 0x50-0x74; the load's
# block reference counts at 0x10-0x4B) with the entry's registers: s0 the port, s1 4 × the port, s2 the
# file record of the transfer in flight, s3 the port state words, s4 the channel of the operation that
# ended, s5 0 (the completion word is addressed from it) and s6 the transfer record words. Each leaves
# through one of the shared exits: return, success, finish (a1 = the event's specifier) or error.
        .include "bios.inc"
        .include "kernel.inc"
        .include "file_layer.inc"
        .include "card.inc"

        .equ    STATE_HANDLERS, 0xBFC09FAC      # nine handlers, by the port's state
        .equ    FRAME_SIZE, 120
        .equ    COUNTS, 0x10                    # the load's block reference counts, one word an entry

# advance_frame: the transfer of the port (its words at s7) moves on one frame: its buffer and the
# record's position by 128, its file frame by one; then the card frame of the new file frame is looked
# up (v0, the chain's frame).
.macro advance_frame
        lw      $t0, TW_BUFFER($s7)
        lw      $t1, FILE_POSITION($s2)
        addiu   $t0, $t0, FRAME_BYTES
        sw      $t0, TW_BUFFER($s7)
        addiu   $t1, $t1, FRAME_BYTES
        sw      $t1, FILE_POSITION($s2)
        lw      $a2, TW_FILE_FRAME($s7)
        lw      $a1, FILE_FIRST_ENTRY($s2)
        addiu   $a2, $a2, 1
        sw      $a2, TW_FILE_FRAME($s7)
        jal     CARD_FRAME_LOOKUP
        move    $a0, $s0
.endm

# The handler (no arguments): the completion word set, then the piece of the ended port's state. A
# state beyond the table ends the request as an error. Changes what its pieces change.
        rom_routine card_completion, 0xBFC00EE0, 0xBFC00F8C
        addiu   $sp, $sp, -FRAME_SIZE
        sw      $s0, 0x50($sp)
        sw      $s1, 0x54($sp)
        sw      $s2, 0x58($sp)
        sw      $s3, 0x5C($sp)
        sw      $s4, 0x60($sp)
        sw      $s5, 0x64($sp)
        sw      $s6, 0x68($sp)
        sw      $s7, 0x6C($sp)
        sw      $fp, 0x70($sp)
        sw      $ra, 0x74($sp)
        move    $s5, $zero
        addiu   $t0, $zero, 1
        sw      $t0, CARD_DONE($s5)
        addiu   $s6, $zero, CARD_TRANSFER_RECORD
        b0_call 0x58                            # the channel of the operation that ended
        placed_at 0xBFC00F28
        move    $s4, $v0
        bgez    $v0, completion_port
        move    $t0, $v0
        addiu   $t0, $v0, 15                    # toward zero for a negative channel
completion_port:
        sra     $s0, $t0, 4
        sll     $s1, $s0, 2
        addiu   $s3, $zero, CARD_PORT_STATE
        addu    $t0, $s1, $s6
        lw      $s2, 0($t0)
        addu    $t0, $s1, $s3
        lw      $t1, 0($t0)                     # the state
        lui     $t3, 0xBFC1
        sltiu   $t2, $t1, 9
        sll     $t4, $t1, 2
        addu    $t3, $t3, $t4
        nop
        beq     $t2, $zero, completion_error
        nop
        placed_at 0xBFC00F70
        lw      $t0, STATE_HANDLERS - 0xBFC10000($t3)
        nop
        jr      $t0
        nop
        fill_to 0xBFC00F8C

# State 7, the status request after a write's last frame, has ended: the file's event, the position
# past that frame, then success.
        rom_routine card_write_closed, 0xBFC00F8C, 0xBFC00FB0
        lw      $a0, FILE_HANDLE($s2)
        addiu   $a1, $zero, CARD_EVENT_DONE
        b0_call 0x07
        placed_at 0xBFC00FA0
        lw      $t0, FILE_POSITION($s2)
        nop
        addiu   $t0, $t0, FRAME_BYTES
        sw      $t0, FILE_POSITION($s2)

# The success exit: the request ends with the event 0x0004.
        rom_routine card_completion_success, 0xBFC00FB0, 0xBFC00FB8
        j       completion_finish
        addiu   $a1, $zero, CARD_EVENT_DONE

# State 2, a read, has its frame: after the last one the request ends well and the file's event follows
# it; otherwise the next frame is asked for, into the next 128 bytes. The tail at 0xBFC010A4 (frame in
# s2) or 0xBFC010A8 (frame in a1), with t1 = the B0 request and a2 = the buffer, is every piece's frame
# request: taken, the handler returns; refused, the request ends as an error.
        rom_routine card_read_step, 0xBFC00FB8, 0xBFC010C4
        addu    $s7, $s6, $s1                   # the port's transfer words
        lw      $t0, TW_LEFT($s7)
        move    $a0, $s0
        addiu   $t0, $t0, -1
        sw      $t0, TW_LEFT($s7)
        addiu   $a1, $zero, CARD_EVENT_DONE
        bne     $t0, $zero, read_step_next
        nop
        placed_at 0xBFC00FD8
        jal     CARD_REQUEST_FINISH
        nop
        lw      $t0, 0($s7)
        addiu   $a1, $zero, CARD_EVENT_DONE
        lw      $a0, FILE_HANDLE($t0)           # the file's event, after the card's
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        addiu   $sp, $sp, FRAME_SIZE
        addiu   $t2, $zero, B0_VECTOR
        jr      $t2
        addiu   $t1, $zero, 0x07
read_step_next:
        advance_frame
        move    $a0, $s0
        jal     CARD_SPARE_LOOKUP
        move    $a1, $v0
        addiu   $t0, $zero, -1
        beq     $v0, $t0, read_step_request
        nop
        move    $a1, $v0
read_step_request:
        lw      $a2, TW_BUFFER($s7)
        j       frame_request_a1
        addiu   $t1, $zero, 0x4F
        fill_to 0xBFC010A4
        placed_at 0xBFC010A4
frame_request:
        move    $a1, $s2
        placed_at 0xBFC010A8
frame_request_a1:
        addiu   $t2, $zero, B0_VECTOR
        jalr    $t2
        move    $a0, $s4
        bne     $v0, $zero, card_completion_return
        lui     $v0, 1
        j       completion_error_store
        addiu   $v1, $zero, 1

# The write's first piece: state 3, then the write step.
        rom_routine card_write_step_start, 0xBFC010C4, 0xBFC010D0
        addiu   $t0, $zero, 3
        addu    $t1, $s3, $s1
        sw      $t0, 0($t1)

# State 3, a write, has written its frame: the next one, or after the last a status request, which the
# port waits for in state 7. A refused status request ends the request as an error and leaves the port
# idle: the state is written in the branch's delay slot, before the finish that clears it.
        rom_routine card_write_step, 0xBFC010D0, 0xBFC01124
        addu    $s7, $s6, $s1
        lw      $t0, TW_LEFT($s7)
        move    $a0, $s4
        addiu   $t0, $t0, -1
        sw      $t0, TW_LEFT($s7)
        addu    $s7, $s3, $s1                   # the port's state word, from here on
        bne     $t0, $zero, card_write_next
        addiu   $fp, $zero, 7
        placed_at 0xBFC010F0
        jal     CARD_STATUS_START
        sw      $zero, CARD_DONE($s5)
        bne     $v0, $zero, write_step_closing
        sw      $fp, 0($s7)
        lui     $v0, 1
        addiu   $v1, $zero, 1
        sw      $v1, CARD_ERROR - 0x10000($v0)
        ori     $a1, $zero, CARD_EVENT_FAILED
        jal     CARD_REQUEST_FINISH
        move    $a0, $s0
        placed_at 0xBFC01118
write_step_closing:
        j       card_completion_return
        nop
        fill_to 0xBFC01124

# The return exit: the entry's registers back, to the driver.
        rom_routine card_completion_return, 0xBFC01124, 0xBFC01154
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        jr      $ra
        addiu   $sp, $sp, FRAME_SIZE

# The next frame of a write: as the read's, and its card frame kept in the transfer frame word.
        rom_routine card_write_next, 0xBFC01154, 0xBFC011E0
        addu    $s7, $s6, $s1
        nop                                     # the piece's first lookup lies at 0xBFC01198
        nop
        nop
        nop
        nop
        nop
        advance_frame
        placed_at 0xBFC011A0
        move    $a0, $s0
        jal     CARD_SPARE_LOOKUP
        move    $a1, $v0
        addiu   $t0, $zero, -1
        beq     $v0, $t0, write_next_request
        nop
        move    $a1, $v0
        nop
        placed_at 0xBFC011C0
write_next_request:
        sw      $a1, TW_FRAME($s7)
        lw      $a2, TW_BUFFER($s7)
        addiu   $t1, $zero, 0x4E
        j       frame_request
        move    $s2, $a1
        fill_to 0xBFC011E0

# load_phase_begin PHASE: the load's counter 0 and its phase word PHASE, then the return exit.
.macro load_phase_begin phase
        addiu   $t2, $s1, CARD_LOAD_COUNTER
        sw      $zero, 0($t2)
        addiu   $t1, $zero, \phase
        addu    $t0, $s6, $s1
        j       card_completion_return
        sw      $t1, 0($t0)
.endm

# load_frame_step SHIFT, BYTES, COUNT, FIRST, done: the frame of the load's counter is in the buffer;
# with its checksum good its first BYTES bytes go to item [counter] (items 1 << SHIFT bytes apart from
# the base the caller leaves in t3); then the counter moves on, and below COUNT the next frame (FIRST +
# the new counter) is asked for; at COUNT the code goes on at `done`.
.macro load_frame_step shift, bytes, count, first, done
        jal     CARD_CHECKSUM_TEST
        move    $a0, $s2
        lw      $t0, 0($s7)
        beq     $v0, $zero, 1f                  # a frame whose checksum fails leaves its item as it is
        nop
        sll     $t1, $t0, \shift
        addu    $a0, $t3, $t1
        move    $a1, $s2
        jal     COPY
        addiu   $a2, $zero, \bytes
        lw      $t0, 0($s7)
        nop
1:      addiu   $t1, $t0, 1
        sw      $t1, 0($s7)
        slti    $t2, $t1, \count
        beq     $t2, $zero, \done
        addiu   $a1, $t0, \first + 1
        addiu   $t1, $zero, 0x4F
        j       frame_request_a1
        move    $a2, $s2
.endm

# State 4, the asynchronous load of a card: the phase word says which frame has arrived. The header
# (phase 1) must read "MC", else the request ends with the new-card event; then the directory cache is
# emptied and frames 1-15 fill it (phase 2), the chains are checked and only what a file in use owns
# is kept, the bad-sector list is emptied and frames 16-35 fill it (phase 3), and the request ends
# well. A chain is followed no further than the size of its file and never beyond the 15 entries.
        rom_routine card_async_load, 0xBFC011E0, 0xBFC0153C
        sll     $t0, $s0, 7
        addiu   $s2, $t0, CARD_FRAME_BUFFER     # the port's frame buffer
        sll     $t1, $s0, 4
        subu    $t1, $t1, $s0
        sll     $t1, $t1, 5
        addiu   $fp, $t1, CARD_DIRECTORY        # its directory cache
        sll     $t2, $s0, 2
        addu    $t2, $t2, $s0
        sll     $t2, $t2, 4
        addiu   $s3, $t2, CARD_BAD_LIST         # its bad-sector list
        addiu   $s6, $zero, CARD_LOAD_PHASE
        addiu   $s7, $s1, CARD_LOAD_COUNTER     # its load frame counter
        addu    $t3, $s6, $s1
        lw      $t4, 0($t3)                     # the phase
        addiu   $t5, $zero, 2
        addiu   $t6, $zero, 3
        addiu   $t7, $zero, 1
        nop
        nop
        nop
        placed_at 0xBFC01230
        beq     $t4, $t5, load_directory_frame
        nop
        beq     $t4, $t6, load_list_frame
        nop
        bne     $t4, $t7, card_completion_return
        nop
        lbu     $t0, 0($s2)                     # the header
        lbu     $t1, 1($s2)
        addiu   $t2, $zero, 0x4D                # "M"
        bne     $t0, $t2, load_no_header
        addiu   $t2, $zero, 0x43                # "C"
        beq     $t1, $t2, load_header_good
        move    $s7, $fp
load_no_header:
        sw      $zero, CARD_DONE($s5)
        lui     $v0, 1
        addiu   $v1, $zero, 1
        sw      $v1, CARD_NEW_CARD - 0x10000($v0)
        ori     $a1, $zero, CARD_EVENT_NEW_CARD
        nop
        placed_at 0xBFC0127C
completion_finish:
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        move    $a0, $s0
        lw      $s0, 0x50($sp)
        j       CARD_REQUEST_FINISH             # which returns to the driver
        addiu   $sp, $sp, FRAME_SIZE
load_header_good:
        move    $a0, $s7                        # each entry: zeros, then free
        jal     CLEAR
        addiu   $a1, $zero, ENTRY_SIZE
        addiu   $t0, $zero, -1
        sw      $zero, ENTRY_BYTES($s7)
        sh      $t0, ENTRY_NEXT($s7)
        addiu   $t0, $zero, STATE_FREE
        sw      $t0, 0($s7)
        addiu   $s7, $s7, ENTRY_SIZE
        addiu   $t1, $fp, DIRECTORY_BYTES
        bne     $s7, $t1, load_header_good
        nop
        move    $a0, $s4
        addiu   $a1, $zero, 1                   # the first directory frame
        move    $a2, $s2
        b0_call 0x4F
        bne     $v0, $zero, load_directory_begin
        nop
        placed_at 0xBFC01300
completion_error:
        lui     $v0, 1
        addiu   $v1, $zero, 1
        placed_at 0xBFC01308
completion_error_store:
        sw      $zero, CARD_DONE($s5)
        sw      $v1, CARD_ERROR - 0x10000($v0)
        j       completion_finish
        ori     $a1, $zero, CARD_EVENT_FAILED
load_directory_begin:
        load_phase_begin 2
load_directory_frame:
        move    $t3, $fp
        load_frame_step 5, ENTRY_SIZE, 15, 1, load_chains
load_chains:
        move    $s7, $zero                      # every entry's chain checked
load_repair:
        move    $a0, $s0
        jal     CARD_CHAIN_REPAIR
        move    $a1, $s7
        addiu   $s7, $s7, 1
        slti    $t0, $s7, 15
        bne     $t0, $zero, load_repair
        nop
        addiu   $t0, $sp, COUNTS                # no block counted yet
        addiu   $t1, $sp, COUNTS + 60
load_count_clear:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, load_count_clear
        nop
        move    $t0, $fp                        # a file in use counts its first block and its chain
        addiu   $t1, $sp, COUNTS
load_count_file:
        lw      $t3, 0($t0)
        addiu   $t4, $zero, STATE_FIRST
        bne     $t3, $t4, load_count_next
        chain_count $fp, COUNTS, load_count_next, b
load_count_next:
        addiu   $t0, $t0, ENTRY_SIZE
        addiu   $t2, $fp, DIRECTORY_BYTES
        bne     $t0, $t2, load_count_file
        addiu   $t1, $t1, 4
        move    $t0, $fp                        # what no file owns is freed, its name kept
        addiu   $t1, $sp, COUNTS
load_free:
        lw      $t3, 0($t1)
        nop
        bne     $t3, $zero, load_free_next
        nop
        addiu   $t4, $zero, STATE_FREE
        sw      $zero, ENTRY_BYTES($t0)
        sw      $t4, 0($t0)
        addiu   $t4, $zero, -1
        sh      $t4, ENTRY_NEXT($t0)
load_free_next:
        addiu   $t0, $t0, ENTRY_SIZE
        addiu   $t2, $fp, DIRECTORY_BYTES
        bne     $t0, $t2, load_free
        addiu   $t1, $t1, 4
        addiu   $t0, $zero, -1                  # the list empty until its frames arrive
        move    $t1, $s3
        addiu   $t2, $s3, LIST_BYTES
load_list_clear:
        sw      $t0, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, load_list_clear
        nop
        move    $a0, $s4
        addiu   $a1, $zero, LIST_FIRST
        move    $a2, $s2
        b0_call 0x4F
        beq     $v0, $zero, load_list_refused
        nop
load_list_begin:
        load_phase_begin 3
load_list_refused:
        move    $a0, $s0                        # the request ends; the load's words go on as if taken
        jal     CARD_REQUEST_FINISH
        ori     $a1, $zero, CARD_EVENT_FAILED
        b       load_list_begin
        nop
load_list_frame:
        move    $t3, $s3
        load_frame_step 2, 4, 20, LIST_FIRST, card_completion_success
        fill_to 0xBFC0153C

# The handler of each state: 0 the directory write-back's frames (the completion word is all they
# need), 1 a status request, 2 a read, 3 a write, 4 the asynchronous load, 7 the status request after
# a write; no request is in 5, 6 or 8, which end as errors.
        rom_data card_state_handlers, 0xBFC09FAC, 0xBFC09FD0
        .word   0xBFC01124, 0xBFC00FB0, 0xBFC00FB8, 0xBFC010D0, 0xBFC011E0
        .word   0xBFC01300, 0xBFC01300, 0xBFC00F8C, 0xBFC01300

# The card device's reads and writes: whole 128-byte frames between guest memory and an open card file,
# in the foreground frame by frame, or started here and carried on by the completion handler when the
# file was opened for card events. A transfer checks up front that the file's chain names every block
# of its range among the port's 15 entries, so it never runs off the chain into a frame the file does
# not own. A foreground transfer that
# ends early leaves error 16 and a negative result; a write moves a frame the card reports as failed
# to a spare frame.
        .include "bios.inc"
        .include "kernel.inc"
        .include "file_layer.inc"
        .include "card.inc"

        .equ    CARD_LAST_ERROR, 0x000051E8     # pair: what ended the port's last foreground transfer
        .equ    WAIT_OLD_FRAME, 4               # the wait's answer: a frame written before failed
        .equ    CHUNK, 16                       # the frames of the chunk in hand
        .equ    CHUNK_END, 20                   # the card frame after its last
        .equ    LAST_FRAME, 24                  # a write's frame last written, -1 before the first
        .equ    LAST_BUFFER, 28                 # and its 128 bytes
        .equ    TRANSFER_FRAME, 72              # the locals, then s0-s7, fp and ra

# transfer_begin BUSY, DONE, ASYNC: the common start. s0 = the record, s1 = the buffer, s2 = the byte
# count, s3 = the channel, s4 = the port, s5 = the frames, s6 = the first file frame. A busy port goes
# to BUSY with the record untouched; a position that is not a frame of the file, or a range whose
# blocks the file's chain does not name among the port's 15 entries (it ends, or an index is beyond
# them), to DONE with error 22 and v0 = -1; a record opened for card events to ASYNC.
.macro transfer_begin busy, done, async
        addiu   $sp, $sp, -TRANSFER_FRAME
        sw      $ra, TRANSFER_FRAME - 4($sp)
        sw      $fp, TRANSFER_FRAME - 8($sp)
        sw      $s7, TRANSFER_FRAME - 12($sp)
        sw      $s6, TRANSFER_FRAME - 16($sp)
        sw      $s5, TRANSFER_FRAME - 20($sp)
        sw      $s4, TRANSFER_FRAME - 24($sp)
        sw      $s3, TRANSFER_FRAME - 28($sp)
        sw      $s2, TRANSFER_FRAME - 32($sp)
        sw      $s1, TRANSFER_FRAME - 36($sp)
        sw      $s0, TRANSFER_FRAME - 40($sp)
        lw      $s3, FILE_UNIT($a0)             # the channel
        move    $s0, $a0
        move    $s1, $a1
        move    $s2, $a2
        bgez    $s3, 1f
        move    $t0, $s3
        addiu   $t0, $s3, 15                    # toward zero for a negative channel
1:      sra     $s4, $t0, 4                     # the port
        sll     $t1, $s4, 2
        lw      $t2, CARD_PORT_STATE($t1)
        nop
        bne     $t2, $zero, \busy
        nop
        jal     CARD_STATUS_RESET
        nop
        lw      $t0, FILE_POSITION($s0)
        lw      $t1, FILE_FILE_SIZE($s0)
        andi    $t2, $t0, FRAME_BYTES - 1
        bne     $t2, $zero, 3f
        sltu    $t3, $t0, $t1
        beq     $t3, $zero, 3f
        srl     $s6, $t0, 7                     # the first file frame
        bgez    $s2, 2f
        sra     $s5, $s2, 7
        addiu   $t0, $s2, FRAME_BYTES - 1
        sra     $s5, $t0, 7                     # the frames, toward zero
2:      blez    $s5, 4f
        addu    $t1, $s6, $s5
        addiu   $t1, $t1, -1
        srl     $t1, $t1, 6                     # the blocks to follow to the range's last frame
        lw      $t0, FILE_FIRST_ENTRY($s0)
        sll     $t3, $s4, 4
        subu    $t3, $t3, $s4
        sll     $t3, $t3, 5
        addiu   $t3, $t3, CARD_DIRECTORY        # the port's cache
5:      sltiu   $t2, $t0, 15                    # each block of the range among the 15 entries
        beq     $t2, $zero, 3f
        sll     $t2, $t0, 5
        beq     $t1, $zero, 4f
        addu    $t2, $t3, $t2
        lh      $t0, ENTRY_NEXT($t2)
        b       5b
        addiu   $t1, $t1, -1
3:      addiu   $t0, $zero, ERROR_BAD_ARGUMENT
        sw      $t0, FILE_ERROR($s0)
        j       \done
        addiu   $v0, $zero, -1
4:      lw      $t0, FILE_FLAGS($s0)
        nop
        andi    $t0, $t0, FILE_ASYNC
        bne     $t0, $zero, \async
        move    $s7, $zero                      # the frames done
.endm

# listed_spare: the card frame in a1 becomes its spare frame when the bad-sector list of the port (s4)
# names it. Changes a0, a2, a3, v0, v1, t0.
.macro listed_spare
        jal     CARD_SPARE_LOOKUP
        move    $a0, $s4
        addiu   $t0, $zero, -1
        beq     $v0, $t0, 1f
        nop
        move    $a1, $v0
1:
.endm

# chunk_begin FINISH: the chunk of the transfer from file frame s6: the frames to the end of its
# block, at most those left (s5); FINISH when none are left. fp = its first card frame, s1 its buffer.
.macro chunk_begin finish
        blez    $s5, \finish
        move    $t8, $zero                      # nothing failed
        andi    $t0, $s6, 63
        addiu   $t1, $zero, 64
        subu    $t1, $t1, $t0                   # the frames to the block's end
        slt     $t2, $s5, $t1
        beq     $t2, $zero, 1f
        nop
        move    $t1, $s5
1:      sw      $t1, CHUNK($sp)
        move    $a0, $s4
        lw      $a1, FILE_FIRST_ENTRY($s0)
        jal     CARD_FRAME_LOOKUP
        move    $a2, $s6
        lw      $t1, CHUNK($sp)
        move    $fp, $v0
        addu    $t1, $v0, $t1
        sw      $t1, CHUNK_END($sp)
.endm

# frame_request NUMBER, REFUSED: the frame fp, or its spare when the bad-sector list names it, asked
# for with B0 NUMBER into or from s1; REFUSED (t8 = 1) when the driver refuses it, else the wait's
# answer in v0.
.macro frame_request number, refused
        move    $a1, $fp
        listed_spare
        move    $a0, $s3
        move    $a2, $s1
        b0_call \number
        beq     $v0, $zero, \refused
        addiu   $t8, $zero, 1
        jal     CARD_WAIT_FIVE
        nop
.endm

# chunk_done LOOP: the chunk counts: frames left, done and the file frame move on by it; then LOOP.
.macro chunk_done loop
        lw      $t0, CHUNK($sp)
        nop
        subu    $s5, $s5, $t0
        addu    $s7, $s7, $t0
        j       \loop
        addu    $s6, $s6, $t0
.endm

# transfer_finish EXIT: a foreground transfer ends (t8 = 0, or what ended it early): the position
# moves on by the frames done and the port is idle. Ended early: error 16, v0 = -t8. Else error 0 and
# v0 = the byte count when every byte was moved, or minus the port's last error. Then EXIT.
.macro transfer_finish exit
        lw      $t0, FILE_POSITION($s0)
        sll     $t1, $s7, 7
        addu    $t0, $t0, $t1
        sw      $t0, FILE_POSITION($s0)
        sll     $t2, $s4, 2
        sw      $zero, CARD_PORT_STATE($t2)
        beq     $t8, $zero, 1f
        addiu   $t0, $zero, ERROR_BUSY
        sw      $t0, FILE_ERROR($s0)
        j       \exit
        subu    $v0, $zero, $t8
1:      sw      $zero, FILE_ERROR($s0)
        beq     $t1, $s2, \exit
        move    $v0, $s2
        lw      $t3, CARD_LAST_ERROR($t2)
        j       \exit
        subu    $v0, $zero, $t3
.endm

# transfer_async STATE, NUMBER, EXIT: the port takes STATE and its transfer words (file frame, frames
# left, buffer, record); no frames: the request ends at once with the card event of a done request,
# v0 = 0. Else the first frame, or its spare, is asked for with B0 NUMBER: v0 = 0 with error 0 when
# the driver took it; refused, error 16, v0 = -1 and the port idle again. Then EXIT.
.macro transfer_async state, number, exit
        sll     $t7, $s4, 2
        lw      $t0, CARD_PORT_STATE($t7)
        nop
        bne     $t0, $zero, \exit
        addiu   $v0, $zero, -1
        addiu   $t0, $zero, \state
        sw      $t0, CARD_PORT_STATE($t7)
        sw      $s6, CARD_FILE_FRAME($t7)
        sw      $s5, CARD_FRAMES_LEFT($t7)
        sw      $s1, CARD_TRANSFER_BUFFER($t7)
        jal     CARD_STATUS_RESET
        sw      $s0, CARD_TRANSFER_RECORD($t7)
        bgtz    $s5, 1f
        move    $a0, $s4
        sw      $zero, FILE_ERROR($s0)          # no frames: done at once
        addiu   $t0, $zero, 1
        sw      $t0, CARD_DONE($zero)
        jal     CARD_REQUEST_FINISH
        addiu   $a1, $zero, CARD_EVENT_DONE
        j       \exit
        move    $v0, $zero
1:      lw      $a1, FILE_FIRST_ENTRY($s0)
        jal     CARD_FRAME_LOOKUP
        move    $a2, $s6
        move    $a1, $v0
        listed_spare
        sll     $t7, $s4, 2
        sw      $a1, CARD_TRANSFER_FRAME($t7)
        addiu   $t0, $zero, ERROR_BUSY
        sw      $t0, FILE_ERROR($s0)
        move    $a0, $s3
        move    $a2, $s1
        b0_call \number
        sll     $t7, $s4, 2
        bne     $v0, $zero, 3f
        nop
        sw      $zero, CARD_PORT_STATE($t7)     # refused: the port idle again, the record keeps 16
        j       \exit
        addiu   $v0, $zero, -1
3:      sw      $zero, FILE_ERROR($s0)
        move    $v0, $zero
.endm

# transfer_exit: the registers back; v0 as left.
.macro transfer_exit
        lw      $ra, TRANSFER_FRAME - 4($sp)
        lw      $fp, TRANSFER_FRAME - 8($sp)
        lw      $s7, TRANSFER_FRAME - 12($sp)
        lw      $s6, TRANSFER_FRAME - 16($sp)
        lw      $s5, TRANSFER_FRAME - 20($sp)
        lw      $s4, TRANSFER_FRAME - 24($sp)
        lw      $s3, TRANSFER_FRAME - 28($sp)
        lw      $s2, TRANSFER_FRAME - 32($sp)
        lw      $s1, TRANSFER_FRAME - 36($sp)
        lw      $s0, TRANSFER_FRAME - 40($sp)
        jr      $ra
        addiu   $sp, $sp, TRANSFER_FRAME
.endm

# Read (a0 = an open card file's record, a1 = a buffer, a2 = a byte count): the whole frames of the
# count from the record's position on. In the foreground v0 = the count when all were read (error 0,
# the position moved on by them), else as transfer_finish says; for card events v0 = 0 when started.
# v0 = -1 when the port is busy, the range is bad (error 22) or the first request was refused (16).
# Changes what the calls change.
        rom_routine card_read, 0xBFC02640, 0xBFC029A4
        transfer_begin read_busy, read_exit, read_async
read_chunk:
        chunk_begin read_finish
read_frame:
        frame_request 0x4F, read_finish
        bne     $v0, $zero, read_failed
        nop
        lw      $t0, CHUNK_END($sp)
        addiu   $fp, $fp, 1
        bne     $fp, $t0, read_frame
        addiu   $s1, $s1, FRAME_BYTES
        chunk_done read_chunk
read_failed:
        sll     $t0, $s4, 2                     # the wait's answer ends it
        sw      $v0, CARD_LAST_ERROR($t0)
        move    $t8, $v0
read_finish:
        transfer_finish read_exit
read_async:
        transfer_async 2, 0x4F, read_exit
read_exit:
        transfer_exit
        fill_to 0xBFC0299C                      # no path reaches these
read_busy:
        j       read_exit
        addiu   $v0, $zero, -1

# Write (a0 = an open card file's record, a1 = the data, a2 = a byte count): as the read, each frame
# with B0 0x4E and each chunk closed by a status request. A wait that answers that a frame written
# before failed moves the frame last written (the one just written before the first has been) to a
# spare frame; when that fails the port's last error is 1. Changes what the calls change.
        rom_routine card_write, 0xBFC029A4, 0xBFC02DD8
        transfer_begin write_busy, write_exit, write_async
        addiu   $t0, $zero, -1
        sw      $t0, LAST_FRAME($sp)
write_chunk:
        chunk_begin write_finish
write_frame:
        frame_request 0x4E, write_finish
        beq     $v0, $zero, write_written
        addiu   $t0, $zero, WAIT_OLD_FRAME
        bne     $v0, $t0, write_failed
        nop
        lw      $a1, LAST_FRAME($sp)            # the frame last written moves
        nop
        bgez    $a1, write_move
        nop
        move    $a1, $fp                        # none yet: this one
        sw      $s1, LAST_BUFFER($sp)
write_move:
        listed_spare
        lw      $a2, LAST_BUFFER($sp)
        jal     CARD_RELOCATE
        move    $a0, $s3
        beq     $v0, $zero, write_failed
        addiu   $v0, $zero, 1
write_written:
        sw      $fp, LAST_FRAME($sp)
        sw      $s1, LAST_BUFFER($sp)
        lw      $t0, CHUNK_END($sp)
        addiu   $fp, $fp, 1
        bne     $fp, $t0, write_frame
        addiu   $s1, $s1, FRAME_BYTES
        jal     CARD_STATUS_START               # the chunk closed by a status request
        move    $a0, $s3
        beq     $v0, $zero, write_finish
        addiu   $t8, $zero, 1
        jal     CARD_WAIT_FIVE
        nop
        beq     $v0, $zero, write_chunk_done
        addiu   $t0, $zero, WAIT_OLD_FRAME
        bne     $v0, $t0, write_failed
        addiu   $a1, $fp, -1                    # the chunk's last frame failed
        listed_spare
        addiu   $a2, $s1, -FRAME_BYTES
        jal     CARD_RELOCATE
        move    $a0, $s3
        beq     $v0, $zero, write_failed
        addiu   $v0, $zero, 1
write_chunk_done:
        chunk_done write_chunk
write_failed:
        sll     $t0, $s4, 2
        sw      $v0, CARD_LAST_ERROR($t0)
        move    $t8, $v0
write_finish:
        transfer_finish write_exit
write_async:
        transfer_async 3, 0x4E, write_exit
write_exit:
        transfer_exit
        fill_to 0xBFC02DD0                      # no path reaches these
write_busy:
        j       write_exit
        addiu   $v0, $zero, -1

# The file operations: open, close, seek, read and write on a handle's record and its device, and the
# scan that lets flagged records poll their devices before every transfer. Failures return -1 (or the
# device's negative result) with a code in the error word; no success clears it.
        .include "bios.inc"
        .include "file_layer.inc"

# Pre-transfer scan: for each handle 0-15 whose record's flags have 0x1000, the ioctl service with
# (handle, 0x6602, 0). Changes t0, t9 and what the service changes.
        rom_routine pre_transfer_scan, 0xBFC044D0, 0xBFC04538
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $zero              # the next handle
        addiu   $s1, $zero, FILE_TABLE  # its record
        addiu   $t9, $zero, FILE_COUNT
scan_next:
        lw      $t0, FILE_FLAGS($s1)
        addiu   $s1, $s1, FILE_SIZE
        andi    $t0, $t0, FILE_POLLED
        beq     $t0, $zero, scan_test
        addiu   $s0, $s0, 1
        addiu   $a0, $s0, -1
        addiu   $a1, $zero, 0x6602
        jal     IOCTL_SERVICE
        move    $a2, $zero
        placed_at 0xBFC04510
        addiu   $t9, $zero, FILE_COUNT  # the service need not keep it
scan_test:
        bne     $s0, $t9, scan_next
        nop
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        fill_to 0xBFC04538

# Open (a0 = path, a1 = mode): takes a free record, binds it to the device the path's prefix names and
# asks the device's open routine for the rest of the path; v0 = the handle, or -1 with 24 (no free
# record), 19 (no such device) or the device's code in the error word. The mode becomes the record's
# flags, so a mode of 0 leaves the record free. Changes what the calls change.
        rom_routine file_open, 0xBFC046C0, 0xBFC04790
        addiu   $sp, $sp, -48           # the device word at 16, the unit word at 20
        sw      $ra, 44($sp)
        sw      $s0, 40($sp)
        sw      $a0, 48($sp)
        sw      $a1, 52($sp)
        jal     FILE_ALLOCATE
        nop
        placed_at 0xBFC046DC
        bne     $v0, $zero, open_parse
        move    $s0, $v0
        addiu   $t0, $zero, ERROR_NO_RECORD
        sw      $t0, FILE_ERROR_WORD($zero)
        b       open_done
        addiu   $v0, $zero, -1
open_free:
        sw      $zero, FILE_FLAGS($s0)
        b       open_done
        addiu   $v0, $zero, -1
        nop                             # no path runs this word
open_parse:
        lw      $a0, 48($sp)
        addiu   $a1, $sp, 16
        addiu   $a2, $sp, 20
        jal     PREFIX_PARSE
        nop
        placed_at 0xBFC04718
        addiu   $t0, $zero, -1
        bne     $v0, $t0, open_found
        move    $a1, $v0                # the rest of the path
        addiu   $t0, $zero, ERROR_NO_DEVICE
        b       open_free
        sw      $t0, FILE_ERROR_WORD($zero)
open_failed:
        lw      $t0, FILE_ERROR($s0)
        nop
        sw      $t0, FILE_ERROR_WORD($zero)
        b       open_free
        nop
open_found:                             # position, transfer words and error code stay as they were
        lw      $a2, 52($sp)
        lw      $t1, 20($sp)
        lw      $t2, 16($sp)
        sw      $a2, FILE_FLAGS($s0)
        sw      $t1, FILE_UNIT($s0)
        sw      $t2, FILE_DEVICE($s0)
        lw      $t3, DEVICE_FLAGS($t2)
        lw      $t9, DEVICE_OPEN($t2)
        sw      $t3, FILE_DEVICE_FLAGS($s0)
        jalr    $t9
        move    $a0, $s0
        placed_at 0xBFC04770
        bne     $v0, $zero, open_failed
        nop
        sw      $zero, FILE_POSITION($s0)
        lw      $v0, FILE_HANDLE($s0)
open_done:
        lw      $ra, 44($sp)
        lw      $s0, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Seek (a0 = handle, a1 = offset, a2 = whence): whence 0 sets the position, 1 adds the offset (32-bit,
# wrapping), 2 keeps it; v0 = the position. A missing or free record gives -1 with 9; another whence
# prints its report and gives -1 with 22 in the error word and the record's. The device is not told.
# Changes v0, t0-t2 and what the calls change.
        rom_routine file_seek, 0xBFC04790, 0xBFC04840
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a1, 36($sp)
        sw      $a2, 40($sp)
        jal     HANDLE_RECORD
        nop
        placed_at 0xBFC047A8
        beq     $v0, $zero, seek_error
        addiu   $t0, $zero, ERROR_BAD_HANDLE
        lw      $t0, FILE_FLAGS($v0)
        lw      $a1, 36($sp)
        lw      $a2, 40($sp)
        beq     $t0, $zero, seek_error
        addiu   $t0, $zero, ERROR_BAD_HANDLE
        beq     $a2, $zero, seek_start
        addiu   $t1, $zero, 1
        beq     $a2, $t1, seek_current
        addiu   $t1, $zero, 2
        bne     $a2, $t1, seek_bad_whence
        sw      $v0, 16($sp)            # the record, for the report's path
seek_position:
        lw      $v0, FILE_POSITION($v0)
seek_return:
        lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
seek_start:
        sw      $a1, FILE_POSITION($v0)
        b       seek_return
        move    $v0, $a1
seek_current:
        lw      $t2, FILE_POSITION($v0)
        nop
        addu    $t2, $t2, $a1
        sw      $t2, FILE_POSITION($v0)
        b       seek_return
        move    $v0, $t2
seek_error:
        sw      $t0, FILE_ERROR_WORD($zero)
        b       seek_return
        addiu   $v0, $zero, -1
seek_bad_whence:                        # a1 the offset, a2 the whence
        lui     $a0, %hi(TEXT_BAD_WHENCE)
        jal     PRINT
        addiu   $a0, $a0, %lo(TEXT_BAD_WHENCE)
        placed_at 0xBFC0482C
        lw      $t1, 16($sp)
        addiu   $t0, $zero, ERROR_BAD_ARGUMENT
        b       seek_error
        sw      $t0, FILE_ERROR($t1)
        nop                             # no path runs this word

# The body of read and write (a0 = handle, a1 = buffer, a2 = length in bytes), which differ in the
# direct routine's slot and the direction given to the transfer routine. A missing or free record
# gives -1 with 9. After the pre-transfer scan, a direct device's routine gets (record, buffer,
# length) and its result is returned, the position untouched; any other device gets the buffer and
# length in the record (the length in blocks on a block device, whose position must then be a whole
# number of blocks: else a report and -1, no error code) and its transfer routine (record, direction,
# the byte length), whose positive count moves the position. A negative result copies the record's
# error code into the error word. A block size of 0 ends in the divide guard's break.
.macro transfer_body p, direct, direction, handle_return, scan_return, direct_return, report_return, transfer_return
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        move    $s1, $a1                # the buffer
        jal     HANDLE_RECORD
        move    $s2, $a2                # the length
        placed_at \handle_return
        beq     $v0, $zero, \p\()_bad_handle
        move    $s0, $v0
        lw      $t0, FILE_FLAGS($s0)
        nop
        beq     $t0, $zero, \p\()_bad_handle
        nop
        b       \p\()_scan
        nop
\p\()_bad_handle:
        addiu   $t3, $zero, ERROR_BAD_HANDLE
        addiu   $v0, $zero, -1
\p\()_error:
        sw      $t3, FILE_ERROR_WORD($zero)
\p\()_return:
        lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40
\p\()_scan:
        jal     PRE_TRANSFER_SCAN
        nop
        placed_at \scan_return
        lw      $t0, FILE_DEVICE_FLAGS($s0)
        lw      $t1, FILE_DEVICE($s0)
        andi    $t0, $t0, DEVICE_IS_DIRECT
        beq     $t0, $zero, \p\()_transfer
        move    $a1, $s1
        lw      $t9, \direct($t1)
        move    $a2, $s2
        jalr    $t9
        move    $a0, $s0
        placed_at \direct_return
\p\()_result:                           # also the transfer's result when it is not positive
        bgez    $v0, \p\()_return
        nop
        lw      $t3, FILE_ERROR($s0)
        b       \p\()_error
        nop
\p\()_transfer:
        lw      $t1, FILE_DEVICE($s0)   # the device's own flags, read at every call
        sw      $s1, FILE_BUFFER($s0)
        lw      $t2, DEVICE_FLAGS($t1)
        nop
        andi    $t2, $t2, DEVICE_IS_BLOCK
        beq     $t2, $zero, \p\()_call
        sw      $s2, FILE_LENGTH($s0)
        lw      $t3, DEVICE_BLOCK_SIZE($t1)
        lw      $t4, FILE_POSITION($s0)
        bne     $t3, $zero, \p\()_divide
        divu    $zero, $t4, $t3
        break   7
\p\()_divide:
        mfhi    $t5
        beq     $t5, $zero, \p\()_blocks
        nop
        lui     $a0, %hi(TEXT_MISALIGNED)
        jal     PRINT
        addiu   $a0, $a0, %lo(TEXT_MISALIGNED)
        placed_at \report_return
        b       \p\()_return
        addiu   $v0, $zero, -1
\p\()_blocks:
        divu    $zero, $s2, $t3
        mflo    $t6                     # a remainder of the length is dropped
        sw      $t6, FILE_LENGTH($s0)
\p\()_call:
        lw      $t9, DEVICE_TRANSFER($t1)
        addiu   $a1, $zero, \direction
        move    $a2, $s2
        move    $a0, $s0
        jalr    $t9
        nop
        placed_at \transfer_return
        blez    $v0, \p\()_result
        nop
        lw      $t0, FILE_POSITION($s0)
        nop
        addu    $t0, $t0, $v0
        b       \p\()_return
        sw      $t0, FILE_POSITION($s0)
.endm

        rom_routine file_read, 0xBFC04840, 0xBFC04974
        transfer_body read, DEVICE_READ, 1, 0xBFC04860, 0xBFC048AC, 0xBFC048D0, 0xBFC0492C, 0xBFC04958

        rom_routine file_write, 0xBFC04974, 0xBFC04AA8
        transfer_body write, DEVICE_WRITE, 2, 0xBFC04994, 0xBFC049E0, 0xBFC04A04, 0xBFC04A60, 0xBFC04A8C

# Close (a0 = handle): the device's close routine, then the record is freed whatever it answers; v0 =
# the handle, or -1 with 9 for a missing or free record or with the device's code when it fails.
# Changes v0, t0, t1, t3, t9 and what the calls change.
        rom_routine file_close, 0xBFC04AA8, 0xBFC04B2C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        jal     HANDLE_RECORD
        nop
        placed_at 0xBFC04ABC
        addiu   $t3, $zero, ERROR_BAD_HANDLE
        beq     $v0, $zero, close_error
        move    $s0, $v0
        lw      $t0, FILE_FLAGS($s0)
        nop
        bne     $t0, $zero, close_call
        nop
close_error:
        sw      $t3, FILE_ERROR_WORD($zero)
        addiu   $v0, $zero, -1
close_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
close_failed:
        lw      $t3, FILE_ERROR($s0)
        b       close_error
        nop
close_call:
        lw      $t1, FILE_DEVICE($s0)
        nop
        lw      $t9, DEVICE_CLOSE($t1)
        nop
        jalr    $t9
        move    $a0, $s0
        placed_at 0xBFC04B14
        sw      $zero, FILE_FLAGS($s0)
        bne     $v0, $zero, close_failed
        nop
        lw      $v0, FILE_HANDLE($s0)
        b       close_return
        nop

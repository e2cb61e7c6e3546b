# The standard streams: handles 0 and 1 opened for reading and writing on the standard-stream path, the
# set-up that installs its device by mode, the restart of the whole file layer, and the byte output
# that sends a buffer to B0 function 0x3D.
        .include "bios.inc"
        .include "file_layer.inc"

# Restart (a0 = value for A0 function 0x3A): closes handles 0-15, runs the set-up again with the kept
# mode, then jumps to A0 function 0x3A with the value. Changes what the calls change.
        rom_routine file_restart, 0xBFC04538, 0xBFC0459C
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        sw      $a0, 32($sp)
        move    $s0, $zero
restart_close:
        move    $a0, $s0
        addiu   $s0, $s0, 1
        jal     FILE_CLOSE              # failures only set the error word
        nop
        placed_at 0xBFC0455C
        sltiu   $t0, $s0, FILE_COUNT
        bne     $t0, $zero, restart_close
        nop
        lui     $a0, %hi(STREAM_MODE)
        lw      $a0, %lo(STREAM_MODE)($a0)
        nop
        jal     STREAM_SETUP
        nop
        placed_at 0xBFC0457C
        lw      $a0, 32($sp)
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 32
        a0_jump 0x3A
        fill_to 0xBFC0459C

# Byte output (a0 = buffer, a1 = count, unsigned): one B0 function 0x3D call per byte, in order, with
# the byte sign-extended; v0 = the last call's result, unchanged for a count of 0. Changes what the
# calls change.
        rom_routine byte_output, 0xBFC04668, 0xBFC046C0
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $a0
        move    $s1, $a1
output_next:
        bne     $s1, $zero, output_byte
        nop
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
output_byte:
        lb      $a0, 0($s0)
        addiu   $s0, $s0, 1
        addiu   $s1, $s1, -1
        addiu   $t2, $zero, 0xB0
        addiu   $t1, $zero, 0x3D
        jalr    $t2
        nop
        placed_at 0xBFC046B8
        j       output_next
        nop

# Reopen: closes handles 0 and 1 and opens the standard-stream path for reading (handle 0, the lowest
# free record) and, when that gave 0, for writing; v0 = the last open's result. Changes what the
# calls change.
        rom_routine stream_reopen, 0xBFC04B2C, 0xBFC04B84
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        jal     FILE_CLOSE              # a handle not open only sets the error word
        move    $a0, $zero
        placed_at 0xBFC04B40
        lui     $s0, %hi(TEXT_STREAM_PATH)
        jal     FILE_CLOSE
        addiu   $a0, $zero, 1
        placed_at 0xBFC04B4C
        addiu   $a0, $s0, %lo(TEXT_STREAM_PATH)
        jal     FILE_OPEN
        addiu   $a1, $zero, 1
        placed_at 0xBFC04B58
        bne     $v0, $zero, reopen_done
        addiu   $a0, $s0, %lo(TEXT_STREAM_PATH)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $a1, $zero, 2
        j       FILE_OPEN               # its result goes straight to the caller
        addiu   $sp, $sp, 24
reopen_done:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Set-up (a0 = mode): POST 3, the output column to 0 and the standard-stream device removed, POST 4;
# mode 1 stops there. Otherwise A0 function 0x99 (mode 0) or 0x98 (any other mode) installs a device,
# then POST 5, the reopen, POST 6. v0 is left at 1 after mode 1 and at 6 otherwise. Changes what the
# calls change.
        rom_routine stream_setup, 0xBFC04B84, 0xBFC04C0C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0                # the mode
        lui     $t0, POST_HI
        addiu   $v0, $zero, 3
        sb      $v0, POST_LO($t0)
        lui     $t2, %hi(OUTPUT_COLUMN)
        addiu   $t2, $t2, %lo(OUTPUT_COLUMN)
        sw      $zero, 0($t2)
        lui     $a0, %hi(TEXT_STREAM_DEVICE)
        jal     DEVICE_REMOVE_BY_NAME   # 1 or 0, not looked at
        addiu   $a0, $a0, %lo(TEXT_STREAM_DEVICE)
        placed_at 0xBFC04BB8
        lui     $t0, POST_HI
        addiu   $v0, $zero, 4
        sb      $v0, POST_LO($t0)
        addiu   $v0, $zero, 1
        bne     $s0, $v0, setup_install
        addiu   $t2, $zero, 0xA0
setup_done:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
setup_install:
        bne     $s0, $zero, setup_call
        addiu   $t1, $zero, 0x98
        addiu   $t1, $zero, 0x99        # mode 0
setup_call:
        jalr    $t2
        lui     $s0, POST_HI            # the mode is not needed any more
        placed_at 0xBFC04BF4
        addiu   $v0, $zero, 5
        jal     STREAM_REOPEN
        sb      $v0, POST_LO($s0)
        placed_at 0xBFC04C00
        addiu   $v0, $zero, 6
        b       setup_done
        sb      $v0, POST_LO($s0)

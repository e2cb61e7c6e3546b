# The console port device on the expansion port: its status and data bytes at 0x1F802000/0x1F802002
# and its acknowledge registers at 0x1F802030/0x1F802032, polled, never interrupting. Received bytes go
# to the console input buffer through C0 0x15; the device table holds these routines.
        .include "bios.inc"

        .equ    IO_HI, 0x1F80
        .equ    PORT_REGISTERS, 0x1F802000      # status, then data at + 2
        .equ    PORT_ACKNOWLEDGE, 0x1F802030    # acknowledge, then control at + 2
        .equ    PORT_BASE_WORD, 0xB050          # the kernel keeps the two bases here
        .equ    ACKNOWLEDGE_WORD, 0xB04C
        .equ    INPUT_BUFFER, 0xAF40            # flags, first and second pointer, storage
        .equ    INPUT_STORAGE, 0xAF4C
        .equ    STATUS_RECEIVED, 0x10
        .equ    STATUS_READY, 0x08              # the port takes a byte to send
        .equ    HELD, 0x2                       # the input buffer's flag: output held
        .equ    MODE_WRITE, 0x2
        .equ    MODE_NON_BLOCKING, 0x4
        .equ    DIRECTION_TEXT, 0xBFC09D08      # C0 0x19's report of a direction
        .equ    FORMAT_PRINT, 0xBFC04F64        # A0 0x3F: a0 = the format, the values from a1 on
        .equ    STREAM_DEVICE_NAME, 0xBFC097A8  # "tty"
        .equ    UNITS, 2
        .equ    ERROR_NO_UNIT, 6

.macro fill_to start, end
        .fill   ((\end - \start) - (. - kv_block_start)) / 4, 4, 0
.endm

# Stores the register bases, clears bit 0 of the control register, acknowledges, sets bit 4 and leaves
# both buffer pointers 0 (an open sets them). The ROM reads are the port's settling delays. Leaves
# v0 = 0xAF40.
        rom_routine port_init, 0xBFC07968, 0xBFC079C8
        lui     $v1, IO_HI
        ori     $v0, $v1, PORT_REGISTERS & 0xFFFF
        lui     $t0, 1
        sw      $v0, PORT_BASE_WORD - 0x10000($t0)
        lbu     $t1, 0x2032($v1)
        ori     $t2, $v1, PORT_ACKNOWLEDGE & 0xFFFF
        andi    $t1, $t1, 0xFE
        sb      $t1, 0x2032($v1)
        sw      $t2, ACKNOWLEDGE_WORD - 0x10000($t0)
        lui     $t3, 0xBFC0
        lbu     $t4, 0($t3)
        addiu   $t5, $zero, 0x20
        sb      $t5, 0x2030($v1)
        lbu     $t1, 0x2032($v1)
        nop
        ori     $t1, $t1, 0x10
        sb      $t1, 0x2032($v1)
        lbu     $t4, 0($t3)
        addiu   $v0, $t0, INPUT_BUFFER - 0x10000
        sw      $zero, 8($v0)
        jr      $ra
        sw      $zero, 4($v0)
        fill_to 0xBFC07968, 0xBFC079C8

# Opens the device for the block at a0: units 0 and 1 only (else error 6, v0 = -1); marks the block
# for the console sweep and empties the input buffer. v0 = 0.
        rom_routine port_open, 0xBFC079C8, 0xBFC07A24
        lui     $t0, 0xBF80
        addiu   $t1, $zero, 0x0C
        sb      $t1, 0x2041($t0)                # the POST display
        lw      $t2, 4($a0)
        nop
        sltiu   $t3, $t2, UNITS
        beq     $t3, $zero, port_open_no_unit
        nop
        lw      $t5, 0($a0)
        lui     $v1, 1
        ori     $t5, $t5, 0x1000
        sw      $t5, 0($a0)
        addiu   $t6, $v1, INPUT_STORAGE - 0x10000
        sw      $t6, INPUT_BUFFER + 8 - 0x10000($v1)
        sw      $t6, INPUT_BUFFER + 4 - 0x10000($v1)
        jr      $ra
        addu    $v0, $zero, $zero
        nop
        nop
        placed_at 0xBFC07A14
port_open_no_unit:
        addiu   $t4, $zero, ERROR_NO_UNIT
        sw      $t4, 24($a0)
        jr      $ra
        addiu   $v0, $zero, -1

# Takes one received byte from the port: v0 = 0x100 | the byte, or 0 when none is waiting.
        rom_routine port_poll, 0xBFC07A24, 0xBFC07A74
        lui     $t0, 1
        lw      $t1, PORT_BASE_WORD - 0x10000($t0)
        addu    $v0, $zero, $zero
        lbu     $t2, 0($t1)
        nop
        andi    $t2, $t2, STATUS_RECEIVED
        beq     $t2, $zero, port_poll_done
        nop
        lw      $t3, ACKNOWLEDGE_WORD - 0x10000($t0)
        lbu     $t4, 2($t1)
        addiu   $t5, $zero, 0x20
        sb      $t5, 0($t3)
        lbu     $t6, 2($t3)
        lui     $t7, 0xBFC0
        ori     $t6, $t6, 0x10
        sb      $t6, 2($t3)
        lbu     $t8, 0($t7)
        ori     $v0, $t4, 0x100
port_poll_done:
        jr      $ra
        nop

# Moves bytes for the block at a0: a1 = 1 reads into the caller's buffer from the input buffer, after
# draining the port into it, waiting for input unless the block is non-blocking; a1 = 2 sends from the
# caller's buffer, waiting while output is held and until the port takes a byte, and sends the byte
# after the last one too (the count is tested before its decrement). v0 = the working count; another
# direction is reported through C0 0x19, whose result is the caller's.
        rom_routine port_transfer, 0xBFC07A74, 0xBFC07CA4
        addiu   $sp, $sp, -48
        sw      $s1, 24($sp)
        sw      $ra, 44($sp)
        sw      $s5, 40($sp)
        sw      $s4, 36($sp)
        sw      $s3, 32($sp)
        sw      $s2, 28($sp)
        sw      $s0, 20($sp)
        lw      $s1, 12($a0)                    # the working count
        addiu   $t0, $zero, 1
        beq     $a1, $t0, transfer_read
        addu    $s0, $a0, $zero
        addiu   $t1, $zero, 2
        beq     $a1, $t1, transfer_write
        nop
        b       transfer_other
        addiu   $t1, $zero, 0x19
        placed_at 0xBFC07AB8
transfer_read:
        blez    $s1, transfer_return
        nop
        ori     $s3, $zero, INPUT_BUFFER
        b       transfer_poll
        addiu   $s4, $zero, 0xC0
        placed_at 0xBFC07ACC
transfer_other:
        lui     $a0, %hi(DIRECTION_TEXT)
        addiu   $a0, $a0, %lo(DIRECTION_TEXT)
        addiu   $t9, $zero, 0xC0
        lw      $ra, 44($sp)
        lw      $s5, 40($sp)
        lw      $s4, 36($sp)
        lw      $s3, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $t9
        addiu   $sp, $sp, 48
        placed_at 0xBFC07AFC
transfer_put:
        addu    $a0, $s3, $zero                 # C0 0x15: the poll's value into the buffer
        jalr    $s4
        addiu   $t1, $zero, 0x15
        placed_at 0xBFC07B08
transfer_poll:
        jal     port_poll
        nop
        placed_at 0xBFC07B10
        bne     $v0, $zero, transfer_put
        addu    $a1, $v0, $zero
        lw      $t0, 0($s0)
        nop
        andi    $t0, $t0, MODE_NON_BLOCKING
        beq     $t0, $zero, transfer_wait_test
        nop
        lw      $t1, 4($s3)                     # non-blocking: an empty buffer ends the read
        lw      $t2, 8($s3)
        nop
        bne     $t1, $t2, transfer_take
        addu    $a0, $s3, $zero
        b       transfer_return_difference
        nop
        placed_at 0xBFC07B48
transfer_wait:
        jalr    $s4                             # C0 0x16
        addiu   $t1, $zero, 0x16
        placed_at 0xBFC07B50
transfer_wait_test:
        lw      $t4, 4($s3)
        lw      $t5, 8($s3)
        nop
        beq     $t4, $t5, transfer_wait
        nop
        addu    $a0, $s3, $zero
        placed_at 0xBFC07B68
transfer_take:
        jalr    $s4                             # C0 0x17: the oldest byte of the buffer
        addiu   $t1, $zero, 0x17
        placed_at 0xBFC07B70
        lw      $t6, 8($s0)
        nop
        addiu   $t7, $t6, 1
        sw      $t7, 8($s0)
        sb      $v0, 0($t6)
        lw      $t8, 12($s0)
        nop
        addiu   $s1, $t8, -1
        b       transfer_read
        sw      $s1, 12($s0)
        placed_at 0xBFC07B98
transfer_return_difference:
        lw      $t0, 12($s0)                    # the working count less the remaining one
        nop
        subu    $s1, $s1, $t0
        b       transfer_return
        nop
        nop
        nop
        nop
        placed_at 0xBFC07BB8
transfer_return:
        addu    $v0, $s1, $zero
        lw      $ra, 44($sp)
        lw      $s5, 40($sp)
        lw      $s4, 36($sp)
        lw      $s3, 32($sp)
        lw      $s2, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 48
        placed_at 0xBFC07BE0
transfer_write:
        lw      $t0, 0($s0)
        nop
        andi    $t0, $t0, MODE_WRITE
        beq     $t0, $zero, transfer_return
        nop
        ori     $s3, $zero, INPUT_BUFFER
        lui     $s2, 0xBFC0                     # the ROM's first byte, read as a delay
        b       transfer_write_test
        addu    $t9, $s1, $zero
        placed_at 0xBFC07C04
transfer_write_test:
        blez    $t9, transfer_return
        addu    $s1, $t9, $zero
        lw      $t0, 8($s0)
        nop
        addiu   $t1, $t0, 1
        sw      $t1, 8($s0)
        lb      $s5, 0($t0)
        placed_at 0xBFC07C20
transfer_held_test:
        lw      $t2, 0($s3)
        nop
        andi    $t2, $t2, HELD
        bne     $t2, $zero, transfer_held_wait
        addiu   $t7, $zero, 0xC0
        placed_at 0xBFC07C34
transfer_ready_test:
        lw      $t3, PORT_BASE_WORD - INPUT_BUFFER($s3)
        nop
        lbu     $t4, 0($t3)
        nop
        andi    $t4, $t4, STATUS_READY
        beq     $t4, $zero, transfer_ready_wait
        addiu   $t7, $zero, 0xC0
        sb      $s5, 2($t3)
        lw      $t5, ACKNOWLEDGE_WORD - INPUT_BUFFER($s3)
        nop
        lbu     $t6, 2($t5)
        nop
        ori     $t6, $t6, 0x10
        sb      $t6, 2($t5)
        lbu     $t7, 0($s2)
        lw      $t9, 12($s0)                    # the count as it was, for the test
        nop
        addiu   $t8, $t9, -1
        b       transfer_write_test
        sw      $t8, 12($s0)
        placed_at 0xBFC07C84
transfer_held_wait:
        jalr    $t7                             # C0 0x16
        addiu   $t1, $zero, 0x16
        placed_at 0xBFC07C8C
        b       transfer_held_test
        nop
        placed_at 0xBFC07C94
transfer_ready_wait:
        jalr    $t7                             # C0 0x16
        addiu   $t1, $zero, 0x16
        placed_at 0xBFC07C9C
        b       transfer_ready_test
        nop

# Control requests on the block at a0: 0x7402 empties the input buffer, 0x7403 opens again (a tail
# jump), 0x6602 drains the port into the buffer up to a NUL byte (each byte sign-extended), 0x7401 sets
# or clears bit 0 of the buffer's flag word as a2 is non-zero or zero. v0 = 0; an unknown command sets
# error 22 and gives -1.
        rom_routine port_control, 0xBFC07CA4, 0xBFC07D94
        addiu   $t0, $zero, 0x7402
        beq     $a1, $t0, port_control_flush
        slti    $t1, $a1, 0x7403
        beq     $t1, $zero, port_control_high
        addiu   $t0, $zero, 0x7403
        addiu   $t2, $zero, 0x6602
        bne     $a1, $t2, port_control_low
        addiu   $t3, $zero, 0x7401
        addiu   $sp, $sp, -32                   # 0x6602
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        sw      $ra, 28($sp)
        ori     $s0, $zero, INPUT_BUFFER
        addiu   $s1, $zero, 0xC0
        placed_at 0xBFC07CDC
port_control_drain:
        jal     port_poll
        nop
        placed_at 0xBFC07CE4
        sll     $t0, $v0, 24
        sra     $a1, $t0, 24
        bne     $a1, $zero, port_control_put
        addiu   $t1, $zero, 0x15
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        addu    $v0, $zero, $zero
        placed_at 0xBFC07D0C
port_control_low:
        lui     $t4, 1
        bne     $a1, $t3, port_control_unknown
        nop
        lw      $t5, INPUT_BUFFER - 0x10000($t4)    # 0x7401
        addiu   $t7, $zero, -2
        beq     $a2, $zero, port_control_clear
        ori     $t6, $t5, 1
        placed_at 0xBFC07D28
port_control_store:
        sw      $t6, INPUT_BUFFER - 0x10000($t4)
        jr      $ra
        addu    $v0, $zero, $zero
        placed_at 0xBFC07D34
port_control_clear:
        b       port_control_store
        and     $t6, $t5, $t7
        placed_at 0xBFC07D3C
port_control_put:
        jalr    $s1                             # C0 0x15: the byte into the buffer
        addu    $a0, $s0, $zero
        placed_at 0xBFC07D44
        b       port_control_drain
        nop
        nop
        nop
        nop
        placed_at 0xBFC07D58
port_control_high:
        bne     $a1, $t0, port_control_unknown
        nop
        j       port_open
        nop
        placed_at 0xBFC07D68
port_control_unknown:
        addiu   $t0, $zero, 22
        sw      $t0, 24($a0)
        jr      $ra
        addiu   $v0, $zero, -1
        placed_at 0xBFC07D78
port_control_flush:
        lui     $t0, 1
        addiu   $t1, $t0, INPUT_STORAGE - 0x10000
        sw      $t1, INPUT_BUFFER + 8 - 0x10000($t0)
        sw      $t1, INPUT_BUFFER + 4 - 0x10000($t0)
        jr      $ra
        addu    $v0, $zero, $zero
        nop

# Add the device a descriptor of the image describes, through B0 0x47, which returns to the caller.
.macro register_device name, start, end, descriptor
        rom_routine \name, \start, \end
        addiu   $t1, $zero, 0x47
        lui     $a0, %hi(\descriptor)
        addiu   $t9, $zero, 0xB0
        jr      $t9
        addiu   $a0, $a0, %lo(\descriptor)
.endm

        register_device register_console_port, 0xBFC07D94, 0xBFC07DA8, 0xBFC0A3D0
        register_device register_console_stream, 0xBFC07DA8, 0xBFC07DBC, 0xBFC0A380

# C0 0x19: reports an I/O request that cannot be made, the text at a0 printed with the value in a1, and
# fails it: v0 = -1 goes to whoever made the request, as the callers reach it by a tail jump.
        rom_routine io_request_report, 0xBFC23080, 0xBFC230A0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     FORMAT_PRINT
        nop
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        addiu   $v0, $zero, -1

# What the transfer routine reports for a direction other than 1 and 2.
        rom_data direction_text, 0xBFC09D08, 0xBFC09D2C
        .asciz  "console port: no direction %d\n"
        .fill   0xBFC09D2C - 0xBFC09D08 - 31, 1, 0

# The routine of the device operations that have nothing to do: v0 = 0.
        rom_routine port_nothing, 0xBFC230A0, 0xBFC230A8
        jr      $ra
        addu    $v0, $zero, $zero

# The two descriptors, both of the device "tty" that the standard-stream path names: the console
# stream that A0 0x99 (the boot's stream mode) installs, whose transfer never touches the port, so
# that handles 0 and 1 never wait on it, and the console port device that A0 0x98 installs.
.macro descriptor name, start, end, description, init, transfer
        rom_data \name, \start, \end
        .word   STREAM_DEVICE_NAME, 1, 1, \description
        .word   \init, port_open, \transfer, port_nothing
        .word   port_control                    # + 0x20, the control requests
        .rept   (80 - 36) / 4
        .word   port_nothing
        .endr
.endm
        descriptor console_stream_descriptor, 0xBFC0A380, 0xBFC0A3D0, stream_description, port_nothing, port_nothing
        descriptor console_port_descriptor, 0xBFC0A3D0, 0xBFC0A420, port_description, port_init, port_transfer

        rom_data stream_description, 0xBFC09E20, 0xBFC09E30
        .asciz  "console stream"
        .fill   1, 1, 0
        rom_data port_description, 0xBFC09E30, 0xBFC09E40
        .asciz  "console port"
        .fill   3, 1, 0

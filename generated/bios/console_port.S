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

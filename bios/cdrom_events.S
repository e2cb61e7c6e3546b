# The BIOS's CD-ROM service brought up and down: the five CD-ROM events the kernel's driver fires, the
# start-up the boot calls, the drive status query and the CD-ROM device's registration. Everything
# reaches the drive through the A0 and B0 services and the events; no routine here touches a register
# of the controller.
        .include "bios.inc"
        .include "file_layer.inc"
        .include "cdrom.inc"

# Tear-down: enters the critical section, closes the five events in the order they were opened and
# leaves through A0 function 0xA3, whose result is the tear-down's. Interrupts stay off. Changes what
# the calls change.
        rom_routine cd_teardown, 0xBFC02DEC, 0xBFC02E70
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        addiu   $a0, $zero, 1           # enter the critical section
        syscall 0
        nop                             # the closes start where their return addresses are fixed
        nop
        nop
        lw      $a0, CD_HANDLE_DMA($zero)
        b0_call 0x09
        placed_at 0xBFC02E18
        lw      $a0, CD_HANDLE_DONE($zero)
        b0_call 0x09
        placed_at 0xBFC02E28
        lw      $a0, CD_HANDLE_READY($zero)
        b0_call 0x09
        placed_at 0xBFC02E38
        lw      $a0, CD_HANDLE_FAULT($zero)
        b0_call 0x09
        placed_at 0xBFC02E48
        lw      $a0, CD_HANDLE_ERROR($zero)
        b0_call 0x09
        placed_at 0xBFC02E58
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        a0_jump 0xA3
        fill_to 0xBFC02E70

# Event set-up: A0 function 0xA2 (a0-a3 reach it unchanged), then opens the five events of class
# 0xF0000003, mode 0x2000 and no function, keeping their handles, and enables them; leaves the critical
# section, empties the current directory and returns v0 = 0. Changes what the calls change.
        rom_routine cd_events_setup, 0xBFC02E70, 0xBFC02FB8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        nop                             # the first call starts where its return address is fixed
        nop
        nop
        nop
        nop
        nop
        a0_call 0xA2
        placed_at 0xBFC02EA0
        addiu   $s0, $zero, 0xB0        # the B0 vector, for the calls that follow
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, CD_EVENT_CLASS_LO
        ori     $a1, $zero, 0x10
        addiu   $a2, $zero, CD_EVENT_MODE
        move    $a3, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC02EC0
        sw      $v0, CD_HANDLE_DMA($zero)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, CD_EVENT_CLASS_LO
        ori     $a1, $zero, 0x20
        addiu   $a2, $zero, CD_EVENT_MODE
        move    $a3, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC02EE0
        sw      $v0, CD_HANDLE_DONE($zero)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, CD_EVENT_CLASS_LO
        ori     $a1, $zero, 0x40
        addiu   $a2, $zero, CD_EVENT_MODE
        move    $a3, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC02F00
        sw      $v0, CD_HANDLE_READY($zero)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, CD_EVENT_CLASS_LO
        ori     $a1, $zero, 0x80
        addiu   $a2, $zero, CD_EVENT_MODE
        move    $a3, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC02F20
        sw      $v0, CD_HANDLE_FAULT($zero)
        lui     $a0, CD_EVENT_CLASS_HI
        ori     $a0, $a0, CD_EVENT_CLASS_LO
        ori     $a1, $zero, 0x8000
        addiu   $a2, $zero, CD_EVENT_MODE
        move    $a3, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC02F40
        sw      $v0, CD_HANDLE_ERROR($zero)
        lw      $a0, CD_HANDLE_DMA($zero)
        addiu   $t1, $zero, 0x0C
        jalr    $s0
        nop
        placed_at 0xBFC02F54
.irp handle, CD_HANDLE_DONE, CD_HANDLE_READY, CD_HANDLE_FAULT, CD_HANDLE_ERROR
        lw      $a0, \handle($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
.endr
        placed_at 0xBFC02F84
        addiu   $a0, $zero, 2           # leave the critical section
        syscall 0
        sb      $zero, CD_CURRENT_DIR($zero)
        move    $v0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        fill_to 0xBFC02FB8

# Start-up, which the boot calls: the event set-up, A0 function 0x95 again and again until it
# succeeds, a pause of 49,999 passes of a three-instruction loop, then the volume reader, whose result
# is the start-up's (1 the volume was read, 0 not). Changes t0 and what the calls change.
        rom_routine cd_start, 0xBFC02FB8, 0xBFC03000
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        nop                             # the call starts where its return address is fixed
        jal     CD_EVENTS_SETUP
        nop
        placed_at 0xBFC02FCC
        addiu   $t2, $zero, 0xA0
start_controller:
        jalr    $t2
        addiu   $t1, $zero, 0x95
        placed_at 0xBFC02FD8
        beq     $v0, $zero, start_controller
        addiu   $t2, $zero, 0xA0        # the vector again: the service need not keep it
        ori     $t0, $zero, 49999
start_pause:
        addiu   $t0, $t0, -1
        bne     $t0, $zero, start_pause
        nop
        lw      $ra, 16($sp)
        j       CD_VOLUME_READ
        addiu   $sp, $sp, 24
        fill_to 0xBFC03000

# Status query: starts the drive's status command (up to nine refusals, then a disc error 31 and -1)
# and polls without limit for its end: the completion event gives the status byte, sign-extended; the
# error event a disc error 32 and -1. The completion is tested first on every pass. Changes what the
# calls change.
        rom_routine cd_status_query, 0xBFC03000, 0xBFC030BC
        addiu   $sp, $sp, -40           # the status buffer at 16-23
        sw      $ra, 32($sp)
        sw      $s0, 28($sp)
        addiu   $s0, $zero, 9           # the tries left
        nop
status_try:
        addiu   $a0, $sp, 16
        addiu   $t2, $zero, 0xA0
        addiu   $s0, $s0, -1
        jalr    $t2
        addiu   $t1, $zero, 0x7C
        placed_at 0xBFC03028
        bne     $v0, $zero, status_wait
        nop
        bne     $s0, $zero, status_try
        nop
        j       status_refused
status_wait:                            # also the jump's delay slot, where it only sets t2
        addiu   $t2, $zero, 0xB0
        lw      $a0, CD_HANDLE_DONE($zero)
        jalr    $t2
        addiu   $t1, $zero, 0x0B
        placed_at 0xBFC0304C
        beq     $v0, $zero, status_error_test
        addiu   $t2, $zero, 0xB0
        lb      $v0, 16($sp)            # the status byte
status_return:
        lw      $ra, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC03074
status_refused:
        addiu   $a0, $zero, CD_DISC_ERROR
        addiu   $a1, $zero, 31
        a0_call 0xA1
        placed_at 0xBFC03088
        j       status_return
        addiu   $v0, $zero, -1
status_error_test:
        lw      $a0, CD_HANDLE_ERROR($zero)
        jalr    $t2
        addiu   $t1, $zero, 0x0B
        placed_at 0xBFC0309C
        beq     $v0, $zero, status_wait
        addiu   $a0, $zero, CD_DISC_ERROR
        addiu   $a1, $zero, 32
        a0_call 0xA1
        placed_at 0xBFC030B4
        j       status_return
        addiu   $v0, $zero, -1

# Device registration: adds the CD-ROM device's descriptor through B0 function 0x47, whose result is
# passed on. Changes a0, t1 and t2 and what the call changes.
        rom_routine cd_device_add, 0xBFC030BC, 0xBFC030D0
        lui     $a0, %hi(CD_DESCRIPTOR)
        addiu   $a0, $a0, %lo(CD_DESCRIPTOR)
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x47

# The memory-card driver's fast data hook and the verifiers of the driver's two handler records. All
# three run inside the exception, with interrupts off.
        .include "bios.inc"
        .include "kernel.inc"

# The fast data hook, called by the exception entry (ra = 0x282C) once the card set-up has patched it
# in, after the entry saved at, v0, v1, ra and the resume PC. While a sector's data phase runs and the
# serial interrupt is pending and enabled, it moves one data byte (2 in the port's status byte: receive
# into the buffer, 4: send from it), folds it into the checksum, acknowledges the port and leaves the
# exception at once through the current thread. Otherwise it returns v0 = 0, having changed only v1.
# Uses at, v0, v1 and k0 alone: the registers the entry saved, and the kernel's own.
        kernel_routine card_fast_hook, 0x00003554, 0x000036D8
        lw      $v0, CARD_FAST_ACTIVE($zero)
        nop
        nop
        beq     $v0, $zero, hook_return
        lui     $v1, SIO_BASE_HI
        lw      $v0, I_STAT($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, hook_return         # not the serial port's interrupt
        nop
        placed_at 0x0000357C                    # these four words may be patched (image_frame.S)
        lw      $v0, I_MASK($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, hook_return         # the serial interrupt is masked
        nop
        lw      $v0, CARD_FAST_STATUS_PTR($zero)
        nop
        lbu     $v0, 0($v0)                     # the direction
        addiu   $at, $zero, 2
        nop
        beq     $v0, $at, hook_receive
        addiu   $at, $zero, 4
        bne     $v0, $at, hook_leave            # neither: no port access
        nop
        placed_at 0x000035B4
hook_send:
        lw      $at, CARD_FAST_BUFFER_PTR($zero)
        nop
        lbu     $v0, 0($at)
        addiu   $at, $at, 1
        sw      $at, CARD_FAST_BUFFER_PTR($zero)
        lbu     $at, SIO_DATA($v1)              # the card's answer is not wanted
        sb      $v0, SIO_DATA($v1)
        lhu     $at, SIO_CTRL($v1)
        nop
        ori     $at, $at, 0x10
        sh      $at, SIO_CTRL($v1)
        lw      $at, CARD_FAST_CHECKSUM_PTR($zero)
        nop
        lw      $v1, 0($at)
        nop
        xor     $v1, $v1, $v0
        sw      $v1, 0($at)
        lui     $at, SIO_BASE_HI
        addiu   $v1, $zero, -129                # 0xFFFFFF7F: clears the serial bit alone
        sw      $v1, I_STAT($at)
        lw      $v0, CARD_FAST_COUNT($zero)
        nop
        addiu   $v0, $v0, 1
        nop
        sltiu   $at, $v0, 128                   # a write sends all 128 bytes
        bne     $at, $zero, hook_leave
        sw      $v0, CARD_FAST_COUNT($zero)
        j       hook_leave
        sw      $zero, CARD_FAST_ACTIVE($zero)
        placed_at 0x00003628
hook_receive:
        lbu     $v0, SIO_DATA($v1)
        lw      $at, CARD_FAST_BUFFER_PTR($zero)
        nop
        sb      $v0, 0($at)
        addiu   $at, $at, 1
        sw      $at, CARD_FAST_BUFFER_PTR($zero)
        sb      $zero, SIO_DATA($v1)            # clocks in the next byte
        lhu     $at, SIO_CTRL($v1)
        nop
        ori     $at, $at, 0x10
        sh      $at, SIO_CTRL($v1)
        lw      $at, CARD_FAST_CHECKSUM_PTR($zero)
        nop
        lw      $v1, 0($at)
        nop
        xor     $v1, $v1, $v0
        sw      $v1, 0($at)
        lui     $at, SIO_BASE_HI
        addiu   $v1, $zero, -129
        sw      $v1, I_STAT($at)
        lw      $v0, CARD_FAST_COUNT($zero)
        nop
        addiu   $v0, $v0, 1
        nop
        sltiu   $at, $v0, 127                   # a read's step routine takes the last byte itself
        bne     $at, $zero, hook_leave
        sw      $v0, CARD_FAST_COUNT($zero)
        j       hook_leave
        sw      $zero, CARD_FAST_ACTIVE($zero)
        placed_at 0x0000369C
hook_return:
        jr      $ra
        move    $v0, $zero
        placed_at 0x000036A4
hook_leave:                                     # the thread's saved registers back, and out
        lw      $k0, DIR_PROCESS_BLOCK($zero)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $at, THREAD_REGS + 4($k0)
        lw      $v0, THREAD_REGS + 8($k0)
        lw      $v1, THREAD_REGS + 12($k0)
        lw      $ra, THREAD_REGS + 124($k0)
        lw      $k0, THREAD_RESUME_PC($k0)
        nop
        jr      $k0
        rfe
        nop

# The card record's verifier: 1 when the serial interrupt is enabled and pending and no data phase
# runs (the hook serves those), else 0. Changes v0, v1.
        kernel_routine card_verifier, 0x000036D8, 0x0000371C
        lui     $v0, IO_BASE_HI
        lw      $v0, I_MASK($v0)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, card_verifier_return
        lui     $v1, IO_BASE_HI
        lw      $v1, I_STAT($v1)
        nop
        andi    $v1, $v1, 0x80
        beq     $v1, $zero, card_verifier_return
        move    $v0, $zero
        lw      $v0, CARD_FAST_ACTIVE($zero)
        nop
        sltiu   $v0, $v0, 1
        nop
        placed_at 0x00003714
card_verifier_return:
        jr      $ra
        nop

# The pad record's verifier: bit 0 of the interrupt status when the vertical blank is enabled, else
# 0. Changes v0, v1.
        kernel_routine pad_verifier, 0x0000371C, 0x00003748
        lui     $v0, IO_BASE_HI
        lw      $v0, I_MASK($v0)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, pad_verifier_return
        lui     $v1, IO_BASE_HI
        lw      $v0, I_STAT($v1)
        nop
        andi    $v0, $v0, 1
        placed_at 0x00003740
pad_verifier_return:
        jr      $ra
        nop

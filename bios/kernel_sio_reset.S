# The serial port's reset and a pad port's release: the two routines that put the port the pads and
# memory cards share into a known state.
        .include "bios.inc"
        .include "kernel.inc"

# The pad port release (a0 = port): marks the port's receive buffer as failed (status 0xFF) and drops
# the select, holding it for one short delay first when the hold switch is set. Changes v0, v1 (and a0
# on the holding path); v0 is left 0x1F800000. The pad exchange reaches it by a tail jump.
        kernel_routine pad_release, 0x00003748, 0x000037C0
        lui     $v0, 1
        sll     $v1, $a0, 2
        addu    $v0, $v0, $v1
        lw      $v0, PAD_BUFFERS - 0x10000($v0)
        addiu   $v1, $zero, 0xFF
        sb      $v1, 0($v0)                     # the buffer's status byte
        lui     $v1, 1
        lw      $v1, PAD_ABORT_SELECT_HOLD - 0x10000($v1)
        lui     $v0, SIO_BASE_HI
        nop
        beq     $v1, $zero, release_now
        addiu   $v1, $zero, 0x0002              # port 0's select
        addiu   $sp, $sp, -24                   # the delay counts in the caller's frame: open one
        beq     $a0, $zero, release_hold
        sw      $ra, 20($sp)
        addiu   $v1, $zero, 0x2002              # port 1's select
        placed_at 0x00003788
release_hold:
        sh      $v1, SIO_CTRL($v0)
        addiu   $a0, $zero, 10
        jal     DELAY
        nop
        placed_at 0x00003798
        lui     $v0, SIO_BASE_HI
        sh      $zero, SIO_CTRL($v0)
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        placed_at 0x000037B0
release_now:
        sh      $zero, SIO_CTRL($v0)
        jr      $ra
        nop
        nop

# The serial port reset: port reset, baud reload 0x88, mode 0x0D, port off, then port 0 and port 1
# selected for one delay each, and off again; clears the card driver's flag-check switch. Seven
# half-word writes. Changes v0, v1, a0 (v0 is left 0). The third delay is the second body's first word.
        kernel_routine sio_reset, 0x000037C0, 0x00003810
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $s0, SIO_BASE_HI
        sw      $ra, 20($sp)
        addiu   $v0, $zero, 0x0040
        sh      $v0, SIO_CTRL($s0)              # reset the port
        addiu   $v0, $zero, 0x0088
        sh      $v0, SIO_BAUD($s0)
        addiu   $v0, $zero, 0x000D
        sh      $v0, SIO_MODE($s0)
        sh      $zero, SIO_CTRL($s0)
        addiu   $a0, $zero, 10
        jal     DELAY
        nop
        placed_at 0x000037F8
        addiu   $v0, $zero, 0x0002
        sh      $v0, SIO_CTRL($s0)              # select port 0
        jal     DELAY
        addiu   $a0, $zero, 10
        placed_at 0x00003808
        addiu   $v0, $zero, 0x2002
        sh      $v0, SIO_CTRL($s0)              # select port 1

        kernel_routine sio_reset_end, 0x00003810, 0x00003834
        jal     DELAY
        addiu   $a0, $zero, 10
        placed_at 0x00003818
        sh      $zero, SIO_CTRL($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        sw      $zero, CARD_SKIP_FLAG_CHECK($zero)
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# Event delivery and re-arming over the event control blocks that 0x120 and 0x124 name. A block takes
# part only when its status, class and specifier match, tested in that order.
        .include "bios.inc"
        .include "kernel.inc"

# Delivery (a0 = class, a1 = specifier): a matching enabled block in marking mode becomes delivered; one
# in calling mode has its handler called with a0 and a1, and stays enabled. Returns v0 = 0; keeps a0,
# a1, s0-s2, sp and ra; keeps a0 and a1 across handlers in the caller's argument words.
        kernel_routine event_deliver, 0x00002610, 0x000026E4
        addiu   $sp, $sp, -32
        sw      $s2, 24($sp)
        sw      $ra, 28($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $s0, DIR_EVENTS($zero)          # the block
        lw      $s1, DIR_EVENTS_SIZE($zero)
        addiu   $s2, $zero, EVENT_ENABLED
        addu    $s1, $s1, $s0                   # the end of the blocks
        nop
        nop
        placed_at 0x0000263C
deliver_test:
        sltu    $v0, $s0, $s1
        bne     $v0, $zero, deliver_block
        nop
        lw      $ra, 28($sp)                    # v0 = 0: the comparison that ended the walk
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        placed_at 0x00002660
deliver_block:
        lw      $v0, EVENT_STATUS($s0)
        lw      $v1, EVENT_CLASS($s0)
        bne     $v0, $s2, deliver_next
        nop
        lw      $v0, EVENT_SPECIFIER($s0)
        nop
        bne     $v1, $a0, deliver_next
        nop
        lw      $v1, EVENT_MODE($s0)
        lw      $t2, EVENT_HANDLER($s0)
        bne     $v0, $a1, deliver_next
        nop
        addiu   $t0, $zero, EVENT_DELIVERED
        addiu   $t1, $zero, EVENT_CALL
        bne     $v1, $s2, deliver_not_marking
        nop
        b       deliver_next                    # marking mode: delivered
        sw      $t0, EVENT_STATUS($s0)
        placed_at 0x000026A8
deliver_not_marking:
        bne     $v1, $t1, deliver_next          # neither mode: passed over
        nop
        bne     $t2, $zero, deliver_call
        nop
        placed_at 0x000026B8
deliver_next:
        j       deliver_test
        addiu   $s0, $s0, EVENT_SIZE
        nop
        nop
        placed_at 0x000026C8
deliver_call:
        sw      $a1, 36($sp)
        jalr    $t2
        sw      $a0, 32($sp)
        placed_at 0x000026D4
        lw      $a1, 36($sp)
        lw      $a0, 32($sp)
        b       deliver_next
        nop

# Re-arming (a0 = class, a1 = specifier): every delivered block of the pair in marking mode becomes
# enabled again. Returns v0 = the first address at or past the blocks' end; changes v0, v1, a2, a3, t0.
        kernel_routine event_rearm, 0x000026E4, 0x0000275C
        lw      $v0, DIR_EVENTS($zero)
        lw      $v1, DIR_EVENTS_SIZE($zero)
        addiu   $a3, $zero, EVENT_DELIVERED
        addu    $v1, $v1, $v0
        addiu   $t0, $zero, EVENT_ENABLED
        nop
        placed_at 0x000026FC
rearm_test:
        sltu    $a2, $v0, $v1
        bne     $a2, $zero, rearm_block
        nop
        jr      $ra
        nop
        placed_at 0x00002710
rearm_block:
        lw      $a2, EVENT_STATUS($v0)
        nop
        bne     $a2, $a3, rearm_next
        nop
        lw      $a2, EVENT_CLASS($v0)
        nop
        bne     $a2, $a0, rearm_next
        nop
        lw      $a2, EVENT_SPECIFIER($v0)
        nop
        bne     $a2, $a1, rearm_next
        nop
        lw      $a2, EVENT_MODE($v0)
        nop
        bne     $a2, $t0, rearm_next
        nop
        sw      $t0, EVENT_STATUS($v0)
        placed_at 0x00002754
rearm_next:
        b       rearm_test
        addiu   $v0, $v0, EVENT_SIZE

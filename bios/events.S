# The kernel's event table and the services on it: the table's set-up, the search for a free block,
# and open, enable, disable, close, test and wait. A handle is 0xF1000000 | the block's index; the
# services use its low half only, and refuse an index past the table's end without touching memory
# (the -1 of a failed open among them), since such a block would lie in whatever follows the table.
# Delivery (RAM kernel) marks enabled blocks as delivered or calls their handler; test and wait consume
# the mark.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    EVENT_DISABLED, 0x1000          # status of an opened block
        .equ    EVENT_HANDLE, 0xF100            # the handle's high half
        .equ    TABLE_TEXT, 0xBFC09810          # the set-up's text, a1 = the block count

# Builds the table of a0 blocks: prints the count, allocates count x 28 bytes of kernel memory, names
# the table in the directory and marks every block free. v0 = the table's size, or 0 when the
# allocation failed (the directory is then left as it was).
        rom_routine event_table_build, 0xBFC05578, 0xBFC05600
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a0, 32($sp)
        addu    $a1, $a0, $zero
        lui     $a0, %hi(TABLE_TEXT)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(TABLE_TEXT)
        placed_at 0xBFC05594
        lw      $v1, 32($sp)
        addiu   $v0, $zero, B0_VECTOR
        sll     $a0, $v1, 3
        subu    $a0, $a0, $v1
        sll     $a0, $a0, 2                     # count x 28
        sw      $a0, 16($sp)
        jalr    $v0
        addu    $t1, $zero, $zero               # B0 0x00: allocate kernel memory
        placed_at 0xBFC055B4
        lw      $a1, 16($sp)
        beq     $v0, $zero, build_exit
        nop
        sw      $a1, DIR_EVENTS_SIZE($zero)
        sw      $v0, DIR_EVENTS($zero)
        addu    $v1, $v0, $a1                   # the table's end
        sltu    $t0, $v0, $v1
        beq     $t0, $zero, build_done
        addu    $a2, $v0, $zero
build_free:
        sw      $zero, EVENT_STATUS($a2)
        addiu   $a2, $a2, EVENT_SIZE
        sltu    $t0, $a2, $v1
        bne     $t0, $zero, build_free
        nop
build_done:
        addu    $v0, $a1, $zero
build_exit:
        lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# v0 = the index of the first free block (status 0), or -1. Changes v0, v1, a0 and a1 only.
        rom_routine event_find_free, 0xBFC05600, 0xBFC05648
        lw      $a0, DIR_EVENTS($zero)
        lw      $v1, DIR_EVENTS_SIZE($zero)
        addu    $v0, $zero, $zero
        addu    $v1, $a0, $v1                   # the table's end
find_test:
        sltu    $a1, $a0, $v1
        beq     $a1, $zero, find_none
        nop
        lw      $a1, EVENT_STATUS($a0)
        nop
        bne     $a1, $zero, find_next
        nop
        jr      $ra
        nop
find_next:
        addiu   $a0, $a0, EVENT_SIZE
        j       find_test
        addiu   $v0, $v0, 1
find_none:
        jr      $ra
        addiu   $v0, $zero, -1

# Opens an event: a0 = class, a1 = specifier, a2 = mode, a3 = handler. The first free block takes
# them, disabled. v0 = its handle, or -1 when every block is in use.
        rom_routine event_open, 0xBFC05648, 0xBFC056B4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $t3, $a0, $zero
        jal     event_find_free                 # keeps a2, a3, t2 and t3
        addu    $t2, $a1, $zero
        placed_at 0xBFC0565C
        addiu   $v1, $zero, -1
        beq     $v0, $v1, open_exit
        nop
        lw      $t0, DIR_EVENTS($zero)
        sll     $v1, $v0, 3
        subu    $v1, $v1, $v0
        sll     $v1, $v1, 2                     # index x 28
        addu    $t0, $t0, $v1
        addiu   $v1, $zero, EVENT_DISABLED
        sw      $v1, EVENT_STATUS($t0)
        sw      $t3, EVENT_CLASS($t0)
        sw      $t2, EVENT_SPECIFIER($t0)
        sw      $a2, EVENT_MODE($t0)
        sw      $a3, EVENT_HANDLER($t0)
        lui     $v1, EVENT_HANDLE
        or      $v0, $v0, $v1
open_exit:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        nop
        nop

# Enables the event a0 unless its block is free or lies past the table; v0 = 1. Enabling a delivered
# event drops the delivery.
        rom_routine event_enable, 0xBFC056B4, 0xBFC056EC
        addu    $v0, $ra, $zero
        jal     event_block
        nop
        addu    $ra, $v0, $zero
        beq     $v1, $zero, enable_done
        nop
        lw      $v0, EVENT_STATUS($v1)
        nop
        beq     $v0, $zero, enable_done
        addiu   $v0, $zero, EVENT_ENABLED
        sw      $v0, EVENT_STATUS($v1)
enable_done:
        jr      $ra
        addiu   $v0, $zero, 1
        nop

# Disables the event a0 unless its block is free or lies past the table; v0 = 1.
        rom_routine event_disable, 0xBFC056EC, 0xBFC05724
        addu    $v0, $ra, $zero
        jal     event_block
        nop
        addu    $ra, $v0, $zero
        beq     $v1, $zero, disable_done
        nop
        lw      $v0, EVENT_STATUS($v1)
        nop
        beq     $v0, $zero, disable_done
        addiu   $v0, $zero, EVENT_DISABLED
        sw      $v0, EVENT_STATUS($v1)
disable_done:
        jr      $ra
        addiu   $v0, $zero, 1
        nop

# Closes the event a0: its block is free again (the other words stay until an open overwrites them),
# unless it lies past the table. v0 = 1.
        rom_routine event_close, 0xBFC05724, 0xBFC0574C
        addu    $v0, $ra, $zero
        jal     event_block
        nop
        addu    $ra, $v0, $zero
        beq     $v1, $zero, close_done
        nop
        sw      $zero, EVENT_STATUS($v1)
close_done:
        jr      $ra
        addiu   $v0, $zero, 1
        nop

# Tests the event a0: v0 = 1 when it was delivered (it is enabled again), else 0 (and for a block past
# the table).
        rom_routine event_test, 0xBFC0574C, 0xBFC0578C
        addu    $v0, $ra, $zero
        jal     event_block
        nop
        addu    $ra, $v0, $zero
        beq     $v1, $zero, test_done
        addu    $v0, $zero, $zero
        lw      $a1, EVENT_STATUS($v1)
        addiu   $v0, $zero, EVENT_DELIVERED
        bne     $a1, $v0, test_done
        addu    $v0, $zero, $zero
        addiu   $a1, $zero, EVENT_ENABLED
        sw      $a1, EVENT_STATUS($v1)
        addiu   $v0, $zero, 1
test_done:
        jr      $ra
        nop
        nop

# Waits for the event a0: v0 = 1 once it has been delivered (it is enabled again), 0 at once when it
# is neither enabled nor delivered or lies past the table. The wait has no limit: only an interrupt
# handler that delivers the event ends it, and every pass ends in a branch, where interrupts come in.
        rom_routine event_wait, 0xBFC0578C, 0xBFC057F0
        addu    $v0, $ra, $zero
        jal     event_block
        nop
        addu    $ra, $v0, $zero
        beq     $v1, $zero, wait_refused
        addiu   $a0, $zero, EVENT_DELIVERED
        lw      $v0, EVENT_STATUS($v1)
        nop
        beq     $v0, $a0, wait_delivered
        addiu   $a0, $zero, EVENT_ENABLED
        bne     $v0, $a0, wait_refused
        addiu   $a0, $zero, EVENT_DELIVERED
wait_poll:
        lw      $v0, EVENT_STATUS($v1)
        nop
        beq     $v0, $a0, wait_delivered
        nop
        j       wait_poll
        nop
wait_delivered:
        addiu   $a0, $zero, EVENT_ENABLED
        sw      $a0, EVENT_STATUS($v1)
        jr      $ra
        addiu   $v0, $zero, 1
wait_refused:
        jr      $ra
        addu    $v0, $zero, $zero
        nop

# The block of the handle a0 (its low half the index): v1 = its address, or 0 when it would lie past
# the table's end; a0 := the index x 28. Changes v1 and a0 only, so the services above keep their ra in
# v0 across the call.
        rom_routine event_block, 0xBFC22E00, 0xBFC22E38
        andi    $a0, $a0, 0xFFFF
        sll     $v1, $a0, 3
        subu    $v1, $v1, $a0
        sll     $a0, $v1, 2
        lw      $v1, DIR_EVENTS_SIZE($zero)
        nop
        sltu    $v1, $a0, $v1
        beq     $v1, $zero, block_return
        nop
        lw      $v1, DIR_EVENTS($zero)
        nop
        addu    $v1, $v1, $a0
block_return:
        jr      $ra
        nop

# The set-up's text.
        rom_data table_text, 0xBFC09810, 0xBFC09830
        .asciz  "event blocks: %d\n"
        .fill   0xBFC09830 - kv_block_base - (. - kv_block_start), 1, 0

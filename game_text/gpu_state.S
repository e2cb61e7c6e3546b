# The GPU library's state: the reset (a full one sets up the state block, a light one only runs the
# driver's reset entry) and the settings and queries of the block: the horizontal-mirror flag, the
# debug level, the queue-enable flag, the variant, the drawing-finished hook, the display switch and
# the GPU wait. Every GP1 word and every driver call goes through the driver's operation table, read
# afresh from GPU_DRIVER_CELL before each call, so a table replaced at run time takes effect at once.
# The reports go through the message hook when the debug level is 2 or more.
        .include "game_text.inc"

        .equ    PRINT, 0x801D2464               # the console print, the full reset's report
        .equ    BYTE_FILL, 0x801D7594           # a0 the bytes, a1 the value, a2 the count
        .equ    TABLE_HANDOVER, 0x801D75C0      # hands the kernel the driver table's address
        .equ    DRIVER_RESET, 0x801D7074        # a0 the mode; v0 the variant after a heavy mode
        .equ    INTERRUPTS_SET_UP, 0x801DC5A8   # the interrupt environment's start-up
        .equ    DMA_CALLBACK, 0x801DC608        # a0 the channel, a1 the routine (0 = none)
        .equ    TEXT_RESET, 0x801CC2E8          # the reports' formats (gpu_state_texts below)
        .equ    TEXT_LIGHT_RESET, 0x801CC308
        .equ    TEXT_MIRROR, 0x801CC31C
        .equ    TEXT_LEVEL, 0x801CC334
        .equ    TEXT_QUEUE, 0x801CC360
        .equ    TEXT_HOOK, 0x801CC374
        .equ    TEXT_DISPLAY, 0x801CC390
        .equ    TEXT_WAIT, 0x801CC3A4

# The reset: a0 the mode word, whose low three bits choose. 0, 3 and 5 are full resets (0 and 3 report
# first): the block cleared, the hardware reset, the variant the driver's reset returns kept with its
# limits, the queue enabled, both environment copies filled with 0xFF; v0 the variant. The others are
# light: reported at debug level 2 or more, then the driver's reset entry with a0 = 1; v0 its result.
# The variant indexes the limit tables unchecked (the driver's probe answers 0 to 4). s1 holds the
# mode word, s0 the block during the full reset.
        game_routine gpu_reset, 0x801D452C, 0x801D4538
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero

        game_routine gpu_reset_body, 0x801D4538, 0x801D46B0
        andi    $v1, $s1, 7
        addiu   $v0, $zero, 3
        sw      $ra, 24($sp)
        beq     $v1, $v0, gpu_reset_report
        sw      $s0, 16($sp)            # both paths save s0
        placed_at 0x801D454C
        slti    $v0, $v1, 4
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D4558
        bne     $v1, $zero, gpu_reset_light     # 1 and 2
        nop
        placed_at 0x801D4560
        j       gpu_reset_report                # 0
        nop
        placed_at 0x801D4568
1:      addiu   $v0, $zero, 5
        beq     $v1, $v0, gpu_reset_full        # 5: no report
        nop
        placed_at 0x801D4574
        j       gpu_reset_light                 # 4, 6 and 7
        nop
        placed_at 0x801D457C
gpu_reset_report:
        lui     $a0, %hi(TEXT_RESET)
        addiu   $a0, $a0, %lo(TEXT_RESET)
        lui     $a1, %hi(GPU_DRIVER_TABLE)
        addiu   $a1, $a1, %lo(GPU_DRIVER_TABLE)
        lui     $a2, %hi(GPU_STATE)
        addiu   $a2, $a2, %lo(GPU_STATE)
        jal     PRINT
        nop
        placed_at 0x801D459C
gpu_reset_full:
        lui     $s0, %hi(GPU_STATE)
        addiu   $s0, $s0, %lo(GPU_STATE)
        addu    $a0, $s0, $zero
        addu    $a1, $zero, $zero
        jal     BYTE_FILL
        addiu   $a2, $zero, GPU_STATE_SIZE
        placed_at 0x801D45B4
        jal     INTERRUPTS_SET_UP               # a0-a3 as the fill left them
        nop
        placed_at 0x801D45BC
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        sll     $a0, $v0, 8                     # the table's address without its segment byte
        jal     TABLE_HANDOVER
        srl     $a0, $a0, 8
        placed_at 0x801D45D4
        jal     DRIVER_RESET
        addu    $a0, $s1, $zero
        placed_at 0x801D45DC
        sb      $v0, GPU_VARIANT - GPU_STATE($s0)
        addiu   $v1, $zero, 1
        sb      $v1, GPU_QUEUE_ENABLE - GPU_STATE($s0)
        andi    $v0, $v0, 0xFF
        sll     $v0, $v0, 2
        lui     $at, %hi(GPU_WIDTH_LIMITS)
        addu    $at, $at, $v0
        lw      $v1, %lo(GPU_WIDTH_LIMITS)($at)
        nop
        sh      $v1, GPU_WIDTH_LIMIT - GPU_STATE($s0)
        lui     $at, %hi(GPU_HEIGHT_LIMITS)
        addu    $at, $at, $v0
        lw      $v1, %lo(GPU_HEIGHT_LIMITS)($at)
        nop
        sh      $v1, GPU_HEIGHT_LIMIT - GPU_STATE($s0)
        addiu   $a0, $s0, GPU_DRAW_ENV_COPY - GPU_STATE
        addiu   $a1, $zero, -1
        addiu   $a2, $zero, GPU_DRAW_ENV_SIZE
        jal     BYTE_FILL
        nop
        placed_at 0x801D462C
        addiu   $a0, $s0, GPU_DISPLAY_COPY - GPU_STATE
        addiu   $a1, $zero, -1
        jal     BYTE_FILL
        addiu   $a2, $zero, GPU_DISPLAY_SIZE
        placed_at 0x801D463C
        lbu     $v0, GPU_VARIANT - GPU_STATE($s0)
        j       gpu_reset_done
        nop
        placed_at 0x801D4648
gpu_reset_light:
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        nop
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, gpu_reset_driver
        nop
        placed_at 0x801D4660
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_LIGHT_RESET)
        addiu   $a0, $a0, %lo(TEXT_LIGHT_RESET)
        addu    $a1, $s1, $zero
        jalr    $v0
        nop
        placed_at 0x801D467C
gpu_reset_driver:
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_RESET($v0)
        addiu   $a0, $zero, 1
        jalr    $v0
        nop
        placed_at 0x801D4698
gpu_reset_done:
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The horizontal-mirror flag: a0 the new flag (its low byte kept); v0 the previous one. The display
# mode goes out again from its GP1 shadow byte with bit 7 set exactly when the new flag is, so that
# mirroring can be turned off as well as on; on variant 2 the wide mode's word 0x20 follows.
        game_routine gpu_set_mirror, 0x801D46B0, 0x801D47C4
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        lui     $s0, %hi(GPU_MIRROR)
        addiu   $s0, $s0, %lo(GPU_MIRROR)
        lbu     $s2, 0($s0)
        addu    $s1, $a0, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D46E8
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_MIRROR)
        addiu   $a0, $a0, %lo(TEXT_MIRROR)
        jalr    $v0
        addu    $a1, $s1, $zero
        placed_at 0x801D4700
1:      lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        sb      $s1, 0($s0)
        lw      $v0, GPU_SLOT_GP1_SHADOW($v0)
        addiu   $a0, $zero, 8                   # the display mode's command
        jalr    $v0
        nop
        placed_at 0x801D471C
        lbu     $v1, 0($s0)
        nop
        beq     $v1, $zero, 2f
        nop
        placed_at 0x801D472C
        j       3f
        ori     $v0, $v0, 0x80                  # mirrored
        placed_at 0x801D4734
2:      andi    $v0, $v0, 0x7F                  # not mirrored, whatever the shadow kept
        placed_at 0x801D4738
3:      lui     $a0, 0x0800
        or      $a0, $a0, $v0
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_GP1_WRITE($v0)
        nop
        jalr    $v0
        nop
        placed_at 0x801D475C
        lui     $v0, %hi(GPU_VARIANT)
        lbu     $v1, %lo(GPU_VARIANT)($v0)
        addiu   $v0, $zero, 2
        bne     $v1, $v0, gpu_set_mirror_done
        nop
        placed_at 0x801D4770
        lbu     $v1, 0($s0)
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        beq     $v1, $zero, 4f
        lui     $a0, 0x2000
        placed_at 0x801D4784
        j       5f
        ori     $a0, $a0, 0x0501                # mirrored
        placed_at 0x801D478C
4:      ori     $a0, $a0, 0x0504
        placed_at 0x801D4790
5:      lw      $v0, GPU_SLOT_GP1_WRITE($v0)
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x801D47A4
gpu_set_mirror_done:
        addu    $v0, $s2, $zero
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The debug level: a0 the new level (its low byte kept); v0 the previous one. Any level but 0 is
# reported, with the variant and the mirror flag. The report's delay slot is an entry of its own.
        game_routine gpu_set_level, 0x801D47C4, 0x801D480C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        lui     $v1, %hi(GPU_DEBUG_LEVEL)
        lbu     $s0, %lo(GPU_DEBUG_LEVEL)($v1)
        andi    $a1, $a0, 0xFF
        sb      $a0, %lo(GPU_DEBUG_LEVEL)($v1)
        beq     $a1, $zero, gpu_set_level_done
        nop
        placed_at 0x801D47E8
        lbu     $a2, %lo(GPU_VARIANT)($v1)
        lbu     $a3, %lo(GPU_MIRROR)($v1)
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_LEVEL)
        addiu   $a0, $a0, %lo(TEXT_LEVEL)
        nop
        nop
        jalr    $v0                             # returns past its delay slot's entry

        game_routine gpu_set_level_slot, 0x801D480C, 0x801D4810
        nop

        game_routine gpu_set_level_done, 0x801D4810, 0x801D4828
        addu    $v0, $s0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The queue-enable flag: a0 the new flag, compared as a whole word with the byte and its low byte kept;
# v0 the previous flag. A change first runs the driver's reset entry, which empties the queue, and
# detaches the queue's driver from DMA channel 2; the same value changes nothing.
        game_routine gpu_set_queue, 0x801D4828, 0x801D48D4
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        sw      $s1, 20($sp)
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        lui     $s1, %hi(GPU_QUEUE_ENABLE)
        addiu   $s1, $s1, %lo(GPU_QUEUE_ENABLE)
        lbu     $s2, 0($s1)
        addu    $s0, $a0, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D4860
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_QUEUE)
        addiu   $a0, $a0, %lo(TEXT_QUEUE)
        jalr    $v0
        addu    $a1, $s0, $zero
        placed_at 0x801D4878
1:      lbu     $v0, 0($s1)
        nop
        beq     $v0, $s0, 2f
        addu    $v0, $s2, $zero
        placed_at 0x801D4888
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_RESET($v0)
        addiu   $a0, $zero, 1
        jalr    $v0
        nop
        placed_at 0x801D48A4
        addiu   $a0, $zero, 2                   # DMA channel 2: no routine
        addu    $a1, $zero, $zero
        jal     DMA_CALLBACK
        sb      $s0, 0($s1)
        placed_at 0x801D48B4
        addu    $v0, $s2, $zero
        placed_at 0x801D48B8
2:      lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The queries: the variant, the debug level. Change v0 alone.
        game_routine gpu_variant, 0x801D48D4, 0x801D48E4
        lui     $v0, %hi(GPU_VARIANT)
        lbu     $v0, %lo(GPU_VARIANT)($v0)
        jr      $ra
        nop

        game_routine gpu_level, 0x801D48E4, 0x801D48F4
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        jr      $ra
        nop

# The drawing-finished hook: a0 the new hook (0 = none); v0 the previous one.
        game_routine gpu_set_draw_hook, 0x801D48F4, 0x801D4950
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        addu    $a1, $s0, $zero
        placed_at 0x801D4918
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_HOOK)
        jalr    $v0
        addiu   $a0, $a0, %lo(TEXT_HOOK)
        placed_at 0x801D492C
1:      lui     $v1, %hi(GPU_DRAW_DONE_HOOK)
        lw      $v0, %lo(GPU_DRAW_DONE_HOOK)($v1)
        sw      $s0, %lo(GPU_DRAW_DONE_HOOK)($v1)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The display switch: a0 = 0 turns the display off (after filling the display-setup copy with 0xFF, so
# the next setup is written whole), any other value on; v0 what the GP1 write returns, a0 its word.
        game_routine gpu_display, 0x801D4950, 0x801D49EC
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        lui     $s1, %hi(GPU_DEBUG_LEVEL)
        addiu   $s1, $s1, %lo(GPU_DEBUG_LEVEL)
        sw      $ra, 24($sp)
        sw      $s0, 16($sp)
        lbu     $v0, 0($s1)
        addu    $s0, $a0, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        addu    $a1, $s0, $zero
        placed_at 0x801D497C
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_DISPLAY)
        addiu   $a0, $a0, %lo(TEXT_DISPLAY)
        nop
        jalr    $v0
        nop
        placed_at 0x801D4998
1:      addiu   $a0, $s1, GPU_DISPLAY_COPY - GPU_DEBUG_LEVEL
        bne     $s0, $zero, 2f
        addiu   $a1, $zero, -1
        placed_at 0x801D49A4
        jal     BYTE_FILL
        addiu   $a2, $zero, GPU_DISPLAY_SIZE
        placed_at 0x801D49AC
2:      lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        bne     $s0, $zero, 3f
        lui     $a0, 0x0300                     # on
        placed_at 0x801D49BC
        ori     $a0, $a0, 1                     # off
        placed_at 0x801D49C0
3:      lw      $v0, GPU_SLOT_GP1_WRITE($v0)
        nop
        nop
        jalr    $v0
        nop
        placed_at 0x801D49D4
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The GPU wait: a0 the mode, passed on (0 waits until the GPU is idle); v0 what the driver's wait
# returns, -1 after a time-out.
        game_routine gpu_wait, 0x801D49EC, 0x801D4A58
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        addu    $a1, $s0, $zero
        placed_at 0x801D4A10
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_WAIT)
        addiu   $a0, $a0, %lo(TEXT_WAIT)
        jalr    $v0
        nop
        placed_at 0x801D4A28
1:      lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, GPU_SLOT_WAIT($v0)
        addu    $a0, $s0, $zero
        jalr    $v0
        nop
        placed_at 0x801D4A44
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The reports' formats, each in the room before the next one's address.
        game_data gpu_state_texts, 0x801CC2E8, 0x801CC3B8
        .asciz  "GPU reset: table %08x %08x\n"
        cell_at TEXT_LIGHT_RESET
        .asciz  "GPU reset (%d)\n"
        cell_at TEXT_MIRROR
        .asciz  "GPU mirror: %d\n"
        cell_at TEXT_LEVEL
        .asciz  "GPU debug %d: variant %d, mirror %d\n"
        cell_at TEXT_QUEUE
        .asciz  "GPU queue: %d\n"
        cell_at TEXT_HOOK
        .asciz  "GPU draw hook: %08x\n"
        cell_at TEXT_DISPLAY
        .asciz  "GPU display: %d\n"
        cell_at TEXT_WAIT
        .asciz  "GPU wait: %d\n"
        cell_at 0x801CC3B8

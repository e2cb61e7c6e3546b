# The boot program's first code and its main routine. The entry clears the data area, sets the stack,
# frame and global pointers, hands the memory between the data and the stack reserve to the kernel's heap
# and calls the main routine, which makes its set-up call and then runs the frame loop (flip, one step of
# the start-up sequence, the two per-frame calls, apply, draw) until main_loop_done is set; then the
# closing routine and the hand-over to the next executable.
        .include "game_text.inc"

# The empty routine the main routine calls first.
        game_routine boot_empty, 0x801CCBB0, 0x801CCBB8
        jr      $ra
        nop

# Entry: the clearing loop. The backward branch stays in this function; its head and its way out are
# the two resume points.
        game_routine boot_entry, 0x801CCBB8, 0x801CCBEC
        lui     $v0, %hi(DATA_AREA_START)
        addiu   $v0, $v0, %lo(DATA_AREA_START)
        lui     $v1, %hi(DATA_AREA_END)
        addiu   $v1, $v1, %lo(DATA_AREA_END)
        placed_at 0x801CCBC8
1:      sw      $zero, 0($v0)
        addiu   $v0, $v0, 4
        sltu    $at, $v0, $v1
        bne     $at, $zero, 1b
        nop
        placed_at 0x801CCBDC
        addiu   $v0, $zero, 4           # the offset of the memory-top word in its table
        nop
        nop
        nop

# Entry, continued: stack, frame and global pointers, and the kernel's heap over the free memory.
        game_routine boot_entry_heap, 0x801CCBEC, 0x801CCC54
        nop
        lui     $a0, %hi(memory_top_table)
        addiu   $a0, $a0, %lo(memory_top_table)
        addu    $a0, $a0, $v0
        lw      $v0, 0($a0)             # the memory top, a physical address
        lui     $t0, 0x8000
        or      $sp, $t0, $v0
        lui     $a0, %hi(DATA_AREA_END)
        addiu   $a0, $a0, %lo(DATA_AREA_END)
        sll     $a0, $a0, 3
        srl     $a0, $a0, 3             # the data area's physical end
        lui     $v1, %hi(STACK_RESERVE)
        lw      $v1, %lo(STACK_RESERVE)($v1)
        nop
        subu    $a1, $v0, $v1
        subu    $a1, $a1, $a0           # the free size; wraps when the reserve and the data pass the top
        or      $a0, $a0, $t0
        lui     $at, %hi(SAVED_RA)
        sw      $ra, %lo(SAVED_RA)($at)
        lui     $gp, %hi(GP_VALUE)
        addiu   $gp, $gp, %lo(GP_VALUE)
        addu    $fp, $sp, $zero
        jal     0x801D2344              # the kernel's heap set-up over (a0, a1)
        addiu   $a0, $a0, 4
        placed_at 0x801CCC4C
        lui     $ra, %hi(SAVED_RA)
        lw      $ra, %lo(SAVED_RA)($ra)

# Entry, last part: the main routine, and what runs if it ever returns (on into the buffer apply).
        game_routine boot_entry_main, 0x801CCC54, 0x801CCC74
        nop
        jal     boot_main
        nop
        placed_at 0x801CCC60
        nop
# The memory-top table: its second word is the physical top of the memory the program uses. Both words
# also run as code when the main routine returns; the shift they spell writes r0 and does nothing.
memory_top_table:
        .word   0x00200000
        .word   0x00200000
        nop
        nop

# The main routine: set-up, then the frame loop from 0x801CCDF0.
        game_routine boot_main, 0x801CCDD8, 0x801CCDF0
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     boot_empty
        nop
        placed_at 0x801CCDE8
        jal     0x801CEE5C              # the set-up; it returns to the loop head
        nop

# The frame loop's body.
        game_routine boot_frame, 0x801CCDF0, 0x801CCE28
        jal     display_flip
        nop
        jal     0x801CE9E4              # one step of the start-up sequence
        nop
        jal     0x801D49EC
        addu    $a0, $zero, $zero
        jal     0x801DC3B4
        addu    $a0, $zero, $zero
        jal     display_apply
        nop
        jal     display_draw
        nop
        lui     $v0, %hi(MAIN_LOOP_DONE)
        lw      $v0, %lo(MAIN_LOOP_DONE)($v0)

# The loop test, after the draw: the frame that sets the flag is still flipped, applied and drawn.
        game_routine boot_frame_test, 0x801CCE28, 0x801CCE3C
        nop
        beq     $v0, $zero, boot_frame
        nop
        jal     0x801CEED8              # the closing routine
        nop

# After the loop: the hand-over to the next executable, and the main routine's return.
        game_routine boot_main_end, 0x801CCE3C, 0x801CCE54
        jal     0x801CEBC8
        nop
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

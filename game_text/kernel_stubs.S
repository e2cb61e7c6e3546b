# The pad library's and the vertical-sync wait's ways into the kernel: the kernel-call stubs, the two
# hook jumps through the targets the pad patch leaves, the start-up's front end of the interrupt
# environment, and the setter of the sector read's completion routine.
        .include "game_text.inc"

# Swaps the completion routine of the sector read for a0; v0 = the one it held.
        game_routine read_done_callback_set, 0x801DBF0C, 0x801DBF24
        lui     $v1, %hi(READ_DONE_CALLBACK)
        lw      $v0, %lo(READ_DONE_CALLBACK)($v1)
        nop
        sw      $a0, %lo(READ_DONE_CALLBACK)($v1)
        jr      $ra
        nop

# B0 0x16: v0 = the button word B0 0x15 was given.
        kernel_call_stub pad_read_old, 0x801DBFBC, 0x801DBFCC, 0xB0, 0x16

# B0 0x12: a0-a3 the two ports' buffers and sizes; 0x13 starts the driver, 0x14 stops it; 0x15: a0 the
# type, a1 the button word. C0 0x02 chains the record a1 at priority a0, C0 0x03 unchains it.
        kernel_call_stub pad_driver_set_up, 0x801DC2C4, 0x801DC2D4, 0xB0, 0x12
        kernel_call_stub pad_driver_start, 0x801DC2D4, 0x801DC2E4, 0xB0, 0x13
        kernel_call_stub pad_driver_stop, 0x801DC2E4, 0x801DC2F4, 0xB0, 0x14
        kernel_call_stub pad_driver_set_up_old, 0x801DC2F4, 0x801DC304, 0xB0, 0x15
        kernel_call_stub interrupt_record_chain, 0x801DC304, 0x801DC314, 0xC0, 0x02
        kernel_call_stub interrupt_record_unchain, 0x801DC314, 0x801DC324, 0xC0, 0x03

# The hook jumps: to what the pad patch left in the cell (guest 0 before any patch); the target
# returns to the caller, with the caller's arguments.
.macro hook_jump name, start, end, cell
        game_routine \name, \start, \end
        lui     $t1, %hi(\cell)
        lw      $t1, %lo(\cell)($t1)
        nop
        jr      $t1
        nop
.endm

        hook_jump pad_hook_start, 0x801DC324, 0x801DC338, PAD_HOOK_START
        hook_jump pad_hook_stop, 0x801DC338, 0x801DC34C, PAD_HOOK_STOP

# C0 0x0A: a0 the counter, a1 = 1 when the kernel acknowledges its interrupt itself.
        kernel_call_stub kernel_counter_ack, 0x801DC598, 0x801DC5A8, 0xC0, 0x0A

# The interrupt environment's start-up through the operation table; a0 passes on.
        operation_front_end interrupt_start_front, 0x801DC5A8, 0x801DC5D8, 12

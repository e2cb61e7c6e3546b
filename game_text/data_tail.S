# The data area at the end of the text window, 0x801DE04C-0x801E07FF: the cells the routines read and
# write, and (later) the data-tail entries whose words are decoded as code. Words no routine group has
# written yet are zero.
        .include "game_text.inc"

        game_data data_tail, 0x801DE04C, 0x801E0800
        cell_at MAIN_LOOP_DONE
main_loop_done:
        .word   0                       # the frame loop runs until the start-up sequence sets it
        cell_at START_UP_STATE
start_up_state:
        .word   0                       # the start-up sequence begins at its first state
        cell_at LOADER_PERIOD_COUNT
loader_period_count:
        .word   0                       # found at 0 by the first call, which restarts it at the period
loaded_block:
# The list load takes the word as the block's item number in directory 0 and leaves the block's address
# in it. The entry records are items 0 and 1; the block is item 2, the one after them.
        .word   2
loader_stage:
        .word   0
        cell_at LOADER_ACTIVE
loader_active:
        .word   0                       # the start-up sequence raises it when it starts the loading
        cell_at DISPLAY_BYTES
# Copied into bytes +25..+27 of the current display record on every apply; left to the image as 0.
display_bytes:
        .byte   0, 0, 0
        cell_at LZ_CALLS
lz_calls:
        .half   0                       # no budgeted stream in progress
        cell_at STACK_RESERVE
# The stack reserve in bytes, below the memory top. Its word is also decoded as code elsewhere (a move
# of r0 into s0) and is written with the data-tail entries; zero until then.
stack_reserve:
        .word   0
        cell_at SOUND_EVENT
sound_event:
        .word   0                       # until the sound library's first initialisation opens it
        cell_at REVERB_START
reverb_start:
        .word   0                       # copied from reverb_start_source at every initialisation
        cell_at VOICE_TABLE
voice_table:
        .half   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        cell_at SPU_REGISTERS_CELL
# The sound library's register addresses, read through these cells only.
spu_register_cells:
        .word   0x1F801C00              # the SPU's register block
        .word   0x1F8010C0              # DMA channel 4: address, block control, channel control
        .word   0x1F8010C4
        .word   0x1F8010C8
        .word   0x1F8010F0              # the DMA control register
        .word   0x1F801014              # the SPU's memory delay
spu_transfer_address:
        .half   0, 0
spu_transfer_method:
        .word   0                       # DMA
        .word   0
# The values the start-up stores, in the image too so that its stores leave the data as it was: address
# rounding on, 8-byte units (shift 3, size 8, mask 7), and the started-up word. The 8 is also decoded
# as code (a register jump through r0).
spu_units:
        .word   2, 3, 8, 7
        .word   1
spu_done_routines:
        .word   0, 0
# The block the start-up writes to SPU RAM 0x1000, where every voice's start address (0x200 units)
# points: one ADPCM block of silence whose flags start, end and repeat the loop at itself, so a voice
# keyed on before anything is uploaded plays silence for ever.
spu_silent_block:
        .byte   0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
spu_direction:
        .word   0, 0, 0                 # the direction, the last DMA's address and blocks
        cell_at REVERB_START_SOURCE
# The reverb work area's start, in 8-byte units: the last 16 bytes of SPU RAM, so that the work area
# takes no sample memory while reverb is off (the start-up leaves it off).
reverb_start_source:
        .word   0xFFFE
        cell_at REQUEST_DONE_FLAG
request_done_flag:
        .word   0                       # also in the area the entry clears
        cell_at LZ_BUDGET
# The budgeted decoder's state, written by a stream's every call and read by the next one.
lz_state:
        .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .byte   0
        cell_at 0x801E0800

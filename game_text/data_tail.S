# The data area at the end of the text window, 0x801DE04C-0x801E07FF: the cells the routines read and
# write, and (later) the data-tail entries whose words are decoded as code. Words no routine group has
# written yet are zero.
        .include "game_text.inc"
        .include "disc_item.inc"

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
        cell_at CD_AUDIO_OUTPUT_MODE
cd_audio_output_mode:
        .half   0                       # stereo until the drive events' set-up sets the mode
        cell_at DISC_ITEM_KIND
# The disc item module's words: idle, no item, until the first item start. The set-up clears them too.
disc_item_words:
        .word   0                       # kind
        .word   0                       # state
        .word   0                       # flags
        .word   0                       # sectors or polls left
        .word   0                       # first sector
        .word   0                       # poll count
        .word   0                       # sector-ready count
        .word   0, 0                    # the result bytes
        .word   0                       # reading flag
        .word   0                       # last sector
        .word   0                       # destination
        .byte   0, 0                    # XA file and channel
        cell_at DISC_ITEM_LEVEL
        .half   0                       # the CD audio level in use,
        cell_at DISC_ITEM_PENDING_LEVEL
        .half   0                       # and the one the next stream starts with
        cell_at ENTRY_TABLE_COUNTS
entry_table_counts:
        .word   0                       # no record until the loader or the setter installs one
entry_table_addrs:
        .word   0
        cell_at REQUEST_DONE_FLAG
request_done_flag:
        .word   0                       # also in the area the entry clears
        cell_at LZ_BUDGET
# The budgeted decoder's state, written by a stream's every call and read by the next one.
lz_state:
        .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .byte   0
        cell_at DISC_ITEM_RECORD
disc_item_record:
        .word   0, 0, 0                 # no item started yet
        cell_at 0x801E0800

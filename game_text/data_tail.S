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
        cell_at CHARACTER_CLASS
# The character classes of the codes 0 to 0x82 (the bits in game_data.inc): the controls, white space
# among them, the space (white space that prints), punctuation, digits and the two cases of letters, and
# nothing for the three codes past the ASCII range. The words these bytes make are also decoded as code
# elsewhere, where they must come out as the branches and the jump those routines take.
character_class:
        .byte   0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20  # 0x00-0x07
        .byte   0x20, 0x08, 0x08, 0x08, 0x08, 0x08, 0x20, 0x20  # 0x08-0x0F: tab to carriage return
        .fill   16, 1, 0x20                                     # 0x10-0x1F
        .byte   0x18                                            # the space
        .fill   15, 1, 0x10                                     # 0x21-0x2F
        .fill   10, 1, 0x04                                     # '0'-'9'
        .fill   7, 1, 0x10                                      # 0x3A-0x40
        .fill   26, 1, 0x01                                     # 'A'-'Z'
        .fill   6, 1, 0x10                                      # 0x5B-0x60
        .fill   26, 1, 0x02                                     # 'a'-'z'
        .fill   4, 1, 0x10                                      # 0x7B-0x7E
        .byte   0x20                                            # delete
        .byte   0, 0, 0                                         # 0x80-0x82
        cell_at STACK_RESERVE
# The stack reserve in bytes, below the memory top. Its word is also decoded as code elsewhere (a move
# of r0 into s0) and is written with the data-tail entries; zero until then.
stack_reserve:
        .word   0
        cell_at REQUEST_DONE_FLAG
request_done_flag:
        .word   0                       # also in the area the entry clears
        cell_at LZ_BUDGET
# The budgeted decoder's state, written by a stream's every call and read by the next one.
lz_state:
        .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .byte   0
        cell_at 0x801E0800

# The data area at the end of the text window, 0x801DE04C-0x801E07FF: the cells the routines read and
# write, and the words the data-tail entries run as code. From 0x801DE204 on the generator compiles the
# area as functions that execute its words as instructions, so every word is chosen for both readings: a
# cell keeps the value its routines need, and the words marked "decoded content only" have no role as
# data and are there for what they decode to. Every other word is zero (a no-op).
        .include "game_text.inc"
        .include "disc_item.inc"

        game_data data_tail, 0x801DE04C, 0x801E0800
# The entries the dispatch table names in the area, compiled over its words; nothing before 0x801DE204
# has one. 0x801DE204 runs three words more than 0x801DE210 over the same words, and both fall into
# 0x801DE288, which falls into 0x801DE424; 0x801DE424 and 0x801DE504 run to the window's end, 0x801DE66C
# to the entry 0x801DE6F4, which it falls into. The block starts above 0x801DE6F4 are the rows of the
# entries from there on, so none of these takes them.
        kivrel function 0x801DE204 end 0x801DE288
        kivrel function 0x801DE210 end 0x801DE288
        kivrel function 0x801DE288 end 0x801DE424
        kivrel function 0x801DE424 end 0x801E0800
        kivrel function 0x801DE504 end 0x801E0800
        kivrel function 0x801DE66C end 0x801DE6F4
        cell_at MAIN_LOOP_DONE
main_loop_done:
        .word   0                       # the frame loop runs until the start-up sequence sets it
        cell_at START_UP_STATE
start_up_state:
        .word   0                       # the start-up sequence begins at its first state
        cell_at PICTURE_TABLE
# The packed pictures of the picture screen, 0 and 1, by number.
picture_table:
        .word   picture_0, picture_1
        cell_at SCREEN_FADE_COUNTER
# The screens' counters; the disc's program supplies their first values, these are the image's.
screen_fade_counter:
        .word   17                      # the picture fade's restart value: the first fade runs whole
screen_stage_timer:
        .word   35                      # the stage timer's restart value: the first stage runs whole
screen_stage:
        .word   0                       # the stage sequence starts at the bar
screen_large_fade_counter:
        .word   17                      # the large fade's restart value
screen_dim_countdown:
        .word   32                      # the dim countdown's restart value: a full first period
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
        cell_at CARD_ICON_PALETTE
# The save file's icon: a palette of 16 colours (15-bit; 0 is the blue of the last frame's bar) and three
# frames of 16 x 16 pixels of 4 bits, a framed square whose bar moves down a third each frame. The
# program's own.
card_icon_palette:
        .half   0x7C00, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0
        .half   0x4210, 0x2108, 0x0010, 0x0200, 0x4000, 0x0210, 0x4010, 0x4200
card_icon_frame_1:
        .byte   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x21, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x12, 0x21, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x12
        .byte   0x21, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x12, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11
card_icon_frame_2:
        .byte   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x31, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x13
        .byte   0x31, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x13, 0x31, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x13
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11
card_icon_frame_3:
        .byte   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
# The last frame's bar has sunk to the bottom and covers the frame there: rows 11 to 15 are all colour 0,
# the bar's blue. From 0x801DE204 these bytes are also run as code, where zero words are no-ops and the
# border's and the background's colours would make branches.
        .byte   0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x18
        .fill   40, 1, 0
        cell_at GAME_STATE_BLOCK
game_state_block:
        .word   GAME_STATE              # the block the saved-game load builds the save image in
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
        cell_at PRINT_RECORD_TEMPLATE
# No flags, no sign, width 0 and precision 0; the words are also decoded as code (three no-ops).
print_record_template:
        .word   0, 0, 0
# Decoded content only: three calls, each with a no-op in its delay slot.
        .word   0x0C027350              # 801DE2BC  jal 0x8009CD40
        .word   0
        .word   0x0C037350              # 801DE2C4  jal 0x800DCD40
        .word   0
        .word   0x0C077350              # 801DE2CC  jal 0x801DCD40
        .word   0
        cell_at GPU_DRIVER_TABLE
# The GPU driver's operation table: the routines the library reaches the driver through, by slot. Slot
# +0 names a data address nothing reads. The slots' words, the pointer and the hook are also decoded as
# code (byte loads from fixed addresses into gp and sp).
gpu_driver_table:
        .word   0x801CC2B4              #  +0
        .word   0x801D6A84              #  +4
        .word   0x801D6AA8              #  +8 the queue: an operation at once or queued
        .word   0x801D6260              # +12 VRAM fill
        .word   0x801D697C              # +16 GP1 write, its low byte kept in the shadow
        .word   0x801D69B8              # +20 a run of words to GP0
        .word   0x801D6A08              # +24 DMA channel 2 on a packet chain
        .word   0x801D66F8              # +28 VRAM download
        .word   0x801D64BC              # +32 VRAM upload
        .word   0x801D6D88              # +36 the queue's driver
        .word   0x801D69A4              # +40 a GP1 shadow byte
        .word   0x801D6178              # +44 ordering-table clear
        .word   0x801D6A54              # +48 a GPU information word
        .word   0x801D7074              # +52 the driver's reset
        .word   0x801D6160              # +56 GPUSTAT
        .word   0x801D71D0              # +60 the GPU wait
gpu_driver_cell:
        .word   GPU_DRIVER_TABLE
gpu_message_hook:
        .word   0x801D2464              # the console print
# The GPU state block, zero until the first full reset sets it up; the width and height limits of
# each variant follow it (the wide layouts 1 and 2 carry a twelfth bit of y). The block's zero words
# and the limits decode as no-ops too (shifts of r0).
gpu_state:
        .space  GPU_STATE_SIZE
gpu_width_limits:
        .word   1024, 1024, 1024, 1024, 1024
gpu_height_limits:
        .word   512, 1024, 1024, 512, 512
        cell_at GPU_COPY_PACKET
# The VRAM copy's packet: four words behind its tag and the end of the list, the copy command, then the
# source, destination and size each copy fills in. Decoded as code the tag is a branch to itself while
# a3 is not negative and the command a byte load.
gpu_copy_packet:
        .word   0x04FFFFFF
        .word   0x80000000
        .word   0, 0, 0
        cell_at GPU_LIST_TERMINATOR
# The list terminator both ordering-table clears link the table's end to: four zero words behind its tag
# (GP0 no-ops), and the end of the list, so that every cleared table's list ends here. Decoded as code the
# tag is a branch to itself while a3 is not negative, as the copy packet's is: of the words that decode so,
# only this one (the REGIMM form with rt 31, which does not link) links to 0xFFFFFF; the form with rt 1
# would link to 0xE1FFFF and send the channel on into RAM to its node limit.
gpu_list_terminator:
        .word   0x04FFFFFF
        cell_at GPU_GP0_CELL
# The GPU's two ports and the registers of DMA channels 2 and 6, then DPCR.
gpu_port_cells:
        .word   0x1F801810              # GP0, GPUREAD when read
        .word   0x1F801814              # GP1, GPUSTAT when read
        .word   0x1F8010A0, 0x1F8010A4, 0x1F8010A8      # channel 2 MADR, BCR, CHCR
        .word   0x1F8010E0, 0x1F8010E4, 0x1F8010E8      # channel 6 MADR, BCR, CHCR
        .word   0x1F8010F0              # DPCR
        cell_at GPU_LAST_FUNCTION
# The GPU driver's lower layer: the last command started, the queue's indexes, the masks kept while
# every interrupt is masked and the time-out; all zero at load (an empty queue, no time-out running).
gpu_last_command:
        .word   0, 0, 0
        cell_at GPU_QUEUE_WRITE
gpu_queue_indexes:
        .word   0, 0
gpu_masks:
        .word   0, 0, 0
gpu_time_out:
        .word   0, 0
gte_setup_ra:
        .word   0
        cell_at CD_POSITION_COMMANDS
# Position commands: the parameter block is a disc position, sent with set-location before the command.
cd_position_commands:
        .word   0               #  0 none: no position
        .word   0               #  1 status: no position
        .word   0               #  2 target: no position
        .word   1               #  3 play: the track's start, the position set first
        .word   0               #  4 forward: no position
        .word   0               #  5 back: no position
        .word   1               #  6 read: from the position set first
        .word   0               #  7 motor on: no position
        .word   0               #  8 stop: no position
        .word   0               #  9 pause: no position
        .word   0               # 10 reset: no position
        .word   0               # 11 mute: no position
        .word   0               # 12 unmute: no position
        .word   0               # 13 filter: no position
        .word   0               # 14 mode: no position
        .word   0               # 15 parameters: no position
        .word   0               # 16 sector header: no position
        .word   0               # 17 track place: no position
        .word   0               # 18 session: no position
        .word   0               # 19 track count: no position
        .word   0               # 20 track start: no position
        .word   1               # 21 seek, data: to the position set first
        .word   1               # 22 seek, audio: to the position set first
        .word   0               # 23 unused: no position
        .word   0               # 24 unused: no position
        .word   0               # 25 test: no position
        .word   0               # 26 disc id: no position
        .word   1               # 27 read without retry: from the position set first
        .word   0               # 28 unused: no position
        .word   0               # 29 unused: no position
        .word   0               # 30 table of contents: no position
        .word   0               # 31 unused: no position
# Decoded content only: a call with a signed divide in its delay slot.
        .word   0x0C047350              # 801DE4CC  jal 0x8011CD40
        .word   0x0037001A              # 801DE4D0  div at,s7
        cell_at CD_PRINT_LEVEL
cd_print_level:
        .word   0                       # no diagnostic texts until the library is told
cd_last_status:
        .word   0, 0                    # the kept drive status and its byte 1
cd_lid_opened:
        .word   0
cd_last_position:
        .word   0
cd_last_mode:
        .byte   0
cd_last_command:
        .byte   0
        cell_at CD_COMMAND_NAMES
# The names of commands 0 to 27 and of statuses 0 to 6, in their slots (cd_results.S); others get CD_NO_NAME.
cd_command_names:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27
        .word   CD_NAME_TEXTS + 8 * \n
        .endr
        .word   CD_NO_NAME, CD_NO_NAME, CD_NO_NAME, CD_NO_NAME
cd_status_names:
        .irp    n, 0,1,2,3,4,5,6
        .word   CD_NAME_TEXTS + 8 * (28 + \n)
        .endr
        .word   CD_NO_NAME
# A word a command number. Continuing: the command that the drive answers a second time (an
# acknowledge, then a complete), so its acknowledge leaves the command running.
cd_continuing:
        .word   0                       #  0 none: no command
        .word   0                       #  1 status: one answer
        .word   0                       #  2 target: one answer
        .word   0                       #  3 play: one answer, then it plays
        .word   0                       #  4 forward: refused with an error, no acknowledge
        .word   0                       #  5 back: refused with an error, no acknowledge
        .word   0                       #  6 read: one answer, then the data interrupts
        .word   1                       #  7 motor on: second answer when the motor runs
        .word   1                       #  8 stop: second answer when the motor stopped
        .word   1                       #  9 pause: second answer when paused
        .word   1                       # 10 reset: second answer when reset
        .word   0                       # 11 mute: one answer
        .word   0                       # 12 unmute: one answer
        .word   0                       # 13 filter: one answer
        .word   0                       # 14 mode: one answer
        .word   0                       # 15 parameters: one answer
        .word   0                       # 16 sector header: one answer
        .word   0                       # 17 track place: one answer
        .word   0                       # 18 session: refused with an error, no acknowledge
        .word   0                       # 19 track count: one answer
        .word   0                       # 20 track start: one answer
        .word   1                       # 21 seek, data: second answer when the seek ends
        .word   1                       # 22 seek, audio: second answer when the seek ends
        .word   0                       # 23 unused: refused with an error, no acknowledge
        .word   0                       # 24 unused: refused with an error, no acknowledge
        .word   0                       # 25 test: one answer
        .word   1                       # 26 disc id: second answer with the disc's identity
        .word   0                       # 27 read without retry: one answer, then the data interrupts
        .word   0                       # 28 unused: refused with an error, no acknowledge
        .word   0                       # 29 unused: refused with an error, no acknowledge
        .word   1                       # 30 table of contents: second answer when the contents are read
        .word   0                       # 31 unused: refused with an error, no acknowledge
        cell_at CD_DATA_RESETS
# Data resets: the command starts data interrupts, so the data status is cleared with the command status.
cd_data_resets:
        .word   0               #  0 none: no data
        .word   0               #  1 status: no data
        .word   0               #  2 target: no data
        .word   1               #  3 play: its reports and end come as data
        .word   0               #  4 forward: no data
        .word   0               #  5 back: no data
        .word   1               #  6 read: its sectors come as data
        .word   0               #  7 motor on: no data
        .word   0               #  8 stop: no data
        .word   0               #  9 pause: no data
        .word   0               # 10 reset: no data
        .word   0               # 11 mute: no data
        .word   0               # 12 unmute: no data
        .word   0               # 13 filter: no data
        .word   0               # 14 mode: no data
        .word   0               # 15 parameters: no data
        .word   0               # 16 sector header: no data
        .word   0               # 17 track place: no data
        .word   0               # 18 session: no data
        .word   0               # 19 track count: no data
        .word   0               # 20 track start: no data
        .word   0               # 21 seek, data: no data
        .word   0               # 22 seek, audio: no data
        .word   0               # 23 unused: no data
        .word   0               # 24 unused: no data
        .word   0               # 25 test: no data
        .word   0               # 26 disc id: no data
        .word   1               # 27 read without retry: its sectors come as data
        .word   0               # 28 unused: no data
        .word   0               # 29 unused: no data
        .word   0               # 30 table of contents: no data
        .word   0               # 31 unused: no data
        cell_at CD_ACK_STATUS
# Acknowledge-status: the command whose acknowledge carries the drive status as byte 0.
cd_ack_status:
        .word   0                       #  0 none: no command
        .word   1                       #  1 status: status first
        .word   1                       #  2 target: status first
        .word   1                       #  3 play: status first
        .word   0                       #  4 forward: refused with an error, no acknowledge
        .word   0                       #  5 back: refused with an error, no acknowledge
        .word   1                       #  6 read: status first
        .word   1                       #  7 motor on: status first
        .word   1                       #  8 stop: status first
        .word   1                       #  9 pause: status first
        .word   1                       # 10 reset: status first
        .word   1                       # 11 mute: status first
        .word   1                       # 12 unmute: status first
        .word   1                       # 13 filter: status first
        .word   1                       # 14 mode: status first
        .word   1                       # 15 parameters: status first
        .word   0                       # 16 sector header: the sector header, no status
        .word   0                       # 17 track place: the track and its place, no status
        .word   0                       # 18 session: refused with an error, no acknowledge
        .word   1                       # 19 track count: status first
        .word   1                       # 20 track start: status first
        .word   1                       # 21 seek, data: status first
        .word   1                       # 22 seek, audio: status first
        .word   0                       # 23 unused: refused with an error, no acknowledge
        .word   0                       # 24 unused: refused with an error, no acknowledge
        .word   0                       # 25 test: the version or status by sub-command
        .word   1                       # 26 disc id: status first
        .word   1                       # 27 read without retry: status first
        .word   0                       # 28 unused: refused with an error, no acknowledge
        .word   0                       # 29 unused: refused with an error, no acknowledge
        .word   1                       # 30 table of contents: status first
        .word   0                       # 31 unused: refused with an error, no acknowledge
        cell_at CD_PARAMETER_COUNTS
# Parameter counts: the bytes the drive takes with the command (a block is required when nonzero).
cd_parameter_counts:
        .word   0               #  0 none: none
        .word   0               #  1 status: none
        .word   3               #  2 target: minute, second, sector
        .word   0               #  3 play: none
        .word   0               #  4 forward: none
        .word   0               #  5 back: none
        .word   0               #  6 read: none
        .word   0               #  7 motor on: none
        .word   0               #  8 stop: none
        .word   0               #  9 pause: none
        .word   0               # 10 reset: none
        .word   0               # 11 mute: none
        .word   0               # 12 unmute: none
        .word   2               # 13 filter: file, channel
        .word   1               # 14 mode: the mode
        .word   0               # 15 parameters: none
        .word   0               # 16 sector header: none
        .word   0               # 17 track place: none
        .word   0               # 18 session: none
        .word   0               # 19 track count: none
        .word   1               # 20 track start: the track
        .word   0               # 21 seek, data: none
        .word   0               # 22 seek, audio: none
        .word   0               # 23 unused: none
        .word   0               # 24 unused: none
        .word   1               # 25 test: the sub-command
        .word   0               # 26 disc id: none
        .word   0               # 27 read without retry: none
        .word   0               # 28 unused: none
        .word   0               # 29 unused: none
        .word   0               # 30 table of contents: none
        .word   0               # 31 unused: none
# The functions entered in the data from 0x801DE6F4 on: each runs the words from its entry to the
# window's end as code, the six over the same words (the entries among them run on like any word).
        kivrel function 0x801DE6F4 end 0x801E0800
        kivrel function 0x801DE764 end 0x801E0800
        kivrel function 0x801DE768 end 0x801E0800
        kivrel function 0x801DE8DC end 0x801E0800
        kivrel function 0x801DE9B8 end 0x801E0800
        kivrel function 0x801DEB88 end 0x801E0800
        cell_at CD_INDEX_CELL
# The controller's four registers, then the memory controller's common-delay register.
cd_register_cells:
        .word   0x1F801800, 0x1F801801, 0x1F801802, 0x1F801803
        cell_at CD_DELAY_CELL
cd_delay_cell:
        .word   0x1F801020
spu_base_cell:
        .word   0x1F801C00              # the SPU's registers, for the CD audio input
        cell_at 0x801DE7B4
# Decoded content only: addresses of the CD-ROM library's status bytes and cells and of a text, which no
# routine reads; as code, byte loads with base r0 into sp, fp and gp.
        .word   0x801DE7B0              # 801DE7B4  lb sp,-6224(zero)
        .word   0x801E2A20              # 801DE7B8  lb fp,10784(zero)
        .word   0x801DE4F5              # 801DE7BC  lb sp,-6923(zero)
        .word   0x801DE4E4              # 801DE7C0  lb sp,-6940(zero)
        .word   0x801DE4F0              # 801DE7C4  lb sp,-6928(zero)
        .word   0x801CC838              # 801DE7C8  lb gp,-14280(zero)
        cell_at CD_ROM_DELAY_CELL
# The CD-ROM delay and size register, the DMA control register and DMA channel 3's address, block
# control and channel control, for the sector transfer.
cd_dma_cells:
        .word   0x1F801018, 0x1F8010F0, 0x1F8010B0, 0x1F8010B4, 0x1F8010B8
        cell_at DIR_LOADED
# The directory the file table holds and the directory table's stamp; the sector read's block, from its
# completion routine to the saved callbacks. The stamp's first value is a word of no effect as an
# instruction (decoded content only: a special-class word whose function has no registers); as a stamp it
# is far from any count of lid changes the media counter reaches, so the first path search after a boot
# builds the directory table whatever the drive counted.
disc_file_cells:
        .word   0, 0x03FFFFC1
        cell_at READ_DONE_CALLBACK
sector_read_block:
        .space  12 * 4
        cell_at PAD_PORT_CELL
# The registers the pad handler record and the vertical-sync wait go through: the pad serial port,
# I_STAT (I_MASK above it), GPUSTAT and root counter 1's value; then the wait's last counter and count.
pad_port_cell:
        .word   0x1F801040
pad_i_stat_cell:
        .word   0x1F801070
# Decoded content only: a call with a signed divide in its delay slot.
        .word   0x0C067350              # 801DE824  jal 0x8019CD40
        .word   0x0037001A              # 801DE828  div at,s7
        cell_at GPUSTAT_CELL
gpustat_cell:
        .word   0x1F801814
counter1_value_cell:
        .word   0x1F801110
vsync_last:
        .word   0, 0
        cell_at INTERRUPT_RECORD
# The interrupt environment's record, zero at load (its start-up zeroes it again); the operation table
# after it, with the setters' entries (+4, +20) left for the start-up to fill; the pointer cells and
# the register addresses the environment and its modules go through.
interrupt_record:
        .space  INTERRUPT_RECORD_WORDS * 4
# Entries the dispatch table lists inside the record's zero words: each runs them as no-ops up to the
# operation table, whose words run as byte loads and a branch, and the long ones on through the data to
# the window's end; the short ones stop at the next entry and run on into it.
        kivrel function 0x801DEBF0 end 0x801E0800
        kivrel function 0x801DEC70 end 0x801DEE24
        kivrel function 0x801DEE24 end 0x801E0800
        kivrel function 0x801DEE44 end 0x801E0800
        kivrel function 0x801DEEBC end 0x801E0800
        kivrel function 0x801DEEE0 end 0x801E0800
        kivrel function 0x801DF120 end 0x801E0800
        kivrel function 0x801DF154 end 0x801E0800
        kivrel function 0x801DF24C end 0x801DF274
        kivrel function 0x801DF274 end 0x801DF278
        kivrel function 0x801DF278 end 0x801DF2A0
        kivrel function 0x801DF2A0 end 0x801E0800
        kivrel function 0x801DF3FC end 0x801E0800
        kivrel function 0x801DF4DC end 0x801E0800
# The window's last sixteen entries, where the data from each entry on is compiled as code: every one runs
# to the window's end but 0x801DF8B4, whose eleven words fall into 0x801DF8E0 under the guard. A resume
# point of the shared tail belongs to the entry nearest below it (0x801DF8B4, 0x801DF8E0, 0x801DFA60 or
# 0x801DFE08); every function holding it still resumes there.
        kivrel function 0x801DF520 end 0x801E0800
        kivrel function 0x801DF58C end 0x801E0800
        kivrel function 0x801DF6C8 end 0x801E0800
        kivrel function 0x801DF744 end 0x801E0800
        kivrel function 0x801DF800 end 0x801E0800
        kivrel function 0x801DF8B4 end 0x801DF8E0
        kivrel function 0x801DF8E0 end 0x801E0800
        kivrel function 0x801DF9FC end 0x801E0800
        kivrel function 0x801DFA60 end 0x801E0800
        kivrel function 0x801DFE08 end 0x801E0800
        kivrel function 0x801E0140 end 0x801E0800
        kivrel function 0x801E044C end 0x801E0800
        kivrel function 0x801E0528 end 0x801E0800
        kivrel function 0x801E0584 end 0x801E0800
        kivrel function 0x801E05E4 end 0x801E0800
        kivrel function 0x801E0668 end 0x801E0800
        cell_at INTERRUPT_OPERATIONS
interrupt_operations:
        .word   0x801CCAD0              # a data address nothing here reads
        .word   0                       # the DMA callback setter
        .word   0x801DCA04              # registration
        .word   0x801DC740              # start-up
        .word   0x801DCB58              # stop
        .word   0                       # the vertical-blank slot setter
        .word   0x801DCC04              # restart
        cell_at INTERRUPT_RECORD_CELL
interrupt_record_cell:
        .word   INTERRUPT_RECORD
interrupt_operations_cell:
        .word   INTERRUPT_OPERATIONS
        cell_at I_STAT_CELL
        .word   0x1F801070              # I_STAT
        .word   0x1F801074              # I_MASK
        .word   0x1F8010F0              # DPCR
        cell_at INTERRUPT_STUCK_COUNT
interrupt_stuck_count:
        .word   0                       # kept across start-ups
        cell_at VBLANK_SLOTS
vblank_slots:
        .word   0, 0, 0, 0, 0, 0, 0, 0
        cell_at VBLANK_COUNT
vblank_count:
        .word   0
        cell_at COUNTER1_MODE_CELL
        .word   0x1F801114              # root counter 1's mode
        cell_at DICR_CELL
        .word   0x1F8010F4              # DICR
        cell_at DMA_SLOTS
dma_slots:
        .word   0, 0, 0, 0, 0, 0, 0, 0
        cell_at DMA_CHANNEL0_CELL
        .word   0x1F801080              # DMA channel 0's base address register
        cell_at STACK_RESERVE
# The stack reserve in bytes below the memory top: 32 KiB. As code the word is sll s0,zero,0 (s0 := 0).
stack_reserve:
        .word   0x00008000
# Decoded content only: a call with a signed divide in its delay slot.
        .word   0
        .word   0x0C117350              # 801DF934  jal 0x8045CD40
        .word   0x0037001A              # 801DF938  div at,s7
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
# points: one ADPCM block whose flags start, end and repeat the loop at itself, so a voice keyed on
# before anything is uploaded loops on it for ever. Its samples are next to silence (shift 7, no filter,
# nibbles of at most 7: below 1/128 of full scale). Its words are also decoded as code, branches on t8
# (bgez t8,0x801E1A08, 0x801E1A0C, 0x801E1A10 and 0x801E1A14); the second stands in the first one's delay
# slot and is there for its decoded content only.
spu_silent_block:
        .word   0x07010707, 0x07010707, 0x07010707, 0x07010707
spu_direction:
        .word   0, 0, 0                 # the direction, the last DMA's address and blocks
        cell_at REVERB_START_SOURCE
# The reverb work area's start, in 8-byte units: the last 16 bytes of SPU RAM, so that the work area
# takes no sample memory while reverb is off (the start-up leaves it off).
reverb_start_source:
        .word   0xFFFE
        .word   0x00000001              # 801DFE14  decoded content only: no roles
# Decoded content only, 0x801DFE18-0x801E0104: the words the shared tail of the data-tail entries runs as
# multiplies, register writes from r0, register jumps, reserved instructions, stores and loads of r0,
# the system call, branches, jumps and calls, and the words of no effect between them: zero, or, where
# marked so, a word of no roles (0x00000001), an ALU word into r0, a branch in a delay slot, or the word
# after a reserved one, which never runs (as code it would set v1, or jump: a resume point follows it).
        cell_at 0x801DFE18
        .word   0x00000018              # 801DFE18  mult zero,zero
        .word   0x00000001              # 801DFE1C  decoded content only: no roles
        .word   0x0000F004              # 801DFE20  sllv fp,zero,zero
        .word   0x0000E804              # 801DFE24  sllv sp,zero,zero
        .word   0x00000001              # 801DFE28  decoded content only: no roles
        .word   0x00000001              # 801DFE2C  decoded content only: no roles
        .word   0x00000001              # 801DFE30  decoded content only: no roles
        .word   0x0000F880              # 801DFE34  sll ra,zero,2
        .word   0
        .word   0x00000018              # 801DFE3C  mult zero,zero
        .word   0x00000018              # 801DFE40  mult zero,zero
        .word   0x00000808              # 801DFE44  decoded content only: jr zero, its rd field 1 (at)
        .word   0x00000001              # 801DFE48  decoded content only: no roles
        .word   0x00000001              # 801DFE4C  decoded content only: no roles
        .word   0x00000018              # 801DFE50  mult zero,zero
        .word   0x00C00008              # 801DFE54  jr a2
        .word   0x00C00008              # 801DFE58  jr a2, in the delay slot of the one before
        cell_at 0x801DFEA8
        .word   0x00000001              # 801DFEA8  decoded content only: no roles
        .word   0xFFFFFFFF              # 801DFEAC  reserved
        .word   0x24030001              # 801DFEB0  decoded content only: addiu v1,zero,1, never run
        .word   0xBA800000              # 801DFEB4  swr zero,0(s4)
        .word   0xFFFFFFFF              # 801DFEB8  reserved
        .word   0x24030001              # 801DFEBC  decoded content only: addiu v1,zero,1, never run
        .word   0x00000001              # 801DFEC0  decoded content only: no roles
        .word   0x00000001              # 801DFEC4  decoded content only: no roles
        .word   0x00000001              # 801DFEC8  decoded content only: no roles
        cell_at 0x801DFEDC
        .word   0x00000001              # 801DFEDC  decoded content only: no roles
        .word   0x00000001              # 801DFEE0  decoded content only: no roles
        .word   0x80008000              # 801DFEE4  lb zero,-32768(zero)
        cell_at 0x801DFEEC
        .word   0x00000001              # 801DFEEC  decoded content only: no roles
        .word   0x00000001              # 801DFEF0  decoded content only: no roles
        .word   0x00000001              # 801DFEF4  decoded content only: no roles
        .word   0x00000001              # 801DFEF8  decoded content only: no roles
        .word   0x00000001              # 801DFEFC  decoded content only: no roles
        .word   0x031B0021              # 801DFF00  decoded content only: addu zero,t8,k1
        .word   0x01F50021              # 801DFF04  decoded content only: addu zero,t7,s5
        .word   0x00000001              # 801DFF08  decoded content only: no roles
        .word   0x00000001              # 801DFF0C  decoded content only: no roles
        .word   0x00000001              # 801DFF10  decoded content only: no roles
        .word   0x00000001              # 801DFF14  decoded content only: no roles
        .word   0x00000010              # 801DFF18  mfhi zero
        .word   0x00000001              # 801DFF1C  decoded content only: no roles
        .word   0x00000001              # 801DFF20  decoded content only: no roles
        .word   0x0026004C              # 801DFF24  syscall 0x9801
        .word   0x80008000              # 801DFF28  lb zero,-32768(zero)
        cell_at 0x801DFF30
        .word   0x00000001              # 801DFF30  decoded content only: no roles
        .word   0x00000001              # 801DFF34  decoded content only: no roles
        .word   0x00000001              # 801DFF38  decoded content only: no roles
        .word   0x00000001              # 801DFF3C  decoded content only: no roles
        .word   0x00000001              # 801DFF40  decoded content only: no roles
        .word   0x07610904              # 801DFF44  bgez k1,0x801E2358
        .word   0x06410800              # 801DFF48  decoded content only: bgez s2,0x801E1F4C, in a delay slot
        .word   0x060007A2              # 801DFF4C  bltz s0,0x801E1DD8
        .word   0x05E1076C              # 801DFF50  bgez t7,0x801E1D04
        .word   0x042005EC              # 801DFF54  bltz at,0x801E1708
        .word   0x00000001              # 801DFF58  decoded content only: no roles
        .word   0x02B70021              # 801DFF5C  decoded content only: addu zero,s5,s7
        .word   0x00000001              # 801DFF60  decoded content only: no roles
        .word   0x01B20021              # 801DFF64  decoded content only: addu zero,t5,s2
        cell_at 0x801DFF6C
        .word   0x80008000              # 801DFF6C  lb zero,-32768(zero)
        cell_at 0x801DFF74
        .word   0x00A90021              # 801DFF74  decoded content only: addu zero,a1,t1
        .word   0x00000001              # 801DFF78  decoded content only: no roles
        .word   0x00000001              # 801DFF7C  decoded content only: no roles
        .word   0xA680BEF0              # 801DFF80  sh zero,-16656(s4)
        .word   0xFFFFFFFF              # 801DFF84  reserved
        .word   0x08078800              # 801DFF88  decoded content only: j 0x801E2000, never run
        .word   0x0A3C0D09              # 801DFF8C  j 0x88F03424
        .word   0x09730BD9              # 801DFF90  j 0x85CC2F64
        .word   0x08DA0B59              # 801DFF94  j 0x83682D64
        .word   0x05E108D9              # 801DFF98  bgez t7,0x801E2300
        .word   0x04B007EC              # 801DFF9C  bltzal a1,0x801E1F50
        .word   0x00000001              # 801DFFA0  decoded content only: no roles
        .word   0x031D0021              # 801DFFA4  decoded content only: addu zero,t8,sp
        .word   0x00000001              # 801DFFA8  decoded content only: no roles
        .word   0x00000001              # 801DFFAC  decoded content only: no roles
        .word   0x80008000              # 801DFFB0  lb zero,-32768(zero)
        cell_at 0x801DFFB8
        .word   0x01390021              # 801DFFB8  decoded content only: addu zero,t1,t9
        .word   0xFFFFFFFF              # 801DFFBC  reserved
        .word   0x24030001              # 801DFFC0  decoded content only: addiu v1,zero,1, never run
        .word   0x00000001              # 801DFFC4  decoded content only: no roles
        .word   0xFFFFFFFF              # 801DFFC8  reserved
        .word   0x08078800              # 801DFFCC  decoded content only: j 0x801E2000, never run
        .word   0x10BD14C2              # 801DFFD0  beq a1,sp,0x801E52DC
        .word   0x0DC111BC              # 801DFFD4  jal 0x870446F0
        .word   0x0DC311C0              # 801DFFD8  jal 0x870C4700
        .word   0x09C10DC0              # 801DFFDC  j 0x87043700
        .word   0x07C10BC4              # 801DFFE0  bgez fp,0x801E2EF4
        .word   0x06C10A00              # 801DFFE4  bgez s6,0x801E27E8
        .word   0x05C109C2              # 801DFFE8  bgez t6,0x801E26F4
        .word   0x040005C0              # 801DFFEC  bltz zero,0x801E16F0
        .word   0x00000001              # 801DFFF0  decoded content only: no roles
        .word   0x80008000              # 801DFFF4  lb zero,-32768(zero)
        cell_at 0x801DFFFC
        .word   0x00000001              # 801DFFFC  decoded content only: no roles
        .word   0xFFFFFFFF              # 801E0000  reserved
        .word   0x24030001              # 801E0004  decoded content only: addiu v1,zero,1, never run
        .word   0x00000001              # 801E0008  decoded content only: no roles
        .word   0xFFFFFFFF              # 801E000C  reserved
        .word   0x08078800              # 801E0010  decoded content only: j 0x801E2000, never run
        .word   0x18201D14              # 801E0014  blez at,0x801E7468
        .word   0x16B21BC2              # 801E0018  bne s5,s2,0x801E6F24
        .word   0x05E10001              # 801E001C  bgez t7,0x801E0024 (its own fall-through)
        .word   0x105515EE              # 801E0020  beq v0,s5,0x801E57DC
        .word   0x0F2D1334              # 801E0024  jal 0x8CB44CD0
        .word   0x0C5D11F6              # 801E0028  jal 0x817447D8
        .word   0x0AE11056              # 801E002C  j 0x8B844158
        .word   0x07A00AE0              # 801E0030  bltz sp,0x801E2BB4
        .word   0x02320021              # 801E0034  decoded content only: addu zero,s1,s2
        .word   0x80008000              # 801E0038  lb zero,-32768(zero)
        cell_at 0x801E0040
        .word   0x00000001              # 801E0040  decoded content only: no roles
        .word   0x00000001              # 801E0044  decoded content only: no roles
        cell_at 0x801E004C
        .word   0x81000000              # 801E004C  lb zero,0(t0)
        .word   0
        .word   0x0FFF1FFF              # 801E0054  jal 0x8FFC7FFC
        .word   0x00000001              # 801E0058  decoded content only: no roles
        cell_at 0x801E0060
        .word   0x00000001              # 801E0060  decoded content only: no roles
        cell_at 0x801E0074
        .word   0x10021004              # 801E0074  beq zero,v0,0x801E4088
        .word   0x00020021              # 801E0078  decoded content only: addu zero,zero,v0, in a delay slot
        .word   0x80008000              # 801E007C  lb zero,-32768(zero)
        cell_at 0x801E0084
        .word   0x00000001              # 801E0084  decoded content only: no roles
        .word   0x00000001              # 801E0088  decoded content only: no roles
        cell_at 0x801E0098
        .word   0x0FFF1FFF              # 801E0098  jal 0x8FFC7FFC
        .word   0x00000001              # 801E009C  decoded content only: no roles
        cell_at 0x801E00A4
        .word   0x00000001              # 801E00A4  decoded content only: no roles
        cell_at 0x801E00B8
        .word   0x10021004              # 801E00B8  beq zero,v0,0x801E40CC
        .word   0x00020021              # 801E00BC  decoded content only: addu zero,zero,v0, in a delay slot
        .word   0x80008000              # 801E00C0  lb zero,-32768(zero)
        cell_at 0x801E00C8
        .word   0x00000001              # 801E00C8  decoded content only: no roles
        .word   0x00000001              # 801E00CC  decoded content only: no roles
        .word   0x00000001              # 801E00D0  decoded content only: no roles
        .word   0x8500BEF0              # 801E00D4  lh zero,-16656(t0)
        .word   0xFFFFFFFF              # 801E00D8  reserved
        .word   0x24030001              # 801E00DC  decoded content only: addiu v1,zero,1, never run
        .word   0x01DF0021              # 801E00E0  decoded content only: addu zero,t6,ra
        .word   0x00000001              # 801E00E4  decoded content only: no roles
        .word   0x026A0018              # 801E00E8  mult s3,t2
        .word   0x00000001              # 801E00EC  decoded content only: no roles
        .word   0x00000001              # 801E00F0  decoded content only: no roles
        .word   0x00000001              # 801E00F4  decoded content only: no roles
        .word   0x00670021              # 801E00F8  decoded content only: addu zero,v1,a3
        .word   0x00400018              # 801E00FC  mult v0,zero
        .word   0x00000001              # 801E0100  decoded content only: no roles
        .word   0x80008000              # 801E0104  lb zero,-32768(zero)
        cell_at CD_AUDIO_OUTPUT_MODE
cd_audio_output_mode:
        .half   0                       # stereo until the drive events' set-up sets the mode
        cell_at 0x801E0114
# The level a stream starts at, its low half: 0. As code the word is addiu v0,zero,0 (v0 := 0).
        .word   0x24020000
        cell_at HEADER_READER_STATE
# The header reader starts at its first step, and reads into the 2 KiB before the item table.
header_reader_state:
        .word   0
header_sector_buffer:
        .word   0x801E0228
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
        cell_at CARD_PATCH_RA
# The card patches' cells: no hook installed before the start-up.
card_patch_ra:
        .word   0
card_hook_resume:
        .word   0
        cell_at CARD_RESTORE_RA
card_restore_ra:
        .word   0
        cell_at KERNEL_PATCH_RA
kernel_patch_ra:
        .word   0                       # the kernel patch's return address across its calls
        cell_at PAD_PATCH_RA
# The pad patch's kept return address and its two hook targets: none before a start-up, so a hook
# jump before one goes to guest 0.
pad_patch_ra:
        .word   0
        cell_at PAD_HOOK_START
pad_hooks:
        .word   0, 0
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

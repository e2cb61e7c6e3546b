# The disc transfer: the queue of disc work above the disc item module. Its requests only record what is
# wanted, in the request word and the words beside it; the poll, run from the disc item module's periodic
# poll, serves one pending request a call and decides at each item's end what comes next. The module is
# in one of two modes, the request word's top nibble: stream mode (bit 31), whose item table holds XA
# streams of directory 1 steered by the stream requests, or list mode (bit 30), whose table holds data
# items of directory 0 that load one after another into the two memory areas, a completion callback at
# the list's end. Beside them: the sort that puts a list in disc order, the header reader that takes an
# item's first sector off its entry, and two wrappers.
#
# The request bits: in stream mode bit 0 starts the item at the stream index, bit 1 stops, bit 2 steps
# the volume ramp, bit 3 switches the playing stream to the item at the stream index; in list mode bit 1
# stops and bit 16 starts the item at the list index. The activity word is the poll's own: 0 idle, 1 a
# stream seen playing, 2 a list seen loading.
        .include "game_text.inc"

        .equ    REQUEST, TRANSFER_REQUEST - GP_VALUE    # the module's words, through gp
        .equ    ACTIVITY, TRANSFER_ACTIVITY - GP_VALUE
        .equ    START_LEVEL, 0x801E0114 - GP_VALUE      # the level a stream starts at (a half-word)
        .equ    REPEAT, 0x801E0118 - GP_VALUE           # what the item in play does at its end
        .equ    RAMP_STEP, 0x801E011C - GP_VALUE        # a half-word, 1 to 4096
        .equ    READER_STATE, HEADER_READER_STATE - GP_VALUE
        .equ    SECTOR_BUFFER, HEADER_SECTOR_BUFFER - GP_VALUE
        .equ    COUNT, 0x801E0168 - GP_VALUE            # records in the item table
        .equ    RAMP_TARGET, 0x801E0170 - GP_VALUE      # a half-word
        .equ    NEXT_REPEAT, 0x801E0174 - GP_VALUE      # the repeat code a stream start puts in force
        .equ    STREAM_INDEX, 0x801E017C - GP_VALUE
        .equ    LOW, 0x801E0180 - GP_VALUE              # the low area's start (items grow upward),
        .equ    HIGH, 0x801E0184 - GP_VALUE             # the high area's top (items grow downward),
        .equ    BOUNDARY, 0x801E0188 - GP_VALUE         # the low area's end, which neither may cross,
        .equ    HIGH_LIMIT, 0x801E018C - GP_VALUE       # and the high area's bottom, kept only
        .equ    CALLBACK, 0x801E0190 - GP_VALUE         # called at a list's end, 0 none
        .equ    LIST_INDEX, 0x801E0194 - GP_VALUE
        .equ    ITEM_TABLE, 0x801E0A28                  # 60 records of 12 bytes: entry, kind, destination
        .equ    ITEMS_MAX, 60

        .equ    LOOKUP, 0x801CF4FC              # (directory, item): its entry's address, or 0
        .equ    ITEM_START, 0x801CFA68          # the disc item module's routines
        .equ    ITEM_LENGTH, 0x801CFC1C
        .equ    ITEM_STOP, 0x801CFCDC
        .equ    END_POLL, 0x801CFDC0
        .equ    CHANNEL_CHANGE, 0x801CFE2C
        .equ    RAMP, 0x801D0040
        .equ    PENDING_LEVEL, 0x801D04A0
        .equ    CARD_START_UP, 0x801D1B88
        .equ    PRINT_TEXT, 0x801D3594          # the print and the kernel-call stubs
        .equ    KERNEL_A0_A1, 0x801D2384
        .equ    KERNEL_B0_10, 0x801D23D4
        .equ    KERNEL_B0_38, 0x801D35E4
        .equ    DRIVE_STATE, 0x801D9184         # the drive library: the last request's state,
        .equ    SEEK, 0x801D91F4                # a position request,
        .equ    SECTOR_OF, 0x801D9724           # the position conversions,
        .equ    POSITION_OF, 0x801D9620
        .equ    READ_START, 0x801DBD60          # and a read's start and wait
        .equ    READ_WAIT, 0x801DBE40
        .equ    DONE, 2                         # the drive library: the last request completed

        .equ    PLACEMENT_TEXT, 0x801CBE48      # the messages
        .equ    SEEK_TEXT, 0x801CBE58
        .equ    READ_START_TEXT, 0x801CBE68
        .equ    READ_FAILED_TEXT, 0x801CBE78
        .equ    COMMANDS, 0x801CBE90            # the stream commands' table
        .equ    COMMAND_COUNT, 5

# The activity query: v0 = the activity word.
        game_routine transfer_activity, 0x801D05E4, 0x801D05F0
        lw      $v0, ACTIVITY($gp)
        jr      $ra
        nop

# The stream request's first word, which no compiled entry holds: the request word into v0, whose sign
# (stream mode) the entry tests.
        game_data stream_request_mode, 0x801D05F0, 0x801D05F4
        lw      $v0, REQUEST($gp)

# The stream request: a0 a command (level, start, stop, switch, ramp), a1 and a2 its arguments; v0 = 1
# taken, 0 refused. Only stream mode takes one. The commands are entered at the labels of the table too,
# each compiled in one shared body from the first label on. The 24-byte frame keeps ra at sp+16.
        kivrel alias 0x801D05F4 0x17C from 0x801D0624 0x801D0624 0x801D0644 0x801D0690 0x801D06DC 0x801D0734
        game_routine stream_request, 0x801D05F4, 0x801D0770
        addiu   $sp, $sp, -24
        bgez    $v0, stream_request_refused
        sw      $ra, 16($sp)
        placed_at 0x801D0600
        sltiu   $v1, $a0, COMMAND_COUNT
        beq     $v1, $zero, stream_request_refused
        sll     $v1, $a0, 2
        placed_at 0x801D060C
        lui     $at, %hi(COMMANDS)
        addu    $at, $at, $v1
        lw      $v1, %lo(COMMANDS)($at)
        nop
        jr      $v1
        nop
        placed_at 0x801D0624
# Level: a1 the level streams start at; a2 the ramp's step, kept only from 1 to 4096.
stream_level:
        sh      $a1, START_LEVEL($gp)
        addiu   $v1, $a2, -1
        sltiu   $v1, $v1, 4096
        beq     $v1, $zero, stream_request_return
        addiu   $v0, $zero, 1
        placed_at 0x801D0638
        sh      $a2, RAMP_STEP($gp)
        j       stream_request_return
        addiu   $v0, $zero, 1
        placed_at 0x801D0644
# Start: a2 the item, a1 the repeat code it plays under. A stream in play is ramped down and stopped
# first (the poll serves bit 2, then 1, then 0).
stream_start:
        sw      $a2, STREAM_INDEX($gp)
        addiu   $v1, $zero, 0x81
        sw      $v1, REPEAT($gp)
        lw      $v0, REQUEST($gp)
        lw      $v1, ACTIVITY($gp)
        ori     $v0, $v0, 1
        sw      $v0, REQUEST($gp)
        sw      $a1, NEXT_REPEAT($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, stream_request_return
        nop
        placed_at 0x801D0670
        lw      $v0, REQUEST($gp)
        nop
        ori     $v0, $v0, 2
        sw      $v0, REQUEST($gp)
        sh      $zero, RAMP_TARGET($gp)
        addiu   $v1, $zero, 4
        j       stream_request_set
        nop
        placed_at 0x801D0690
# Stop, while a stream plays: it ends at its end-of-item decision; a1 = 0 ramps it down first.
stream_stop:
        lw      $v1, ACTIVITY($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, stream_request_idle
        nop
        placed_at 0x801D06A0
        addiu   $v0, $zero, 0x80
        sw      $v0, REPEAT($gp)
        lw      $v0, REQUEST($gp)
        sh      $zero, RAMP_TARGET($gp)
        ori     $v0, $v0, 2
        sw      $v0, REQUEST($gp)
        lw      $v0, REQUEST($gp)
        addiu   $v1, $zero, -2
        and     $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        bne     $a1, $zero, stream_request_return
        addiu   $v0, $zero, 1
        placed_at 0x801D06D0
        addiu   $v1, $zero, 4
        j       stream_request_set
        nop
        placed_at 0x801D06DC
# Switch, while a stream plays: the record at the stream index takes item a1 of directory 1 (0 when
# the directory lacks it, which refuses).
stream_switch:
        lw      $v1, ACTIVITY($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, stream_request_idle
        nop
        placed_at 0x801D06EC
        jal     LOOKUP
        addiu   $a0, $zero, 1
        placed_at 0x801D06F4
        lw      $v1, STREAM_INDEX($gp)
        nop
        sll     $a0, $v1, 1
        addu    $a0, $a0, $v1
        sll     $a0, $a0, 2
        lui     $at, %hi(ITEM_TABLE)
        addu    $at, $at, $a0
        sw      $v0, %lo(ITEM_TABLE)($at)
        beq     $v0, $zero, stream_request_return
        addiu   $v1, $zero, 8
        placed_at 0x801D071C
stream_request_set:                     # v1 the request bits to set
        lw      $v0, REQUEST($gp)
        nop
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        j       stream_request_return
        addiu   $v0, $zero, 1
        placed_at 0x801D0734
# Ramp, while a stream plays: a1 the level to ramp to.
stream_ramp:
        lw      $v1, ACTIVITY($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, stream_request_idle
        nop
        placed_at 0x801D0744
        sh      $a1, RAMP_TARGET($gp)
        j       stream_request_set
        addiu   $v1, $zero, 4
        placed_at 0x801D0750
# A command that needs a stream in play, refused without one: it runs on into the refusal, which the
# entry's own tests branch to directly (so that only they resume there).
stream_request_idle:
        nop
        nop
        nop
        placed_at 0x801D075C
stream_request_refused:
        addu    $v0, $zero, $zero
        placed_at 0x801D0760
stream_request_return:
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The stream set-up's first word, which no compiled entry holds: the activity word into v0, which the
# entry wants 0.
        game_data stream_set_up_activity, 0x801D0770, 0x801D0774
        lw      $v0, ACTIVITY($gp)

# The stream set-up: a0 an array of a1 item numbers of directory 1 (at most 60), made the item table's
# stream records; v0 = 1 and stream mode, or 0. A missing item stops it with the records before it
# written and that record's entry 0, the count and the mode as they were. The 56-byte frame keeps s0-s5
# at sp+24 and ra at sp+48; s5 is the table, s2 the record, s1 the next number, s0 the count done.
        game_routine stream_set_up, 0x801D0774, 0x801D0858
        addiu   $sp, $sp, -56
        sw      $s3, 36($sp)
        addu    $s3, $a0, $zero
        sw      $s4, 40($sp)
        addu    $s4, $a1, $zero
        sw      $ra, 48($sp)
        sw      $s5, 44($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        bne     $v0, $zero, 3f
        sltiu   $v0, $s4, ITEMS_MAX + 1
        placed_at 0x801D07A4
        beq     $v0, $zero, 3f
        addu    $s0, $zero, $zero
        placed_at 0x801D07AC
        addu    $s1, $s3, $zero
        lui     $s5, %hi(ITEM_TABLE)
        addiu   $s5, $s5, %lo(ITEM_TABLE)
        placed_at 0x801D07B8
1:      sltu    $v0, $s0, $s4
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801D07C4
        lw      $a1, 0($s1)
        addiu   $s1, $s1, 4
        addiu   $a0, $zero, 1
        sll     $s2, $s0, 1
        jal     LOOKUP
        addu    $s2, $s2, $s0
        placed_at 0x801D07DC
        sll     $s2, $s2, 2
        addu    $s2, $s2, $s5
        sw      $v0, 0($s2)
        beq     $v0, $zero, 3f
        addiu   $s0, $s0, 1
        placed_at 0x801D07F0
        addiu   $v0, $zero, 1
        j       1b
        sw      $v0, 4($s2)
        placed_at 0x801D07FC
2:      sw      $s4, COUNT($gp)
        lw      $v0, REQUEST($gp)
        nop
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x8000
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        j       4f
        addiu   $v0, $zero, 1
        placed_at 0x801D0830
3:      addu    $v0, $zero, $zero
4:      lw      $ra, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# The stream-index query: v0 = the stream in play, or -1 outside stream mode or with none playing.
        game_routine stream_index, 0x801D0858, 0x801D0884
        lw      $v0, REQUEST($gp)
        lw      $v1, ACTIVITY($gp)
        bgez    $v0, 1f
        addiu   $a0, $zero, 1
        placed_at 0x801D0868
        bne     $v1, $a0, 1f
        nop
        placed_at 0x801D0870
        lw      $v0, STREAM_INDEX($gp)
        jr      $ra
        nop
        placed_at 0x801D087C
1:      jr      $ra
        addiu   $v0, $zero, -1

# The memory-area set-up: a0 the low area's start, a1 the high area's top, a2 and a3 their sizes in
# bytes (whole words); list mode. The areas are the list load's; it never moves the pointers itself.
        game_routine area_set_up, 0x801D0884, 0x801D08D8
        srl     $a2, $a2, 2
        sll     $a2, $a2, 2
        srl     $a3, $a3, 2
        sll     $a3, $a3, 2
        sw      $a0, LOW($gp)
        sw      $a1, HIGH($gp)
        addu    $a0, $a0, $a2
        sw      $a0, BOUNDARY($gp)
        subu    $a1, $a1, $a3
        sw      $a1, HIGH_LIMIT($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x4000
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        jr      $ra
        nop

# The sort: a0 an array of record pointers, a1 and a2 the first and last index (signed, inclusive), put
# in ascending order of the disc sector each record's item starts at (its entry's position). A quicksort
# with the middle element as pivot, recursive; the pivot's key is asked again for every element. The
# 56-byte frame keeps s0-s7 at sp+16, fp at sp+48 and ra at sp+52: s5 the array, s7 and fp the bounds,
# s6 the pivot's place, s4 the last element found smaller and s2 its place, s3 the scan and s1 its place.
        game_routine sort_by_position, 0x801D08D8, 0x801D095C
        addiu   $sp, $sp, -56
        sw      $s5, 36($sp)
        addu    $s5, $a0, $zero
        sw      $s7, 44($sp)
        addu    $s7, $a1, $zero
        sw      $fp, 48($sp)
        addu    $fp, $a2, $zero
        sw      $ra, 52($sp)
        sw      $s6, 40($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        slt     $v0, $s7, $fp
        beq     $v0, $zero, sort_return
        sw      $s0, 16($sp)
        placed_at 0x801D0918
        addu    $v0, $s7, $fp
        srl     $v1, $v0, 31
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 1
        sll     $v0, $v0, 2
        addu    $v0, $s5, $v0
        sll     $s6, $s7, 2
        addu    $s6, $s5, $s6
        lw      $v1, 0($s6)
        lw      $a0, 0($v0)
        sw      $v1, 0($v0)
        sw      $a0, 0($s6)
        addu    $s4, $s7, $zero
        addiu   $s3, $s7, 1
        slt     $v0, $fp, $s3
        bne     $v0, $zero, sort_recurse
        addu    $s2, $s6, $zero

# The partition: every element whose key is below the pivot's is swapped down behind the last one.
        game_routine sort_partition, 0x801D095C, 0x801D09C4
        sll     $s1, $s3, 2
        addu    $s1, $s5, $s1
        placed_at 0x801D0964
1:      lw      $v0, 0($s1)
        lw      $s0, 0($s6)
        lw      $a0, 0($v0)
        nop
        addiu   $a0, $a0, 4
        jal     SECTOR_OF
        nop
        placed_at 0x801D0980
        lw      $a0, 0($s0)
        addu    $s0, $v0, $zero
        jal     SECTOR_OF
        addiu   $a0, $a0, 4
        placed_at 0x801D0990
        subu    $s0, $s0, $v0
        bgez    $s0, 2f
        addiu   $s3, $s3, 1
        placed_at 0x801D099C
        addiu   $s4, $s4, 1
        sll     $s2, $s4, 2
        addu    $s2, $s5, $s2
        lw      $v0, 0($s2)
        lw      $v1, 0($s1)
        sw      $v0, 0($s1)
        sw      $v1, 0($s2)
        placed_at 0x801D09B8
2:      slt     $v0, $fp, $s3
        beq     $v0, $zero, 1b
        addiu   $s1, $s1, 4

# The pivot to its place between the two parts, and each part sorted.
        game_routine sort_recurse, 0x801D09C4, 0x801D0A04
        lw      $v0, 0($s6)
        nop
        lw      $v1, 0($s2)
        nop
        sw      $v0, 0($s2)
        sw      $v1, 0($s6)
        addu    $a0, $s5, $zero
        addu    $a1, $s7, $zero
        addiu   $a2, $s4, -1
        nop
        jal     sort_by_position
        nop
        placed_at 0x801D09F4
        addu    $a0, $s5, $zero
        addiu   $a1, $s4, 1
        jal     sort_by_position
        addu    $a2, $fp, $zero

        game_routine sort_return, 0x801D0A04, 0x801D0A38
        lw      $ra, 52($sp)
        lw      $fp, 48($sp)
        lw      $s7, 44($sp)
        lw      $s6, 40($sp)
        lw      $s5, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 56
        jr      $ra
        nop

# The list load: a0 a list of a1 item numbers of directory 0 (1 to 60), a2 the completion callback (0
# none); v0 = 1 taken, 0 refused. Each item gets whole sectors in the low area (tag 0, upward from the
# low pointer) or the high area (tag 1, downward from the high pointer), its address written over its
# number in the list; the records go into the item table in disc order and bit 16 starts the first.
# Outside list mode any activity refuses; an empty list is refused, since the poll would start whatever
# record 0 still held. The 1032-byte frame holds the records at sp+16, their pointers at sp+736 and the
# saved s0-s7, fp and ra from sp+992. In the loop s3 is the list, s4 the count, fp the callback, s6 and
# s7 the low and high places, s0 the index, s1 the record and s5 the records' base.
        game_routine list_load, 0x801D0A38, 0x801D0AB8
        addiu   $sp, $sp, -1032
        sw      $s4, 1008($sp)
        addu    $s4, $a1, $zero
        sw      $fp, 1024($sp)
        addu    $fp, $a2, $zero
        sw      $ra, 1028($sp)
        sw      $s7, 1020($sp)
        sw      $s6, 1016($sp)
        sw      $s5, 1012($sp)
        sw      $s3, 1004($sp)
        sw      $s2, 1000($sp)
        sw      $s1, 996($sp)
        sw      $s0, 992($sp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x4000
        and     $v0, $v0, $v1
        bne     $v0, $zero, 1f
        addu    $s3, $a0, $zero
        placed_at 0x801D0A80
        lw      $v0, ACTIVITY($gp)
        nop
        bne     $v0, $zero, 2f
        nop
        placed_at 0x801D0A90
1:      sltiu   $v0, $s4, ITEMS_MAX + 1
        beq     $v0, $zero, 2f
        addu    $s0, $zero, $zero
        placed_at 0x801D0A9C
        lw      $s6, LOW($gp)
        lw      $s7, HIGH($gp)
        bne     $s4, $zero, 3f
        addiu   $s1, $sp, 16
        placed_at 0x801D0AAC
2:      j       list_load_return
        addu    $v0, $zero, $zero
        placed_at 0x801D0AB4
3:      addu    $s5, $s1, $zero

# One item: its pointer, its entry, its space in whole sectors (v1) and its tag; a2 the boundary.
        game_routine list_load_item, 0x801D0AB8, 0x801D0B1C
        sll     $v1, $s0, 2
        addu    $v0, $s5, $v1
        sw      $s1, 720($v0)
        addu    $v0, $s3, $v1
        lw      $a1, 0($v0)
        jal     LOOKUP
        addu    $a0, $zero, $zero
        placed_at 0x801D0AD4
        sw      $v0, 0($s1)
        lw      $v0, 0($v0)
        lw      $a2, BOUNDARY($gp)
        sll     $v1, $v0, 4
        srl     $v1, $v1, 2
        addiu   $v1, $v1, -1
        srl     $v1, $v1, 11
        addiu   $v1, $v1, 1
        sll     $v1, $v1, 11
        srl     $v0, $v0, 28
        addiu   $a0, $zero, 1
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D0B08
        bne     $v0, $a0, list_load_kind
        nop
        placed_at 0x801D0B10
        j       list_load_high
        nop
        placed_at 0x801D0B18
# Low: the item's place is the low one, which moves up past it.
1:      addu    $s2, $s6, $zero

# A low item must end below the boundary; one that does not stops the run with its message.
        game_routine list_load_low, 0x801D0B1C, 0x801D0B50
        addu    $s6, $s6, $v1
        sltu    $v0, $s6, $a2
        bne     $v0, $zero, list_load_kind
        lui     $a0, %hi(PLACEMENT_TEXT)
        placed_at 0x801D0B2C
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(PLACEMENT_TEXT)
        placed_at 0x801D0B34
        addiu   $a0, $zero, 0x43
        jal     KERNEL_A0_A1
        addiu   $a1, $zero, 0x0C
        placed_at 0x801D0B40
        jal     KERNEL_B0_10
        addu    $a0, $zero, $zero
        placed_at 0x801D0B48
        j       list_load_stop
        addu    $a0, $zero, $zero

# High: the place moves down by the item, which must not start below the boundary.
        game_routine list_load_high, 0x801D0B50, 0x801D0B94
        lw      $v0, BOUNDARY($gp)
        subu    $s7, $s7, $v1
        sltu    $v0, $s7, $v0
        beq     $v0, $zero, list_load_kind
        addu    $s2, $s7, $zero
        placed_at 0x801D0B64
        lui     $a0, %hi(PLACEMENT_TEXT)
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(PLACEMENT_TEXT)
        placed_at 0x801D0B70
        addiu   $a0, $zero, 0x43
        jal     KERNEL_A0_A1
        addiu   $a1, $zero, 0x0C
        placed_at 0x801D0B7C
        jal     KERNEL_B0_10
        addu    $a0, $zero, $zero
        placed_at 0x801D0B84
list_load_stop:
        jal     KERNEL_B0_38
        addu    $a0, $zero, $zero
        placed_at 0x801D0B8C
# The kernel calls above end the run on a console; where they return the program stops here, still
# taking its interrupts, rather than run on with an item it could not place.
1:      j       1b
        nop

        game_routine list_load_kind, 0x801D0B94, 0x801D0B98
        sw      $zero, 4($s1)

# The place into the record and the caller's list; the next item.
        game_routine list_load_next, 0x801D0B98, 0x801D0BB8
        sw      $s2, 8($s1)
        sll     $v0, $s0, 2
        addu    $v0, $s3, $v0
        sw      $s2, 0($v0)
        addiu   $s0, $s0, 1
        sltu    $v0, $s0, $s4
        bne     $v0, $zero, list_load_item
        addiu   $s1, $s1, 12

# The records sorted into disc order and copied into the item table; the list published, bit 16 last.
        game_routine list_load_publish, 0x801D0BB8, 0x801D0C2C
        addiu   $a0, $s5, 720
        addu    $a1, $zero, $zero
        jal     sort_by_position
        addiu   $a2, $s4, -1
        placed_at 0x801D0BC8
        beq     $s4, $zero, 2f
        addu    $v1, $zero, $zero
        placed_at 0x801D0BD0
        lui     $a3, %hi(ITEM_TABLE)
        addiu   $a3, $a3, %lo(ITEM_TABLE)
        addiu   $t0, $s5, 720
        placed_at 0x801D0BDC
1:      lw      $v0, 0($t0)
        addiu   $t0, $t0, 4
        lw      $a0, 0($v0)
        lw      $a1, 4($v0)
        lw      $a2, 8($v0)
        sw      $a0, 0($a3)
        sw      $a1, 4($a3)
        sw      $a2, 8($a3)
        addiu   $v1, $v1, 1
        sltu    $v0, $v1, $s4
        bne     $v0, $zero, 1b
        addiu   $a3, $a3, 12
        placed_at 0x801D0C0C
2:      sw      $zero, LIST_INDEX($gp)
        lw      $v0, REQUEST($gp)
        sw      $s4, COUNT($gp)
        sw      $fp, CALLBACK($gp)
        lui     $v1, 1
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        addiu   $v0, $zero, 1

        game_routine list_load_return, 0x801D0C2C, 0x801D0C60
        lw      $ra, 1028($sp)
        lw      $fp, 1024($sp)
        lw      $s7, 1020($sp)
        lw      $s6, 1016($sp)
        lw      $s5, 1012($sp)
        lw      $s4, 1008($sp)
        lw      $s3, 1004($sp)
        lw      $s2, 1000($sp)
        lw      $s1, 996($sp)
        lw      $s0, 992($sp)
        addiu   $sp, $sp, 1032
        jr      $ra
        nop

# The stop request, in either mode: the drive's work stopped at the next poll and the callback dropped;
# a stream also ends at its end-of-item decision, and a start not yet served is dropped.
        game_routine transfer_stop, 0x801D0C60, 0x801D0CA0
        lw      $v0, REQUEST($gp)
        nop
        bgez    $v0, 1f
        addiu   $v1, $zero, 0x80
        placed_at 0x801D0C70
        sw      $v1, REPEAT($gp)
        lw      $v0, REQUEST($gp)
        sw      $zero, RAMP_TARGET($gp)
        lui     $v1, 0xFFFF
        ori     $v1, $v1, 0xFFFE
        and     $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        placed_at 0x801D0C8C
1:      lw      $v0, REQUEST($gp)
        sw      $zero, CALLBACK($gp)
        ori     $v0, $v0, 2
        jr      $ra
        sw      $v0, REQUEST($gp)

# The single load: a0 an item of directory 0, a1 the caller's record, whose third word is where the item
# goes, a2 the completion callback; v0 = 1 taken, 0 while the module is busy. The item alone becomes a
# list, in list mode. The 48-byte frame builds the record at sp+16 and keeps s0, s1 and ra from sp+32.
        game_routine single_load, 0x801D0CA0, 0x801D0D44
        addiu   $sp, $sp, -48
        sw      $s1, 36($sp)
        addu    $s1, $a1, $zero
        sw      $s0, 32($sp)
        addu    $s0, $a2, $zero
        lw      $v0, ACTIVITY($gp)
        sw      $ra, 40($sp)
        bne     $v0, $zero, single_load_refused
        addu    $a1, $a0, $zero
        placed_at 0x801D0CC4
        jal     LOOKUP
        addu    $a0, $zero, $zero
        placed_at 0x801D0CCC
        lw      $v1, 8($s1)
        sw      $v0, 16($sp)
        sw      $zero, 20($sp)
        sw      $v1, 24($sp)
        addiu   $v0, $zero, 1
        sw      $v0, COUNT($gp)
        sw      $zero, LIST_INDEX($gp)
        lw      $v0, REQUEST($gp)
        sw      $s0, CALLBACK($gp)
        lui     $a3, %hi(ITEM_TABLE)
        addiu   $a3, $a3, %lo(ITEM_TABLE)
        addiu   $t0, $sp, 16
        lw      $a0, 0($t0)
        lw      $a1, 4($t0)
        lw      $a2, 8($t0)
        sw      $a0, 0($a3)
        sw      $a1, 4($a3)
        sw      $a2, 8($a3)
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x4000
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 1
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)

        game_routine single_load_taken, 0x801D0D44, 0x801D0D4C
        j       single_load_return
        addiu   $v0, $zero, 1

        game_routine single_load_refused, 0x801D0D4C, 0x801D0D50
        addu    $v0, $zero, $zero

        game_routine single_load_return, 0x801D0D50, 0x801D0D68
        lw      $ra, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The header reader, a step a call: a0 an item of directory 0, a1 where the 60 bytes go; v0 = 1 once the
# item's first sector has been read, bytes 16-75 copied and the sector taken off the entry (its size one
# sector less, its position one on), so that a later load fetches the rest; 0 until then. Only the state
# survives between calls. A refused position or read start is asked again at once, a failed read starts
# over at the next call. The 32-byte frame keeps s0, s1 and ra from sp+16.
        game_routine header_read, 0x801D0D68, 0x801D0DB4
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 24($sp)
        addiu   $a0, $zero, 1
        jal     DRIVE_STATE
        addu    $a1, $zero, $zero
        placed_at 0x801D0D8C
        addiu   $v1, $zero, DONE
        bne     $v0, $v1, header_read_return
        addu    $v0, $zero, $zero
        placed_at 0x801D0D98
        lw      $v1, READER_STATE($gp)
        addiu   $a0, $zero, 1
        beq     $v1, $zero, header_read_seek
        nop
        placed_at 0x801D0DA8
        addiu   $v0, $zero, 2
        beq     $v1, $a0, header_read_start
        nop

        game_routine header_read_state, 0x801D0DB4, 0x801D0DCC
        beq     $v1, $v0, header_read_wait
        addiu   $v0, $zero, 3
        placed_at 0x801D0DBC
        bne     $v1, $v0, header_read_return
        addu    $v0, $zero, $zero
        placed_at 0x801D0DC4
        j       header_read_copy
        nop

# State 0: the drive asked to seek to the item's first sector.
        game_routine header_read_seek, 0x801D0DCC, 0x801D0E18
        addu    $a0, $zero, $zero
        jal     LOOKUP
        addu    $a1, $s0, $zero
        placed_at 0x801D0DD8
        addiu   $s0, $v0, 4
        placed_at 0x801D0DDC
1:      addiu   $a0, $zero, 2
        addu    $a1, $s0, $zero
        jal     SEEK
        addu    $a2, $zero, $zero
        placed_at 0x801D0DEC
        bne     $v0, $zero, 2f
        lui     $a0, %hi(SEEK_TEXT)
        placed_at 0x801D0DF4
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(SEEK_TEXT)
        placed_at 0x801D0DFC
        j       1b
        nop
        placed_at 0x801D0E04
2:      addiu   $v0, $zero, 1
        sw      $v0, READER_STATE($gp)
        addu    $v0, $zero, $zero
        j       header_read_return
        nop

# State 1: one sector read into the sector buffer.
        game_routine header_read_start, 0x801D0E18, 0x801D0E54
        lw      $s0, SECTOR_BUFFER($gp)
        placed_at 0x801D0E1C
1:      addiu   $a0, $zero, 1
        addu    $a1, $s0, $zero
        jal     READ_START
        addiu   $a2, $zero, 0x80
        placed_at 0x801D0E2C
        bne     $v0, $zero, 2f
        lui     $a0, %hi(READ_START_TEXT)
        placed_at 0x801D0E34
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(READ_START_TEXT)
        placed_at 0x801D0E3C
        j       1b
        nop
        placed_at 0x801D0E44
2:      addiu   $v0, $zero, 2
        sw      $v0, READER_STATE($gp)
        j       header_read_return
        addu    $v0, $zero, $zero

# State 2: the read's end; a failure starts the whole read over.
        game_routine header_read_wait, 0x801D0E54, 0x801D0E9C
        addiu   $a0, $zero, 1
        jal     READ_WAIT
        addu    $a1, $zero, $zero
        placed_at 0x801D0E60
        bltz    $v0, 1f
        nop
        placed_at 0x801D0E68
        bne     $v0, $zero, header_read_return
        addu    $v0, $zero, $zero
        placed_at 0x801D0E70
        addiu   $v0, $zero, 3
        sw      $v0, READER_STATE($gp)
        j       header_read_return
        addu    $v0, $zero, $zero
        placed_at 0x801D0E80
1:      lui     $a0, %hi(READ_FAILED_TEXT)
        jal     PRINT_TEXT
        addiu   $a0, $a0, %lo(READ_FAILED_TEXT)
        placed_at 0x801D0E8C
        sw      $zero, READER_STATE($gp)
        addu    $v0, $zero, $zero
        j       header_read_return
        nop

# State 3: bytes 16-75 of the sector to the caller, three rounds of four words and one of three; the
# entry looked up again.
        game_routine header_read_copy, 0x801D0E9C, 0x801D0EFC
        lw      $v0, SECTOR_BUFFER($gp)
        addu    $a1, $s1, $zero
        addiu   $v0, $v0, 16
        addiu   $a2, $v0, 48
        placed_at 0x801D0EAC
1:      lw      $a3, 0($v0)
        lw      $t0, 4($v0)
        lw      $t1, 8($v0)
        lw      $t2, 12($v0)
        sw      $a3, 0($a1)
        sw      $t0, 4($a1)
        sw      $t1, 8($a1)
        sw      $t2, 12($a1)
        addiu   $v0, $v0, 16
        bne     $v0, $a2, 1b
        addiu   $a1, $a1, 16
        placed_at 0x801D0ED8
        lw      $a3, 0($v0)
        lw      $t0, 4($v0)
        lw      $t1, 8($v0)
        sw      $a3, 0($a1)
        sw      $t0, 4($a1)
        sw      $t1, 8($a1)
        addu    $a0, $zero, $zero
        jal     LOOKUP
        addu    $a1, $s0, $zero

# The sector taken off the entry: its size 512 words less within its 28 bits, the tag kept, and its
# position one sector on.
        game_routine header_read_consume, 0x801D0EFC, 0x801D0F48
        lw      $v1, 0($v0)
        nop
        addu    $s0, $v0, $zero
        srl     $a0, $v1, 28
        sll     $a0, $a0, 28
        lui     $a1, 0x0FFF
        ori     $a1, $a1, 0xFFFF
        and     $v1, $v1, $a1
        addiu   $v1, $v1, -512
        and     $v1, $v1, $a1
        or      $v1, $v1, $a0
        sw      $v1, 0($s0)
        jal     SECTOR_OF
        addiu   $a0, $s0, 4
        placed_at 0x801D0F34
        addiu   $a0, $v0, 1
        jal     POSITION_OF
        addiu   $a1, $s0, 4
        placed_at 0x801D0F40
        sw      $zero, READER_STATE($gp)
        addiu   $v0, $zero, 1

        game_routine header_read_return, 0x801D0F48, 0x801D0F60
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The poll, a call a time from the disc item module's poll: at an item's end the next step is decided
# (stream: the repeat code in force starts the same item, the next, or wraps round, or ends the stream;
# list: the next record, or the list ends and its callback runs), then one pending request is served, a
# stream's in the order ramp, switch, stop, start, a list's stop before its start. A request whose
# routine answers 0 stays pending for the next call. The 24-byte frame keeps ra at sp+16.
        game_routine transfer_poll, 0x801D0F60, 0x801D1364
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     END_POLL
        nop
        addiu   $v1, $zero, 2
        bne     $v0, $v1, poll_decide
        nop
# An operation in progress: the activity its mode gives.
        lw      $v0, REQUEST($gp)
        nop
        bgez    $v0, 1f
        addiu   $v0, $zero, 1
        j       poll_dispatch
        sw      $v0, ACTIVITY($gp)
1:      lw      $v0, REQUEST($gp)
        lui     $v1, 0x4000
        and     $v0, $v0, $v1
        bne     $v0, $zero, 2f
        addiu   $v0, $zero, 2
        j       poll_dispatch
        nop
2:      j       poll_dispatch
        sw      $v0, ACTIVITY($gp)
# A stream's end, with nothing pending: its repeat code decides.
poll_decide:
        lw      $v0, REQUEST($gp)
        nop
        bgez    $v0, poll_list_decide_mode
        nop
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        bne     $v0, $zero, poll_list_decide
        nop
        lw      $v1, ACTIVITY($gp)
        addiu   $v0, $zero, 1
        bne     $v1, $v0, poll_list_decide
        nop
        lw      $v1, REPEAT($gp)
        addiu   $v0, $zero, 2
        beq     $v1, $v0, 2f
        slti    $v0, $v1, 3
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        beq     $v1, $v0, 4f
        nop
        j       5f
        nop
1:      addiu   $v0, $zero, 3
        beq     $v1, $v0, 3f
        addiu   $v0, $zero, 0x81
        beq     $v1, $v0, 4f
        nop
        j       5f
        nop
2:      lw      $v0, STREAM_INDEX($gp)          # the next item, or the stream's end after the last
        lw      $v1, COUNT($gp)
        addiu   $v0, $v0, 1
        sltu    $v0, $v0, $v1
        bne     $v0, $zero, 6f
        nop
        j       5f
        nop
6:        lw      $v0, STREAM_INDEX($gp)
        nop
        addiu   $v0, $v0, 1
        j       4f
        sw      $v0, STREAM_INDEX($gp)
3:      lw      $v0, STREAM_INDEX($gp)          # the next item, round to the first
        lw      $v1, COUNT($gp)
        addiu   $v0, $v0, 1
        divu    $zero, $v0, $v1
        mfhi    $v0
        j       4f
        sw      $v0, STREAM_INDEX($gp)
4:      lw      $v0, REQUEST($gp)               # the item at the stream index started
        nop
        ori     $v0, $v0, 1
        j       poll_dispatch
        sw      $v0, REQUEST($gp)
5:      j       poll_dispatch                   # the stream ended
        sw      $zero, ACTIVITY($gp)
# A list's item loaded, with nothing pending: the next record, or the list's end.
poll_list_decide:
        lw      $v0, REQUEST($gp)
poll_list_decide_mode:                  # v0 the request word
        lui     $v1, 0x4000
        and     $v0, $v0, $v1
        beq     $v0, $zero, poll_dispatch
        nop
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        bne     $v0, $zero, poll_dispatch
        nop
        lw      $v1, ACTIVITY($gp)
        addiu   $v0, $zero, 2
        bne     $v1, $v0, poll_dispatch
        nop
        lw      $v0, LIST_INDEX($gp)
        lw      $v1, COUNT($gp)
        addiu   $v0, $v0, 1
        slt     $v0, $v0, $v1
        bne     $v0, $zero, 7f
        nop
        j       6f
        nop
7:        lw      $v0, LIST_INDEX($gp)
        nop
        addiu   $v0, $v0, 1
        sw      $v0, LIST_INDEX($gp)
        lw      $v0, REQUEST($gp)
        lui     $v1, 1
        or      $v0, $v0, $v1
        sw      $v0, REQUEST($gp)
        addiu   $v0, $zero, 2
        j       poll_dispatch
        sw      $v0, ACTIVITY($gp)
6:      lw      $v0, CALLBACK($gp)
        nop
        beq     $v0, $zero, poll_dispatch
        sw      $zero, ACTIVITY($gp)
        jalr    $v0
        addiu   $a0, $zero, 2
        placed_at 0x801D1140
# One pending request served.
poll_dispatch:
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x0FFF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        bne     $v0, $zero, 1f
        nop
        j       poll_return
        nop
1:        lw      $v0, REQUEST($gp)
        nop
        bgez    $v0, poll_list_dispatch
        nop
        lw      $v0, REQUEST($gp)               # the ramp's step
        nop
        andi    $v0, $v0, 4
        beq     $v0, $zero, 1f
        nop
        lh      $a0, RAMP_TARGET($gp)
        lh      $a1, RAMP_STEP($gp)
        jal     RAMP
        nop
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, REQUEST($gp)
        addiu   $v1, $zero, -5
        and     $v0, $v0, $v1
        j       poll_clear
        nop
1:      lw      $v0, REQUEST($gp)               # the switch
        nop
        andi    $v0, $v0, 8
        beq     $v0, $zero, 2f
        nop
        lw      $v0, STREAM_INDEX($gp)
        nop
        sll     $a0, $v0, 1
        addu    $a0, $a0, $v0
        sll     $a0, $a0, 2
        lui     $v0, %hi(ITEM_TABLE)
        addiu   $v0, $v0, %lo(ITEM_TABLE)
        jal     CHANNEL_CHANGE
        addu    $a0, $a0, $v0
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, REQUEST($gp)
        addiu   $v1, $zero, -9
        and     $v0, $v0, $v1
        j       poll_clear
        nop
2:      lw      $v0, REQUEST($gp)               # the stop
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 3f
        nop
        jal     ITEM_STOP
        nop
        beq     $v0, $zero, poll_return
        nop
poll_stop_clear:
        lw      $v0, REQUEST($gp)
        addiu   $v1, $zero, -3
        and     $v0, $v0, $v1
        j       poll_clear
        nop
3:      lw      $v0, REQUEST($gp)               # the start, at the level set for it
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, poll_return
        nop
        lh      $a0, START_LEVEL($gp)
        jal     PENDING_LEVEL
        nop
        lw      $v0, STREAM_INDEX($gp)
        nop
        sll     $a0, $v0, 1
        addu    $a0, $a0, $v0
        sll     $a0, $a0, 2
        lui     $v0, %hi(ITEM_TABLE)
        addiu   $v0, $v0, %lo(ITEM_TABLE)
        jal     ITEM_START
        addu    $a0, $a0, $v0
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, NEXT_REPEAT($gp)
        nop
        sw      $v0, REPEAT($gp)
        lw      $v0, REQUEST($gp)
        addiu   $v1, $zero, -2
        and     $v0, $v0, $v1
        j       poll_clear
        nop
poll_list_dispatch:
        lw      $v0, REQUEST($gp)
        lui     $v1, 0x4000
        and     $v0, $v0, $v1
        bne     $v0, $zero, 1f
        nop
        j       poll_return
        nop
1:        lw      $v0, REQUEST($gp)               # the stop: the list ends at the next decision
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 4f
        nop
        jal     ITEM_STOP
        nop
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, COUNT($gp)
        nop
        addiu   $v0, $v0, -1
        j       poll_stop_clear
        sw      $v0, LIST_INDEX($gp)
4:      lw      $v0, REQUEST($gp)               # the start of the record at the list index
        nop
        lui     $v1, 1
        and     $v0, $v0, $v1
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, LIST_INDEX($gp)
        nop
        sll     $a0, $v0, 1
        addu    $a0, $a0, $v0
        sll     $a0, $a0, 2
        lui     $v0, %hi(ITEM_TABLE)
        addiu   $v0, $v0, %lo(ITEM_TABLE)
        jal     ITEM_START
        addu    $a0, $a0, $v0
        beq     $v0, $zero, poll_return
        nop
        lw      $v0, REQUEST($gp)
        lui     $v1, 0xFFFE
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
poll_clear:                             # v0 the request word with the served bit cleared
        sw      $v0, REQUEST($gp)
poll_return:
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The stream-length wrapper: a0 an item of directory 1; v0 = its play time, as the item length gives it
# for a stream record (the record's two words at sp+16). The 40-byte frame keeps ra at sp+32.
        game_routine stream_length, 0x801D1364, 0x801D139C
        addiu   $sp, $sp, -40
        sw      $ra, 32($sp)
        addu    $a1, $a0, $zero
        jal     LOOKUP
        addiu   $a0, $zero, 1
        placed_at 0x801D1378
        sw      $v0, 16($sp)
        addiu   $v0, $zero, 1
        sw      $v0, 20($sp)
        jal     ITEM_LENGTH
        addiu   $a0, $sp, 16
        placed_at 0x801D138C
        lw      $ra, 32($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The card start-up wrapper: a0 passed on, v0 the start-up's own. The 24-byte frame keeps ra at sp+16.
        game_routine card_start_up, 0x801D139C, 0x801D13BC
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CARD_START_UP
        nop
        placed_at 0x801D13AC
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The messages the routines print, and the stream commands by number.
        game_data disc_transfer_data, 0x801CBE48, 0x801CBEA4
        .asciz  "item won't fit\n"              # an item of a list crosses its area's boundary
        cell_at SEEK_TEXT
        .asciz  "seek refused\n"                # the header reader's drive requests
        cell_at READ_START_TEXT
        .asciz  "read refused\n"
        cell_at READ_FAILED_TEXT
        .asciz  "read failed\n"
        cell_at COMMANDS
        .word   stream_level, stream_start, stream_stop, stream_switch, stream_ramp

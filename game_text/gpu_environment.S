# The GPU library's drawing environments: a record's defaults for one frame buffer, the packet that sets the
# whole drawing state (draw area, offset, mode, texture window, mask bits, and the clip area cleared with the
# background colour when the record asks), applied alone or ahead of a caller's list through the driver's
# queue and kept as the current environment, the current one read back, and a record reported field by
# field through the message hook.
#
# A record (92 bytes): +0 the clip area (s16 x, y, w, h), +8 the draw offset (s16 x, y), +12 the texture
# window (a rectangle), +20 the texture page (u16), +22 dither, +23 drawing on the displayed area, +24 the
# background clear, +25/+26/+27 its red, green, blue; +28 a packet area of 64 bytes.
        .include "game_text.inc"

        .equ    VIDEO_MODE_GET, 0x801DD170      # v0 the video-mode word, 0 NTSC
        .equ    GPU_VARIANT_GET, 0x801D48D4     # v0 the GPU variant byte
        .equ    DRAW_MODE_WORD, 0x801D5DF8      # a0 on the display, a1 dither, a2 the page
        .equ    TOP_LEFT_WORD, 0x801D5E50       # a0 x, a1 y
        .equ    BOTTOM_RIGHT_WORD, 0x801D5F1C   # a0 x, a1 y, inclusive
        .equ    DRAW_OFFSET_WORD, 0x801D5FE8    # a0 x, a1 y
        .equ    TEXTURE_WINDOW_WORD, 0x801D602C # a0 the rectangle
        .equ    DRIVER_COPY, 0x801D75D0         # a0 the destination (0: nothing), a1 the source, a2 bytes
        .equ    SLOT_QUEUE, 8                   # the driver's slots the apply uses
        .equ    SLOT_LIST_START, 24
        .equ    TEXT_PAGE, 0x801CC1E4           # the texture dumps' page format (gpu_texture.S)
        .equ    TEXT_CLIP, 0x801CC20C
        .equ    TEXT_OFFSET, 0x801CC224
        .equ    TEXT_WINDOW, 0x801CC234
        .equ    TEXT_DITHER, 0x801CC24C
        .equ    TEXT_ON_DISPLAY, 0x801CC258
        .equ    TEXT_APPLY, 0x801CC450
        .equ    TEXT_APPLY_LIST, 0x801CC468
        .equ    NTSC_LINES, 257                 # a clip height below these allows drawing on the display
        .equ    PAL_LINES, 289
        .equ    PAGE_DEFAULT, 10                # texture page x 640, y 0 in either layout
        .equ    FILL, 0x0200                    # the background's commands, upper halves
        .equ    RECTANGLE, 0x6000

# ---- the defaults ----------------------------------------------------------------------------------------

# a0 the record, a1 x, a2 y, a3 w, the caller's sp+16 h: the clip area and the draw offset (x, y), no texture
# window, the default page, dither on, drawing on the display when h fits the video standard's lines (signed),
# no background; the packet area is left alone. The variant is asked once more when the first answer is not 1,
# and neither answer changes the record. v0 the record.
        game_routine draw_env_defaults, 0x801D3B34, 0x801D3B74
        addiu   $sp, $sp, -40
        sw      $s2, 24($sp)
        lw      $s2, 56($sp)
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $s3, 28($sp)
        addu    $s3, $a1, $zero
        sw      $s4, 32($sp)
        addu    $s4, $a2, $zero
        sw      $s0, 16($sp)
        sw      $ra, 36($sp)
        jal     VIDEO_MODE_GET
        addu    $s0, $a3, $zero
        placed_at 0x801D3B68
        addiu   $v1, $zero, 1
        sh      $s3, 0($s1)
        sh      $s4, 2($s1)

# Entered with s0 w, s1 the record, s2 h, s3 x, s4 y, v0 the video-mode word and v1 1.
        game_routine draw_env_defaults_body, 0x801D3B74, 0x801D3C04
        sh      $s0, 4($s1)
        sh      $zero, 12($s1)
        sh      $zero, 14($s1)
        sh      $zero, 16($s1)
        sh      $zero, 18($s1)
        sb      $zero, 25($s1)
        sb      $zero, 26($s1)
        sb      $zero, 27($s1)
        sb      $v1, 22($s1)
        bne     $v0, $zero, 1f
        sh      $s2, 6($s1)
        placed_at 0x801D3BA0
        j       2f
        slti    $v0, $s2, NTSC_LINES
        placed_at 0x801D3BA8
1:      slti    $v0, $s2, PAL_LINES
2:      sb      $v0, 23($s1)
        sh      $s3, 8($s1)
        jal     GPU_VARIANT_GET
        sh      $s4, 10($s1)
        placed_at 0x801D3BBC
        addiu   $v1, $zero, 1
        beq     $v0, $v1, 3f
        addu    $v0, $s1, $zero
        jal     GPU_VARIANT_GET
        nop
        placed_at 0x801D3BD0
        addu    $v0, $s1, $zero
3:      addiu   $v1, $zero, PAGE_DEFAULT
        sh      $v1, 20($s1)
        sb      $zero, 24($s1)
        lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# ---- the report ------------------------------------------------------------------------------------------

# a0 the record: six reports through the hook, read afresh before each call (clip area, offset, texture
# window, dither, drawing on the display, the texture page decoded for the variant in use); bytes +24 on are
# not read. The page's x is its four x bits times 64; the standard layout's y takes bit 4 (256) and bit 11
# (512), the wide layout's bits 5 and 6. v0 what the last report returned.
        game_routine draw_env_report, 0x801D4300, 0x801D4480
        addiu   $sp, $sp, -32
        sw      $s0, 24($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 28($sp)
        lh      $a1, 0($s0)
        lh      $a2, 2($s0)
        lh      $a3, 4($s0)
        lh      $v0, 6($s0)
        hook_report TEXT_CLIP, $v1, sw $v0, 16($sp)
        placed_at 0x801D4338
        lh      $a1, 8($s0)
        lh      $a2, 10($s0)
        hook_report TEXT_OFFSET, $v0
        placed_at 0x801D4358
        lh      $a1, 12($s0)
        lh      $a2, 14($s0)
        lh      $a3, 16($s0)
        lh      $v0, 18($s0)
        hook_report TEXT_WINDOW, $v1, sw $v0, 16($sp)
        placed_at 0x801D4380
        lbu     $a1, 22($s0)
        hook_report TEXT_DITHER, $v0
        placed_at 0x801D439C
        lbu     $a1, 23($s0)
        hook_report TEXT_ON_DISPLAY, $v0
        placed_at 0x801D43B8
        jal     GPU_VARIANT_GET
        nop
        placed_at 0x801D43C0
        addiu   $v1, $zero, 1
        beq     $v0, $v1, 1f
        nop
        jal     GPU_VARIANT_GET
        nop
        placed_at 0x801D43D4
        addiu   $v1, $zero, 2
        bne     $v0, $v1, 2f
        nop
        placed_at 0x801D43E0
1:      lhu     $v0, 20($s0)                    # the wide layout
        lui     $v1, %hi(GPU_MESSAGE_HOOK)
        lw      $v1, %lo(GPU_MESSAGE_HOOK)($v1)
        lui     $a0, %hi(TEXT_PAGE)
        addiu   $a0, $a0, %lo(TEXT_PAGE)
        srl     $a1, $v0, 9
        andi    $a1, $a1, 3
        srl     $a2, $v0, 7
        andi    $a2, $a2, 3
        sll     $a3, $v0, 6
        andi    $a3, $a3, 0x3C0
        sll     $v0, $v0, 3
        andi    $v0, $v0, 0x300
        jalr    $v1
        sw      $v0, 16($sp)
        placed_at 0x801D441C
        j       3f
        nop
2:      lhu     $v0, 20($s0)                    # the standard layout
        lui     $t0, %hi(GPU_MESSAGE_HOOK)
        lw      $t0, %lo(GPU_MESSAGE_HOOK)($t0)
        lui     $a0, %hi(TEXT_PAGE)
        addiu   $a0, $a0, %lo(TEXT_PAGE)
        srl     $a1, $v0, 7
        andi    $a1, $a1, 3
        srl     $a2, $v0, 5
        andi    $a2, $a2, 3
        sll     $a3, $v0, 6
        andi    $a3, $a3, 0x3C0
        sll     $v1, $v0, 4
        andi    $v1, $v1, 0x100
        srl     $v0, $v0, 2
        andi    $v0, $v0, 0x200
        addu    $v0, $v1, $v0
        jalr    $t0
        sw      $v0, 16($sp)
        placed_at 0x801D446C
3:      lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The reports' formats, each in the room before the next one's address (the page's is the texture dumps').
        game_data draw_env_texts, 0x801CC20C, 0x801CC264
        .asciz  "clip: (%d,%d)-(%d,%d)\n"
        cell_at TEXT_OFFSET
        .asciz  "ofs: (%d,%d)\n"
        cell_at TEXT_WINDOW
        .asciz  "tw: (%d,%d)-(%d,%d)\n"
        cell_at TEXT_DITHER
        .asciz  "dither: %d\n"
        cell_at TEXT_ON_DISPLAY
        .asciz  "disp: %d\n"
        cell_at 0x801CC264

        game_data draw_env_apply_texts, 0x801CC450, 0x801CC484
        .asciz  "DrawEnv: %08x\n"               # the record
        cell_at TEXT_APPLY_LIST
        .asciz  "DrawEnv: %08x before %08x\n"   # the list, the record
        cell_at 0x801CC484

# ---- the apply -------------------------------------------------------------------------------------------

# The record (s1) copied to the current environment, LEVEL holding the debug level's address: a2 walks the
# record, a3 the copy, t0 = record + 80 ends the five passes of four loads then four stores; then the load of
# the last three words' first.
.macro env_copy_passes level
        addu    $a2, $s1, $zero
        addiu   $a3, \level, GPU_DRAW_ENV_COPY - GPU_DEBUG_LEVEL
        addiu   $t0, $s1, 80
2:      lw      $v0, 0($a2)
        lw      $v1, 4($a2)
        lw      $a0, 8($a2)
        lw      $a1, 12($a2)
        sw      $v0, 0($a3)
        sw      $v1, 4($a3)
        sw      $a0, 8($a3)
        sw      $a1, 12($a3)
        addiu   $a2, $a2, 16
        bne     $a2, $t0, 2b
        addiu   $a3, $a3, 16
        lw      $v0, 0($a2)
.endm

# a0 the record: its own packet built in its packet area and ended (link 0xFFFFFF), handed to the driver's
# queue with the list start as the operation and the area's 64 bytes to copy, so a queued apply draws the
# packet as it stood; then the record copied, a word at a time in passes of four, as the current environment.
# s1 the record, s0 its packet, s2 the debug level's address (the copy lies 14 bytes above it). v0 the record.
        game_routine draw_env_apply, 0x801D5060, 0x801D5130
        addiu   $sp, $sp, -32
        sw      $s2, 24($sp)
        lui     $s2, %hi(GPU_DEBUG_LEVEL)
        addiu   $s2, $s2, %lo(GPU_DEBUG_LEVEL)
        sw      $ra, 28($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lbu     $v0, 0($s2)
        addu    $s1, $a0, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D5090
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_APPLY)
        addiu   $a0, $a0, %lo(TEXT_APPLY)
        addu    $a1, $s1, $zero
        jalr    $v0
        nop
        placed_at 0x801D50AC
1:      addiu   $s0, $s1, 28
        addu    $a0, $s0, $zero
        jal     draw_env_packet_apply
        addu    $a1, $s1, $zero
        placed_at 0x801D50BC
        lw      $v0, 28($s1)
        lui     $v1, %hi(GPU_DRIVER_CELL)
        lw      $v1, %lo(GPU_DRIVER_CELL)($v1)
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        or      $v0, $v0, $a0
        sw      $v0, 28($s1)
        lw      $a0, SLOT_LIST_START($v1)
        lw      $v0, SLOT_QUEUE($v1)
        addu    $a1, $s0, $zero
        addiu   $a2, $zero, 64
        nop
        jalr    $v0
        addu    $a3, $zero, $zero
        placed_at 0x801D50F4
        env_copy_passes $s2

# The copy's last three words.
        game_routine draw_env_apply_tail, 0x801D5130, 0x801D5144
        lw      $v1, 4($a2)
        lw      $a0, 8($a2)
        sw      $v0, 0($a3)
        sw      $v1, 4($a3)
        sw      $a0, 8($a3)

        game_routine draw_env_apply_return, 0x801D5144, 0x801D5164
        addu    $v0, $s1, $zero
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The apply ahead of a list: a0 the list (its low 24 bits become the packet's link), a1 the record; as the
# apply otherwise. s2 the list, s3 the debug level's address. v0 is left as the copy leaves it.
        game_routine draw_env_apply_list, 0x801D5164, 0x801D5280
        addiu   $sp, $sp, -40
        sw      $s2, 24($sp)
        addu    $s2, $a0, $zero
        sw      $s3, 28($sp)
        lui     $s3, %hi(GPU_DEBUG_LEVEL)
        addiu   $s3, $s3, %lo(GPU_DEBUG_LEVEL)
        sw      $ra, 32($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lbu     $v0, 0($s3)
        addu    $s1, $a1, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D519C
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_APPLY_LIST)
        addiu   $a0, $a0, %lo(TEXT_APPLY_LIST)
        addu    $a1, $s2, $zero
        addu    $a2, $s1, $zero
        jalr    $v0
        nop
        placed_at 0x801D51BC
1:      addiu   $s0, $s1, 28
        addu    $a0, $s0, $zero
        jal     draw_env_packet_apply
        addu    $a1, $s1, $zero
        placed_at 0x801D51CC
        lw      $v0, 28($s1)
        lui     $v1, %hi(GPU_DRIVER_CELL)
        lw      $v1, %lo(GPU_DRIVER_CELL)($v1)
        lui     $a0, 0xFF00
        and     $v0, $v0, $a0
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        and     $a0, $s2, $a0
        or      $v0, $v0, $a0
        sw      $v0, 28($s1)
        lw      $a0, SLOT_LIST_START($v1)
        lw      $v0, SLOT_QUEUE($v1)
        addu    $a1, $s0, $zero
        addiu   $a2, $zero, 64
        nop
        jalr    $v0
        addu    $a3, $zero, $zero
        placed_at 0x801D5210
        env_copy_passes $s3
        lw      $v1, 4($a2)
        lw      $a0, 8($a2)
        sw      $v0, 0($a3)
        sw      $v1, 4($a3)
        sw      $a0, 8($a3)
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The read-back: a0 a 92-byte record (0: nothing copied) takes the current environment. v0 a0.
        game_routine draw_env_read, 0x801D5280, 0x801D52B8
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        lui     $a1, %hi(GPU_DRAW_ENV_COPY)
        addiu   $a1, $a1, %lo(GPU_DRAW_ENV_COPY)
        sw      $ra, 20($sp)
        jal     DRIVER_COPY
        addiu   $a2, $zero, GPU_DRAW_ENV_SIZE
        placed_at 0x801D52A0
        addu    $v0, $s0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# ---- the packet ------------------------------------------------------------------------------------------

# Both editions' first steps from START: the frame, the six state words, the background flag (COUNT := 7, on to
# NO_BACKGROUND without it), the clip area copied into the work rectangle and its width clamped.
.macro env_packet_head start, count, no_background
        addiu   $sp, $sp, -64
        sw      $s0, 48($sp)
        addu    $s0, $a1, $zero
        sw      $s1, 52($sp)
        addu    $s1, $a0, $zero
        sw      $ra, 56($sp)
        lh      $a0, 0($s0)
        lh      $a1, 2($s0)
        jal     TOP_LEFT_WORD
        nop
        placed_at \start + 0x28
        sw      $v0, 4($s1)
        lhu     $v0, 0($s0)
        lhu     $v1, 4($s0)
        lhu     $a1, 2($s0)
        lhu     $a2, 6($s0)
        addu    $v0, $v0, $v1
        addiu   $v0, $v0, -1
        sll     $a0, $v0, 16
        sra     $a0, $a0, 16
        addu    $a1, $a1, $a2
        addiu   $a1, $a1, -1
        sll     $a1, $a1, 16
        jal     BOTTOM_RIGHT_WORD
        sra     $a1, $a1, 16
        placed_at \start + 0x60
        sw      $v0, 8($s1)
        lh      $a0, 8($s0)
        lh      $a1, 10($s0)
        jal     DRAW_OFFSET_WORD
        nop
        placed_at \start + 0x74
        sw      $v0, 12($s1)
        lbu     $a0, 23($s0)
        lbu     $a1, 22($s0)
        lhu     $a2, 20($s0)
        jal     DRAW_MODE_WORD
        nop
        placed_at \start + 0x8C
        addiu   $a0, $s0, 12
        jal     TEXTURE_WINDOW_WORD
        sw      $v0, 16($s1)
        placed_at \start + 0x98
        sw      $v0, 20($s1)
        lui     $v0, 0xE600
        sw      $v0, 24($s1)
        lbu     $v0, 24($s0)
        addiu   \count, $zero, 7
        beq     $v0, $zero, \no_background
        nop
        lhu     $v0, 0($s0)
        lhu     $v1, 2($s0)
        sh      $v0, 16($sp)
        lhu     $v0, 4($s0)
        sh      $v1, 18($sp)
        lhu     $v1, 6($s0)
        sh      $v0, 20($sp)
        sh      $v1, 22($sp)
        lh      $a0, 20($sp)
        nop
        bltz    $a0, 1f
        addu    $v0, $zero, $zero
        lui     $v0, %hi(GPU_WIDTH_LIMIT)
        lh      $v0, %lo(GPU_WIDTH_LIMIT)($v0)
        nop
        addiu   $v0, $v0, -1
        slt     $v1, $v0, $a0
        bne     $v1, $zero, 1f
        nop
        addu    $v0, $a0, $zero
1:      sh      $v0, 20($sp)
.endm

# Both editions: a0 the packet, a1 the record. Six words (draw area corners, offset, draw mode, texture
# window, mask bits) and, with the background flag, three more clearing the clip area: its width and height
# clamped to 0 and to the state block's limits less 1 in a work rectangle at sp+16 (x, y, w, h). This edition
# clears with a rectangle, its position less the draw offset (the offset added back after). The link bytes are
# left alone. v0 the length byte written, 6 or 9; a3 counts the words, plus 1.
        game_routine draw_env_packet, 0x801D5950, 0x801D5A9C
        env_packet_head 0x801D5950, $a3, draw_env_packet_end
        lh      $a0, 22($sp)
        nop
        bltz    $a0, draw_env_packet_no_height
        nop
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        addiu   $v0, $v0, -1
        slt     $v1, $v0, $a0
        bne     $v1, $zero, draw_env_packet_background
        nop
        nop
        nop
        nop
        nop
        nop
        placed_at 0x801D5A98
        j       draw_env_packet_background

# The delay slot of that jump: the height within its limit.
        game_routine draw_env_packet_height, 0x801D5A9C, 0x801D5AA0
        addu    $v0, $a0, $zero

        game_routine draw_env_packet_no_height, 0x801D5AA0, 0x801D5AA4
        addu    $v0, $zero, $zero

# v0 the clamped height; the rectangle of the background colour.
        game_routine draw_env_packet_background, 0x801D5AA4, 0x801D5B48
        sh      $v0, 22($sp)
        lhu     $v0, 16($sp)
        lhu     $v1, 8($s0)
        lhu     $a0, 18($sp)
        subu    $v0, $v0, $v1
        sh      $v0, 16($sp)
        lhu     $v1, 10($s0)
        nop
        subu    $a0, $a0, $v1
        sh      $a0, 18($sp)
        lbu     $v0, 26($s0)
        lbu     $v1, 25($s0)
        lbu     $a0, 27($s0)
        sll     $v0, $v0, 8
        or      $v0, $v0, $v1
        sll     $a0, $a0, 16
        or      $v0, $v0, $a0
        lui     $v1, RECTANGLE
        or      $v0, $v0, $v1
        sw      $v0, 28($s1)
        lw      $v0, 16($sp)
        nop
        sw      $v0, 32($s1)
        lw      $v0, 20($sp)
        nop
        sw      $v0, 36($s1)
        lhu     $v0, 16($sp)
        lhu     $v1, 8($s0)
        lhu     $a0, 18($sp)
        addu    $v0, $v0, $v1
        sh      $v0, 16($sp)
        lhu     $v1, 10($s0)
        nop
        addu    $a0, $a0, $v1
        sh      $a0, 18($sp)
        nop
        nop
        nop
        nop
        nop
        addiu   $a3, $a3, 3

        game_routine draw_env_packet_end, 0x801D5B48, 0x801D5B68
        addiu   $v0, $a3, -1
        sb      $v0, 3($s1)
        lw      $ra, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 64

# The apply's edition, the same words with t0 counting; a clip area whose x and clamped width are both
# multiples of 64 is cleared with a VRAM fill at its own position, any other with the rectangle.
        game_routine draw_env_packet_apply, 0x801D5B68, 0x801D5DF8
        env_packet_head 0x801D5B68, $t0, 6f
        lh      $a0, 22($sp)
        nop
        bltz    $a0, 2f
        addu    $v0, $zero, $zero
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        addiu   $v0, $v0, -1
        slt     $v1, $v0, $a0
        bne     $v1, $zero, 2f
        nop
        addu    $v0, $a0, $zero
2:      sh      $v0, 22($sp)
        lbu     $v1, 26($s0)                    # the colour: blue << 16 | green << 8 | red
        lbu     $a0, 25($s0)
        lbu     $a1, 27($s0)
        sll     $v1, $v1, 8
        or      $v1, $v1, $a0
        sll     $a1, $a1, 16
        or      $v1, $v1, $a1
        lhu     $v0, 16($sp)
        nop
        andi    $v0, $v0, 0x3F
        bne     $v0, $zero, 3f
        nop
        lhu     $v0, 20($sp)
        nop
        andi    $v0, $v0, 0x3F
        beq     $v0, $zero, 4f
        nop
3:      lhu     $v0, 16($sp)                    # the rectangle, less the offset
        lhu     $a0, 8($s0)
        lhu     $a1, 18($sp)
        subu    $v0, $v0, $a0
        sh      $v0, 16($sp)
        lhu     $a0, 10($s0)
        nop
        subu    $a1, $a1, $a0
        sh      $a1, 18($sp)
        lui     $v0, RECTANGLE
        or      $v0, $v0, $v1
        sw      $v0, 28($s1)
        lw      $v0, 16($sp)
        nop
        sw      $v0, 32($s1)
        lw      $v0, 20($sp)
        nop
        sw      $v0, 36($s1)
        lhu     $v0, 16($sp)
        lhu     $a0, 8($s0)
        lhu     $a1, 18($sp)
        addu    $v0, $v0, $a0
        sh      $v0, 16($sp)
        lhu     $a0, 10($s0)
        nop
        addu    $a1, $a1, $a0
        sh      $a1, 18($sp)
        addiu   $t0, $t0, 3
        j       7f
        addiu   $v0, $t0, -1
4:      lui     $v0, FILL                       # the fill, where the area lies
        or      $v0, $v0, $v1
        sw      $v0, 28($s1)
        lw      $v0, 16($sp)
        nop
        sw      $v0, 32($s1)
        lw      $v0, 20($sp)
        nop
        sw      $v0, 36($s1)
        addiu   $t0, $t0, 3
        .rept   20                              # the rest of the routine's room
        nop
        .endr
6:      addiu   $v0, $t0, -1
7:      sb      $v0, 3($s1)
        lw      $ra, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 64

# The GPU library's VRAM rectangles: the check and report every operation runs first, the front ends that
# hand a fill, an upload, a download or a copy to the driver's queue (slot +8), the copy and load packets,
# and the driver's own operations the queue runs: the fill (by the fill command, or by a rectangle drawn
# under a full-VRAM drawing area that is put back after it), the upload and the download's first half,
# which clamp their rectangle in place and move two pixels a word, by the CPU and by DMA channel 2.
# The driver's table is read afresh from GPU_DRIVER_CELL before each call, every GPU and DMA register
# through its port cell.
        .include "game_text.inc"

        .equ    CHECK, 0x801D4A58               # a0 the caller's name text, a1 the rectangle
        .equ    TIME_OUT_START, 0x801D7318      # the driver's shared time-out: start,
        .equ    TIME_OUT_CHECK, 0x801D734C      # check (v0 non-zero once expired)
        .equ    LIST_START, 0x801D6A08          # DMA channel 2 on the packet chain at a0
        .equ    INFO_QUERY, 0x801D6A54          # a0 the index; v0 the GPU information word
        .equ    TEXT_BAD, 0x801CC3B8            # the reports' formats (gpu_vram_texts below)
        .equ    TEXT_RECT, 0x801CC3C4
        .equ    TEXT_CALL, 0x801CC3D8
        .equ    NAME_FILL, 0x801CC3DC           # the operations' names
        .equ    NAME_UPLOAD, 0x801CC3E8
        .equ    NAME_DOWNLOAD, 0x801CC3F4
        .equ    NAME_COPY, 0x801CC400
        .equ    SLOT_QUEUE, 8                   # the driver's slots these routines call or name
        .equ    SLOT_FILL, 12
        .equ    SLOT_LIST_START, 24
        .equ    SLOT_DOWNLOAD, 28
        .equ    SLOT_UPLOAD, 32
        .equ    RECT_BYTES, 8                   # what the queue copies of a rectangle
        .equ    PACKET_BYTES, 20                # and of the copy packet
        .equ    CELLS, 0x801E                   # the upper half of the port cells
        .equ    READY, 0x0400                   # GPUSTAT bit 26, upper half: a command word is taken

# The reports' formats and the operations' names. A call report and a bad-rectangle report end without a
# line feed: the rectangle's report follows on the same line.
        game_data gpu_vram_texts, 0x801CC3B8, 0x801CC40C
        .asciz  "%s: bad"                       # the name of an operation whose rectangle fails
        cell_at TEXT_RECT
        .asciz  " (%d,%d) %dx%d\n"              # x, y, w, h
        cell_at TEXT_CALL
        .asciz  "%s:"                           # the name of every operation called (debug level 2)
        cell_at NAME_FILL
        .asciz  "VRAM fill"                     # both fills
        cell_at NAME_UPLOAD
        .asciz  "VRAM upload"                   # RAM to VRAM
        cell_at NAME_DOWNLOAD
        .asciz  "VRAM read"                     # VRAM to RAM
        cell_at NAME_COPY
        .asciz  "VRAM copy"                     # within VRAM
        cell_at 0x801CC40C

# ---- the check and the queue's front ends ------------------------------------------------------------

# The check: a0 the calling routine's name text, a1 the rectangle. At debug level 1 a rectangle outside
# the variant's limits is reported, at level 2 every call; then the rectangle itself. It only reports.
# v0 = 2 at another level, 0 for a rectangle that passes, else the second report's result. t0 holds the
# name until the first report, s0 the rectangle; the report's fifth value, h, goes at sp+16.
        game_routine vram_check, 0x801D4A58, 0x801D4B80
        addiu   $sp, $sp, -32
        addu    $t0, $a0, $zero
        sw      $s0, 24($sp)
        addu    $s0, $a1, $zero
        lui     $v1, %hi(GPU_DEBUG_LEVEL)
        lbu     $v1, %lo(GPU_DEBUG_LEVEL)($v1)
        sw      $ra, 28($sp)
        addiu   $v0, $zero, 1
        beq     $v1, $v0, vram_check_limits
        addiu   $v0, $zero, 2
        beq     $v1, $v0, vram_check_call
        nop
        j       vram_check_done
        addiu   $v0, $zero, 2                   # no check at this level
# Signed: it passes exactly when 0 <= x, 0 < w, x + w <= LW, 0 <= y, 0 < h and y + h <= LH.
vram_check_limits:
        lh      $v1, 4($s0)                     # w
        lui     $v0, %hi(GPU_WIDTH_LIMIT)
        lh      $v0, %lo(GPU_WIDTH_LIMIT)($v0)
        nop
        slt     $at, $v0, $v1
        bne     $at, $zero, vram_check_bad
        nop
        lh      $a0, 0($s0)                     # x
        nop
        addu    $a3, $a0, $v1
        slt     $at, $v0, $a3
        bne     $at, $zero, vram_check_bad
        nop
        lh      $a1, 2($s0)                     # y
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        slt     $at, $v0, $a1
        bne     $at, $zero, vram_check_bad
        nop
        lh      $a2, 6($s0)                     # h
        nop
        addu    $a3, $a1, $a2
        slt     $at, $v0, $a3
        bne     $at, $zero, vram_check_bad
        nop
        blez    $v1, vram_check_bad
        nop
        bltz    $a0, vram_check_bad
        nop
        bltz    $a1, vram_check_bad
        nop
        bgtz    $a2, vram_check_done
        addu    $v0, $zero, $zero               # passes
vram_check_bad:
        lui     $a0, %hi(TEXT_BAD)
        j       vram_check_report
        addiu   $a0, $a0, %lo(TEXT_BAD)
vram_check_call:
        lui     $a0, %hi(TEXT_CALL)
        addiu   $a0, $a0, %lo(TEXT_CALL)
vram_check_report:
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        nop
        nop
        jalr    $v0
        addu    $a1, $t0, $zero
        placed_at 0x801D4B44
        lh      $a1, 0($s0)
        lh      $a2, 2($s0)
        lh      $a3, 4($s0)
        lh      $v0, 6($s0)
        lui     $v1, %hi(GPU_MESSAGE_HOOK)
        lw      $v1, %lo(GPU_MESSAGE_HOOK)($v1)
        sw      $v0, 16($sp)
        lui     $a0, %hi(TEXT_RECT)
        jalr    $v1
        addiu   $a0, $a0, %lo(TEXT_RECT)
        placed_at 0x801D4B6C
vram_check_done:
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The fill: a0 the rectangle, a1, a2, a3 red, green and blue (their low bytes); v0 what the queue
# returns. The fill runs with the colour word as its second argument. s3 holds the rectangle, s2, s1
# and s0 the three values.
        game_routine vram_fill_front, 0x801D4B80, 0x801D4C14
        addiu   $sp, $sp, -40
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a2, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a3, $zero
        sw      $ra, 32($sp)
        lui     $a0, %hi(NAME_FILL)
        addiu   $a0, $a0, %lo(NAME_FILL)
        jal     CHECK
        addu    $a1, $s3, $zero
        placed_at 0x801D4BB8
        andi    $v0, $s2, 0xFF
        andi    $v1, $s1, 0xFF
        sll     $v1, $v1, 8
        or      $v0, $v0, $v1
        andi    $v1, $s0, 0xFF
        sll     $v1, $v1, 16
        or      $a3, $v0, $v1
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $a0, SLOT_FILL($v0)
        lw      $v0, SLOT_QUEUE($v0)
        addu    $a1, $s3, $zero
        jalr    $v0
        addiu   $a2, $zero, RECT_BYTES
        placed_at 0x801D4BF4
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 40

# The same fill with bit 31 of the colour word set: drawing into the displayed area allowed. The return
# and its delay slot are a function of their own, run on into once the frame is released.
        game_routine vram_fill_display_front, 0x801D4C14, 0x801D4CA8
        addiu   $sp, $sp, -40
        sw      $s3, 28($sp)
        addu    $s3, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        sw      $s0, 16($sp)
        addu    $s0, $a3, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a2, $zero
        sw      $ra, 32($sp)
        lui     $a0, %hi(NAME_FILL)
        addiu   $a0, $a0, %lo(NAME_FILL)
        jal     CHECK
        addu    $a1, $s3, $zero
        placed_at 0x801D4C4C
        andi    $v0, $s2, 0xFF
        andi    $v1, $s1, 0xFF
        sll     $v1, $v1, 8
        or      $v0, $v0, $v1
        andi    $v1, $s0, 0xFF
        sll     $v1, $v1, 16
        or      $v0, $v0, $v1
        lui     $v1, 0x8000
        or      $a3, $v0, $v1
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $a0, SLOT_FILL($v0)
        lw      $v0, SLOT_QUEUE($v0)
        addu    $a1, $s3, $zero
        jalr    $v0
        addiu   $a2, $zero, RECT_BYTES
        placed_at 0x801D4C90
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40

        game_routine vram_fill_display_return, 0x801D4CA8, 0x801D4CB0
        jr      $ra
        nop

# The upload: a0 the rectangle, a1 the pixels in RAM, which must stay in place until the upload has
# run; v0 what the queue returns. s0 holds the rectangle, s1 the pixels.
        game_routine vram_upload_front, 0x801D4CB0, 0x801D4D14
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 24($sp)
        lui     $a0, %hi(NAME_UPLOAD)
        addiu   $a0, $a0, %lo(NAME_UPLOAD)
        jal     CHECK
        addu    $a1, $s0, $zero
        placed_at 0x801D4CD8
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        addu    $a1, $s0, $zero
        lw      $a0, SLOT_UPLOAD($v0)
        lw      $v0, SLOT_QUEUE($v0)
        addu    $a3, $s1, $zero
        addiu   $a2, $zero, RECT_BYTES
        jalr    $v0
        nop
        placed_at 0x801D4CFC
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The download: a0 the rectangle, a1 where its pixels go, in place until the download has run; v0 what
# the queue returns. Its first three words are a function of their own, run on into the rest.
        game_routine vram_download_front, 0x801D4D14, 0x801D4D20
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero

        game_routine vram_download_front_body, 0x801D4D20, 0x801D4D78
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 24($sp)
        lui     $a0, %hi(NAME_DOWNLOAD)
        addiu   $a0, $a0, %lo(NAME_DOWNLOAD)
        jal     CHECK
        addu    $a1, $s0, $zero
        placed_at 0x801D4D3C
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        addu    $a1, $s0, $zero
        lw      $a0, SLOT_DOWNLOAD($v0)
        lw      $v0, SLOT_QUEUE($v0)
        addu    $a3, $s1, $zero
        addiu   $a2, $zero, RECT_BYTES
        jalr    $v0
        nop
        placed_at 0x801D4D60
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The copy within VRAM: a0 the source rectangle, a1 and a2 the destination's x and y. A zero w or h
# returns -1 with the packet untouched; otherwise the packet's position and size words are filled and
# the queue sends it by the linked-list start (the queue copies the packet when it must wait); v0 what
# the queue returns. s0 holds the rectangle, s2 x, s1 y.
        game_routine vram_copy_front, 0x801D4D78, 0x801D4E3C
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a2, $zero
        sw      $ra, 28($sp)
        lui     $a0, %hi(NAME_COPY)
        addiu   $a0, $a0, %lo(NAME_COPY)
        jal     CHECK
        addu    $a1, $s0, $zero
        placed_at 0x801D4DA8
        lh      $v0, 4($s0)
        nop
        beq     $v0, $zero, 1f                  # no width
        nop
        lh      $v0, 6($s0)
        nop
        bne     $v0, $zero, 2f
        nop
1:      j       vram_copy_done                  # no height
        addiu   $v0, $zero, -1
2:      lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $t0, %lo(GPU_DRIVER_CELL)($v0)
        sll     $v1, $s1, 16
        andi    $v0, $s2, 0xFFFF
        or      $v1, $v1, $v0
        lui     $at, %hi(GPU_COPY_PACKET)
        sw      $v1, %lo(GPU_COPY_PACKET + 12)($at)     # the destination
        lw      $v0, 0($s0)
        nop
        sw      $v0, %lo(GPU_COPY_PACKET + 8)($at)      # the source
        lw      $v0, 4($s0)
        nop
        sw      $v0, %lo(GPU_COPY_PACKET + 16)($at)     # the size
        lw      $a0, SLOT_LIST_START($t0)
        lw      $v0, SLOT_QUEUE($t0)
        lui     $a1, %hi(GPU_COPY_PACKET)
        addiu   $a1, $a1, %lo(GPU_COPY_PACKET)
        addu    $a3, $zero, $zero
        jalr    $v0
        addiu   $a2, $zero, PACKET_BYTES
        placed_at 0x801D4E20
vram_copy_done:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# ---- the copy and load packets ---------------------------------------------------------------------------

# The copy packet: a0 the packet, a1 the source rectangle, a2 and a3 the destination's x and y. Length 5
# (0 when w or h is 0: the words are written all the same and the packet sends nothing), the texture
# cache cleared, then the copy with its source, destination and size words; the link is left alone.
# v0 the size word, v1 x's low half, a0 the source word, t0 the packet.
        game_routine packet_vram_copy, 0x801D41FC, 0x801D425C
        addu    $t0, $a0, $zero
        lh      $v0, 4($a1)
        addiu   $a0, $zero, 5
        beq     $v0, $zero, 1f                  # no width: the height is not read
        nop
        lh      $v0, 6($a1)
        nop
        bne     $v0, $zero, 2f
        nop
1:      addu    $a0, $zero, $zero
2:      lui     $v0, 0x0100                     # clear the texture cache
        sw      $v0, 4($t0)
        lui     $v0, 0x8000                     # copy within VRAM
        sw      $v0, 8($t0)
        sb      $a0, 3($t0)
        sll     $v0, $a3, 16
        andi    $v1, $a2, 0xFFFF
        or      $v0, $v0, $v1
        sw      $v0, 16($t0)
        lw      $a0, 0($a1)
        lw      $v0, 4($a1)
        sw      $a0, 12($t0)
        jr      $ra
        sw      $v0, 20($t0)

# The load header: a0 the packet, a1 the destination rectangle, whose n = (w * h + 1) / 2 pixel words
# (rounded toward zero) the caller stores behind the header. Length n + 4, the load command, the
# position and size words, and the texture cache cleared behind the pixels. n of 13 or more (unsigned:
# a negative count too) does not fit: the length is 0, and the closing word, which would land on the
# tag and link the list to address 0, is not stored. v0 the closing word's address, v1 its word, a2 the
# product (hi and lo as the multiply left them). The count's test uses at.
        game_routine packet_vram_load, 0x801D425C, 0x801D42C8
        lh      $v1, 4($a1)
        lh      $v0, 6($a1)
        nop
        mult    $v1, $v0
        mflo    $a2
        addiu   $v0, $a2, 1
        srl     $v1, $v0, 31
        addu    $v0, $v0, $v1
        sra     $v0, $v0, 1                     # n
        addiu   $v1, $v0, 4
        sltiu   $at, $v0, 13
        bne     $at, $zero, 1f
        lui     $v0, 0xA000                     # to VRAM from the CPU
        addu    $v1, $zero, $zero
1:      sb      $v1, 3($a0)
        sw      $v0, 4($a0)
        lw      $v0, 0($a1)
        lw      $at, 4($a1)
        sw      $v0, 8($a0)
        sw      $at, 12($a0)
        sll     $v0, $v1, 2
        addu    $v0, $a0, $v0
        beq     $v1, $zero, 2f                  # length 0: the tag is kept
        lui     $v1, 0x0100                     # clear the texture cache
        sw      $v1, 0($v0)
2:      jr      $ra
        nop

# ---- the driver's operations -------------------------------------------------------------------------

# The fill (slot +12): a0 the rectangle, a1 the colour word (red, green and blue in bits 0-23; bit 31
# allows drawing into the displayed area). w and h are clamped in place to 0 .. limit - 1, and the
# packet goes to the buffer at GPU_FILL_BUFFER, which the linked-list start sends without waiting for a
# transfer that may still read it. With x and the clamped w multiples of 64 it is the fill command;
# otherwise a rectangle drawn under a drawing area over all of VRAM and offset 0, chained to a packet
# that puts back the area and offset the GPU reports. Both keep GPUSTAT's low 11 bits in their draw mode
# and leave the mask bits neither set nor tested. v0 = 0. t0 holds the rectangle, t1 the colour word;
# s0 0xE3000000 and s1 0xE5000000 across the information queries.
        game_routine vram_fill, 0x801D6260, 0x801D64BC
        addiu   $sp, $sp, -64
        sw      $ra, 56($sp)
        sw      $s1, 52($sp)
        sw      $s0, 48($sp)
        addu    $t0, $a0, $zero
        lh      $v0, 4($t0)                     # w
        addu    $t1, $a1, $zero
        bltz    $v0, 2f
        nop
        placed_at 0x801D6284
        lui     $v1, %hi(GPU_WIDTH_LIMIT)
        lh      $v1, %lo(GPU_WIDTH_LIMIT)($v1)
        nop
        addiu   $v1, $v1, -1
        slt     $at, $v1, $v0
        nop
        bne     $at, $zero, 3f
        addu    $a2, $v1, $zero                 # above the limit: limit - 1
        placed_at 0x801D62A4
        j       3f
        addu    $a2, $v0, $zero
        placed_at 0x801D62AC
2:      addu    $a2, $zero, $zero               # negative: 0
        placed_at 0x801D62B0
3:      lh      $v1, 6($t0)                     # h
        sh      $a2, 4($t0)
        bltz    $v1, 4f
        nop
        placed_at 0x801D62C0
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        addiu   $v0, $v0, -1
        slt     $at, $v0, $v1
        nop
        bne     $at, $zero, 5f
        addu    $a3, $v0, $zero
        placed_at 0x801D62E0
        j       5f
        addu    $a3, $v1, $zero
        placed_at 0x801D62E8
4:      addu    $a3, $zero, $zero
        placed_at 0x801D62EC
5:      lhu     $v0, 0($t0)                     # x, unsigned
        sh      $a3, 6($t0)
        andi    $v0, $v0, 0x3F
        bne     $v0, $zero, vram_fill_long
        nop
        placed_at 0x801D6300
        lhu     $v0, 4($t0)
        nop
        andi    $v0, $v0, 0x3F
        beq     $v0, $zero, vram_fill_short
        nop
# The long form: the drawing area's corners, offset and mask, the draw mode and the rectangle, then the
# tag of the second packet, whose three words take the area and offset in force.
        placed_at 0x801D6314
vram_fill_long:
        lui     $v0, 0x081E                     # eight words, then the packet at 0x1E28E4
        ori     $v0, $v0, 0x28E4
        lui     $at, %hi(GPU_FILL_BUFFER)
        sw      $v0, %lo(GPU_FILL_BUFFER)($at)
        lui     $v1, 0xE600                     # mask bits neither set nor tested
        sw      $v1, %lo(GPU_FILL_BUFFER + 16)($at)
        lui     $s0, 0xE300                     # the area's top left at 0, 0
        sw      $s0, %lo(GPU_FILL_BUFFER + 4)($at)
        lui     $v0, 0xE4FF                     # its bottom right, every bit set
        ori     $v0, $v0, 0xFFFF
        sw      $v0, %lo(GPU_FILL_BUFFER + 8)($at)
        lui     $s1, 0xE500                     # offset 0, 0
        sw      $s1, %lo(GPU_FILL_BUFFER + 12)($at)
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)                     # GPUSTAT
        lui     $v1, 0x00FF
        ori     $v1, $v1, 0xFFFF
        and     $a1, $t1, $v1
        lui     $v1, 0x6000                     # a rectangle of one colour
        or      $a1, $a1, $v1
        sw      $a1, %lo(GPU_FILL_BUFFER + 24)($at)
        andi    $v0, $v0, 0x7FF
        srl     $v1, $t1, 31
        sll     $v1, $v1, 10
        or      $v0, $v0, $v1
        lui     $v1, 0xE100
        or      $v0, $v0, $v1
        sw      $v0, %lo(GPU_FILL_BUFFER + 20)($at)
        lw      $v0, 0($t0)
        nop
        sw      $v0, %lo(GPU_FILL_BUFFER + 28)($at)
        lui     $a2, %hi(GPU_FILL_BUFFER + 36)
        addiu   $a2, $a2, %lo(GPU_FILL_BUFFER + 36)
        lui     $a3, 0x03FF                     # three words, the end of the list
        ori     $a3, $a3, 0xFFFF
        sw      $a3, 0($a2)
        lw      $v0, 4($t0)
        nop
        sw      $v0, %lo(GPU_FILL_BUFFER + 32)($at)
        nop
        nop
        nop
        nop
        nop
        nop
        jal     INFO_QUERY
        addiu   $a0, $zero, 3                   # the area's top left
        placed_at 0x801D63D8
        lui     $v1, %hi(GPU_FILL_BUFFER)
        or      $v0, $v0, $s0
        sw      $v0, %lo(GPU_FILL_BUFFER + 40)($v1)
        jal     INFO_QUERY
        addiu   $a0, $zero, 4                   # its bottom right
        placed_at 0x801D63EC
        lui     $v1, 0xE400
        or      $v0, $v0, $v1
        lui     $at, %hi(GPU_FILL_BUFFER)
        sw      $v0, %lo(GPU_FILL_BUFFER + 44)($at)
        jal     INFO_QUERY
        addiu   $a0, $zero, 5                   # the offset
        placed_at 0x801D6404
        or      $v0, $v0, $s1
        lui     $at, %hi(GPU_FILL_BUFFER)
        sw      $v0, %lo(GPU_FILL_BUFFER + 48)($at)
        j       vram_fill_send
        nop
# The short form: the mask, the draw mode and the fill command with the rectangle.
        placed_at 0x801D6418
vram_fill_short:
        lui     $v0, 0x05FF                     # five words, the end of the list
        ori     $v0, $v0, 0xFFFF
        lui     $at, %hi(GPU_FILL_BUFFER)
        sw      $v0, %lo(GPU_FILL_BUFFER)($at)
        lui     $v1, 0xE600
        sw      $v1, %lo(GPU_FILL_BUFFER + 4)($at)
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)                     # GPUSTAT
        lui     $v1, 0x00FF
        ori     $v1, $v1, 0xFFFF
        and     $v1, $t1, $v1
        lui     $a1, 0x0200                     # fill
        or      $v1, $v1, $a1
        sw      $v1, %lo(GPU_FILL_BUFFER + 12)($at)
        andi    $v0, $v0, 0x7FF
        srl     $v1, $t1, 31
        sll     $v1, $v1, 10
        or      $v0, $v0, $v1
        lui     $v1, 0xE100
        or      $v0, $v0, $v1
        sw      $v0, %lo(GPU_FILL_BUFFER + 8)($at)
        lw      $v0, 0($t0)
        nop
        sw      $v0, %lo(GPU_FILL_BUFFER + 16)($at)
        lw      $v0, 4($t0)
        nop
        sw      $v0, %lo(GPU_FILL_BUFFER + 20)($at)
        nop
        placed_at 0x801D6490
vram_fill_send:
        lui     $a0, %hi(GPU_FILL_BUFFER)
        addiu   $a0, $a0, %lo(GPU_FILL_BUFFER)
        jal     LIST_START
        nop
        placed_at 0x801D64A0
        lw      $ra, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        addu    $v0, $zero, $zero
        nop
        jr      $ra
        addiu   $sp, $sp, 64

# The upload (slot +32): a0 the rectangle, a1 the pixels, two a word. w and h are clamped in place to
# 0 .. limit, and once the GPU takes a command word the copy command and the rectangle go to GP0, then
# the words below a whole block of 16 by the CPU and the blocks by DMA channel 2, left running. v0 = 0
# once started, -1 for no pixels or a time-out (nothing sent then). s1 holds the rectangle, s2 the next
# word, s0 the words left for the CPU, s4 the blocks, s3 the ready bit while waiting; s5 is only kept.
        game_routine vram_upload, 0x801D64BC, 0x801D66F8
        addiu   $sp, $sp, -80
        sw      $s1, 52($sp)
        sw      $s2, 56($sp)
        sw      $ra, 72($sp)
        sw      $s5, 68($sp)
        sw      $s4, 64($sp)
        sw      $s3, 60($sp)
        addu    $s1, $a0, $zero
        addu    $s2, $a1, $zero
        jal     TIME_OUT_START
        sw      $s0, 48($sp)
        placed_at 0x801D64E8
        lh      $v1, 4($s1)                     # w
        nop
        bltz    $v1, 2f
        nop
        placed_at 0x801D64F8
        lui     $v0, %hi(GPU_WIDTH_LIMIT)
        lh      $v0, %lo(GPU_WIDTH_LIMIT)($v0)
        nop
        slt     $at, $v0, $v1
        nop
        beq     $at, $zero, 3f
        addu    $a0, $v1, $zero                 # within the limit
        placed_at 0x801D6514
        j       3f
        addu    $a0, $v0, $zero                 # above: the limit itself
        placed_at 0x801D651C
2:      addu    $a0, $zero, $zero
        placed_at 0x801D6520
3:      lh      $v1, 6($s1)                     # h
        sh      $a0, 4($s1)
        bltz    $v1, 5f
        addu    $a0, $zero, $zero               # negative: 0
        placed_at 0x801D6530
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        slt     $at, $v0, $v1
        nop
        beq     $at, $zero, 6f
        sll     $a0, $v1, 16
        placed_at 0x801D654C
        j       6f
        sll     $a0, $v0, 16
        placed_at 0x801D6554
5:      j       vram_upload_counts
        placed_at 0x801D6558
6:      sra     $a0, $a0, 16
        placed_at 0x801D655C
vram_upload_counts:
        sh      $a0, 6($s1)
        lh      $v0, 4($s1)                     # w' again
        nop
        mult    $v0, $a0
        mflo    $v0
        addiu   $v0, $v0, 1
        srl     $v1, $v0, 31
        addu    $v0, $v0, $v1
        sra     $a1, $v0, 1                     # the words, rounded up
        bgtz    $a1, 1f
        sra     $s4, $v0, 5                     # the blocks
        placed_at 0x801D6588
vram_upload_fail:
        j       vram_upload_done
        addiu   $v0, $zero, -1
        placed_at 0x801D6590
1:      sll     $v1, $s4, 4
        subu    $s0, $a1, $v1                   # the words below a block
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        lui     $v1, READY
        and     $v0, $v0, $v1
        nop
        bne     $v0, $zero, vram_upload_send
        nop
        placed_at 0x801D65BC
        lui     $s3, READY
        placed_at 0x801D65C0
2:      jal     TIME_OUT_CHECK
        nop
        placed_at 0x801D65C8
        bne     $v0, $zero, vram_upload_fail    # expired
        nop
        placed_at 0x801D65D0
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $s3
        beq     $v0, $zero, 2b
        nop
        placed_at 0x801D65F0
vram_upload_send:
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        lui     $v1, 0x0400                     # DMA direction off
        sw      $v1, 0($v0)
        lui     $v0, %hi(GPU_GP0_CELL)
        lw      $v0, %lo(GPU_GP0_CELL)($v0)
        lui     $v1, 0x0100                     # clear the texture cache
        sw      $v1, 0($v0)
        nop
        nop
        j       3f
        lui     $a0, 0xA000                     # CPU to VRAM
        placed_at 0x801D6620
        lui     $a0, 0xB000                     # reached by no path
        placed_at 0x801D6624
3:      lui     $t0, CELLS
        lw      $v0, %lo(GPU_GP0_CELL)($t0)
        lw      $v1, 0($s1)                     # y and x
        sw      $a0, 0($v0)
        lw      $v0, %lo(GPU_GP0_CELL)($t0)
        nop
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_GP0_CELL)($t0)
        lw      $v1, 4($s1)                     # h' and w'
        addiu   $s0, $s0, -1
        sw      $v1, 0($v0)
        addiu   $v0, $zero, -1
        beq     $s0, $v0, vram_upload_blocks
        nop
        placed_at 0x801D665C
        addiu   $a0, $zero, -1
        placed_at 0x801D6660
4:      lui     $v0, %hi(GPU_GP0_CELL)
        lw      $v0, %lo(GPU_GP0_CELL)($v0)
        lw      $v1, 0($s2)
        addiu   $s0, $s0, -1
        sw      $v1, 0($v0)
        addiu   $s2, $s2, 4
        bne     $s0, $a0, 4b
        nop
        placed_at 0x801D6680
vram_upload_blocks:
        beq     $s4, $zero, 5f
        nop
        placed_at 0x801D6688
        lui     $t0, CELLS
        lw      $v0, %lo(GPU_GP1_CELL)($t0)
        lui     $v1, 0x0400
        ori     $v1, $v1, 2                     # DMA direction CPU to GP0
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_DMA2_MADR_CELL)($t0)
        nop
        sw      $s2, 0($v0)                     # the first word not yet sent
        lw      $v0, %lo(GPU_DMA2_BCR_CELL)($t0)
        sll     $v1, $s4, 16
        ori     $v1, $v1, 16                    # blocks of 16 words
        sw      $v1, 0($v0)
        lw      $v0, %lo(GPU_DMA2_CHCR_CELL)($t0)
        lui     $v1, 0x0100
        ori     $v1, $v1, 0x0201                # start, block mode, from main RAM
        sw      $v1, 0($v0)
        nop
        placed_at 0x801D66CC
5:      addu    $v0, $zero, $zero
        placed_at 0x801D66D0
vram_upload_done:
        lw      $ra, 72($sp)
        lw      $s5, 68($sp)
        lw      $s4, 64($sp)
        lw      $s3, 60($sp)
        lw      $s2, 56($sp)
        lw      $s1, 52($sp)
        lw      $s0, 48($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 80

# The download's first half (slot +28): a0 the rectangle, a1 where its pixels go. The same clamp and
# counts as the upload's, then the wait until the GPU takes a command word, run on in the driver's
# transfer stage (vram_read_transfer, gpu_driver.S) with s0 the words below a block, s1 the rectangle,
# s2 the destination and s4 the blocks; -1 for no pixels or a time-out through the stage's exit. Its
# 72-byte frame is the stage's. The wait's call and its delay slot are functions of their own.
        game_routine vram_download, 0x801D66F8, 0x801D67F8
        addiu   $sp, $sp, -72
        sw      $s1, 52($sp)
        sw      $s2, 56($sp)
        sw      $ra, 68($sp)
        sw      $s4, 64($sp)
        sw      $s3, 60($sp)
        addu    $s1, $a0, $zero
        addu    $s2, $a1, $zero
        jal     TIME_OUT_START
        sw      $s0, 48($sp)
        placed_at 0x801D6720
        lh      $v1, 4($s1)                     # w
        nop
        bltz    $v1, 2f
        nop
        placed_at 0x801D6730
        lui     $v0, %hi(GPU_WIDTH_LIMIT)
        lh      $v0, %lo(GPU_WIDTH_LIMIT)($v0)
        nop
        slt     $at, $v0, $v1
        nop
        beq     $at, $zero, 3f
        addu    $a0, $v1, $zero
        placed_at 0x801D674C
        j       3f
        addu    $a0, $v0, $zero
        placed_at 0x801D6754
2:      addu    $a0, $zero, $zero
        placed_at 0x801D6758
3:      lh      $v1, 6($s1)                     # h
        sh      $a0, 4($s1)
        bltz    $v1, 5f
        addu    $a0, $zero, $zero
        placed_at 0x801D6768
        lui     $v0, %hi(GPU_HEIGHT_LIMIT)
        lh      $v0, %lo(GPU_HEIGHT_LIMIT)($v0)
        nop
        slt     $at, $v0, $v1
        nop
        beq     $at, $zero, 6f
        sll     $a0, $v1, 16
        placed_at 0x801D6784
        j       6f
        sll     $a0, $v0, 16
        placed_at 0x801D678C
5:      j       vram_download_counts
        placed_at 0x801D6790
6:      sra     $a0, $a0, 16
        placed_at 0x801D6794
vram_download_counts:
        sh      $a0, 6($s1)
        lh      $v0, 4($s1)
        nop
        mult    $v0, $a0
        mflo    $v0
        addiu   $v0, $v0, 1
        srl     $v1, $v0, 31
        addu    $v0, $v0, $v1
        sra     $a1, $v0, 1
        bgtz    $a1, 1f
        sra     $s4, $v0, 5
        placed_at 0x801D67C0
        j       vram_read_epilogue
        addiu   $v0, $zero, -1                  # no pixels
        placed_at 0x801D67C8
1:      sll     $v1, $s4, 4
        subu    $s0, $a1, $v1
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        lui     $v1, READY
        and     $v0, $v0, $v1
        nop
        bne     $v0, $zero, vram_read_transfer
        nop
        placed_at 0x801D67F4
        lui     $s3, READY

        game_routine vram_download_wait, 0x801D67F8, 0x801D67FC
        jal     TIME_OUT_CHECK

        game_routine vram_download_wait_slot, 0x801D67FC, 0x801D6800
        nop

        game_routine vram_download_test, 0x801D6800, 0x801D6828
        bne     $v0, $zero, vram_read_epilogue  # expired
        addiu   $v0, $zero, -1
        placed_at 0x801D6808
        lui     $v0, %hi(GPU_GP1_CELL)
        lw      $v0, %lo(GPU_GP1_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $s3
        beq     $v0, $zero, vram_download_wait
        nop

# The model and image readers. The image walk: a cursor set to the first of a sequence of image files,
# then one file a call read into a five-word header record (its flags, the addresses of its palette
# block's rectangle and data, of its pixel block's rectangle and data) and the cursor moved past it. The
# model side: an object of a model data block looked up (the addresses of its vertex, normal and
# primitive lists, its primitive count), opened into four cells, and its primitives read one a call,
# each unpacked into the 120-byte record and completed with the coordinates its vertex and normal
# indices name. Neither side checks what the data says (object numbers, indices, block lengths): the
# data are the game's own files, and every address goes through the bus, so a bad file reads guest
# memory at worst; the only writes go to the record and the cells.
        .include "game_text.inc"

        .equ    LEVEL, 0x801D48E4               # v0 = the debug-message level
        .equ    PRINT, 0x801D2464               # a0 = format, a1-a3 (and sp+16) its values
        .equ    UNPACK, 0x801D7C20              # the primitive unpacker (primitive_unpacker.S)
        .equ    TRACE_LEVEL, 2
        .equ    IMAGE_ID, 0x10
        .equ    IMAGE_PALETTE, 8                # the flag of a file with a palette block

# Cells past the text window, in memory the program's start clears.
        .equ    IMAGE_CURSOR, 0x801E2A08        # the next image file
        .equ    MODEL_VERTICES, 0x801E2A0C      # the open object's vertex list
        .equ    MODEL_NORMALS, 0x801E2A10       # its normal list
        .equ    MODEL_CURSOR, 0x801E2A14        # its next source primitive
        .equ    MODEL_COUNT, 0x801E2A18         # its primitive count

# Trace texts (the data block at the end of this listing).
        .equ    IMAGE_ID_TEXT, 0x801CC4E8
        .equ    IMAGE_FLAGS_TEXT, 0x801CC4F4
        .equ    IMAGE_BLOCKS_TEXT, 0x801CC500
        .equ    OBJECT_TEXT, 0x801CC510
        .equ    OBJECT_HEADER_TEXT, 0x801CC524
        .equ    OBJECT_VERTICES_TEXT, 0x801CC54C
        .equ    OBJECT_NORMALS_TEXT, 0x801CC564
        .equ    OBJECT_PRIMITIVES_TEXT, 0x801CC57C

# Record offsets the reader completes: the vertices and normals of the four corners (x, y, z a slot of
# eight bytes), the two list addresses, and the indices the unpacker left.
        .equ    REC_VERTEX_SLOTS, 32
        .equ    REC_NORMAL_SLOTS, 64
        .equ    REC_VERTEX_LIST, 96
        .equ    REC_NORMAL_LIST, 100
        .equ    REC_VERTICES, 104
        .equ    REC_NORMALS, 112

# The word before the set-cursor, the no-op delay slot of the byte copy's return, is an entry of its own
# that runs on into it; the byte copy's listing (gpu_driver.S) places it.

# a0 the first image file: the cursor set to it; returns 0 (the return's two words are an entry too).
        game_routine image_cursor_set, 0x801D7604, 0x801D760C
        lui     $v0, %hi(IMAGE_CURSOR)
        sw      $a0, %lo(IMAGE_CURSOR)($v0)
        game_routine image_cursor_return, 0x801D760C, 0x801D7614
        jr      $ra
        addu    $v0, $zero, $zero

# a0 a header record -> v0 = the record with the file under the cursor read into it and the cursor
# moved past the file, or 0 (cursor left) when the cursor is not at an image file.
        game_routine image_next, 0x801D7614, 0x801D767C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        lui     $v0, %hi(IMAGE_CURSOR)
        lw      $a0, %lo(IMAGE_CURSOR)($v0)
        jal     image_parse
        addu    $a1, $s0, $zero
        placed_at 0x801D7634
        addiu   $v1, $zero, -1
        sll     $a1, $v0, 2                     # the file's length in bytes
        beq     $v0, $v1, 1f
        nop
        placed_at 0x801D7644
        lui     $v1, %hi(IMAGE_CURSOR)
        lw      $v0, %lo(IMAGE_CURSOR)($v1)
        nop
        addu    $v0, $v0, $a1
        sw      $v0, %lo(IMAGE_CURSOR)($v1)
        addu    $v0, $s0, $zero
        b       2f
        nop
        placed_at 0x801D7664
1:      addu    $v0, $zero, $zero
        placed_at 0x801D7668
2:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# a0 a model data block, a1 an object number -> v0 = the object's primitive count; the object's three
# list addresses go to their cells and the count to its own.
        game_routine model_open, 0x801D767C, 0x801D76BC
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        lui     $a2, %hi(MODEL_CURSOR)
        addiu   $a2, $a2, %lo(MODEL_CURSOR)
        lui     $a3, %hi(MODEL_VERTICES)
        addiu   $a3, $a3, %lo(MODEL_VERTICES)
        lui     $v0, %hi(MODEL_NORMALS)
        addiu   $v0, $v0, %lo(MODEL_NORMALS)
        jal     model_object
        sw      $v0, 16($sp)                    # the lookup's fifth argument
        placed_at 0x801D76A4
        lw      $ra, 24($sp)
        lui     $v1, %hi(MODEL_COUNT)
        sw      $v0, %lo(MODEL_COUNT)($v1)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# One halfword of a corner's vertex or normal: the list address the record keeps (at `list`), the index
# at `index` read afresh, the entry's halfword at `part` loaded into v1. The halfword before it is stored
# in the load's delay (its slot in copy_pending), so each load's value is stored two words on.
.macro resolve list, index, part, slot
        lhu     $v0, \index($s0)
        lw      $a1, \list($s0)
        .if     copy_pending >= 0
        sh      $v1, copy_pending($s0)
        .endif
        sll     $v0, $v0, 3
        addu    $v0, $a1, $v0
        lhu     $v1, \part($v0)
        .set    copy_pending, \slot
.endm
# The three coordinates of corner `corner`'s entry in one list.
.macro resolve_corner list, indices, slots, corner
        resolve \list, \indices + 2 * \corner, 0, \slots + 8 * \corner
        resolve \list, \indices + 2 * \corner, 2, \slots + 2 + 8 * \corner
        resolve \list, \indices + 2 * \corner, 4, \slots + 4 + 8 * \corner
.endm

# a0 a record -> v0 = the record, the primitive under the cursor unpacked into it, every corner's
# vertex and normal resolved from the open object's lists (indices a kind leaves 0 take entry 0) and the
# cursor moved past the primitive; or 0 for a primitive of no known kind (the cursor left, the record
# as the unpacker left it). s0 the record, t1 the primitive's size.
        game_routine model_next, 0x801D76BC, 0x801D7968
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $ra, 20($sp)
        lui     $v0, %hi(MODEL_CURSOR)
        lw      $a0, %lo(MODEL_CURSOR)($v0)
        jal     UNPACK
        addu    $a1, $s0, $zero
        placed_at 0x801D76DC
        addu    $t1, $v0, $zero
        bltz    $v0, 1f
        addu    $v0, $zero, $zero
        placed_at 0x801D76E8
        lui     $t0, %hi(MODEL_VERTICES)
        lw      $a2, %lo(MODEL_VERTICES)($t0)
        lw      $a1, %lo(MODEL_NORMALS)($t0)
        nop
        sw      $a2, REC_VERTEX_LIST($s0)
        sw      $a1, REC_NORMAL_LIST($s0)
        .set    copy_pending, -1
        resolve_corner REC_NORMAL_LIST, REC_NORMALS, REC_NORMAL_SLOTS, 0
        resolve_corner REC_NORMAL_LIST, REC_NORMALS, REC_NORMAL_SLOTS, 1
        resolve_corner REC_NORMAL_LIST, REC_NORMALS, REC_NORMAL_SLOTS, 2
        lw      $v0, %lo(MODEL_CURSOR)($t0)     # the cursor moved on by the size
        nop
        addu    $v0, $v0, $t1
        sw      $v0, %lo(MODEL_CURSOR)($t0)
        resolve_corner REC_NORMAL_LIST, REC_NORMALS, REC_NORMAL_SLOTS, 3
        resolve_corner REC_VERTEX_LIST, REC_VERTICES, REC_VERTEX_SLOTS, 0
        resolve_corner REC_VERTEX_LIST, REC_VERTICES, REC_VERTEX_SLOTS, 1
        resolve_corner REC_VERTEX_LIST, REC_VERTICES, REC_VERTEX_SLOTS, 2
        resolve_corner REC_VERTEX_LIST, REC_VERTICES, REC_VERTEX_SLOTS, 3
        addu    $v0, $s0, $zero
        sh      $v1, copy_pending($s0)
        placed_at 0x801D7954
1:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# a0 an image file, a1 a header record -> v0 = the file's length in words (the two header words, the
# blocks' lengths with their two low bits dropped), or -1 with the record untouched when the file's
# identifier is not 0x10. At level 2 the identifier, the flags and the blocks' address are printed.
# Frame of 32 bytes: s0 the file (then its blocks), s1 the record, s2 the trace level.
        game_routine image_parse, 0x801D7968, 0x801D7A88
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        lw      $v1, 0($s0)
        addiu   $v0, $zero, IMAGE_ID
        beq     $v1, $v0, 1f
        nop
        placed_at 0x801D7994
        j       image_parse_end
        addiu   $v0, $zero, -1
        placed_at 0x801D799C
1:      lw      $v0, 4($s0)                     # the flags, kept whole
        addiu   $s0, $s0, 8
        jal     LEVEL
        sw      $v0, 0($s1)
        placed_at 0x801D79AC
        addiu   $s2, $zero, TRACE_LEVEL
        bne     $v0, $s2, 1f
        nop
        placed_at 0x801D79B8
        lui     $a0, %hi(IMAGE_ID_TEXT)
        addiu   $a0, $a0, %lo(IMAGE_ID_TEXT)
        jal     PRINT
        addiu   $a1, $zero, IMAGE_ID
        placed_at 0x801D79C8
1:      jal     LEVEL
        nop
        placed_at 0x801D79D0
        bne     $v0, $s2, 1f
        nop
        placed_at 0x801D79D8
        lw      $a1, 0($s1)
        lui     $a0, %hi(IMAGE_FLAGS_TEXT)
        addiu   $a0, $a0, %lo(IMAGE_FLAGS_TEXT)
        jal     PRINT
        nop
        placed_at 0x801D79EC
1:      jal     LEVEL
        nop
        placed_at 0x801D79F4
        bne     $v0, $s2, 1f
        nop
        placed_at 0x801D79FC
        lui     $a0, %hi(IMAGE_BLOCKS_TEXT)
        addiu   $a0, $a0, %lo(IMAGE_BLOCKS_TEXT)
        jal     PRINT
        addu    $a1, $s0, $zero
        placed_at 0x801D7A0C
1:      lw      $v0, 0($s1)
        addiu   $v1, $s0, 4                     # the first block's rectangle
        andi    $v0, $v0, IMAGE_PALETTE
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801D7A20
        lw      $v0, 0($s0)                     # the palette block's length
        sw      $v1, 4($s1)
        addiu   $v1, $s0, 12
        sw      $v1, 8($s1)
        srl     $a2, $v0, 2
        sll     $v0, $a2, 2
        b       2f
        addu    $s0, $s0, $v0                   # on to the pixel block
        placed_at 0x801D7A40
1:      sw      $zero, 4($s1)
        sw      $zero, 8($s1)
        addu    $a2, $zero, $zero
        placed_at 0x801D7A4C
2:      lw      $v0, 0($s0)                     # the pixel block's length
        addiu   $a2, $a2, 2                     # the two header words
        addiu   $v1, $s0, 4
        sw      $v1, 12($s1)
        addiu   $v1, $s0, 12
        sw      $v1, 16($s1)
        srl     $v0, $v0, 2
        addu    $v0, $v0, $a2
        placed_at 0x801D7A6C
image_parse_end:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The object lookup: a0 a model data block, a1 an object number, a2, a3 and the fifth argument (the
# caller's sp+16) where the primitive, vertex and normal lists' addresses go -> v0 = the object's
# primitive count. The object table starts 12 bytes in (after three header words), an entry of seven
# words an object: vertex-list offset, vertex count, normal-list offset, normal count, primitive-list
# offset, primitive count, a word not read; offsets count from the table's start. At level 2 five lines
# are printed, the level asked afresh before each. Frame of 56 bytes: s0-s6 at sp+24..48, ra at sp+52,
# sp+16 the fifth value of the second line. s0 the block, s1 the object, s2 the table, s3 the trace
# level, s4-s6 the three destinations.
.macro object_entry reg
        sll     \reg, $s1, 3                   # the object's entry: the table + 28 x the object
        subu    \reg, \reg, $s1
        sll     \reg, \reg, 2
        addu    \reg, $s2, \reg
.endm
        game_routine model_object, 0x801D7A88, 0x801D7C20
        addiu   $sp, $sp, -56
        sw      $s0, 24($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 28($sp)
        addu    $s1, $a1, $zero
        sw      $s5, 44($sp)
        addu    $s5, $a2, $zero
        sw      $s4, 40($sp)
        addu    $s4, $a3, $zero
        sw      $ra, 52($sp)
        sw      $s6, 48($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        lw      $s6, 72($sp)
        jal     LEVEL
        addiu   $s3, $zero, TRACE_LEVEL
        bne     $v0, $s3, 1f
        addiu   $s2, $s0, 12                    # the object table
        placed_at 0x801D7AD0
        lui     $a0, %hi(OBJECT_TEXT)
        addiu   $a0, $a0, %lo(OBJECT_TEXT)
        jal     PRINT
        nop
        placed_at 0x801D7AE0
1:      jal     LEVEL
        nop
        bne     $v0, $s3, 1f
        nop
        placed_at 0x801D7AF0
        lui     $a0, %hi(OBJECT_HEADER_TEXT)
        lw      $a1, 0($s0)
        lw      $a2, 4($s0)
        lw      $a3, 8($s0)
        sw      $s1, 16($sp)
        addiu   $a0, $a0, %lo(OBJECT_HEADER_TEXT)
        jal     PRINT
        nop
1:      jal     LEVEL
        nop
        bne     $v0, $s3, 1f
        nop
        placed_at 0x801D7B20
        object_entry $v0
        lw      $a1, 0($v0)
        lw      $a2, 4($v0)
        lui     $a0, %hi(OBJECT_VERTICES_TEXT)
        jal     PRINT
        addiu   $a0, $a0, %lo(OBJECT_VERTICES_TEXT)
1:      jal     LEVEL
        nop
        bne     $v0, $s3, 1f
        nop
        placed_at 0x801D7B54
        object_entry $v0
        lw      $a1, 8($v0)
        lw      $a2, 12($v0)
        lui     $a0, %hi(OBJECT_NORMALS_TEXT)
        jal     PRINT
        addiu   $a0, $a0, %lo(OBJECT_NORMALS_TEXT)
1:      jal     LEVEL
        nop
        bne     $v0, $s3, 1f
        nop
        placed_at 0x801D7B88
        object_entry $v0
        lw      $a1, 16($v0)
        lw      $a2, 20($v0)
        lui     $a0, %hi(OBJECT_PRIMITIVES_TEXT)
        addiu   $a0, $a0, %lo(OBJECT_PRIMITIVES_TEXT)
        nop
        jal     PRINT
        nop
        placed_at 0x801D7BB4
1:      object_entry $v1
        lw      $v0, 0($v1)
        nop
        addu    $v0, $s2, $v0
        sw      $v0, 0($s4)                     # the vertex list
        lw      $v0, 8($v1)
        nop
        addu    $v0, $s2, $v0
        sw      $v0, 0($s6)                     # the normal list
        lw      $v0, 16($v1)
        nop
        addu    $v0, $s2, $v0
        sw      $v0, 0($s5)                     # the primitive list
        lw      $v0, 20($v1)                    # the count
        lw      $ra, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# The trace texts of the image parser and the object lookup, the project's own wording.
        game_data model_trace_texts, 0x801CC4E8, 0x801CC594
        .asciz  "image %d\n"                    # the identifier
        cell_at IMAGE_FLAGS_TEXT
        .asciz  "flags %x\n"
        cell_at IMAGE_BLOCKS_TEXT
        .asciz  "blocks %08x\n"                 # where the palette or pixel block begins
        cell_at OBJECT_TEXT
        .asciz  "model object:\n"
        cell_at OBJECT_HEADER_TEXT
        .asciz  " header %x %x %x, object %d\n"
        cell_at OBJECT_VERTICES_TEXT
        .asciz  " vertices +%x, %d\n"           # offset, count
        cell_at OBJECT_NORMALS_TEXT
        .asciz  " normals +%x, %d\n"
        cell_at OBJECT_PRIMITIVES_TEXT
        .asciz  " primitives +%x, %d\n"
        cell_at 0x801CC594

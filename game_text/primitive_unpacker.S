# The primitive unpacker: one source primitive of a model's primitive list turned into the fixed
# 120-byte record the model code draws from, whatever its kind. The record is cleared, the header word
# copied into it, and the header word (bit 25, semi-transparency, left out) selects one of sixteen
# handlers; each copies its kind's colours, texture words, texture coordinates and vertex and normal
# indices to their fixed places and returns the source primitive's size in bytes. A header word of no
# known kind is printed and gives -1. The handlers are reached by jumps and run in the unpacker's frame
# (s0 the source, s1 the record); all of them leave through its shared exit. Also here: the byte fill
# the unpacker clears the record with, and the divide-and-jump pair after it.
        .include "game_text.inc"

        .equ    LEVEL, 0x801D48E4               # v0 = the debug-message level
        .equ    PRINT, 0x801D2464               # a0 = format, a1-a3 its values
        .equ    GEOMETRY_DIVIDE, 0x8025CD40     # where the divide pair hands its quotient on
        .equ    RECORD_SIZE, 120
        .equ    TRACE_LEVEL, 2                  # the level at which the handlers name their kind

# The kind texts (the data block at the end of this listing) and the message of an unknown kind.
        .equ    KIND_FLAT_TRIANGLE_LIT, 0x801CC594
        .equ    KIND_SHADED_TRIANGLE_LIT, 0x801CC59C
        .equ    KIND_TEXTURED_TRIANGLE_LIT, 0x801CC5A4
        .equ    KIND_SHADED_TEXTURED_TRIANGLE_LIT, 0x801CC5AC
        .equ    KIND_FLAT_TRIANGLE, 0x801CC5B4
        .equ    KIND_SHADED_TRIANGLE, 0x801CC5B8
        .equ    KIND_TEXTURED_TRIANGLE, 0x801CC5BC
        .equ    KIND_SHADED_TEXTURED_TRIANGLE, 0x801CC5C4
        .equ    KIND_FLAT_QUAD_LIT, 0x801CC5CC
        .equ    KIND_SHADED_QUAD_LIT, 0x801CC5D4
        .equ    KIND_TEXTURED_QUAD_LIT, 0x801CC5DC
        .equ    KIND_SHADED_TEXTURED_QUAD_LIT, 0x801CC5E4
        .equ    KIND_FLAT_QUAD, 0x801CC5EC
        .equ    KIND_SHADED_QUAD, 0x801CC5F0
        .equ    KIND_TEXTURED_QUAD, 0x801CC5F4
        .equ    KIND_SHADED_TEXTURED_QUAD, 0x801CC5FC
        .equ    UNKNOWN_KIND_TEXT, 0x801CC604   # the header word, bit 25 cleared

# Record offsets: a colour slot of four bytes per corner (R, G, B, the fourth left zero), the texture
# page and CLUT words, U and V per corner, then the vertex and normal indices per corner.
        .equ    REC_COLOURS, 4
        .equ    REC_PAGE, 20
        .equ    REC_CLUT, 22
        .equ    REC_UV, 24
        .equ    REC_VERTICES, 104
        .equ    REC_NORMALS, 112

# A handler at E begins alike in every kind: the level asked (returning to E + 8), and at level 2 the
# kind's text printed by the block at E + 0x14, which returns to E + 0x24, where the copies begin.
.macro kind_query
        jal     LEVEL
        nop
        addiu   $v1, $zero, TRACE_LEVEL
.endm
.macro kind_trace text
        bne     $v0, $v1, .Lkind_copies\@
        nop
        lui     $a0, %hi(\text)
        addiu   $a0, $a0, %lo(\text)
        jal     PRINT
        nop
.Lkind_copies\@:
.endm

# One copy from the source (s0) to the record (s1): a load, its delay, a store of the same width. The
# handler's last copy goes through v1 and is stored in the delay slot of the jump to the shared exit,
# after v0 has been given the size. At the copy numbered copy_cut a handler cut in two ends its head
# just after the load (with the delay word when copy_keep is 1) and its tail (`handler_tail`, defined
# beside the handler) begins; a tail whose last word is an entry of its own (copy_last_entry) ends its
# block before that store (`handler_last`).
.macro copy load, store, from, to
        .set    copy_index, copy_index + 1
        .if     copy_index == copy_count
        \load   $v1, \from($s0)
        addiu   $v0, $zero, copy_size
        j       unpack_exit
        .if     copy_last_entry
        handler_last
        .endif
        \store  $v1, \to($s1)
        .elseif copy_index == copy_cut
        \load   $v0, \from($s0)
        .if     copy_keep
        nop
        .endif
        handler_tail
        .if     copy_keep == 0
        nop
        .endif
        \store  $v0, \to($s1)
        .else
        \load   $v0, \from($s0)
        nop
        \store  $v0, \to($s1)
        .endif
.endm

.macro list_count name, list
        .set    \name, 0
        .irp    item, \list
        .ifnb   \item
        .set    \name, \name + 1
        .endif
        .endr
.endm

# A colour of three bytes at `from` to the colour slot of corner `corner`.
.macro colour from, corner
        copy    lbu, sb, \from, REC_COLOURS + 4 * \corner
        copy    lbu, sb, \from + 1, REC_COLOURS + 1 + 4 * \corner
        copy    lbu, sb, \from + 2, REC_COLOURS + 2 + 4 * \corner
.endm

# One handler's copies, written as its row of the table of kinds: the source offsets of the colours of
# corners 0, 1, 2 (and 3), of the vertex indices and of the normal indices, one offset repeated where
# one source field serves every corner; `texture` the number of corners with U and V (0 untextured);
# `size` the source primitive's size, 4 x (the header's body length + 1). The page word is read at +10,
# the CLUT word at +6, U and V of corner k at +4 + 4k and +5 + 4k. The copies run texture, vertices,
# normals, with the colours first in the lit kinds and last in the unlit ones.
.macro kind_copies size, texture=0, colours, vertices, normals, cut=0, keep=1, last=0
        list_count copy_colours, "\colours"
        list_count copy_vertices, "\vertices"
        list_count copy_normals, "\normals"
        .set    copy_count, 3 * copy_colours + copy_vertices + copy_normals
        .if     \texture
        .set    copy_count, copy_count + 2 + 2 * \texture
        .endif
        .set    copy_size, \size
        .set    copy_cut, \cut
        .set    copy_keep, \keep
        .set    copy_last_entry, \last
        .set    copy_index, 0
        .set    copy_corner, 0
        .ifnb   \normals
        .irp    from, \colours
        .ifnb   \from
        colour  \from, copy_corner
        .set    copy_corner, copy_corner + 1
        .endif
        .endr
        .endif
        .if     \texture
        copy    lhu, sh, 10, REC_PAGE
        copy    lhu, sh, 6, REC_CLUT
        .set    copy_corner, 0
        .rept   \texture
        copy    lbu, sb, 4 + 4 * copy_corner, REC_UV + 2 * copy_corner
        copy    lbu, sb, 5 + 4 * copy_corner, REC_UV + 1 + 2 * copy_corner
        .set    copy_corner, copy_corner + 1
        .endr
        .endif
        .set    copy_corner, 0
        .irp    from, \vertices
        copy    lhu, sh, \from, REC_VERTICES + 2 * copy_corner
        .set    copy_corner, copy_corner + 1
        .endr
        .set    copy_corner, 0
        .irp    from, \normals
        .ifnb   \from
        copy    lhu, sh, \from, REC_NORMALS + 2 * copy_corner
        .set    copy_corner, copy_corner + 1
        .endif
        .endr
        .ifb    \normals
        .set    copy_corner, 0
        .irp    from, \colours
        .ifnb   \from
        colour  \from, copy_corner
        .set    copy_corner, copy_corner + 1
        .endif
        .endr
        .endif
.endm

# a0 the source primitive, a1 the record -> v0 the source's size in bytes, or -1 for an unknown kind.
# Frame of 32 bytes: s0 at sp+16, s1 at sp+20, ra at sp+24, closed by the shared exit. The key (the
# header word without bit 25) is found by a tree of comparisons; every failed test that ends the search
# leaves 0xFDFF0000 in v0, the upper half of the mask the unknown kind's message completes.
        game_routine primitive_unpack, 0x801D7C20, 0x801D7E58
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $ra, 24($sp)
        addu    $a0, $s1, $zero
        addu    $a1, $zero, $zero
        jal     record_fill
        addiu   $a2, $zero, RECORD_SIZE
        placed_at 0x801D7C48
        lw      $a0, 0($s0)                     # the header word
        lui     $v0, 0xFDFF
        ori     $v0, $v0, 0xFFFF
        and     $v1, $a0, $v0                   # the key
        lui     $v0, 0x2D01
        ori     $v0, $v0, 0x0709
        beq     $v1, $v0, unpack_textured_quad
        sw      $a0, 0($s1)                     # kept as read, whatever the kind
        placed_at 0x801D7C68
        sltu    $v0, $v0, $v1
        bne     $v0, $zero, 9f
        lui     $v0, 0x3501
        placed_at 0x801D7C74
        lui     $v0, 0x2501
        ori     $v0, $v0, 0x0607
        beq     $v1, $v0, unpack_textured_triangle
        sltu    $v0, $v0, $v1
        placed_at 0x801D7C84
        bne     $v0, $zero, 6f
        lui     $v0, 0x2901
        placed_at 0x801D7C8C
        lui     $v0, 0x2101
        ori     $v0, $v0, 0x0304
        beq     $v1, $v0, unpack_flat_triangle
        sltu    $v0, $v0, $v1
        placed_at 0x801D7C9C
        bne     $v0, $zero, 5f
        lui     $v0, 0x2400
        placed_at 0x801D7CA4
        lui     $v0, 0x2000
        ori     $v0, $v0, 0x0304
        beq     $v1, $v0, unpack_flat_triangle_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7CB4
        j       unpack_unknown
        nop
        placed_at 0x801D7CBC
5:      ori     $v0, $v0, 0x0507
        beq     $v1, $v0, unpack_textured_triangle_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7CC8
        j       unpack_unknown
        nop
        placed_at 0x801D7CD0
6:      ori     $v0, $v0, 0x0305
        beq     $v1, $v0, unpack_flat_quad
        sltu    $v0, $v0, $v1
        placed_at 0x801D7CDC
        bne     $v0, $zero, 8f
        lui     $v0, 0x2C00
        placed_at 0x801D7CE4
        lui     $v0, 0x2800
        ori     $v0, $v0, 0x0405
        beq     $v1, $v0, unpack_flat_quad_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7CF4
        j       unpack_unknown
        nop
        placed_at 0x801D7CFC
8:      ori     $v0, $v0, 0x0709
        beq     $v1, $v0, unpack_textured_quad_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7D08
        j       unpack_unknown
        nop
        placed_at 0x801D7D10
9:      ori     $v0, $v0, 0x0809
        beq     $v1, $v0, unpack_shaded_textured_triangle
        sltu    $v0, $v0, $v1
        placed_at 0x801D7D1C
        bne     $v0, $zero, 3f
        lui     $v0, 0x3901
        placed_at 0x801D7D24
        lui     $v0, 0x3101
        ori     $v0, $v0, 0x0506
        beq     $v1, $v0, unpack_shaded_triangle
        sltu    $v0, $v0, $v1
        placed_at 0x801D7D34
        bne     $v0, $zero, 2f
        lui     $v0, 0x3400
        placed_at 0x801D7D3C
        lui     $v0, 0x3000
        ori     $v0, $v0, 0x0406
        beq     $v1, $v0, unpack_shaded_triangle_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7D4C
        j       unpack_unknown
        nop
        placed_at 0x801D7D54
2:      ori     $v0, $v0, 0x0609
        beq     $v1, $v0, unpack_shaded_textured_triangle_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7D60
        j       unpack_unknown
        nop
        placed_at 0x801D7D68
3:      ori     $v0, $v0, 0x0608
        beq     $v1, $v0, unpack_shaded_quad
        sltu    $v0, $v0, $v1
        placed_at 0x801D7D74
        bne     $v0, $zero, 4f
        lui     $v0, 0x3C00
        placed_at 0x801D7D7C
        lui     $v0, 0x3800
        ori     $v0, $v0, 0x0508
        beq     $v1, $v0, unpack_shaded_quad_lit
        lui     $v0, 0xFDFF
        placed_at 0x801D7D8C
        j       unpack_unknown
        nop
        placed_at 0x801D7D94
4:      ori     $v0, $v0, 0x080C                # above or below, the last key follows
        beq     $v1, $v0, unpack_shaded_textured_quad_lit
        lui     $v0, 0x3D01
        placed_at 0x801D7DA0
        ori     $v0, $v0, 0x0A0C
        beq     $v1, $v0, unpack_shaded_textured_quad
        lui     $v0, 0xFDFF
        placed_at 0x801D7DAC
        j       unpack_unknown
        nop

# The handlers, in the order of their addresses. The flat lit triangle's lies in the unpacker's own text,
# its copies running on into a function of their own.
        placed_at 0x801D7DB4
unpack_flat_triangle_lit:
        kind_query
        kind_trace KIND_FLAT_TRIANGLE_LIT
.macro handler_tail
        game_routine unpack_flat_triangle_lit_tail, 0x801D7E58, 0x801D7E90
.endm
        kind_copies size=16, colours="4, 4, 4", vertices="10, 12, 14", normals="8, 8, 8", cut=11
        .purgem handler_tail

        game_routine unpack_shaded_triangle_lit, 0x801D7E90, 0x801D7F6C
        kind_query
        kind_trace KIND_SHADED_TRIANGLE_LIT
        kind_copies size=20, colours="4, 4, 4", vertices="10, 14, 18", normals="8, 12, 16"

        game_routine unpack_textured_triangle_lit, 0x801D7F6C, 0x801D803C
        kind_query
        kind_trace KIND_TEXTURED_TRIANGLE_LIT
        kind_copies size=24, texture=3, vertices="18, 20, 22", normals="16, 16, 16"

        game_routine unpack_shaded_textured_triangle_lit, 0x801D803C, 0x801D810C
        kind_query
        kind_trace KIND_SHADED_TEXTURED_TRIANGLE_LIT
        kind_copies size=28, texture=3, vertices="18, 22, 26", normals="16, 20, 24"

        game_routine unpack_flat_triangle, 0x801D810C, 0x801D81C4
        kind_query
        kind_trace KIND_FLAT_TRIANGLE
        kind_copies size=16, colours="4, 4, 4", vertices="8, 10, 12"

        game_routine unpack_shaded_triangle, 0x801D81C4, 0x801D827C
        kind_query
        kind_trace KIND_SHADED_TRIANGLE
        kind_copies size=24, colours="4, 8, 12", vertices="16, 18, 20"

        game_routine unpack_textured_triangle, 0x801D827C, 0x801D8288
        kind_query
        game_routine unpack_textured_triangle_body, 0x801D8288, 0x801D8394
        kind_trace KIND_TEXTURED_TRIANGLE
        kind_copies size=28, texture=3, colours="16, 16, 16", vertices="20, 22, 24"

        game_routine unpack_shaded_textured_triangle, 0x801D8394, 0x801D84AC
        kind_query
        kind_trace KIND_SHADED_TEXTURED_TRIANGLE
        kind_copies size=36, texture=3, colours="16, 20, 24", vertices="28, 30, 32"

# The flat lit quad's last store, the delay slot of its jump, is an entry too: entered there, it stores
# v1 as the last normal index and runs on into the shaded lit quad.
        game_routine unpack_flat_quad_lit, 0x801D84AC, 0x801D852C
        kind_query
        kind_trace KIND_FLAT_QUAD_LIT
.macro handler_tail
        game_routine unpack_flat_quad_lit_tail, 0x801D852C, 0x801D85C0
        kivrel  function 0x801D852C end 0x801D85C4
.endm
.macro handler_last
        game_routine unpack_flat_quad_lit_store, 0x801D85C0, 0x801D85C4
.endm
        kind_copies size=20, colours="4, 4, 4, 4", vertices="10, 12, 14, 16", normals="8, 8, 8, 8", cut=8, last=1
        .purgem handler_tail
        .purgem handler_last

        game_routine unpack_shaded_quad_lit, 0x801D85C4, 0x801D86DC
        kind_query
        kind_trace KIND_SHADED_QUAD_LIT
        kind_copies size=24, colours="4, 4, 4, 4", vertices="10, 14, 18, 22", normals="8, 12, 16, 20"

        game_routine unpack_textured_quad_lit, 0x801D86DC, 0x801D877C
        kind_query
        kind_trace KIND_TEXTURED_QUAD_LIT
.macro handler_tail
        game_routine unpack_textured_quad_lit_tail, 0x801D877C, 0x801D87DC
.endm
        kind_copies size=32, texture=4, vertices="22, 24, 26, 28", normals="20, 20, 20, 20", cut=11, keep=0
        .purgem handler_tail

        game_routine unpack_shaded_textured_quad_lit, 0x801D87DC, 0x801D8888
        kind_query
        kind_trace KIND_SHADED_TEXTURED_QUAD_LIT
.macro handler_tail
        game_routine unpack_shaded_textured_quad_lit_tail, 0x801D8888, 0x801D88DC
.endm
        kind_copies size=36, texture=4, vertices="22, 26, 30, 34", normals="20, 24, 28, 32", cut=12, keep=0
        .purgem handler_tail

        game_routine unpack_flat_quad, 0x801D88DC, 0x801D89C4
        kind_query
        kind_trace KIND_FLAT_QUAD
        kind_copies size=16, colours="4, 4, 4, 4", vertices="8, 10, 12, 14"

        game_routine unpack_shaded_quad, 0x801D89C4, 0x801D8AAC
        kind_query
        kind_trace KIND_SHADED_QUAD
        kind_copies size=28, colours="4, 8, 12, 16", vertices="20, 22, 24, 26"

        game_routine unpack_textured_quad, 0x801D8AAC, 0x801D8C0C
        kind_query
        kind_trace KIND_TEXTURED_QUAD
        kind_copies size=32, texture=4, colours="20, 20, 20, 20", vertices="24, 26, 28, 30"

        game_routine unpack_shaded_textured_quad, 0x801D8C0C, 0x801D8D6C
        kind_query
        kind_trace KIND_SHADED_TEXTURED_QUAD
        kind_copies size=44, texture=4, colours="20, 24, 28, 32", vertices="36, 38, 40, 42"

# An unknown kind (v0 = 0xFDFF0000 from the search): the header word printed with bit 25 cleared, at
# every level, and -1 through the shared exit.
        game_routine unpack_unknown, 0x801D8D6C, 0x801D8D88
        ori     $v0, $v0, 0xFFFF
        lw      $a1, 0($s1)
        lui     $a0, %hi(UNKNOWN_KIND_TEXT)
        addiu   $a0, $a0, %lo(UNKNOWN_KIND_TEXT)
        jal     PRINT
        and     $a1, $a1, $v0
        placed_at 0x801D8D84
        addiu   $v0, $zero, -1

# The shared exit: the unpacker's frame closed, v0 left as the handler set it.
        game_routine unpack_exit, 0x801D8D88, 0x801D8DA0
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The byte fill: a0 the destination, a1 the value (its low byte), a2 the count (signed). v0 = a0, or 0
# when a0 is 0 or the count is not above 0 (then nothing is written); a0 ends one past the last byte.
        game_routine record_fill, 0x801D8DA0, 0x801D8DD0
        beq     $a0, $zero, 2f
        addu    $v0, $zero, $zero
        placed_at 0x801D8DA8
        bgtz    $a2, 1f
        addu    $v0, $a0, $zero
        placed_at 0x801D8DB0
        b       2f
        addu    $v0, $zero, $zero
        placed_at 0x801D8DB8
1:      sb      $a1, 0($a0)
        addiu   $a2, $a2, -1
        bgtz    $a2, 1b
        addiu   $a0, $a0, 1
        placed_at 0x801D8DC8
2:      jr      $ra
        nop

# Two words between the fill and the geometry set-up: at divided by s7, the quotient and remainder
# handed to the code at GEOMETRY_DIVIDE, which returns after them.
        game_routine geometry_divide_call, 0x801D8DD0, 0x801D8DD8
        jal     GEOMETRY_DIVIDE
        div     $zero, $at, $s7

# The kind texts (a handler prints its own at level 2): T a triangle, Q a quad; f flat, s shaded, t
# textured, st shaded and textured; +n the lit kinds, whose source carries normals. Then the message of
# an unknown kind.
        game_data primitive_kind_texts, 0x801CC594
        .asciz  "Tf+n\n"
        cell_at KIND_SHADED_TRIANGLE_LIT
        .asciz  "Ts+n\n"
        cell_at KIND_TEXTURED_TRIANGLE_LIT
        .asciz  "Tt+n\n"
        cell_at KIND_SHADED_TEXTURED_TRIANGLE_LIT
        .asciz  "Tst+n\n"
        cell_at KIND_FLAT_TRIANGLE
        .asciz  "Tf\n"
        cell_at KIND_SHADED_TRIANGLE
        .asciz  "Ts\n"
        cell_at KIND_TEXTURED_TRIANGLE
        .asciz  "Tt\n"
        cell_at KIND_SHADED_TEXTURED_TRIANGLE
        .asciz  "Tst\n"
        cell_at KIND_FLAT_QUAD_LIT
        .asciz  "Qf+n\n"
        cell_at KIND_SHADED_QUAD_LIT
        .asciz  "Qs+n\n"
        cell_at KIND_TEXTURED_QUAD_LIT
        .asciz  "Qt+n\n"
        cell_at KIND_SHADED_TEXTURED_QUAD_LIT
        .asciz  "Qst+n\n"
        cell_at KIND_FLAT_QUAD
        .asciz  "Qf\n"
        cell_at KIND_SHADED_QUAD
        .asciz  "Qs\n"
        cell_at KIND_TEXTURED_QUAD
        .asciz  "Qt\n"
        cell_at KIND_SHADED_TEXTURED_QUAD
        .asciz  "Qst\n"
        cell_at UNKNOWN_KIND_TEXT
        .asciz  "unknown primitive %08x\n"
        .p2align 2

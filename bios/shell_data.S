# The boot shell's own initialised data: its texts, the cube model, the animation tracks with the
# cube's scale, angle and speeds, and in ROM the console banner and the region byte. Q24 words have
# 24 fraction bits (1.0 = 0x01000000); angles run 0x1000000 to the turn.
        .include "bios.inc"

        .equ    Q1, 0x01000000                  # 1.0
        .equ    S, 0x00C00000                   # the cube's half edge, 0.75: 96 pixels before scaling
        .equ    COLOUR_0, 0x80044DC8
        .equ    COLOUR_1, 0x80044DCC
        .equ    COLOUR_2, 0x80044DD0
        .equ    CUBE_SCALE, 0x80043D1C
        .equ    CUBE_SPIN_Z, 0x80043D24
        .equ    CUBE_SPIN_Y, 0x80043D28
        .equ    CUBE_SPIN_X, 0x80043D2C
        .equ    BLEND_24, 2                     # track kinds
        .equ    BLEND_COLOUR, 3

# The block whose address the start-up hands the main routine in a1; the shell never reads it.
        shell_data shell_argument_block, 0x80033B5C, 0x80033B6C
        .word   0, 0, 0, 0

# The texts, each in a field of its own size.
        shell_data shell_texts, 0x80043504, 0x800435B4
start_text:                                     # 0x80043504, 40 bytes: printed at start
        .asciz  "Boot shell: console starting\n"
        .balign 4
        .space  start_text + 40 - .
attention_text:                                 # 0x8004352C, 92 bytes: shown in the attention mode
        .asciz  "No readable disc: close the drive lid or insert a disc to continue."
        .balign 4
        .space  attention_text + 92 - .
accepted_text:                                  # 0x80043588, 44 bytes: printed on acceptance
        .asciz  "Boot shell: disc accepted, starting\n"
        .balign 4
        .space  accepted_text + 44 - .

# The cube: corner i has x = +S when bit 0 of i is set, y when bit 1 is, z when bit 2 is, and -S
# otherwise. Each face lists its corners in turn round its edge, so that sending them in the order
# 0, 1, 3, 2 draws the quadrilateral as two triangles; face 0 looks toward +z, the viewer.
        shell_data cube_model, 0x80043624, 0x8004372C
cube_face_normals:                              # 0x80043624: 6 x {x, y, z}
        .word   0, 0, Q1                        # face 0: +z
        .word   0, 0, -Q1                       # face 1: -z
        .word   Q1, 0, 0                        # face 2: +x
        .word   -Q1, 0, 0                       # face 3: -x
        .word   0, Q1, 0                        # face 4: +y
        .word   0, -Q1, 0                       # face 5: -y
cube_faces:                                     # 0x8004366C: 6 x 4 corner indices
        .word   4, 5, 7, 6
        .word   0, 2, 3, 1
        .word   1, 3, 7, 5
        .word   0, 4, 6, 2
        .word   2, 6, 7, 3
        .word   0, 1, 5, 4
cube_vertices:                                  # 0x800436CC: 8 x {x, y, z}
        .word   -S, -S, -S
        .word   S, -S, -S
        .word   -S, S, -S
        .word   S, S, -S
        .word   -S, -S, S
        .word   S, -S, S
        .word   -S, S, S
        .word   S, S, S

# The seven tracks (start, end, target, progress, step, kind) and the values the cube starts with.
# The phases restart tracks 0-5; until then the screen-clear colour fades from black to its blue in
# 64 frames, and track 6, the cube's scale, waits for the white fade that shrinks the cube to nothing.
        shell_data shell_tween_table, 0x80043C74, 0x80043D30
        .word   0, 0, COLOUR_0, 0, 0, BLEND_COLOUR          # 0: face shade at facing 0
        .word   0, 0, COLOUR_1, 0, 0, BLEND_COLOUR          # 1: face shade at facing 1.0, outline
        .word   0, 0x00402000, COLOUR_2, 0, 0x40000, BLEND_COLOUR  # 2: screen clear (0, 0x20, 0x40)
        .word   0, 0, CUBE_SPIN_X, 0, 0, BLEND_24           # 3-5: the spins
        .word   0, 0, CUBE_SPIN_Y, 0, 0, BLEND_24
        .word   0, 0, CUBE_SPIN_Z, 0, 0, BLEND_24
        .word   Q1, 0, CUBE_SCALE, 0, 0, BLEND_24           # 6: the cube's scale
cube_scale:                                     # 0x80043D1C
        .word   Q1
cube_angle_z:                                   # 0x80043D20
        .word   0
cube_spin_z:                                    # 0x80043D24: per frame, as the default phase sets
        .word   0x2000
cube_spin_y:                                    # 0x80043D28
        .word   0x2AAA
cube_spin_x:                                    # 0x80043D2C
        .word   0x3000

# The console banner that the ROM start-up prints, before the formatter's tables at 0xBFC09F90.
        rom_data console_banner, 0xBFC09F4C, 0xBFC09F6C
        .asciz  "Kelvarion BIOS: console ready\n"
        .balign 4

# The region byte at 0xBFC7FF52, in a word of its own as blocks are: not 'E', so the shell runs at 60
# frames a second with an NTSC display.
        rom_data region_word, 0xBFC7FF50, 0xBFC7FF54
        .byte   0, 0, 'A', 0

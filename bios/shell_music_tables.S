# The music player's tables: the bodies of the per-tick effects (codes 0 to E), the row effects
# (codes 3 to F) and the extended row effects (E1 to EE), where a code without an action leads to the
# loop's next-channel step or to the row loop's tail; the period table; the sine half wave; and the
# player's snapshot and cue words, which start at 0.
        .include "bios.inc"

        .equ    TICK_NEXT, 0x80032C1C           # the per-tick pass's next-channel step
        .equ    LOOP_TAIL, 0x80033834           # the row loop's tail

        shell_data music_tick_effect_table, 0x8004372C, 0x80043768
        .word   0x80032BA4                      # 0 arpeggio
        .word   0x80032C74                      # 1 portamento up
        .word   0x80032C98                      # 2 portamento down
        .word   0x80032D14                      # 3 tone portamento
        .word   0x80032DF8                      # 4 vibrato
        .word   0x80032CB8                      # 5 volume slide and tone portamento
        .word   0x80032D9C                      # 6 volume slide and vibrato
        .word   0x80032EA8                      # 7 tremolo
        .word   TICK_NEXT                       # 8
        .word   TICK_NEXT                       # 9 sample offset: at the row only
        .word   0x80032FA0                      # A volume slide
        .word   TICK_NEXT                       # B position jump: at the row only
        .word   TICK_NEXT                       # C volume: at the row only
        .word   TICK_NEXT                       # D pattern break: at the row only
        .word   0x80032FDC                      # E retrigger and note cut

        shell_data music_effect_table, 0x80043768, 0x8004379C
        .word   0x80033800                      # 3 tone portamento
        .word   0x80033848                      # 4 vibrato
        .word   LOOP_TAIL                       # 5: between the rows only
        .word   LOOP_TAIL                       # 6: between the rows only
        .word   0x80033884                      # 7 tremolo
        .word   LOOP_TAIL                       # 8
        .word   0x800338C0                      # 9 sample offset
        .word   LOOP_TAIL                       # A: between the rows only
        .word   0x800338D0                      # B position jump
        .word   0x800338F0                      # C volume
        .word   0x80033950                      # D pattern break
        .word   0x80033970                      # E extended
        .word   0x80033ADC                      # F speed or tempo

        shell_data music_extended_effect_table, 0x8004379C, 0x800437D4
        .word   0x800339A0                      # E1 fine portamento up
        .word   0x800339F4                      # E2 fine portamento down
        .word   LOOP_TAIL                       # E3
        .word   0x80033A00                      # E4 vibrato waveform
        .word   0x80033A18                      # E5 finetune
        .word   0x80033A30                      # E6 pattern loop
        .word   0x80033A68                      # E7 tremolo waveform
        .word   LOOP_TAIL                       # E8
        .word   LOOP_TAIL                       # E9: between the rows only
        .word   0x80033A80                      # EA fine volume up
        .word   0x80033AAC                      # EB fine volume down
        .word   LOOP_TAIL                       # EC: between the rows only
        .word   LOOP_TAIL                       # ED
        .word   0x80033AD4                      # EE pattern delay

# 16 rows of 36 periods, one row per finetune f (rows 8-15 stand for -8 to -1): note n of row f is
# 856 x 2^(-(n + f/8) / 12), rounded to the nearest integer.
        shell_data music_period_table, 0x800437D4, 0x80043C54
        # finetune 0
        .hword  856, 808, 763, 720, 679, 641, 605, 571, 539, 509, 480, 453
        .hword  428, 404, 381, 360, 340, 321, 303, 286, 270, 254, 240, 227
        .hword  214, 202, 191, 180, 170, 160, 151, 143, 135, 127, 120, 113
        # finetune 1
        .hword  850, 802, 757, 715, 675, 637, 601, 567, 535, 505, 477, 450
        .hword  425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238, 225
        .hword  212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113
        # finetune 2
        .hword  844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447
        .hword  422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 223
        .hword  211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112
        # finetune 3
        .hword  838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444
        .hword  419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222
        .hword  209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111
        # finetune 4
        .hword  832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441
        .hword  416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220
        .hword  208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110
        # finetune 5
        .hword  826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437
        .hword  413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219
        .hword  206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109
        # finetune 6
        .hword  820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434
        .hword  410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217
        .hword  205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109
        # finetune 7
        .hword  814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431
        .hword  407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216
        .hword  203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108
        # finetune -8
        .hword  907, 856, 808, 763, 720, 679, 641, 605, 571, 539, 509, 480
        .hword  453, 428, 404, 381, 360, 340, 321, 303, 286, 270, 254, 240
        .hword  227, 214, 202, 191, 180, 170, 160, 151, 143, 135, 127, 120
        # finetune -7
        .hword  900, 850, 802, 757, 715, 675, 637, 601, 567, 535, 505, 477
        .hword  450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238
        .hword  225, 212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119
        # finetune -6
        .hword  894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474
        .hword  447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237
        .hword  223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118
        # finetune -5
        .hword  887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470
        .hword  444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235
        .hword  222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118
        # finetune -4
        .hword  881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467
        .hword  441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233
        .hword  220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117
        # finetune -3
        .hword  875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463
        .hword  437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232
        .hword  219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116
        # finetune -2
        .hword  868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460
        .hword  434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230
        .hword  217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115
        # finetune -1
        .hword  862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457
        .hword  431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228
        .hword  216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114

# One half wave of a sine, 255 at its peak: entry i is 255 x sin(pi x i / 32), rounded.
        shell_data music_sine_table, 0x80043C54, 0x80043C74
        .byte   0, 25, 50, 74, 98, 120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254
        .byte   255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98, 74, 50, 25

# The row, position and pattern last seen after a tick, and the cue's arming word.
        shell_data music_snapshot, 0x80043D30, 0x80043D40
        .word   0, 0, 0, 0

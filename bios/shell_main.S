# The boot shell's main routine: the set-up, then one pass of the frame loop a frame (the countdown,
# the animation tracks, the frame count and outline capture, the scene matrix, projection and facing
# values, the disc decisions, the field wait and clear, the outline and the faces) until four seconds
# after the disc's acceptance.
        .include "bios.inc"

        .equ    G, 0x8004                       # the globals' and the shell data's high half
        .equ    IO_HI, 0x1F80
        .equ    GP0, 0x1810
        .equ    GPUSTAT, 0x1814                 # and GP1
        .equ    ATTENTION, 0x2084               # 0x1F802084: the attention text's address goes here
        .equ    REGION_HI, 0xBFC8
        .equ    REGION_LO, -0xAE                # 0xBFC7FF52
        # the globals, from 0x80040000
        .equ    DISC_CHECK_DONE, 0x4DA4
        .equ    WAITING_MODE, 0x4DA8
        .equ    COUNTDOWN_FRAMES, 0x4DAC
        .equ    DISC_ACCEPTED, 0x4DB0
        .equ    CUBE_ANGLE_Y, 0x4DB4
        .equ    CUBE_ANGLE_X, 0x4DB8
        .equ    CUBE_ACCEL_Z, 0x4DBC
        .equ    CUBE_ACCEL_Y, 0x4DC0
        .equ    CUBE_ACCEL_X, 0x4DC4
        .equ    COLOUR_0, 0x4DC8
        .equ    COLOUR_1, 0x4DCC
        .equ    COLOUR_2, 0x4DD0
        .equ    TWEEN_STEP, 0x4DD4
        .equ    FRAME_RATE, 0x4DD8
        .equ    INTRO_DONE, 0x4DDC
        .equ    FRAME_COUNT, 0x4DE0
        .equ    OUTLINE_AGE, 0x4DE4
        .equ    OUTLINE_COUNT, 0x4DE8
        .equ    FACE_DEPTH, 0x4DEC
        .equ    SCREEN_POINTS, 0x4E04
        .equ    OUTLINE_POINTS, 0x4E44
        .equ    START_TEXT, 0x3504
        .equ    ATTENTION_TEXT, 0x352C
        .equ    ACCEPTED_TEXT, 0x3588
        .equ    CUBE_FACE_NORMALS, 0x3624
        .equ    CUBE_FACES, 0x366C
        .equ    CUBE_VERTICES, 0x36CC
        .equ    TWEEN_TABLE, 0x3C74
        .equ    TWEEN_END, 0x3D1C
        .equ    CUBE_SCALE, 0x3D1C
        .equ    CUBE_ANGLE_Z, 0x3D20
        .equ    CUBE_SPIN_Z, 0x3D24
        .equ    CUBE_SPIN_Y, 0x3D28
        .equ    CUBE_SPIN_X, 0x3D2C
        # the routines of the drive and the sound, and the kernel-call stub
        .equ    CD_RESET, 0x80030D18
        .equ    CD_SERVICE, 0x80030DB0
        .equ    FRAME_SERVICE_CALLBACK, 0x80031DAC
        .equ    MUSIC_START, 0x80032740
        .equ    MUSIC_STOP, 0x80032874
        .equ    MUSIC_RECUE_POSITION2, 0x8003288C
        .equ    MUSIC_ARM_POSITION2, 0x800328EC
        .equ    MUSIC_CUE_POSITION3, 0x80032920
        .equ    MUSIC_CUE_POSITION4, 0x80032978
        .equ    KERNEL_CALL_STUB, 0x80033B50
        # frame offsets
        .equ    ARG5, 16
        .equ    ARG6, 20
        .equ    ARG7, 24
        .equ    ARG8, 28
        .equ    SCRATCH, 32                     # second matrix, corner, face list, outline list
        .equ    SCENE, 96                       # the scene matrix; the blended colour's bytes too
        .equ    KEEP_A, 136
        .equ    COLOUR0_ADDRESS, 140
        .equ    KEEP_B, 144
        .equ    GLOBALS, 148
        .equ    GLOBALS_2, 152
        .equ    FACES_ADDRESS, 156
        .equ    SYSCALL_RESULT, 160
        .equ    KEEP_C, 164
        .equ    FRAME, 208

# The high word of the signed product of \a and \b shifted right by 24 (bits 24-55) into \d; uses at.
.macro q24_product d, a, b
        mult    \a, \b
        mflo    \d
        mfhi    $at
        srl     \d, \d, 24
        sll     $at, $at, 8
        or      \d, \d, $at
.endm

# a0 = 1 and a1 = the argument block, neither read. Returns v0 = 0 four seconds after the disc is
# accepted; never, if it is not.
        shell_routine shell_main, 0x80030064, 0x80030C60
        addiu   $sp, $sp, -FRAME
        sw      $s0, 168($sp)
        sw      $s1, 172($sp)
        sw      $s2, 176($sp)
        sw      $s3, 180($sp)
        sw      $s4, 184($sp)
        sw      $s5, 188($sp)
        sw      $s6, 192($sp)
        sw      $s7, 196($sp)
        sw      $fp, 200($sp)
        sw      $ra, 204($sp)
        lui     $a0, G
        jal     KERNEL_CALL_STUB
        addiu   $a0, $a0, START_TEXT
        addiu   $a0, $zero, 1
        syscall
        sw      $v0, SYSCALL_RESULT($sp)
        lui     $v1, REGION_HI
        lb      $v1, REGION_LO($v1)
        addiu   $v0, $zero, 0x45                # 'E': 50 frames a second and a PAL display
        lui     $s7, G
        sw      $s7, GLOBALS($sp)
        sw      $s7, GLOBALS_2($sp)
        bne     $v1, $v0, rate_chosen
        addiu   $s1, $zero, 60
        addiu   $s1, $zero, 50
rate_chosen:
        xori    $s0, $s1, 60
        jal     build_cosine_table
        sw      $s1, FRAME_RATE($s7)
        lui     $v0, 0x0400
        divu    $zero, $v0, $s1
        bne     $s1, $zero, L1_1
        nop
        break   7
L1_1:
        mflo    $v0
        sltu    $s0, $zero, $s0                 # the PAL flag
        sw      $v0, TWEEN_STEP($s7)
        sh      $zero, COLOUR_0($s7)
        sb      $zero, COLOUR_0 + 2($s7)
        lw      $v0, COLOUR_0($s7)
        addiu   $v1, $s7, COLOUR_0
        sw      $v0, COLOUR_1($s7)
        sw      $v0, COLOUR_2($s7)
        sw      $v1, COLOUR0_ADDRESS($sp)
        addiu   $v1, $s7, CUBE_FACES
        sw      $v1, FACES_ADDRESS($sp)
        addiu   $s6, $s7, TWEEN_END - 24        # the last track record
        nop
        jal     set_animation_phase
        move    $a0, $zero
        jal     init_gpu
        move    $a0, $s0
        jal     MUSIC_START
        nop
        jal     CD_RESET
        nop
        lui     $v1, IO_HI
        lui     $v0, 0x0300
        sw      $v0, GPUSTAT($v1)               # GP1: display on
        j       frame_loop
        nop
# Out of the frame loop's way: the 24-bit track blend.
        nop
        nop
        nop
        nop
track_blend_24:
        subu    $v1, $t9, $s2
        lw      $a0, 0($s0)
        lw      $a1, 4($s0)
        nop
        b       blend_24_first   # keeps a resume point
        mult    $a0, $v1
blend_24_first:
        mflo    $a2
        mfhi    $at
        b       blend_24_low   # keeps a resume point
        srl     $a2, $a2, 24
blend_24_low:
        sll     $at, $at, 8
        or      $a2, $a2, $at
        mult    $a1, $s2
        mflo    $a3
        b       blend_24_second   # keeps a resume point
        mfhi    $at
blend_24_second:
        b       blend_24_high   # keeps a resume point
        srl     $a3, $a3, 24
blend_24_high:
        sll     $at, $at, 8
        or      $a3, $a3, $at
        lw      $v0, 8($s0)
        addu    $a2, $a2, $a3
        j       track_advance
        sw      $a2, 0($v0)
        bne     $zero, $zero, keep_170   # keeps a resume point
# 1: the countdown, while the disc is accepted and the intro is over.
frame_loop:
        lw      $v0, DISC_ACCEPTED($s7)
        lw      $v1, INTRO_DONE($s7)
keep_170:
        lw      $s0, COUNTDOWN_FRAMES($s7)
        lw      $s1, FRAME_RATE($s7)
        addiu   $t0, $s0, 1
        beq     $v0, $zero, tracks
        sll     $t1, $s1, 1                     # 2 x frame_rate
        sll     $t2, $s1, 2                     # 4 x frame_rate
        nop
        beq     $v1, $zero, tracks
        nop
        sw      $t0, COUNTDOWN_FRAMES($s7)
        j       countdown_cases
        nop
        nop
        nop
# 2: the animation tracks, in address order.
tracks:
        addiu   $s0, $s7, TWEEN_TABLE
track_next:
        lw      $s3, 16($s0)                    # step
        lw      $s2, 12($s0)                    # t
        beq     $s3, $zero, track_done
        lw      $t2, 20($s0)                    # kind
        bne     $zero, $zero, track_colour_target   # keeps a resume point
        lui     $t9, 0x0100
        slt     $v1, $s2, $t9                   # at 1.0 the record is applied once more, then idle
        subu    $v1, $zero, $v1
        and     $s3, $s3, $v1
        sw      $s3, 16($s0)
        sltiu   $t3, $t2, 2
        lbu     $v0, 4($s0)                     # the colour's arguments, ready for kind 3
        lbu     $v1, 5($s0)
        lbu     $a0, 6($s0)
        sw      $v0, ARG5($sp)
        sw      $v1, ARG6($sp)
        sw      $a0, ARG7($sp)
        sra     $v0, $s2, 16                    # w
        bne     $t3, $zero, track_blend_8
        sw      $v0, ARG8($sp)
        lbu     $a1, 0($s0)
        lbu     $a2, 1($s0)
        lbu     $a3, 2($s0)
        addiu   $v1, $t2, -2
        beq     $v1, $zero, track_blend_24
        addiu   $v1, $t2, -3
        bne     $v1, $zero, track_advance
track_colour_target:
        lw      $a0, 8($s0)
        nop
        jal     blend_rgb
        nop
track_advance:
        addu    $v0, $s2, $s3                   # progress, saturated at 1.0
        lui     $v1, 0x0100
        slt     $a0, $v1, $v0
        subu    $a0, $zero, $a0
        bne     $zero, $zero, track_stored   # keeps a resume point
        subu    $a1, $v0, $v1
        and     $a1, $a1, $a0
        subu    $v0, $v0, $a1
track_stored:
        sw      $v0, 12($s0)
        j       track_done
        nop
# Out of the loop's way: the countdown's cases and the return.
        nop
        bne     $zero, $zero, shell_return_test   # keeps a resume point
        nop
        nop
countdown_cases:
        nop
        nop
        beq     $s0, $zero, countdown_first
        nop
        nop
        nop
        nop
        beq     $s0, $s1, countdown_second
        nop
        nop
        beq     $s0, $t1, countdown_third
        addiu   $s2, $zero, 4
        bne     $s0, $t2, tracks
        nop
        nop
        nop
        jal     MUSIC_STOP                      # four seconds: the end
        nop
shell_return:
        lw      $v0, SYSCALL_RESULT($sp)
shell_return_test:
        lw      $ra, 204($sp)                   # the system call keeps every register but v0
        lw      $fp, 200($sp)
        lw      $s7, 196($sp)
        lw      $s6, 192($sp)
        lw      $s5, 188($sp)
        lw      $s4, 184($sp)
        lw      $s3, 180($sp)
        lw      $s2, 176($sp)
        lw      $s1, 172($sp)
        lw      $s0, 168($sp)
        nop
        nop
        nop
        nop
        nop
        bne     $v0, $zero, shell_leave         # the second system call only for a kept 0
        addiu   $a0, $zero, 2
        nop
shell_second_call:
        nop
        syscall
        nop
        nop
        nop
        nop
        nop
        b       shell_leave_wait                # keeps a resume point
        nop
shell_leave_wait:
        nop
        nop
        nop
shell_leave:
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, FRAME
        j       shell_second_call               # keeps a resume point
        nop
        nop
        nop
        bne     $zero, $zero, step3_404   # keeps a resume point
        nop
# the 8-bit track blend
track_blend_8:
        addiu   $v1, $zero, 256
        lw      $a0, 0($s0)
        lw      $a1, 4($s0)
        b       blend_8_first   # keeps a resume point
        subu    $v1, $v1, $v0
blend_8_first:
        mult    $a0, $v1
        b       blend_8_load   # keeps a resume point
        lw      $a2, 8($s0)
blend_8_load:
        mflo    $a0
        nop
        nop
        b       blend_8_second   # keeps a resume point
        mult    $a1, $v0
blend_8_second:
        mflo    $a1
        addu    $a0, $a0, $a1
        srl     $a0, $a0, 8
        j       track_advance
        sw      $a0, 0($a2)
        nop
        nop
        nop
        nop
countdown_first:
        jal     set_animation_phase
        addiu   $a0, $zero, 1
        addiu   $v0, $zero, 2503                # the cube speeds up from now on
        sw      $v0, CUBE_ACCEL_Z($s7)
        sw      $v0, CUBE_ACCEL_Y($s7)
        j       tracks
        sw      $v0, CUBE_ACCEL_X($s7)
        nop
        nop
        bne     $zero, $zero, intro_divide   # keeps a resume point
        nop
countdown_second:
        nop
        jal     MUSIC_CUE_POSITION3
        addiu   $s2, $zero, 3
countdown_third:
        jal     set_animation_phase
        move    $a0, $s2
        j       tracks
        nop
track_done:
        bne     $s0, $s6, track_next
        addiu   $s0, $s0, 24
# 3: the frame count, and the intro's end.
        lw      $s0, FRAME_COUNT($s7)
        lw      $s1, FRAME_RATE($s7)
        addiu   $v0, $s0, 1
        sll     $t0, $s1, 2
step3_404:
        sw      $v0, FRAME_COUNT($s7)
        bne     $s0, $s1, frame_counted
        addiu   $t1, $zero, 1
        sw      $t1, INTRO_DONE($s7)
        nop
# 4: the outline's capture, one frame after every fifth second's start.
frame_counted:
        addu    $v1, $t0, $s1
        addu    $t0, $s0, $t0
        bne     $v1, $zero, capture_due
        divu    $zero, $t0, $v1
        break   7
capture_due:
        mfhi    $v0
        bne     $v0, $t1, scene_matrix
        addiu   $a0, $s7, SCREEN_POINTS
        sw      $zero, OUTLINE_AGE($s7)
        jal     convex_hull
        addiu   $a1, $zero, 8
        sw      $v0, OUTLINE_COUNT($s7)
        nop
        nop
        jal     MUSIC_RECUE_POSITION2
        nop
# 5: the scene matrix, the intro's zoom or the spin.
scene_matrix:
        lw      $v0, INTRO_DONE($s7)
        sll     $v1, $s0, 24
        lui     $a0, 0x0194
        lw      $s4, CUBE_ANGLE_X($s7)          # for the spin
        lw      $s5, CUBE_ANGLE_Y($s7)
        nop
        nop
        nop
        nop
        nop
        nop
        bne     $v0, $zero, spin_matrix
intro_divide:
        divu    $zero, $v1, $s1
        mflo    $s2                             # t
        ori     $a0, $a0, 0x7AE1                # 1.58
        lui     $v1, 0x0100
        subu    $v1, $v1, $s2
        q24_product $s3, $v1, $a0
        addu    $s3, $s3, $s2                   # the scale
        sll     $v1, $s0, 8
        divu    $zero, $v1, $s1
        nop
        nop
        bne     $zero, $zero, keep_518_1   # keeps a resume point
        nop
keep_518_1b:
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
keep_518_1:
        nop
        nop
        nop
        b       keep_518_2   # keeps a resume point
        nop
keep_518_2:
        nop
        nop
        nop
        nop
        nop
        bne     $s1, $zero, intro_divided       # one test serves both divisions by the rate
        nop
        break   7
intro_divided:
        mflo    $v0                             # p
        lui     $v1, 0x00FF
        sll     $a1, $v0, 1
        addu    $a1, $a1, $v0
        ori     $v1, $v1, 0xFFFF
        and     $a1, $a1, $v1
        addiu   $v1, $zero, 2048
        subu    $a1, $v1, $a1
        addiu   $a0, $sp, SCENE
        nop
        nop
        nop
        jal     axis_rotation_q24
        addiu   $a2, $zero, 2
        addiu   $a0, $sp, SCENE
        jal     matrix_scale_q24
        move    $a1, $s3
        b       projection_body
        move    $s0, $zero
spin_matrix:
        lw      $a1, CUBE_ANGLE_Z($s7)
        addiu   $a0, $sp, SCENE
        addiu   $a2, $zero, 2
        nop
        jal     axis_rotation_q24
        sra     $a1, $a1, 13
        bne     $zero, $zero, spin_second       # keeps a resume point
spin_second:
        addiu   $a0, $sp, SCRATCH
        sra     $a1, $s4, 13
        jal     axis_rotation_q24
        move    $a2, $zero
        addiu   $a0, $sp, SCENE
        addiu   $a1, $sp, SCRATCH
        jal     matrix_mul_q24
        addiu   $a2, $sp, SCENE
        addiu   $a0, $sp, SCRATCH
        addiu   $a2, $zero, 1
        jal     axis_rotation_q24
        sra     $a1, $s5, 13
        addiu   $a0, $sp, SCENE
        b       spin_second_product             # keeps a resume point
        addiu   $a1, $sp, SCRATCH
spin_second_product:
        jal     matrix_mul_q24
        addiu   $a2, $sp, SCENE
        lw      $a1, CUBE_SCALE($s7)
        jal     matrix_scale_q24
        addiu   $a0, $sp, SCENE
        lw      $t0, CUBE_SPIN_Z($s7)           # the speeds, then the angles by the old speeds
        bne     $zero, $zero, wrap_x_up_test    # keeps a resume point
        lw      $t1, CUBE_SPIN_Y($s7)
        bne     $zero, $zero, wrap_y_up_test    # keeps a resume point
        lw      $t2, CUBE_SPIN_X($s7)
        lw      $v0, CUBE_ACCEL_X($s7)
        lw      $v1, CUBE_ACCEL_Y($s7)
        addu    $v0, $t2, $v0
        sw      $v0, CUBE_SPIN_X($s7)
        lw      $v0, CUBE_ACCEL_Z($s7)
        addu    $v1, $t1, $v1
        sw      $v1, CUBE_SPIN_Y($s7)
        addu    $v0, $t0, $v0
        sw      $v0, CUBE_SPIN_Z($s7)
        lw      $a0, CUBE_ANGLE_X($s7)
        lw      $a1, CUBE_ANGLE_Y($s7)
        lw      $a2, CUBE_ANGLE_Z($s7)
        addu    $a0, $a0, $t2
        addu    $a1, $a1, $t1
        addu    $a2, $a2, $t0
        lui     $t3, 0x0100                     # the angles into one turn: down, then up; stored once
        slt     $v1, $a0, $t3
        nop
        nop
        nop
        bne     $v1, $zero, wrap_x_down_done
        nop
wrap_x_down:
        subu    $a0, $a0, $t3
        nop
        nop
        slt     $v1, $a0, $t3
        beq     $v1, $zero, wrap_x_down
        nop
wrap_x_down_done:
        slt     $v1, $a1, $t3
        nop
        nop
        bne     $v1, $zero, wrap_y_down_done
        nop
wrap_y_down:
        subu    $a1, $a1, $t3
        nop
        nop
        nop
        nop
        nop
        slt     $v1, $a1, $t3
        beq     $v1, $zero, wrap_y_down
        nop
wrap_y_down_done:
        slt     $v1, $a2, $t3
        nop
        nop
        bne     $v1, $zero, wrap_z_down_done
        nop
wrap_z_down:
        subu    $a2, $a2, $t3
        nop
        slt     $v1, $a2, $t3
        beq     $v1, $zero, wrap_z_down
        nop
wrap_z_down_done:
        nop
        nop
        nop
        bgez    $a0, wrap_x_up_done
        nop
wrap_x_up:
        addu    $a0, $a0, $t3
        nop
wrap_x_up_test:
        bltz    $a0, wrap_x_up
        nop
wrap_x_up_done:
        bgez    $a1, wrap_y_up_done
        nop
wrap_y_up:
        addu    $a1, $a1, $t3
wrap_y_up_test:
        bltz    $a1, wrap_y_up
        nop
wrap_y_up_done:
        bgez    $a2, wrap_z_up_done
        nop
wrap_z_up:
        addu    $a2, $a2, $t3
        bltz    $a2, wrap_z_up
        nop
wrap_z_up_done:
        bne     $zero, $zero, mark_738          # never taken: keeps resume points
        sw      $a0, CUBE_ANGLE_X($s7)
        sw      $a1, CUBE_ANGLE_Y($s7)
        sw      $a2, CUBE_ANGLE_Z($s7)
# 6: the eight corners projected into screen_points. The intro keeps x and y as they are: its factor
# is 1.0, whose Q24 product gives each value back exactly.
projection_body:
        addiu   $s1, $s7, CUBE_VERTICES
        addiu   $s2, $s7, SCREEN_POINTS
corner_next:
        addiu   $a0, $sp, SCENE
        move    $a1, $s1
        jal     matrix_apply_q24
        addiu   $a2, $sp, SCRATCH
        lw      $s3, SCRATCH($sp)
mark_738:
        lw      $s4, SCRATCH + 4($sp)
        lw      $v1, SCRATCH + 8($sp)
        lw      $s0, INTRO_DONE($s7)
        lui     $a1, 0x0D00
        subu    $a1, $a1, $v1
        addiu   $fp, $s7, OUTLINE_POINTS        # the end of screen_points
        addiu   $s5, $sp, SCRATCH - 4           # for the faces: one word before their list
        nop
        nop
        nop
        nop
        beq     $s0, $zero, corner_scaled
        lui     $v0, 0x0100                     # 1.0 during the intro
        jal     divide_q24                      # 12 / (13 - z)
        lui     $a0, 0x0C00
corner_scaled:
        q24_product $s3, $s3, $v0
        q24_product $s4, $s4, $v0
        sw      $s3, 0($s2)
        sw      $s4, 4($s2)
        bne     $zero, $zero, mark_9AC          # never taken: keeps resume points
        addiu   $s2, $s2, 8
        bne     $s2, $fp, corner_next
        addiu   $s1, $s1, 12
# 7: the facing values. The intro's constants go to face_depth during the intro and to the scratch
# words otherwise (a mask picks the address), so only the spin branches: to the six depth rows.
        addiu   $t1, $s0, -1                    # all ones during the intro
        addiu   $t2, $s7, FACE_DEPTH
        addiu   $t3, $sp, SCRATCH
        subu    $t2, $t2, $t3
        and     $t2, $t2, $t1
        addu    $t2, $t3, $t2
        lui     $v0, 0x0100
        sw      $v0, 0($t2)
        lui     $v0, 0xFF00
        sw      $v0, 4($t2)
        sw      $v0, 8($t2)
        sw      $v0, 12($t2)
        sw      $v0, 16($t2)
        sw      $v0, 20($t2)
        lui     $fp, IO_HI                      # the I/O base, kept to the frame's end
        addiu   $s3, $s7, SCREEN_POINTS         # the faces' corners, kept too
        lbu     $v1, COLOUR_2($s7)              # the outline blend's second colour, red and green

        lbu     $t3, COLOUR_2 + 1($s7)
        sw      $v1, ARG5($sp)
        bne     $s0, $zero, depth_faces
        sw      $t3, ARG6($sp)
        j       disc_decisions
        nop
        nop
        nop
        bne     $zero, $zero, mark_B80          # never run: keeps resume points
        nop
# 10: the outline, growing and fading from colour 1 to colour 2 (entered with v0 = outline_count).
# First what the faces need on both ways: their list's start, the command byte above the blended
# colour and the least value below the sorted facing values.
outline:
        addiu   $s0, $sp, SCRATCH
        move    $s1, $zero
        addiu   $s2, $s7, FACE_DEPTH
        addiu   $t9, $zero, 0x28
        sb      $t9, SCENE + 3($sp)             # the polygon command's top byte
        beq     $v0, $zero, faces
        sw      $s7, SCENE + 4($sp)             # a negative word ends the insertion
        lw      $t5, OUTLINE_AGE($s7)           # a
        lw      $t6, FRAME_RATE($s7)
        sll     $t1, $t5, 1
        addu    $t1, $t1, $t5                   # 3a
        sll     $t2, $t1, 8                     # 768a
mark_858:
        sll     $t6, $t6, 1                     # 2 x frame_rate
        lbu     $a1, COLOUR_1($s7)
        lbu     $a2, COLOUR_1 + 1($s7)
        beq     $t6, $zero, outline_trap        # one test serves both divisions by 2 x frame_rate
        divu    $zero, $t2, $t6
        lbu     $a3, COLOUR_1 + 2($s7)
        lbu     $t4, COLOUR_2 + 2($s7)
        bne     $zero, $zero, mark_858          # never taken: keeps resume points
        sw      $t4, ARG7($sp)
        mflo    $v0                             # the weight
        addiu   $a0, $sp, SCENE
        jal     blend_rgb
        sw      $v0, ARG8($sp)
        lw      $v0, SCENE($sp)                 # R, G, B and a byte above them
        addiu   $v1, $t5, 1
        sll     $v0, $v0, 8
        srl     $v0, $v0, 8
        sw      $v1, OUTLINE_AGE($s7)
        lui     $v1, 0x4800
        or      $v0, $v0, $v1                   # the poly-line command
        sll     $t2, $t1, 24
        divu    $zero, $t2, $t6
        lui     $t3, 0x0100
        mflo    $a0                             # q
        lui     $a1, 0x01C0
        subu    $t3, $t3, $a0
        q24_product $a1, $a0, $a1
        addu    $t7, $t3, $a1                   # s = 1.0 + 0.75 q
        lw      $t8, OUTLINE_COUNT($s7)
        addiu   $t9, $s7, OUTLINE_POINTS
        j       outline_wait
        addiu   $t0, $sp, SCRATCH
        nop
        nop
        nop
        nop
        nop
        bne     $zero, $zero, mark_BCC          # never run: keeps resume points
        nop
# 8: the disc decisions; A in s0, B in v0, 1 in s1.
disc_decisions:
        lw      $a0, FRAME_RATE($s7)
        jal     CD_SERVICE
        addiu   $s1, $zero, 1
        jal     cd_state_zero_or_errors
        lui     $s4, %hi(FRAME_SERVICE_CALLBACK)
        jal     cd_state_14_or_15
        move    $s0, $v0
        lw      $t0, WAITING_MODE($s7)
        bne     $s0, $s1, disc_not_attention
        addiu   $s4, $s4, %lo(FRAME_SERVICE_CALLBACK)
        addiu   $s2, $s7, ATTENTION_TEXT
        bne     $t0, $zero, disc_not_attention
        nop
        jal     MUSIC_CUE_POSITION4             # the drive needs attention
        sw      $s1, WAITING_MODE($s7)
        jal     set_animation_phase
        addiu   $a0, $zero, 2
        nop
        b       frame_show
        sw      $s2, ATTENTION($fp)
disc_not_attention:
        lw      $t1, DISC_CHECK_DONE($s7)
        bne     $v0, $s1, disc_no_check
        nop
        bne     $t1, $zero, disc_no_check
        nop
        jal     cd_state_15                     # the disc is accepted
        sw      $s1, DISC_CHECK_DONE($s7)
        jal     KERNEL_CALL_STUB
        addiu   $a0, $s7, ACCEPTED_TEXT
        b       frame_show
        sw      $s1, DISC_ACCEPTED($s7)
disc_no_check:
        beq     $s0, $s1, frame_show
        nop
        nop
mark_990:
        bne     $t0, $s1, frame_show
        nop
        jal     MUSIC_ARM_POSITION2             # the attention is over
        sw      $zero, WAITING_MODE($s7)
        jal     set_animation_phase
        move    $a0, $zero
# 9: the next field, and the screen cleared.
frame_show:
        addiu   $a0, $zero, 1
mark_9AC:
        jal     wait_vsync
        move    $a1, $s4
        bne     $zero, $zero, mark_990          # never taken: keeps resume points
        lw      $a1, COLOUR_2($s7)
        jal     clear_screen
        move    $a0, $zero
        j       outline
        lw      $v0, OUTLINE_COUNT($s7)
# 7, after the intro: the six facing values (matrix_depth_q24 keeps a0 and a1).
depth_faces:
        addiu   $a1, $s7, CUBE_FACE_NORMALS
        jal     matrix_depth_q24
        addiu   $a0, $sp, SCENE
        sw      $v0, FACE_DEPTH($s7)
        jal     matrix_depth_q24
        addiu   $a1, $a1, 12
        sw      $v0, FACE_DEPTH + 4($s7)
        jal     matrix_depth_q24
        addiu   $a1, $a1, 12
        sw      $v0, FACE_DEPTH + 8($s7)
        jal     matrix_depth_q24
        addiu   $a1, $a1, 12
        sw      $v0, FACE_DEPTH + 12($s7)
        jal     matrix_depth_q24
        addiu   $a1, $a1, 12
        sw      $v0, FACE_DEPTH + 16($s7)
        jal     matrix_depth_q24
        addiu   $a1, $a1, 12
        j       disc_decisions
        sw      $v0, FACE_DEPTH + 20($s7)
        nop
        nop
        bne     $zero, $zero, mark_AB8          # never run: keeps resume points
        nop
# The outline's points scaled by s into the scratch words and sent (send_vertex keeps t0-t9), the
# first again to close the line, the terminator, and the end of the outline after age 40.
outline_next:
        lw      $v0, 0($t9)
        lw      $v1, 4($t9)
        q24_product $a0, $v0, $t7
        q24_product $a1, $v1, $t7
        sw      $a0, 0($t0)
        sw      $a1, 4($t0)
        jal     send_vertex
        move    $a0, $t0
        addiu   $t8, $t8, -1
        addiu   $t9, $t9, 8
        bgtz    $t8, outline_next
        addiu   $t0, $t0, 8
        lui     $t2, 0x5000
        ori     $t2, $t2, 0x5000
        sltiu   $t3, $t5, 40                    # the outline lasts to age 40
        jal     send_vertex
        addiu   $a0, $sp, SCRATCH
        sw      $t2, GP0($fp)                   # the terminator, without a wait
        lw      $t8, OUTLINE_COUNT($s7)
        subu    $t3, $zero, $t3
        and     $t8, $t8, $t3
        j       faces
        sw      $t8, OUTLINE_COUNT($s7)
# 11: a face's command when the GPU takes one, then its corners r0 r1 r3 r2. The shifts in the wait
# loop give the same value on every pass.
face_wait:
        lw      $v1, GPUSTAT($fp)
        sll     $t7, $t8, 3
mark_AB8:
        sll     $v1, $v1, 5                     # bit 26, ready for a command, to the sign
        bgez    $v1, face_wait
mark_AC0:
        sll     $t6, $t9, 3
        nop
        sw      $v0, GP0($fp)
        jal     send_vertex
        addu    $a0, $s3, $t4
        jal     send_vertex
        addu    $a0, $s3, $t5
        jal     send_vertex
        addu    $a0, $s3, $t6
        jal     send_vertex
        addu    $a0, $s3, $t7
# The next listed face, with the blend's colours (the same for every face).
face_args:
        addiu   $s5, $s5, 4
        lbu     $a2, COLOUR_0 + 1($s7)
        lbu     $a3, COLOUR_0 + 2($s7)
        lbu     $v0, COLOUR_1($s7)
        lbu     $v1, COLOUR_1 + 1($s7)
        lbu     $t2, COLOUR_1 + 2($s7)
        sw      $v0, ARG5($sp)
        sw      $v1, ARG6($sp)
        sw      $t2, ARG7($sp)
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        bne     $zero, $zero, mark_AC0          # never taken: keeps resume points
        nop
face_draw_next:
        beq     $s5, $s0, frame_loop
        lw      $s2, 0($s5)                     # 16 x the face
        lh      $v0, 74($s5)                    # the weight: the upper half of its facing value
        addu    $t3, $s7, $s2
        sw      $v0, ARG8($sp)
        lw      $t4, CUBE_FACES($t3)
        lw      $t5, CUBE_FACES + 4($t3)
        lw      $t9, CUBE_FACES + 12($t3)
        lw      $t8, CUBE_FACES + 8($t3)
        lbu     $a1, COLOUR_0($s7)
        sll     $t4, $t4, 3
        sll     $t5, $t5, 3
        jal     blend_rgb
        addiu   $a0, $sp, SCENE
        b       face_wait
        lw      $v0, SCENE($sp)                 # the polygon command
# The outline's command when the GPU takes one.
outline_wait:
        lw      $v1, GPUSTAT($fp)
        nop
mark_B80:
        sll     $v1, $v1, 5
        bgez    $v1, outline_wait
        nop
        b       outline_next
        sw      $v0, GP0($fp)
        nop
        nop
        nop
        nop
outline_trap:
        break   7
        nop
# 11: the faces whose facing value is above 0, listed by rising value as they come (an insertion that
# moves only past greater values keeps equal ones in face order, as the bubble sort does); the list
# holds 16 x the face at 32(sp), the values at 104(sp).
faces:
        lw      $v0, 0($s2)
        nop
        addiu   $s2, $s2, 4
        blez    $v0, face_listed
        move    $t1, $s0
face_insert:
        lw      $v1, 68($t1)
        lw      $a0, -4($t1)
        slt     $at, $v0, $v1                   # below the value before it: move that one up
mark_BCC:
        beq     $at, $zero, face_place
        sw      $v1, 72($t1)
        sw      $a0, 0($t1)
        b       face_insert
        addiu   $t1, $t1, -4
face_place:
        sw      $v0, 72($t1)
        sw      $s1, 0($t1)
        addiu   $s0, $s0, 4
face_listed:
        bne     $s2, $s3, faces
        addiu   $s1, $s1, 16
        j       face_args
        nop

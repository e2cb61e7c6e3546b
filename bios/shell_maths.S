# The boot shell's fixed-point maths: the cosine table and its lookup, the axis rotations, the 3x3
# matrix product, scale, vector product and depth row, the Q24 division and the blend of two colours.
# Q24 is a signed word with 24 fraction bits (1.0 = 0x01000000); a Q24 product is bits 24-55 of the
# signed 64-bit product, formed as (hi << 8) + (lo >> 24), so it rounds toward minus infinity.
# Matrices are nine words, row-major; angles run 2048 units to the turn, of which the low 11 bits count.
        .include "bios.inc"

        .equ    SHELL_HI, 0x8004
        .equ    COSINE_TABLE, 0x4598            # 512 Q24 words: a quarter wave and its end

# Fills the cosine table by the recurrence T[k+1] = 2 c T[k] - T[k-1] with c = 0x00FFFFB1, the cosine of
# the step; the product is shifted right by 23 instead of 24 for the factor 2. T[511] is 0. The table
# is its own working storage. Changes v0, v1, a0, a1, a3, t0 and t1.
        shell_routine build_cosine_table, 0x800313CC, 0x80031428
        lui     $a0, SHELL_HI
        addiu   $a0, $a0, COSINE_TABLE          # T[k - 1] in the loop
        lui     $v0, 0x0100
        lui     $a1, 0x00FF
        ori     $a1, $a1, 0xFFB1                # c
        sw      $v0, 0($a0)
        sw      $a1, 4($a0)
        addiu   $a3, $a0, 0x7F4                 # &T[509]: the last step writes T[510]
cosine_step:
        lw      $v0, 4($a0)                     # T[k]
        lw      $v1, 0($a0)                     # T[k - 1]
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 23
        sll     $t1, $t1, 9
        addu    $t0, $t0, $t1
        subu    $t0, $t0, $v1
        sw      $t0, 8($a0)
        addiu   $a0, $a0, 4
        bne     $a0, $a3, cosine_step
        nop
        jr      $ra
        sw      $zero, 8($a0)                   # T[511]

# Blends two colours into the three bytes at a0: each of red, green and blue becomes
# (first x (256 - t) + second x t) >> 8, in 32 bits, the shift logical. a1-a3: the first colour as
# whole words; sp+16, +20, +24: the second (low bytes); sp+28: t. v0 = a0; changes only v0, v1, a0
# (not at all), a1 and t0, so that callers keep t1-t7 across it.
        shell_routine blend_rgb, 0x80031DC8, 0x80031E54
        lw      $t0, 28($sp)                    # t
        addiu   $v1, $zero, 256
        subu    $v1, $v1, $t0                   # w = 256 - t
        mult    $a1, $v1
        lbu     $v0, 16($sp)
        mflo    $a1
        nop                                     # two words before the next product
        nop
        mult    $v0, $t0
        mflo    $v0
        addu    $a1, $a1, $v0
        srl     $a1, $a1, 8
        sb      $a1, 0($a0)                     # red
        mult    $a2, $v1
        lbu     $v0, 20($sp)
        mflo    $a1
        nop
        nop
        mult    $v0, $t0
        mflo    $v0
        addu    $a1, $a1, $v0
        srl     $a1, $a1, 8
        sb      $a1, 1($a0)                     # green
        mult    $a3, $v1
        lbu     $v0, 24($sp)
        mflo    $a1
        nop
        nop
        mult    $v0, $t0
        mflo    $v0
        addu    $a1, $a1, $v0
        srl     $a1, $a1, 8
        sb      $a1, 2($a0)                     # blue
        jr      $ra
        move    $v0, $a0

# v0 = the cosine of the angle a0 from the quarter-wave table: quadrant 0 as it stands, quadrant 1 as
# -T[1023 - x], quadrant 2 as -T[x - 1024], quadrant 3 as T[2047 - x], so the index stays in 0-511.
# Changes v0, v1 and t0 only.
        shell_routine cos_q24, 0x80031E54, 0x80031EC0
        andi    $v1, $a0, 0x600
        andi    $v0, $a0, 0x7FF                 # x
        lui     $t0, SHELL_HI
        bne     $v1, $zero, cos_upper
        addiu   $t0, $t0, COSINE_TABLE
cos_lookup:
        sll     $v0, $v0, 2
        addu    $v0, $v0, $t0
        lw      $v0, 0($v0)
        jr      $ra
        nop
cos_upper:
        andi    $v1, $a0, 0x400
        bne     $v1, $zero, cos_lower_half
        addiu   $v1, $zero, 1023
        subu    $v0, $v1, $v0                   # quadrant 1
cos_negated:
        sll     $v0, $v0, 2
        addu    $v0, $v0, $t0
        lw      $v0, 0($v0)
        jr      $ra
        subu    $v0, $zero, $v0
cos_lower_half:
        sltiu   $v1, $v0, 0x600
        beq     $v1, $zero, cos_last
        nop
        j       cos_negated                     # quadrant 2
        addiu   $v0, $v0, -1024
cos_last:
        addiu   $v1, $zero, 2047
        j       cos_lookup                      # quadrant 3
        subu    $v0, $v1, $v0

# Writes to a0 the Q24 rotation by the angle a1 (2048 units to the turn) about the axis a2: 0 = X,
# 1 = Y, 2 = Z; any other axis writes nothing. Both cosines are taken before the first word is written:
# s as the cosine of the angle less a right angle, then c. cos_q24 changes only v0, v1 and t0, so the
# destination, angle, axis, s and 1.0 stay in registers across the calls. Each axis stores its first
# words and leaves the rest to the shared tail in a0, a3, t8, t9 and v1 (words 4-8). Changes v0, v1,
# a0, a3 and t0-t9.
        shell_routine axis_rotation_q24, 0x80031EC0, 0x80031FA8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        move    $t1, $a0                        # the destination
        andi    $t2, $a1, 0x7FF                 # x
        andi    $t3, $a1, 0x600
        bne     $t3, $zero, sine_argument
        addiu   $a0, $t2, -512                  # x - 512 from the second quadrant on
        addiu   $a0, $t2, 1536                  # x + 1536 in the first
sine_argument:
        jal     cos_q24
        lui     $t5, 0x0100                     # 1.0
        move    $a0, $a1
        jal     cos_q24
        move    $t4, $v0                        # s; c comes back in v0
        sltiu   $t7, $a2, 3
        beq     $t7, $zero, rotation_done       # another axis: nothing
        lw      $ra, 20($sp)
        beq     $a2, $zero, rotation_x
        subu    $t6, $zero, $t4                 # -s
        beq     $a2, $t7, rotation_y            # t7 is 1 here
        move    $v1, $t5                        # Z: word 8 is 1.0
        sw      $v0, 0($t1)                     # Z: (c, s, 0), (-s, c, 0), (0, 0, 1)
        sw      $t4, 4($t1)
        sw      $zero, 8($t1)
        sw      $t6, 12($t1)
        sw      $v0, 16($t1)
        move    $a3, $zero
        move    $t8, $zero
        b       rotation_last_words
        move    $t9, $zero
rotation_word_4:
        sw      $a0, 16($t1)
rotation_last_words:
        sw      $a3, 20($t1)
        sw      $t8, 24($t1)
        sw      $t9, 28($t1)
        sw      $v1, 32($t1)
rotation_done:
        jr      $ra
        addiu   $sp, $sp, 24
rotation_x:
        sw      $t5, 0($t1)                     # X: (1, 0, 0), (0, c, s), (0, -s, c)
        sw      $zero, 4($t1)
        sw      $zero, 8($t1)
        sw      $zero, 12($t1)
        move    $a0, $v0
        move    $a3, $t4
        move    $t8, $zero
        move    $t9, $t6
        move    $v1, $v0
        b       rotation_word_4
        nop
rotation_y:
        sw      $v0, 0($t1)                     # Y: (c, 0, -s), (0, 1, 0), (s, 0, c)
        sw      $zero, 4($t1)
        sw      $t6, 8($t1)
        sw      $zero, 12($t1)
        move    $a0, $t5
        move    $a3, $zero
        move    $t8, $t4
        move    $t9, $zero
        move    $v1, $v0
        j       rotation_word_4
        nop

# Writes to a2 the product B x A of the matrices a0 (A) and a1 (B): D[3r + c] is the sum of the three
# Q24 products B[3r + i] A[3i + c], each truncated on its own. All eighteen inputs are read first, so
# a2 may be a0 or a1. Keeps s0-s6; changes v0, v1, a0, a1, a3 and t0-t9.
        shell_routine matrix_mul_q24, 0x80031FA8, 0x80032328
        addiu   $sp, $sp, -32
        sw      $s0, 4($sp)
        sw      $s1, 8($sp)
        sw      $s2, 12($sp)
        sw      $s3, 16($sp)
        sw      $s4, 20($sp)
        sw      $s5, 24($sp)
        sw      $s6, 28($sp)
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        lw      $t4, 16($a0)
        lw      $t5, 20($a0)
        lw      $t6, 24($a0)
        lw      $t7, 28($a0)
        lw      $t8, 32($a0)
        lw      $t9, 0($a1)
        lw      $s0, 4($a1)
        lw      $s1, 8($a1)
        lw      $s2, 12($a1)
        lw      $s3, 16($a1)
        lw      $s4, 20($a1)
        lw      $s5, 24($a1)
        lw      $s6, 28($a1)
        lw      $a3, 32($a1)
        mult    $t9, $t0
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s0, $t3
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s1, $t6
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 0($a2)
        mult    $t9, $t1
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s0, $t4
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s1, $t7
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 4($a2)
        mult    $t9, $t2
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s0, $t5
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s1, $t8
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 8($a2)
        mult    $s2, $t0
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s3, $t3
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s4, $t6
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 12($a2)
        mult    $s2, $t1
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s3, $t4
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s4, $t7
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 16($a2)
        mult    $s2, $t2
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s3, $t5
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $s4, $t8
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 20($a2)
        mult    $s5, $t0
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s6, $t3
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $a3, $t6
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 24($a2)
        mult    $s5, $t1
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s6, $t4
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $a3, $t7
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 28($a2)
        mult    $s5, $t2
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v0, $a1, $a0
        mult    $s6, $t5
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        mult    $a3, $t8
        mflo    $a0
        mfhi    $a1
        srl     $a0, $a0, 24
        sll     $a1, $a1, 8
        addu    $v1, $a1, $a0
        addu    $v0, $v0, $v1
        sw      $v0, 32($a2)
        lw      $s0, 4($sp)
        lw      $s1, 8($sp)
        lw      $s2, 12($sp)
        lw      $s3, 16($sp)
        lw      $s4, 20($sp)
        lw      $s5, 24($sp)
        lw      $s6, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# Multiplies the nine words of the matrix a0 by the Q24 factor a1, in place and in ascending order.
# Changes v0, t0 and t1.
        shell_routine matrix_scale_q24, 0x80032328, 0x80032470
        lw      $v0, 0($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 0($a0)
        lw      $v0, 4($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 4($a0)
        lw      $v0, 8($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 8($a0)
        lw      $v0, 12($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 12($a0)
        lw      $v0, 16($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 16($a0)
        lw      $v0, 20($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 20($a0)
        lw      $v0, 24($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 24($a0)
        lw      $v0, 28($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        sw      $v0, 28($a0)
        lw      $v0, 32($a0)
        nop
        mult    $v0, $a1
        mflo    $t0
        mfhi    $t1
        srl     $t0, $t0, 24
        sll     $t1, $t1, 8
        addu    $v0, $t1, $t0
        jr      $ra
        sw      $v0, 32($a0)

# Writes to a2 the product of the matrix a0 and the vector a1: W[r] is the sum of the Q24 products
# M[3r + i] V[i]. All twelve inputs are read first; the words go out as W[1], W[2], W[0], so a2 may
# overlap either input. Changes v0, v1, a0, a1, a3 and t0-t9.
        shell_routine matrix_apply_q24, 0x80032470, 0x800325B0
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        lw      $t4, 16($a0)
        lw      $t5, 20($a0)
        lw      $t6, 24($a0)
        lw      $t7, 28($a0)
        lw      $t8, 32($a0)
        lw      $t9, 0($a1)
        lw      $a3, 4($a1)
        lw      $a1, 8($a1)
        nop
        mult    $t0, $t9
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $v0, $v1, $a0
        mult    $t1, $a3
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t0, $v1, $a0
        addu    $v0, $v0, $t0
        mult    $t2, $a1
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t0, $v1, $a0
        addu    $t0, $v0, $t0
        nop
        mult    $t3, $t9
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $v0, $v1, $a0
        mult    $t4, $a3
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t3, $v1, $a0
        addu    $v0, $v0, $t3
        mult    $t5, $a1
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t3, $v1, $a0
        addu    $t3, $v0, $t3
        nop
        mult    $t6, $t9
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $v0, $v1, $a0
        mult    $t7, $a3
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t6, $v1, $a0
        addu    $v0, $v0, $t6
        mult    $t8, $a1
        mflo    $a0
        mfhi    $v1
        srl     $a0, $a0, 24
        sll     $v1, $v1, 8
        addu    $t6, $v1, $a0
        addu    $t6, $v0, $t6
        nop
        sw      $t3, 4($a2)
        sw      $t6, 8($a2)
        jr      $ra
        sw      $t0, 0($a2)

# v0 = the third component of the matrix a0 times the vector a1, the sign of which tells whether a face
# turns toward the viewer. Writes nothing; changes v1, a2, a3 and t0-t5.
        shell_routine matrix_depth_q24, 0x800325B0, 0x80032620
        lw      $t0, 24($a0)
        lw      $t1, 28($a0)
        lw      $t2, 32($a0)
        lw      $t3, 0($a1)
        lw      $t4, 4($a1)
        lw      $t5, 8($a1)
        nop
        mult    $t0, $t3
        mflo    $a2
        mfhi    $a3
        srl     $a2, $a2, 24
        sll     $a3, $a3, 8
        addu    $v0, $a3, $a2
        mult    $t1, $t4
        mflo    $a2
        mfhi    $a3
        srl     $a2, $a2, 24
        sll     $a3, $a3, 8
        addu    $v1, $a3, $a2
        addu    $v0, $v0, $v1
        mult    $t2, $t5
        mflo    $a2
        mfhi    $a3
        srl     $a2, $a2, 24
        sll     $a3, $a3, 8
        addu    $v1, $a3, $a2
        jr      $ra
        addu    $v0, $v0, $v1

# v0 = n / d in Q24 (a0 = n, a1 = d), truncated toward zero: a restoring division of the 64-bit n << 24
# by |d|, the quotient taken modulo 2^32, its sign applied last. The dividend N is v1:t0, the divisor D
# t2:a1 and the quotient bit K t4:t3; q is t5 and the sign t9. A zero divisor ends in the divide trap.
# Changes v0, v1, a0, a1 and t0-t9.
        shell_routine divide_q24, 0x80032620, 0x80032740
        bgez    $a0, dividend_positive
        addiu   $t9, $zero, 1
        subu    $a0, $zero, $a0
        addiu   $t9, $zero, -1
dividend_positive:
        bgez    $a1, divisor_positive
        sra     $v1, $a0, 8                     # the dividend's high word
        subu    $a1, $zero, $a1
        subu    $t9, $zero, $t9
divisor_positive:
        sll     $t0, $a0, 24                    # and its low word
        move    $t2, $zero
        sltu    $t1, $v1, $a1
        bne     $t1, $zero, high_word_reduced   # below d: the remainder below is the word itself
        divu    $zero, $v1, $a1
        bne     $a1, $zero, high_word_reduced
        nop
        placed_at 0x8003265C
        break   7                               # d = 0
high_word_reduced:
        mfhi    $v1                             # H mod d drops the quotient's high word
        or      $t1, $v1, $t0
        addiu   $t3, $zero, 1
        move    $t4, $zero
        beq     $t1, $zero, subtract_step       # N = 0: no shift
        move    $t5, $zero
# At least one shift, then on while D < N: a first shift past N leaves a leading zero bit of the
# quotient and the same result.
shift_step:
        sll     $t2, $t2, 1                     # D <<= 1, the carry by the low word's sign
        bgez    $a1, shift_carried
        sll     $a1, $a1, 1
        ori     $t2, $t2, 1
shift_carried:
        srl     $t6, $t3, 31                    # K <<= 1
        sll     $t4, $t4, 1
        or      $t4, $t4, $t6
        sll     $t3, $t3, 1
        sltu    $t6, $t2, $v1
        bne     $t6, $zero, shift_step          # D < N by the high words
        sltu    $t1, $v1, $t2                   # N < D by the high words, for the first subtraction
        bne     $t2, $v1, subtract_step
        sltu    $t6, $a1, $t0
        bne     $t6, $zero, shift_step          # equal high words: D < N by the low words
        nop
subtract_step:
        bne     $t1, $zero, subtract_done       # N < D by the high words
        andi    $t8, $t2, 1                     # the bit D's high word passes down
        bne     $v1, $t2, subtract_now          # N > D by the high words
        sltu    $t6, $t0, $a1                   # the low words' order, and the borrow
        bne     $t6, $zero, subtract_done       # equal high words: N < D by the low words
        nop
subtract_now:
        beq     $t6, $zero, subtract_high
        subu    $t0, $t0, $a1
        addiu   $v1, $v1, -1                    # the borrow
subtract_high:
        subu    $v1, $v1, $t2
        addu    $t5, $t5, $t3                   # q += the low word of K
subtract_done:
        beq     $t8, $zero, divisor_halved      # D >>= 1
        srl     $a1, $a1, 1
        lui     $t7, 0x8000
        or      $a1, $a1, $t7
divisor_halved:
        srl     $t2, $t2, 1
        andi    $t8, $t4, 1                     # K >>= 1
        srl     $t3, $t3, 1
        lui     $t7, 0x8000
        beq     $t8, $zero, bit_halved
        srl     $t4, $t4, 1
        or      $t3, $t3, $t7
bit_halved:
        or      $t8, $t3, $t4
        nop                                     # spare words: the loop's test and the return after
        nop                                     # it keep their resume points
        nop
        nop
        nop
        nop
        placed_at 0x80032728
        bne     $t8, $zero, subtract_step       # until K is 0
        sltu    $t1, $v1, $t2
        mult    $t9, $t5
        mflo    $v0
        jr      $ra
        nop

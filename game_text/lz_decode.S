# The LZ decoders. A packed stream is the width N of a back-reference's distance field, then flag bytes,
# each announcing up to seven items from bit 0 upward (its highest set bit is the stop marker), a flag
# byte of 0 ending the stream. A literal is one byte; a back-reference is a big-endian word W whose low N
# bits are the distance (0 for 1 << N) and whose upper bits are the count (0 for 1 << (16 - N)), copied a
# byte at a time so that a short distance repeats. Shifts take the low five bits of N, as the shift
# instructions do; nothing checks N, the source or the output.
#
# The whole decoder unpacks a stream in one call and returns the end of the output. The budgeted decoder
# produces at most a budget of bytes a call and keeps the stream's state in the data area between calls,
# so that a picture can be unpacked a piece a frame; the reset abandons such a stream.
        .include "game_text.inc"

# The whole decoder: a0 the source, a1 the output; t3 N, t2 the distance mask, t4 the full count, t0 the
# flag bits left, t1 the current bit.
        game_routine lz_decode, 0x801CEF30, 0x801CF010
        lbu     $t3, 0($a0)
        addiu   $a0, $a0, 1
        lbu     $t0, 0($a0)
        addiu   $a0, $a0, 1
        addiu   $v1, $zero, 1
        sllv    $v0, $v1, $t3
        addiu   $t2, $v0, -1
        addiu   $v0, $zero, 16
        subu    $v0, $v0, $t3
        beq     $t0, $zero, lz_f00c     # a first flag byte of 0: nothing to unpack
        sllv    $t4, $v1, $v0
        placed_at 0x801CEF5C            # a new flag byte
lz_ef5c:
        andi    $t1, $t0, 1
        srl     $v0, $t0, 1
        beq     $v0, $zero, lz_effc     # only the stop marker was left
        addu    $t0, $v0, $zero
        placed_at 0x801CEF6C            # an item
lz_ef6c:
        beq     $t1, $zero, lz_ef88
        nop                             # a free delay slot
        placed_at 0x801CEF74            # a literal
        lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        sb      $v0, 0($a1)
        j       lz_efe4
        addiu   $a1, $a1, 1
        placed_at 0x801CEF88            # a back-reference
lz_ef88:
        lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        lbu     $v1, 0($a0)
        sll     $v0, $v0, 8
        or      $v1, $v0, $v1
        and     $v0, $v1, $t2
        bne     $v0, $zero, lz_efac
        addiu   $a0, $a0, 1
        placed_at 0x801CEFA8
        addiu   $v0, $t2, 1             # distance 0 stands for 1 << N
        placed_at 0x801CEFAC
lz_efac:
        srav    $v1, $v1, $t3
        bne     $v1, $zero, lz_efbc
        subu    $a3, $a1, $v0
        placed_at 0x801CEFB8
        addu    $v1, $t4, $zero         # count 0 stands for 1 << (16 - N)
        placed_at 0x801CEFBC
lz_efbc:
        slt     $v0, $t1, $v1
        beq     $v0, $zero, lz_efe4
        addu    $a2, $zero, $zero
        placed_at 0x801CEFC8            # the copy loop
lz_efc8:
        lbu     $v0, 0($a3)
        addiu   $a3, $a3, 1
        addiu   $a2, $a2, 1
        sb      $v0, 0($a1)
        slt     $v0, $a2, $v1
        bne     $v0, $zero, lz_efc8
        addiu   $a1, $a1, 1
        placed_at 0x801CEFE4            # the next flag bit
lz_efe4:
        andi    $t1, $t0, 1
        srl     $v0, $t0, 1
        addu    $t0, $v0, $zero
        andi    $v0, $v0, 0xFF
        bne     $v0, $zero, lz_ef6c
        nop                             # a free delay slot
        placed_at 0x801CEFFC            # the next flag byte
lz_effc:
        lbu     $t0, 0($a0)
        nop                             # the flag byte is not read in the word after its load
        bne     $t0, $zero, lz_ef5c
        addiu   $a0, $a0, 1
        placed_at 0x801CF00C
lz_f00c:
        jr      $ra

# The return's delay slot, an entry of its own; entered here it runs on into the reset.
        game_routine lz_decode_result, 0x801CF010, 0x801CF014
        addu    $v0, $a1, $zero

# The reset: the next budgeted call starts a new stream.
        game_routine lz_reset, 0x801CF014, 0x801CF024
        lui     $at, %hi(LZ_CALLS)
        sh      $zero, %lo(LZ_CALLS)($at)
        jr      $ra
        nop

# The budgeted decoder: a0 the source, a1 the output, a2 the budget (0: the whole stream at once, the
# saved stream left alone). Its registers while running: t8 the budget, t0 the mode, a3 the source, t1
# the output, t7 N, t6 the distance mask, t9 the full count, t3, t4 and t5 the copy's source, count and
# bytes copied, t2 the flag bits left; a0 the bytes of this call, a1 set once the stream has ended. Each
# of the functions after this one is an entry of its own.
        game_routine lz_decode_budgeted, 0x801CF024, 0x801CF0E4
        addiu   $sp, $sp, -32
        bne     $a2, $zero, lz_f040
        sw      $ra, 24($sp)
        placed_at 0x801CF030
        jal     0x801CEF30
        nop                             # the caller's a0 and a1 go on unchanged
        placed_at 0x801CF038
        j       lz_f248
        addiu   $v0, $zero, 1
        placed_at 0x801CF040            # the saved state, each cell through its own register
lz_f040:
        lui     $t8, %hi(LZ_BUDGET)
        lw      $t8, %lo(LZ_BUDGET)($t8)
        lui     $t0, %hi(LZ_MODE)
        lw      $t0, %lo(LZ_MODE)($t0)
        lui     $a3, %hi(LZ_SOURCE)
        lw      $a3, %lo(LZ_SOURCE)($a3)
        lui     $t1, %hi(LZ_OUTPUT)
        lw      $t1, %lo(LZ_OUTPUT)($t1)
        lui     $t7, %hi(LZ_WIDTH)
        lw      $t7, %lo(LZ_WIDTH)($t7)
        lui     $t6, %hi(LZ_DISTANCE_MASK)
        lw      $t6, %lo(LZ_DISTANCE_MASK)($t6)
        lui     $t9, %hi(LZ_FULL_COUNT)
        lw      $t9, %lo(LZ_FULL_COUNT)($t9)
        lui     $t3, %hi(LZ_COPY_FROM)
        lw      $t3, %lo(LZ_COPY_FROM)($t3)
        lui     $t5, %hi(LZ_COPIED)
        lw      $t5, %lo(LZ_COPIED)($t5)
        lui     $t2, %hi(LZ_FLAGS)
        lbu     $t2, %lo(LZ_FLAGS)($t2)
        lui     $v0, %hi(LZ_CALLS)
        lh      $v0, %lo(LZ_CALLS)($v0)
        lui     $t4, %hi(LZ_COPY_COUNT)
        lw      $t4, %lo(LZ_COPY_COUNT)($t4)
        bne     $v0, $zero, lz_f0d4     # a stream in progress goes on
        addiu   $v1, $zero, 1
        placed_at 0x801CF0A8            # a new stream
        addu    $a3, $a0, $zero
        addu    $t1, $a1, $zero
        addu    $t8, $a2, $zero
        addu    $t0, $zero, $zero
        lbu     $t7, 0($a3)
        addiu   $a3, $a3, 1
        sllv    $v0, $v1, $t7
        addiu   $t6, $v0, -1
        addiu   $v0, $zero, 16
        subu    $v0, $v0, $t7
        sllv    $t9, $v1, $v0
        placed_at 0x801CF0D4
lz_f0d4:
        addu    $a0, $zero, $zero
        beq     $t8, $zero, lz_f1c0
        addu    $a1, $zero, $zero
        placed_at 0x801CF0E0
        addiu   $v0, $zero, 1

# The step loop; v0 is 1 on every pass.
        game_routine lz_budgeted_step, 0x801CF0E4, 0x801CF170
lz_f0e4:
        beq     $t0, $v0, lz_f11c
        andi    $v1, $t2, 1
        placed_at 0x801CF0EC
        beq     $t0, $zero, lz_f104
        addiu   $v0, $zero, 2
        placed_at 0x801CF0F4
        beq     $t0, $v0, lz_f184
        slt     $v0, $t5, $t4
        placed_at 0x801CF0FC            # no mode of the three: only the budget test
        j       lz_f1b0
        sltu    $v0, $a0, $t8
        placed_at 0x801CF104            # mode 0: a flag byte
lz_f104:
        lbu     $t2, 0($a3)
        nop                             # the flag byte is not read in the word after its load
        bne     $t2, $zero, lz_f1a8
        addiu   $a3, $a3, 1
        placed_at 0x801CF114            # the zero flag byte: the stream has ended
        j       lz_f1ac
        addiu   $a1, $zero, 1
        placed_at 0x801CF11C            # mode 1: the next flag bit
lz_f11c:
        srl     $v0, $t2, 1
        bne     $v0, $zero, lz_f130
        addu    $t2, $v0, $zero
        placed_at 0x801CF128            # the stop marker: back to a flag byte
        j       lz_f1ac
        addu    $t0, $zero, $zero
        placed_at 0x801CF130
lz_f130:
        beq     $v1, $zero, lz_f144
        nop                             # a free delay slot
        placed_at 0x801CF138            # a literal
        lbu     $v0, 0($a3)
        j       lz_f198
        addiu   $a3, $a3, 1
        placed_at 0x801CF144            # a back-reference
lz_f144:
        lbu     $v0, 0($a3)
        addiu   $a3, $a3, 1
        lbu     $v1, 0($a3)
        sll     $v0, $v0, 8
        or      $v1, $v0, $v1
        and     $v0, $v1, $t6
        bne     $v0, $zero, lz_f168
        addiu   $a3, $a3, 1
        placed_at 0x801CF164
        addiu   $v0, $t6, 1
        placed_at 0x801CF168
lz_f168:
        srav    $t4, $v1, $t7
        bne     $t4, $zero, lz_f178

        game_routine lz_budgeted_copy_from, 0x801CF170, 0x801CF174
        subu    $t3, $t1, $v0

        game_routine lz_budgeted_full_count, 0x801CF174, 0x801CF178
        addu    $t4, $t9, $zero

        game_routine lz_budgeted_start_copy, 0x801CF178, 0x801CF184
lz_f178:
        addu    $t5, $zero, $zero
        j       lz_f1ac
        addiu   $t0, $zero, 2

# Mode 2: a byte of the back-reference, or back to the flag bits once it is copied.
        game_routine lz_budgeted_copy, 0x801CF184, 0x801CF198
lz_f184:
        beq     $v0, $zero, lz_f1a8
        nop                             # a free delay slot
        placed_at 0x801CF18C
        addiu   $t5, $t5, 1
        lbu     $v0, 0($t3)
        addiu   $t3, $t3, 1

# The output step: one byte out, counted against the budget.
        game_routine lz_budgeted_output, 0x801CF198, 0x801CF1A8
lz_f198:
        addiu   $a0, $a0, 1
        sb      $v0, 0($t1)
        j       lz_f1ac
        addiu   $t1, $t1, 1

        game_routine lz_budgeted_flag_bits, 0x801CF1A8, 0x801CF1AC
lz_f1a8:
        addiu   $t0, $zero, 1

# The budget test, then back to the loop head unless the stream has ended.
        game_routine lz_budgeted_budget, 0x801CF1AC, 0x801CF1B0
lz_f1ac:
        sltu    $v0, $a0, $t8

        game_routine lz_budgeted_again, 0x801CF1B0, 0x801CF1C0
lz_f1b0:
        beq     $v0, $zero, lz_f1c0
        nop                             # a free delay slot
        placed_at 0x801CF1B8
        beq     $a1, $zero, lz_f0e4
        addiu   $v0, $zero, 1

# The save: the state for the next call; the call counter back to 0 once the stream has ended, else
# raised by one (16 bits, so the 65,536th partial call leaves no stream in progress).
        game_routine lz_budgeted_save, 0x801CF1C0, 0x801CF21C
lz_f1c0:
        lui     $at, %hi(LZ_BUDGET)
        sw      $t8, %lo(LZ_BUDGET)($at)
        lui     $at, %hi(LZ_MODE)
        sw      $t0, %lo(LZ_MODE)($at)
        lui     $at, %hi(LZ_SOURCE)
        sw      $a3, %lo(LZ_SOURCE)($at)
        lui     $at, %hi(LZ_OUTPUT)
        sw      $t1, %lo(LZ_OUTPUT)($at)
        lui     $at, %hi(LZ_WIDTH)
        sw      $t7, %lo(LZ_WIDTH)($at)
        lui     $at, %hi(LZ_DISTANCE_MASK)
        sw      $t6, %lo(LZ_DISTANCE_MASK)($at)
        lui     $at, %hi(LZ_FULL_COUNT)
        sw      $t9, %lo(LZ_FULL_COUNT)($at)
        lui     $at, %hi(LZ_COPY_FROM)
        sw      $t3, %lo(LZ_COPY_FROM)($at)
        lui     $at, %hi(LZ_COPY_COUNT)
        sw      $t4, %lo(LZ_COPY_COUNT)($at)
        lui     $at, %hi(LZ_COPIED)
        sw      $t5, %lo(LZ_COPIED)($at)
        lui     $at, %hi(LZ_FLAGS)
        sb      $t2, %lo(LZ_FLAGS)($at)
        bne     $a1, $zero, lz_f240

        game_routine lz_budgeted_finished, 0x801CF21C, 0x801CF220
        addiu   $v0, $zero, 1

        game_routine lz_budgeted_count_call, 0x801CF220, 0x801CF240
        lui     $v1, %hi(LZ_CALLS)
        lhu     $v1, %lo(LZ_CALLS)($v1)
        nop                             # the counter is not read in the word after its load
        addiu   $v1, $v1, 1
        lui     $at, %hi(LZ_CALLS)
        sh      $v1, %lo(LZ_CALLS)($at)
        beq     $zero, $zero, lz_f248
        addu    $v0, $zero, $zero

        game_routine lz_budgeted_ended, 0x801CF240, 0x801CF248
lz_f240:
        lui     $at, %hi(LZ_CALLS)
        sh      $zero, %lo(LZ_CALLS)($at)

        game_routine lz_budgeted_exit, 0x801CF248, 0x801CF258
lz_f248:
        lw      $ra, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

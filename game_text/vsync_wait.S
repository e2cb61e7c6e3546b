# The vertical-sync wait and the count wait under it. The wait's mode a0: below 0 the VBlank count; 1 the
# lines root counter 1 counted since the last waiting call's return, without waiting; 0 the next VBlank;
# 2 or more until a0 VBlanks have passed since that return. A waiting call returns those lines (modulo
# 65536) as sampled on entry and keeps the counter and the count for the next one. The count wait spins
# until the count reaches its target, with a budget of passes; the loops' heads take interrupts, so
# the game's VBlank handler raises the count while they spin.
        .include "game_text.inc"

        .equ    PRINT_PLAIN, 0x801D3594         # a0 = the text
        .equ    KERNEL_VBLANK_ACK, 0x801D2454   # B0 0x5B: a0 = 0, the program acknowledges VBlank
        .equ    KERNEL_COUNTER_ACK, 0x801DC598  # C0 0x0A: a0 = counter, a1 = 0, the program acks
        .equ    COUNT_WAIT, 0x801DC4FC
        .equ    GPUSTAT_INTERLACED, 0x00400000
        .equ    GPUSTAT_FIELD, 0x80000000
        .equ    PASSES_SHIFT, 15                # 32768 passes a unit of the budget
        .equ    VBLANK_COUNTER, 3               # the kernel's number of the VBlank counter

# The text the count wait prints when its budget runs out before the count reached the target.
        game_data vsync_texts, 0x801CCAC0, 0x801CCAD0
        .asciz  "VSync: timeout\n"

# The layout of the entry's first 64 bytes, the count path at +64 and the exit at +304 are the ones the
# runtime's VSync-query shortcut repeats for a0 = -1.
        game_routine vsync_wait, 0x801DC3B4, 0x801DC4FC
        lui     $v0, %hi(GPUSTAT_CELL)
        lw      $v0, %lo(GPUSTAT_CELL)($v0)
        lui     $v1, %hi(COUNTER1_VALUE_CELL)
        lw      $v1, %lo(COUNTER1_VALUE_CELL)($v1)
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $s0, 0($v0)                     # GPUSTAT
        lw      $v0, 0($v1)                     # root counter 1
        lui     $v1, %hi(VSYNC_LAST_COUNTER)
        lw      $v1, %lo(VSYNC_LAST_COUNTER)($v1)
        nop
        subu    $v0, $v0, $v1
        bgez    $a0, 1f
        andi    $s1, $v0, 0xFFFF                # the lines since the last waiting call's return
        placed_at 0x801DC3F4
        lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        j       9f
        nop
        placed_at 0x801DC404
1:      addiu   $v1, $zero, 1
        bne     $a0, $v1, 2f
        nop
        placed_at 0x801DC410
        j       9f
        addu    $v0, $s1, $zero
        placed_at 0x801DC418
# The target: the count kept by the last waiting call, plus a0 - 1 from a0 = 2 on; the budget's units
# a0 - 1 (none for the next VBlank, which then times out at once when the count was set back).
2:      lui     $v0, %hi(VSYNC_LAST_COUNT)
        lw      $v0, %lo(VSYNC_LAST_COUNT)($v0)
        slti    $v1, $a0, 1
        nop
        bne     $v1, $zero, 3f
        nop
        placed_at 0x801DC430
        addiu   $v0, $v0, -1
        addu    $v0, $v0, $a0
        placed_at 0x801DC438
3:      bne     $v1, $zero, 4f
        addu    $a1, $zero, $zero
        placed_at 0x801DC440
        addiu   $a1, $a0, -1
        placed_at 0x801DC444
4:      jal     COUNT_WAIT
        addu    $a0, $v0, $zero
        placed_at 0x801DC44C
# Then one VBlank more, with GPUSTAT sampled before it for the field test.
        lui     $v0, %hi(GPUSTAT_CELL)
        lw      $v0, %lo(GPUSTAT_CELL)($v0)
        nop
        lw      $s0, 0($v0)
        lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        addiu   $a1, $zero, 1
        jal     COUNT_WAIT
        addiu   $a0, $v0, 1
        placed_at 0x801DC470
# Interlaced, the field flag must have changed since that sample.
        lui     $v0, GPUSTAT_INTERLACED >> 16
        and     $v0, $s0, $v0
        beq     $v0, $zero, 6f
        nop
        placed_at 0x801DC480
        lui     $v1, %hi(GPUSTAT_CELL)
        lw      $v1, %lo(GPUSTAT_CELL)($v1)
        nop
        lw      $v0, 0($v1)
        nop
        xor     $v0, $v0, $s0
        bltz    $v0, 6f
        nop
        placed_at 0x801DC4A0
        lui     $a0, GPUSTAT_FIELD >> 16
        placed_at 0x801DC4A4
5:      lw      $v0, 0($v1)
        nop
        xor     $v0, $v0, $s0
        and     $v0, $v0, $a0
        beq     $v0, $zero, 5b
        nop
        placed_at 0x801DC4BC
6:      lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        lui     $v1, %hi(VSYNC_LAST_COUNT)
        sw      $v0, %lo(VSYNC_LAST_COUNT)($v1)
        lw      $v0, %lo(COUNTER1_VALUE_CELL)($v1)
        nop
        lw      $v0, 0($v0)
        nop
        sw      $v0, %lo(VSYNC_LAST_COUNTER)($v1)
        addu    $v0, $s1, $zero
        placed_at 0x801DC4E4
9:      lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The count wait: until the VBlank count (signed) reaches a0, at most a1 * 32768 passes after the first
# test; when the budget runs out, the time-out's text, B0 0x5B(0) and C0 0x0A(3, 0), and v0 = the
# latter's answer; else v0 = 0. The budget counts down in the frame's word.
        game_routine count_wait, 0x801DC4FC, 0x801DC598
        addiu   $sp, $sp, -32
        sll     $a1, $a1, PASSES_SHIFT
        sw      $a1, 16($sp)
        lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        nop
        slt     $v0, $v0, $a0
        beq     $v0, $zero, 3f
        sw      $ra, 24($sp)
        placed_at 0x801DC520
        addiu   $v1, $zero, -1
        placed_at 0x801DC524
1:      lw      $v0, 16($sp)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 16($sp)
        lw      $v0, 16($sp)
        nop
        bne     $v0, $v1, 2f
        nop
        placed_at 0x801DC544
        lui     $a0, %hi(0x801CCAC0)
        addiu   $a0, $a0, %lo(0x801CCAC0)
        jal     PRINT_PLAIN
        nop
        placed_at 0x801DC554
        jal     KERNEL_VBLANK_ACK
        addu    $a0, $zero, $zero
        placed_at 0x801DC55C
        addiu   $a0, $zero, VBLANK_COUNTER
        jal     KERNEL_COUNTER_ACK
        addu    $a1, $zero, $zero
        placed_at 0x801DC568
        j       3f
        nop
        placed_at 0x801DC570
2:      lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        nop
        slt     $v0, $v0, $a0
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801DC588
3:      lw      $ra, 24($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

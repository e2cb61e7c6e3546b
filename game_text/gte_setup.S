# The geometry set-up: the GTE's constants (average-Z scales, projection distance, depth cueing, a zero
# screen offset) after the kernel patch, the screen offset's setter, and the kernel patch itself: 14 words
# of the text copied over the kernel routine the seventh entry of B0 0x56's table names, inside a
# critical section, the instruction cache flushed after. Neither routine with calls has a frame: each
# keeps its return address in a cell of its own.
        .include "game_text.inc"

        .equ    KERNEL_PATCH, 0x801D8E80
        .equ    CRITICAL_ENTER, 0x801D23E4
        .equ    CRITICAL_LEAVE, 0x801D23F4
        .equ    CACHE_FLUSH, 0x801D2364         # A0 0x44
        .equ    PATCH_WORDS, 0x801D8EE8         # the 14 words copied, to here
        .equ    PATCH_WORDS_END, 0x801D8F20
        .equ    SR_GTE_USABLE, 0x4000           # the upper half of status register bit 30

# Coprocessor 2 made usable and its control registers 29, 30, 26, 27, 28, 24 and 25 loaded, in that
# order; an empty word after the status write and after each of the first five moves.
        game_routine gte_setup, 0x801D8DD8, 0x801D8E4C
        lui     $at, %hi(GTE_SETUP_RA)
        sw      $ra, %lo(GTE_SETUP_RA)($at)
        jal     KERNEL_PATCH
        nop
        placed_at 0x801D8DE8
        lui     $at, %hi(GTE_SETUP_RA)
        lw      $ra, %lo(GTE_SETUP_RA)($at)
        nop
        mfc0    $v0, $12
        lui     $v1, SR_GTE_USABLE
        or      $v0, $v0, $v1
        mtc0    $v0, $12
        nop
        addiu   $t0, $zero, 341         # ZSF3: a third of 1024
        ctc2    $t0, $29
        nop
        addiu   $t0, $zero, 256         # ZSF4: a quarter
        ctc2    $t0, $30
        nop
        addiu   $t0, $zero, 1000        # H: the projection distance
        ctc2    $t0, $26
        nop
        addiu   $t0, $zero, -4194       # DQA
        ctc2    $t0, $27
        nop
        lui     $t0, 0x0140             # DQB
        ctc2    $t0, $28
        nop
        ctc2    $zero, $24              # OFX, OFY: the screen offset 0
        ctc2    $zero, $25

# The set-up's return.
        game_routine gte_setup_return, 0x801D8E4C, 0x801D8E58
        nop
        jr      $ra
        nop

# The screen offset, a0 and a1 whole numbers made 16.16 fixed point (their low 16 bits survive).
        game_routine gte_screen_offset, 0x801D8E60, 0x801D8E78
        sll     $a0, $a0, 16
        sll     $a1, $a1, 16
        ctc2    $a0, $24
        ctc2    $a1, $25
        jr      $ra
        nop

# The kernel patch: the 14 words, one 32-bit write each in ascending order, to the routine at the seventh
# entry of the table B0 0x56 returns, with interrupts off from before the table is asked for until the
# cache is flushed. On the project's BIOS the table's answer to this call site leaves the loop out (the
# site's words after the call become a branch to the flush), since that entry names kernel code of
# another kind there.
        game_routine kernel_patch, 0x801D8E80, 0x801D8EE8
        lui     $at, %hi(KERNEL_PATCH_RA)
        sw      $ra, %lo(KERNEL_PATCH_RA)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D8E90
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x56
        placed_at 0x801D8E9C
        lui     $t2, %hi(PATCH_WORDS)
        addiu   $t2, $t2, %lo(PATCH_WORDS)
        lui     $t1, %hi(PATCH_WORDS_END)
        lw      $v0, 0x18($v0)          # the destination
        addiu   $t1, $t1, %lo(PATCH_WORDS_END)
        placed_at 0x801D8EB0
1:      lw      $v1, 0($t2)
        addiu   $t2, $t2, 4
        addiu   $v0, $v0, 4
        bne     $t2, $t1, 1b
        sw      $v1, -4($v0)
        placed_at 0x801D8EC4
        jal     CACHE_FLUSH
        nop
        placed_at 0x801D8ECC
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801D8ED4
        lui     $at, %hi(KERNEL_PATCH_RA)
        lw      $ra, %lo(KERNEL_PATCH_RA)($at)
        nop
        jr      $ra
        nop

# The 14 words the patch copies; they run only as kernel code, on a kernel that takes the copy. They
# make the replaced routine the kernel's report of an unserved call (v0 the report, a0-a2 the table,
# the number and the caller), so that a call of it is reported rather than run half replaced.
        game_data kernel_patch_words, 0x801D8EE8, 0x801D8F20
        lui     $v0, 0xBFC0
        ori     $v0, $v0, 0x5C8C
        addu    $a0, $t0, $zero
        addu    $a1, $t1, $zero
        jr      $v0
        addu    $a2, $ra, $zero
        .fill   8, 4, 0

# The pad library: the older-style initialisation and its button read, the stop, the pad flag, the
# two start-up sequences (kernel patched, handler record chained, the kernel's pad driver set up), the
# start and stop sequences; the handler record's install and removal, its handler and test routines,
# and the patch of the kernel's pad code with its two hook targets.
        .include "game_text.inc"

        .equ    CRITICAL_ENTER, 0x801D23E4      # the system calls that turn interrupts off
        .equ    CRITICAL_LEAVE, 0x801D23F4      # and on
        .equ    KERNEL_FLUSH_CACHE, 0x801D2364  # A0 0x44
        .equ    KERNEL_VBLANK_ACK, 0x801D2454   # B0 0x5B: a0 = 0, the program acknowledges VBlank
        .equ    INTERRUPT_START_FRONT, 0x801DC5A8
        .equ    PAD_READ_OLD, 0x801DBFBC
        .equ    PAD_DRIVER_SET_UP, 0x801DC2C4
        .equ    PAD_DRIVER_START, 0x801DC2D4
        .equ    PAD_DRIVER_STOP, 0x801DC2E4
        .equ    PAD_DRIVER_SET_UP_OLD, 0x801DC2F4
        .equ    RECORD_CHAIN, 0x801DC304
        .equ    RECORD_UNCHAIN, 0x801DC314
        .equ    HOOK_START, 0x801DC324
        .equ    HOOK_STOP, 0x801DC338
        .equ    PAD_TYPE_OLD, 0x20000001        # the older interface's type code
        .equ    RECORD_PRIORITY, 1
        .equ    B0_FUNCTION_5B, 0x16C           # the B0 table's slot of function 0x5B
        .equ    PATCH_WORDS, 11                 # cleared from the function's address + 0x594
        .equ    PATCH_CLEARED, 0x594
        .equ    PATCH_HOOK_START, 0x884
        .equ    PATCH_HOOK_STOP, 0x894
        .equ    PORT_CONTROL, 10                # the pad port's control register, a half-word
        .equ    PORT_DELAY, 10                  # the delay's count, down to -1

# The older-style initialisation: a0 kept, all buttons released, the interrupt environment started with
# the caller's a0, the pads started on the button word; v0 = what B0 0x5B returned.
        game_routine pad_init_old, 0x801DBF24, 0x801DBF74
        addiu   $sp, $sp, -24
        addiu   $v0, $zero, -1
        sw      $ra, 16($sp)
        lui     $at, %hi(PAD_MODE)
        sw      $a0, %lo(PAD_MODE)($at)
        lui     $at, %hi(PAD_BUTTONS)
        sw      $v0, %lo(PAD_BUTTONS)($at)
        jal     INTERRUPT_START_FRONT
        nop
        placed_at 0x801DBF48
        lui     $a0, PAD_TYPE_OLD >> 16
        lui     $a1, %hi(PAD_BUTTONS)
        addiu   $a1, $a1, %lo(PAD_BUTTONS)
        jal     0x801DBFEC
        ori     $a0, $a0, PAD_TYPE_OLD & 0xFFFF
        placed_at 0x801DBF5C
        jal     KERNEL_VBLANK_ACK
        addu    $a0, $zero, $zero
        placed_at 0x801DBF64
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The button read: B0 0x16 asked (its answer unused), then the complement of the button word, so that
# a held button is a set bit and no button held is 0.
        game_routine pad_read, 0x801DBF74, 0x801DBF9C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     PAD_READ_OLD
        nop
        placed_at 0x801DBF84
        lui     $v0, %hi(PAD_BUTTONS)
        lw      $v0, %lo(PAD_BUTTONS)($v0)
        lw      $ra, 16($sp)
        nor     $v0, $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# The stop, for the program's end: the stop sequence; v0 = 1.
        game_routine pad_close, 0x801DBF9C, 0x801DBFBC
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     0x801DC134
        nop
        placed_at 0x801DBFAC
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The pad flag's set (v0 unchanged) and get.
        game_routine pad_flag_set, 0x801DBFCC, 0x801DBFDC
        lui     $at, %hi(PAD_FLAG)
        sw      $a0, %lo(PAD_FLAG)($at)
        jr      $ra
        nop

        game_routine pad_flag_get, 0x801DBFDC, 0x801DBFEC
        lui     $v0, %hi(PAD_FLAG)
        lw      $v0, %lo(PAD_FLAG)($v0)
        jr      $ra
        nop

# A start-up sequence: the kernel's pad code patched inside a critical section, the kernel left to
# let the program acknowledge VBlank, the handler record chained, then the kernel's pad set-up DRIVER
# with the caller's a0-a3 (kept in s0-s3 across the five calls before it); the flag := 1, v0 = 1.
.macro pad_start_up name, start, end, driver
        game_routine \name, \start, \end
        addiu   $sp, $sp, -40
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a2, $zero
        sw      $ra, 32($sp)
        sw      $s3, 28($sp)
        jal     CRITICAL_ENTER
        addu    $s3, $a3, $zero
        placed_at \start + 0x2C
        jal     0x801DC34C
        nop
        placed_at \start + 0x34
        jal     CRITICAL_LEAVE
        nop
        placed_at \start + 0x3C
        jal     KERNEL_VBLANK_ACK
        addu    $a0, $zero, $zero
        placed_at \start + 0x44
        jal     0x801DC164
        nop
        placed_at \start + 0x4C
        addu    $a0, $s0, $zero
        addu    $a1, $s1, $zero
        addu    $a2, $s2, $zero
        jal     \driver
        addu    $a3, $s3, $zero
        placed_at \start + 0x60
        addiu   $v0, $zero, 1
        lui     $at, %hi(PAD_FLAG)
        sw      $v0, %lo(PAD_FLAG)($at)
        lw      $ra, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop
.endm

        pad_start_up pad_start_up_old, 0x801DBFEC, 0x801DC078, PAD_DRIVER_SET_UP_OLD # a0 = type, a1 = the button word
        pad_start_up pad_start_up_buffers, 0x801DC078, 0x801DC104, PAD_DRIVER_SET_UP # a0-a3: the two buffers, sizes

# The start sequence: the kernel's pad driver started, VBlank left to the program, then the first hook;
# v0 = what the hook returned.
        game_routine pad_start, 0x801DC104, 0x801DC134
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     PAD_DRIVER_START
        nop
        placed_at 0x801DC114
        jal     KERNEL_VBLANK_ACK
        addu    $a0, $zero, $zero
        placed_at 0x801DC11C
        jal     HOOK_START
        nop
        placed_at 0x801DC124
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The stop sequence: the second hook, the driver stopped, the record unchained; v0 = 1.
        game_routine pad_stop, 0x801DC134, 0x801DC164
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     HOOK_STOP
        nop
        placed_at 0x801DC144
        jal     PAD_DRIVER_STOP
        nop
        placed_at 0x801DC14C
        jal     0x801DC1E4
        nop
        placed_at 0x801DC154
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The record's install, one routine in three functions: the frame and the critical section; the record
# filled and any earlier chaining undone (the kernel's return is the third function's entry); the record
# chained at priority 1, the critical section left, v0 = 1. s0 holds the record across the calls.
        game_routine pad_record_install, 0x801DC164, 0x801DC17C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     CRITICAL_ENTER
        sw      $s0, 16($sp)
        placed_at 0x801DC174
        addiu   $a0, $zero, RECORD_PRIORITY
        lui     $v1, %hi(PAD_RECORD)

        game_routine pad_record_fill, 0x801DC17C, 0x801DC1B8
        addiu   $v1, $v1, %lo(PAD_RECORD + 4)
        lui     $s0, %hi(PAD_RECORD)
        addiu   $s0, $s0, %lo(PAD_RECORD)
        lui     $v0, %hi(0x801DC21C)
        addiu   $v0, $v0, %lo(0x801DC21C)
        sw      $v0, 0($v1)                     # the handler
        lui     $v0, %hi(0x801DC284)
        addiu   $v0, $v0, %lo(0x801DC284)
        sw      $v0, 4($v1)                     # the test
        lui     $v0, %hi(PAD_RECORD)
        sw      $zero, %lo(PAD_RECORD)($v0)     # the link, kept by the kernel while chained
        lui     $v0, %hi(PAD_RECORD + 12)
        sw      $zero, %lo(PAD_RECORD + 12)($v0)
        jal     RECORD_UNCHAIN
        addu    $a1, $s0, $zero

        game_routine pad_record_chain, 0x801DC1B8, 0x801DC1E4
        addiu   $a0, $zero, RECORD_PRIORITY
        jal     RECORD_CHAIN
        addu    $a1, $s0, $zero
        placed_at 0x801DC1C4
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801DC1CC
        addiu   $v0, $zero, 1
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The record's removal, inside a critical section; v0 = 1.
        game_routine pad_record_remove, 0x801DC1E4, 0x801DC21C
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801DC1F4
        lui     $a1, %hi(PAD_RECORD)
        addiu   $a1, $a1, %lo(PAD_RECORD)
        jal     RECORD_UNCHAIN
        addiu   $a0, $zero, RECORD_PRIORITY
        placed_at 0x801DC204
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801DC20C
        lw      $ra, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# The record's handler, called by the kernel with a0 = the test's answer (unused): the pad port's
# control register cleared, then a short delay counted through memory, the count going from 10 to -1
# (its first test before the loop); v0 = 0.
        game_routine pad_record_handler, 0x801DC21C, 0x801DC284
        lui     $v0, %hi(PAD_PORT_CELL)
        lw      $v0, %lo(PAD_PORT_CELL)($v0)
        addiu   $sp, $sp, -16
        nop
        sh      $zero, PORT_CONTROL($v0)
        addiu   $v0, $zero, PORT_DELAY
        sw      $v0, 0($sp)
        lw      $v0, 0($sp)
        addiu   $v1, $zero, -1
        nop
        nop
        nop
        beq     $v0, $v1, 2f
        nop
        nop
        placed_at 0x801DC258
1:      lw      $v0, 0($sp)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 0($sp)
        lw      $v0, 0($sp)
        nop
        bne     $v0, $v1, 1b
        nop
        placed_at 0x801DC278
2:      addiu   $sp, $sp, 16
        jr      $ra
        addu    $v0, $zero, $zero

# The record's test: 1 only when VBlank is both enabled (I_MASK bit 0, read first) and pending (I_STAT
# bit 0, read only then).
        game_routine pad_record_test, 0x801DC284, 0x801DC2C4
        lui     $v1, %hi(PAD_I_STAT_CELL)
        lw      $v1, %lo(PAD_I_STAT_CELL)($v1)
        nop
        lw      $v0, 4($v1)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801DC2A4
        lw      $v0, 0($v1)
        nop
        andi    $v0, $v0, 1
        j       2f
        nop
        placed_at 0x801DC2B8
1:      addu    $v0, $zero, $zero
        placed_at 0x801DC2BC
2:      jr      $ra
        nop

# The patch of the kernel's pad code, inside a critical section it leaves to its caller: B0 0x57's table
# gives B0 function 0x5B's address F; the hook targets become F + 0x884 and F + 0x894 and the eleven
# words from F + 0x594 are cleared, then the instruction cache is flushed. ra is kept in a cell, not on
# the stack.
        game_routine pad_kernel_patch, 0x801DC34C, 0x801DC3B4
        lui     $at, %hi(PAD_PATCH_RA)
        sw      $ra, %lo(PAD_PATCH_RA)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801DC35C
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x57
        placed_at 0x801DC368
        lw      $v0, B0_FUNCTION_5B($v0)
        nop
        addiu   $t1, $v0, PATCH_HOOK_START
        lui     $at, %hi(PAD_HOOK_START)
        sw      $t1, %lo(PAD_HOOK_START)($at)
        addiu   $t1, $v0, PATCH_HOOK_STOP
        sw      $t1, %lo(PAD_HOOK_STOP)($at)
        addiu   $t1, $zero, PATCH_WORDS
        placed_at 0x801DC388
1:      addiu   $t1, $t1, -1
        sw      $zero, PATCH_CLEARED($v0)
        bne     $t1, $zero, 1b
        addiu   $v0, $v0, 4
        placed_at 0x801DC398
        jal     KERNEL_FLUSH_CACHE
        nop
        placed_at 0x801DC3A0
        lui     $at, %hi(PAD_PATCH_RA)
        lw      $ra, %lo(PAD_PATCH_RA)($at)
        nop
        jr      $ra
        nop

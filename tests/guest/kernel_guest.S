# guest-base: 0x80010000
# Programs that run on the compiled RAM kernel. kernel_setup lays out what the boot will: the exception
# and call vectors, the table directory with one thread, the event blocks and the four handler chains,
# the A0 table from the kernel's template and the return buffer. Each run_* routine sets the kernel up,
# runs its scenario under real vertical blanks and returns with jr $ra; its results are in the words
# below _start's data. Every call of a kernel service goes through the vectors.
        .set    noreorder
        .set    noat

        .equ    IO, 0x1F80
        .equ    I_STAT, 0x1070
        .equ    I_MASK, 0x1074
        .equ    SR_ON, 0x40000401               # GTE usable, interrupts on, line 0 unmasked

# kcall VECTOR, NUMBER: a kernel call through the vector with the service number in t1.
.macro kcall vector, number
        addiu   $t1, $zero, \number
        lui     $t9, 0x8000
        addiu   $t9, $t9, \vector
        jalr    $t9
        nop
.endm

        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

# The kernel set-up. Changes t0-t3.
        .globl  kernel_setup
kernel_setup:
        la      $t0, vector_words
        lui     $t1, 0x8000
        ori     $t2, $zero, 4                   # four vectors of four words
copy_vector:
        lw      $t3, 0($t0)                     # the vector's address
        nop
        addu    $t3, $t3, $t1
        lw      $at, 4($t0)
        sw      $at, 0($t3)
        lw      $at, 8($t0)
        sw      $at, 4($t3)
        lw      $at, 12($t0)
        sw      $at, 8($t3)
        lw      $at, 16($t0)
        sw      $at, 12($t3)
        addiu   $t2, $t2, -1
        bne     $t2, $zero, copy_vector
        addiu   $t0, $t0, 20

        la      $t0, handler_slots
        sw      $t0, 0x100($zero)
        ori     $t0, $zero, 32
        sw      $t0, 0x104($zero)
        la      $t0, process_block
        sw      $t0, 0x108($zero)
        ori     $t0, $zero, 4
        sw      $t0, 0x10C($zero)
        la      $t0, threads
        sw      $t0, 0x110($zero)
        ori     $t0, $zero, 2 * 192
        sw      $t0, 0x114($zero)
        la      $t0, event_blocks
        sw      $t0, 0x120($zero)
        ori     $t0, $zero, 4 * 28
        sw      $t0, 0x124($zero)
        la      $t0, threads
        la      $t1, process_block
        sw      $t0, 0($t1)                     # thread 0 is the current one
        ori     $t1, $zero, 0x4000
        sw      $t1, 0($t0)

        ori     $t0, $zero, 0x464C              # the A0 table from the kernel's template
        ori     $t1, $zero, 0x200
        ori     $t2, $zero, 0x300 / 4
copy_a0:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t2, $t2, -1
        bne     $t2, $zero, copy_a0
        addiu   $t1, $t1, 4
        ori     $t0, $zero, 0x4B4C              # the kernel's default return buffer
        jr      $ra
        sw      $t0, 0x4BF8($zero)

# The vertical-blank handler record, on slot 2: its verifier claims the vertical blank and notes the
# interrupted thread's resume PC; its handler counts, checks its argument and acknowledges.
vblank_verifier:
        lui     $v0, IO
        lw      $v0, I_STAT($v0)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, verifier_done
        nop
        la      $t0, verifier_calls
        lw      $t1, 0($t0)
        lw      $t2, 0x108($zero)
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        lw      $t2, 0($t2)                     # the current thread
        andi    $t1, $t1, 63
        sll     $t1, $t1, 2
        lw      $t2, 136($t2)                   # its resume PC
        la      $t0, resume_pcs
        addu    $t0, $t0, $t1
        sw      $t2, 0($t0)
        ori     $v0, $zero, 0x51
verifier_done:
        jr      $ra
        nop

vblank_handler:
        la      $t0, handler_calls
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        xori    $t1, $a0, 0x51                  # the verifier's answer
        la      $t0, handler_bad_args
        lw      $t2, 0($t0)
        sltu    $t1, $zero, $t1
        addu    $t2, $t2, $t1
        sw      $t2, 0($t0)
        lui     $t0, IO
        addiu   $t1, $zero, -2                  # acknowledge the vertical blank alone
        jr      $ra
        sw      $t1, I_STAT($t0)

# Pushes the vertical-blank record on slot 2 and unmasks the vertical blank. Changes a0, a1, t0, t1, t9.
push_vblank_record:
        move    $t8, $ra
        ori     $a0, $zero, 2
        la      $a1, vblank_record
        kcall   0xC0, 0x02
        lui     $t0, IO
        ori     $t1, $zero, 1
        sw      $t1, I_MASK($t0)
        jr      $t8
        nop

# The register pattern: every general register but k0 holds its own value over a loop of t9 passes,
# HI and LO too; the registers are stored in saved_regs at the end with interrupts off.
        .globl  run_vblank_loop
run_vblank_loop:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        jal     push_vblank_record
        nop
        li      $t0, 0x5A5A0001
        mthi    $t0
        li      $t0, 0xA5A50002
        mtlo    $t0
        li      $t0, SR_ON
        mtc0    $t0, $12
        li      $1, 0x01010101
        li      $2, 0x02020202
        li      $3, 0x03030303
        li      $4, 0x04040404
        li      $5, 0x05050505
        li      $6, 0x06060606
        li      $7, 0x07070707
        li      $8, 0x08080808
        li      $9, 0x09090909
        li      $10, 0x0A0A0A0A
        li      $11, 0x0B0B0B0B
        li      $12, 0x0C0C0C0C
        li      $13, 0x0D0D0D0D
        li      $14, 0x0E0E0E0E
        li      $15, 0x0F0F0F0F
        li      $16, 0x10101010
        li      $17, 0x11111111
        li      $18, 0x12121212
        li      $19, 0x13131313
        li      $20, 0x14141414
        li      $21, 0x15151515
        li      $22, 0x16161616
        li      $23, 0x17171717
        li      $24, 0x18181818
        li      $25, 1000000                    # the passes
        li      $27, 0x1B1B1B1B
        li      $28, 0x1C1C1C1C
        li      $29, 0x1D1D1D1D
        li      $30, 0x1E1E1E1E
        li      $31, 0x1F1F1F1F
        .globl  vblank_loop
vblank_loop:
        addiu   $25, $25, -1
        bne     $25, $zero, vblank_loop
        nop
        mtc0    $zero, $12
        nop
        lui     $k0, %hi(saved_regs)
        addiu   $k0, $k0, %lo(saved_regs)
        sw      $1, 4($k0)
        sw      $2, 8($k0)
        sw      $3, 12($k0)
        sw      $4, 16($k0)
        sw      $5, 20($k0)
        sw      $6, 24($k0)
        sw      $7, 28($k0)
        sw      $8, 32($k0)
        sw      $9, 36($k0)
        sw      $10, 40($k0)
        sw      $11, 44($k0)
        sw      $12, 48($k0)
        sw      $13, 52($k0)
        sw      $14, 56($k0)
        sw      $15, 60($k0)
        sw      $16, 64($k0)
        sw      $17, 68($k0)
        sw      $18, 72($k0)
        sw      $19, 76($k0)
        sw      $20, 80($k0)
        sw      $21, 84($k0)
        sw      $22, 88($k0)
        sw      $23, 92($k0)
        sw      $24, 96($k0)
        sw      $25, 100($k0)
        sw      $27, 108($k0)
        sw      $28, 112($k0)
        sw      $29, 116($k0)
        sw      $30, 120($k0)
        sw      $31, 124($k0)
        mfhi    $1
        sw      $1, 128($k0)
        mflo    $1
        sw      $1, 132($k0)
        b       return_to_caller
        nop

# A GTE command at the head of a loop, where the interrupt check of the loop's branch can deliver:
# IR1 := 3 before each pass, the square of IR1 by the command, and a miss counted when IR1 is not 9.
        .globl  run_gte_loop
run_gte_loop:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        jal     push_vblank_record
        nop
        li      $t0, SR_ON
        mtc0    $t0, $12
        ori     $t8, $zero, 3
        li      $t9, 300000
        move    $s1, $zero
        mtc2    $t8, $9
        nop
        nop
        .globl  gte_command
gte_command:
        cop2    0x0A00428                       # SQR, lm: IR1 := IR1 * IR1
        nop
        nop
        mfc2    $t0, $9
        nop
        xori    $t0, $t0, 9
        sltu    $t0, $zero, $t0
        addu    $s1, $s1, $t0
        mtc2    $t8, $9
        addiu   $t9, $t9, -1
        bne     $t9, $zero, gte_command
        nop
        mtc0    $zero, $12
        la      $t0, gte_misses
        sw      $s1, 0($t0)
        b       return_to_caller
        nop

# System calls through the kernel: the syscall record on slot 0 and the vertical-blank record on slot 2.
# a0 = 1 returns the old enable and keeps a vertical blank waiting until a0 = 2; a0 = 0 and 4 enter
# the kernel and resume after the instruction, 4 delivering (0xF0000010, 0x4000) to event block 0.
        .globl  run_syscalls
run_syscalls:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        move    $a0, $zero
        kcall   0xC0, 0x01                      # the syscall record on slot 0
        jal     push_vblank_record
        nop
        la      $s0, syscall_results
        la      $t0, event_blocks               # (0xF0000010, 0x4000), marking mode
        li      $t1, 0xF0000010
        sw      $t1, 0($t0)
        ori     $t1, $zero, 0x2000
        sw      $t1, 4($t0)
        ori     $t2, $zero, 0x4000
        sw      $t2, 8($t0)
        sw      $t1, 12($t0)
        li      $t0, SR_ON
        mtc0    $t0, $12
        nop
        ori     $a0, $zero, 1
        syscall
        sw      $v0, 0($s0)                     # the old enable
        la      $s1, handler_calls
        lw      $t0, 0($s1)
        li      $t9, 400000                     # more than a frame
masked_wait:
        addiu   $t9, $t9, -1
        bne     $t9, $zero, masked_wait
        nop
        lw      $t1, 0($s1)
        nop
        subu    $t1, $t1, $t0
        sw      $t1, 4($s0)                     # vertical blanks handled while masked
        lui     $t2, IO
        lw      $t2, I_STAT($t2)
        nop
        sw      $t2, 8($s0)                     # the status register still pending
        ori     $a0, $zero, 2
        syscall
        li      $t9, 100
unmasked_wait:
        addiu   $t9, $t9, -1
        bne     $t9, $zero, unmasked_wait
        nop
        lw      $t1, 0($s1)
        nop
        subu    $t1, $t1, $t0
        sw      $t1, 12($s0)                    # handled once unmasked
        li      $s2, 0x12345678
        move    $a0, $zero
        syscall
        sw      $s2, 16($s0)                    # after code 0, with s2 kept
        ori     $a0, $zero, 4
        syscall
        sw      $s2, 20($s0)                    # after code 4
        la      $t0, event_blocks
        lw      $t1, 4($t0)
        nop
        sw      $t1, 24($s0)                    # the event block's status
        mtc0    $zero, $12
        b       return_to_caller
        nop

# The generic interrupt dispatcher on slot 0 with the vertical blank acknowledged by it: event block 0
# (0xF0000001, 0x1000) calls its handler, block 1 of the same pair marks; after the wait, block 1 is
# re-armed.
        .globl  run_dispatcher_events
run_dispatcher_events:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        move    $a0, $zero
        kcall   0xC0, 0x0C                      # the dispatcher on slot 0
        move    $a0, $zero
        ori     $a1, $zero, 1
        kcall   0xC0, 0x0D                      # the vertical blank acknowledged
        la      $t0, event_blocks
        li      $t1, 0xF0000001
        ori     $t2, $zero, 0x2000
        ori     $t3, $zero, 0x1000
        sw      $t1, 0($t0)                     # block 0: calls its handler
        sw      $t2, 4($t0)
        sw      $t3, 8($t0)
        sw      $t3, 12($t0)
        la      $t4, event_handler
        sw      $t4, 16($t0)
        sw      $t1, 28($t0)                    # block 1: marks
        sw      $t2, 32($t0)
        sw      $t3, 36($t0)
        sw      $t2, 40($t0)
        lui     $t0, IO
        ori     $t1, $zero, 1
        sw      $t1, I_MASK($t0)
        li      $t0, SR_ON
        mtc0    $t0, $12
        li      $t9, 1000000
event_wait:
        addiu   $t9, $t9, -1
        bne     $t9, $zero, event_wait
        nop
        mtc0    $zero, $12
        la      $s0, event_results
        la      $t0, event_blocks
        lw      $t1, 32($t0)
        lw      $t2, 4($t0)
        sw      $t1, 0($s0)                     # block 1 after the wait
        sw      $t2, 4($s0)                     # block 0 after the wait
        li      $a0, 0xF0000001
        ori     $a1, $zero, 0x1000
        lui     $t0, 0x8000
        addiu   $t0, $t0, 0x26E4                # the re-arming
        jalr    $t0
        nop
        la      $t0, event_blocks
        lw      $t1, 32($t0)
        lw      $t2, 4($t0)
        sw      $t1, 8($s0)                     # block 1 re-armed
        sw      $t2, 12($s0)                    # block 0 untouched
        b       return_to_caller
        nop

event_handler:
        la      $t0, event_handler_calls
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

# The kernel's delay, long enough for several vertical blanks, called with interrupts on: each one comes
# in at the end of a pass and the delay goes on from its loop head.
        .globl  run_delay
run_delay:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        jal     push_vblank_record
        nop
        addiu   $sp, $sp, -8
        li      $t0, SR_ON
        mtc0    $t0, $12
        li      $a0, 400000
        lui     $t0, 0x8000
        addiu   $t0, $t0, 0x2B20
        jalr    $t0
        nop
        mtc0    $zero, $12
        la      $t0, delay_results
        lw      $t1, 0($sp)
        sw      $v0, 0($t0)
        sw      $t1, 4($t0)
        sw      $a0, 8($t0)
        b       return_to_caller
        nop

# The root counters through the call tables: the installer puts the four counters on slot 1, a record
# on slot 2 counts every walk that reaches it, and an event block per counter calls a handler that
# counts. First timer 1 runs to its target (interrupt on target, reset and repeat) with only its
# source enabled; then it is disabled and the vertical blank, counter 3, is enabled instead; last the
# vertical blank's fast acknowledge is turned off. Each phase notes its event count, how often the
# walk reached slot 2, and `i_stat` afterwards: in the first two the counter's handler clears its own
# source alone and ends the exception, so the other source stays pending and slot 2 is never reached;
# in the last the walk goes on to slot 2 after every event.
        .globl  run_root_counters
run_root_counters:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        ori     $a0, $zero, 1
        kcall   0xC0, 0x00                      # the counters on slot 1
        ori     $a0, $zero, 2
        la      $a1, spy_record
        kcall   0xC0, 0x02
        la      $t0, event_blocks
        li      $t1, 0xF2000001
        li      $t2, 0xF2000003
        ori     $t3, $zero, 0x2000
        ori     $t4, $zero, 2
        ori     $t5, $zero, 0x1000
        la      $t6, counter_event_handler
        sw      $t1, 0($t0)                     # block 0: timer 1
        sw      $t3, 4($t0)
        sw      $t4, 8($t0)
        sw      $t5, 12($t0)
        sw      $t6, 16($t0)
        sw      $t2, 28($t0)                    # block 1: the vertical blank
        sw      $t3, 32($t0)
        sw      $t4, 36($t0)
        sw      $t5, 40($t0)
        sw      $t6, 44($t0)
        lui     $t0, IO
        sw      $zero, I_STAT($t0)              # nothing pending from before
        li      $a0, 0xF2000001                 # only the low half names the counter
        ori     $a1, $zero, 0x4000
        ori     $a2, $zero, 0x1000
        kcall   0xB0, 0x02
        la      $s0, counter_results
        sw      $v0, 0($s0)
        ori     $a0, $zero, 1
        kcall   0xB0, 0x04
        sw      $v0, 4($s0)
        jal     counter_wait
        nop
        ori     $a0, $zero, 1
        kcall   0xB0, 0x05
        lui     $t0, IO
        lw      $t1, I_STAT($t0)
        sw      $t1, 16($s0)                    # after timer 1's phase
        la      $t0, counter_event_calls
        lw      $t1, 0($t0)
        lw      $t2, 4($t0)
        sw      $t1, 8($s0)
        sw      $t2, 12($s0)
        jal     counter_next_phase
        nop
        ori     $a0, $zero, 3
        kcall   0xB0, 0x04
        sw      $v0, 20($s0)
        jal     counter_wait
        nop
        lui     $t0, IO
        lw      $t1, I_STAT($t0)
        sw      $t1, 32($s0)                    # after the vertical blank's phase
        la      $t0, counter_event_calls
        lw      $t1, 8($t0)
        lw      $t2, 12($t0)
        sw      $t1, 24($s0)
        sw      $t2, 28($s0)
        jal     counter_next_phase              # the vertical blank again, its fast acknowledge off
        nop
        ori     $a0, $zero, 3
        move    $a1, $zero
        kcall   0xC0, 0x0A
        sw      $v0, 36($s0)
        jal     counter_wait
        nop
        lui     $t0, IO
        sw      $zero, I_MASK($t0)
        la      $t0, counter_event_calls
        lw      $t1, 16($t0)
        lw      $t2, 20($t0)
        sw      $t1, 40($s0)
        sw      $t2, 44($s0)
        b       return_to_caller
        nop

counter_next_phase:
        la      $t0, counter_phase
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

# Runs with interrupts on for a while.
counter_wait:
        li      $t0, SR_ON
        mtc0    $t0, $12
        li      $t9, 600000
counter_wait_loop:
        addiu   $t9, $t9, -1
        bne     $t9, $zero, counter_wait_loop
        nop
        mtc0    $zero, $12
        jr      $ra
        nop

# The event blocks' handler: counts the event in the current phase's first word.
counter_event_handler:
        la      $t0, counter_phase
        lw      $t1, 0($t0)
        la      $t0, counter_event_calls
        sll     $t1, $t1, 3
        addu    $t0, $t0, $t1
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

# Slot 2's record: its verifier counts the walks that reach it, in the current phase's second word,
# and claims nothing; in the last phase, where the counters' handler leaves the vertical blank
# pending, it acknowledges it.
spy_verifier:
        la      $t0, counter_phase
        lw      $t2, 0($t0)
        la      $t0, counter_event_calls
        sll     $t1, $t2, 3
        addu    $t0, $t0, $t1
        lw      $t1, 4($t0)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 4($t0)
        addiu   $t2, $t2, -2
        bne     $t2, $zero, spy_done
        lui     $t0, IO
        addiu   $t1, $zero, -2
        sw      $t1, I_STAT($t0)
spy_done:
        jr      $ra
        move    $v0, $zero

# A wait that only an interrupt ends: timer 1's event is opened and enabled through the event services
# (B0 0x08, 0x0C), the timer runs to its target with interrupts on, and the wait service (B0 0x0A)
# polls until the counters' handler delivers the event; the test service (B0 0x0B) then finds the
# delivery consumed. Results: the handle, the test before, the wait, the test after, the block's status.
        .globl  run_event_wait
run_event_wait:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        ori     $a0, $zero, 1
        kcall   0xC0, 0x00                      # the counters on slot 1
        li      $a0, 0xF2000001
        ori     $a1, $zero, 2
        ori     $a2, $zero, 0x2000
        move    $a3, $zero
        kcall   0xB0, 0x08
        la      $s0, wait_results
        sw      $v0, 0($s0)
        move    $a0, $v0
        kcall   0xB0, 0x0C
        lw      $a0, 0($s0)
        kcall   0xB0, 0x0B
        sw      $v0, 4($s0)
        lui     $t0, IO
        sw      $zero, I_STAT($t0)
        li      $a0, 0xF2000001
        ori     $a1, $zero, 0x4000
        ori     $a2, $zero, 0x1000
        kcall   0xB0, 0x02
        ori     $a0, $zero, 1
        kcall   0xB0, 0x04
        li      $t0, SR_ON
        mtc0    $t0, $12
        lw      $a0, 0($s0)
        kcall   0xB0, 0x0A
        sw      $v0, 8($s0)
        mtc0    $zero, $12
        lw      $a0, 0($s0)
        kcall   0xB0, 0x0B
        sw      $v0, 12($s0)
        ori     $a0, $zero, 1
        kcall   0xB0, 0x05
        la      $t0, event_blocks
        lw      $t1, 4($t0)
        nop
        sw      $t1, 16($s0)
        b       return_to_caller
        nop

# Two threads through the thread services: thread block 1 is made free and opened (B0 0x0E) with its
# own entry and stack, and the program changes to it (B0 0x10) and back twice, through the
# change-thread system call. Each side notes its steps; each goes on where it left, its s1 intact.
        .globl  run_thread_change
run_thread_change:
        la      $t0, caller_regs
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        jal     kernel_setup
        nop
        la      $t0, threads
        ori     $t1, $zero, 0x1000
        sw      $t1, 192($t0)                   # block 1 free
        la      $a0, thread_entry
        la      $a1, thread_stack_top
        move    $a2, $gp
        kcall   0xB0, 0x0E
        la      $s0, thread_results
        sw      $v0, 0($s0)
        li      $s1, 0x11110000
        jal     thread_note
        ori     $a0, $zero, 1
        lw      $a0, 0($s0)
        kcall   0xB0, 0x10
        jal     thread_note
        ori     $a0, $zero, 3
        lw      $a0, 0($s0)
        kcall   0xB0, 0x10
        jal     thread_note
        ori     $a0, $zero, 5
        sw      $s1, 4($s0)
        sw      $zero, 0x110($zero)             # no thread table: the run ends with the program's return
        b       return_to_caller
        sw      $zero, 0x114($zero)

thread_entry:
        li      $s1, 0x22220000
        jal     thread_note
        ori     $a0, $zero, 2
        lui     $a0, 0xFF00                     # thread 0
        kcall   0xB0, 0x10
        jal     thread_note
        ori     $a0, $zero, 4
        la      $t0, thread_results
        sw      $s1, 8($t0)
        sw      $sp, 12($t0)
        lui     $a0, 0xFF00
        kcall   0xB0, 0x10
thread_stop:
        b       thread_stop
        nop

# Appends a0 to the notes.
thread_note:
        la      $t0, thread_note_count
        lw      $t1, 0($t0)
        la      $t3, thread_notes
        sll     $t2, $t1, 2
        addu    $t3, $t3, $t2
        sw      $a0, 0($t3)
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)

return_to_caller:
        la      $t0, caller_regs
        lw      $ra, 0($t0)
        lw      $sp, 4($t0)
        jr      $ra
        nop

        .data
        .balign 4
# Each vector: its address, then its four words (k0 or t0 := the kernel's routine, jump to it).
vector_words:
        .word   0x80, 0x3C1A0000, 0x275A27AC, 0x03400008, 0
        .word   0xA0, 0x3C080000, 0x25082A80, 0x01000008, 0
        .word   0xB0, 0x3C080000, 0x25082AA0, 0x01000008, 0
        .word   0xC0, 0x3C080000, 0x25082AC0, 0x01000008, 0
vblank_record:
        .word   0, vblank_handler, vblank_verifier, 0
spy_record:
        .word   0, 0, spy_verifier, 0

        .bss
        .balign 4
        .globl  handler_slots, process_block, threads, event_blocks
        .globl  verifier_calls, handler_calls, handler_bad_args, resume_pcs, saved_regs, gte_misses
        .globl  syscall_results, event_results, event_handler_calls, delay_results
        .globl  counter_results, counter_event_calls, counter_phase
handler_slots:  .space  32
process_block:  .space  8
threads:        .space  2 * 192
event_blocks:   .space  4 * 28
caller_regs:    .space  8
verifier_calls: .space  4
handler_calls:  .space  4
handler_bad_args: .space 4
resume_pcs:     .space  64 * 4
saved_regs:     .space  34 * 4
gte_misses:     .space  4
syscall_results: .space 7 * 4
event_results:  .space  4 * 4
event_handler_calls: .space 4
delay_results:  .space  3 * 4
counter_results: .space 12 * 4
counter_event_calls: .space 6 * 4             # per phase: events, walks that reached slot 2
counter_phase:  .space  4
        .globl  wait_results, thread_results, thread_notes, thread_note_count
wait_results:   .space  5 * 4
thread_results: .space  4 * 4
thread_notes:   .space  8 * 4
thread_note_count: .space 4
thread_stack:   .space  1024
thread_stack_top:

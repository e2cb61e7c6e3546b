/* guest-base: 0x80010000
 * Small routines whose translation and cycle cost follow from the generated-function contract alone:
 * each sits at a fixed offset (so that its cache lines are known) and is called by the tests on its own. */
        .set    noreorder
        .set    noat
        .text
        .globl  _start
_start:
        jr      $ra
        nop

/* v0 counts down from 10: one block in front of the loop, the loop, one block after it. */
        .org    0x10
        .globl  count_down
count_down:
        addiu   $v0, $zero, 10
1:      addiu   $v0, $v0, -1
        bne     $v0, $zero, 1b
        nop
        jr      $ra
        nop

/* The branch compares v0 as it was before its delay slot rewrote it. */
        .org    0x40
        .globl  delay_reads_old
delay_reads_old:
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 0x4d
        addiu   $v1, $zero, 1
1:      jr      $ra
        nop

/* A delay slot that writes ra does not change where the call returns. */
        .org    0x60
        .globl  jal_keeps_ra
jal_keeps_ra:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     leaf_ra
        addiu   $ra, $zero, 5
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .org    0x80
        .globl  leaf_ra
leaf_ra:
        jr      $ra
        or      $v0, $ra, $zero

/* fall_a runs straight into the next function's entry. */
        .org    0xA0
        .globl  fall_a
fall_a:
        addiu   $v0, $v0, 1
        .globl  fall_b
fall_b:
        addiu   $v0, $v0, 2
        jr      $ra
        nop

/* A word no R3000A instruction has: the reserved-instruction exception. */
        .org    0xC0
        .globl  reserved_word
reserved_word:
        addiu   $v0, $zero, 3
        .word   0x50000000
        nop
        jr      $ra
        nop

        .org    0xE0
        .globl  unaligned_load
unaligned_load:
        lw      $v0, 1($a0)
        jr      $ra
        nop

        .org    0x100
        .globl  break_seven
break_seven:
        break   7
        jr      $ra
        nop

        .org    0x120
        .globl  addi_edge
addi_edge:
        addi    $v0, $a0, 8
        jr      $ra
        nop

/* mflo right after mult waits for the multiplier. */
        .org    0x140
        .globl  mult_stall
mult_stall:
        mult    $a0, $a1
        mfhi    $v0
        mflo    $v1
        jr      $ra
        nop

/* syscall with a0 = 1 (enter a critical section) completes inside the runtime. */
        .org    0x160
        .globl  syscall_critical
syscall_critical:
        addiu   $a0, $zero, 1
        syscall
        addiu   $v1, $zero, 9
        jr      $ra
        nop

/* The words 0x184-0x18B form a patch range in the entry list of the bios-form test module. */
        .org    0x180
        .globl  patch_sample
patch_sample:
        addiu   $v0, $zero, 1
        addiu   $v0, $v0, 2
        addiu   $v0, $v0, 4
        jr      $ra
        nop

/* A loop that branches back to the function's own entry. */
        .org    0x1A0
        .globl  loop_to_entry
loop_to_entry:
        addiu   $v0, $v0, -1
        bgtz    $v0, loop_to_entry
        nop
        jr      $ra
        nop

/* BLTZAL links whether or not it is taken. */
        .org    0x1C0
        .globl  link_not_taken
link_not_taken:
        or      $t0, $ra, $zero
        bltzal  $a1, 1f
        nop
        or      $v0, $ra, $zero
1:      jr      $t0
        nop

/* A syscall with whatever function code the caller left in a0. */
        .org    0x1E0
        .globl  syscall_given
syscall_given:
        syscall
        addiu   $v1, $zero, 9
        jr      $ra
        nop

/* RFE in the delay slot of the return. */
        .org    0x200
        .globl  rfe_pop
rfe_pop:
        jr      $ra
        rfe

/* fall_c runs straight into fall_d, which calls a leaf: the call of a function entered by a fall-through. */
        .org    0x220
        .globl  fall_c
fall_c:
        addiu   $v1, $zero, 7
        .globl  fall_d
fall_d:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     leaf_ra
        nop
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8

/* Two loads, then an ADDI that overflows: the exception is raised on the scoreboard the loads left. */
        .org    0x260
        .globl  loads_then_overflow
loads_then_overflow:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addi    $v0, $a1, 8
        jr      $ra
        nop

/* A divide's result right after a load: the wait pays off the load's countdown, all of it while the divide
 * (a1 nonzero) still runs, nothing when the unit finished long ago. */
        .org    0x280
        .globl  load_then_divide_result
load_then_divide_result:
        beq     $a1, $zero, 1f
        nop
        divu    $zero, $a0, $a2
1:      lw      $t0, 0($a3)
        mfhi    $v0
        addu    $v1, $v0, $t0
        jr      $ra
        nop

/* Two calls of a leaf whose last load is its result: after each return the caller's words pay from the
 * load's countdown, until a word names v0 with two cycles of it left, or after it ran out. */
        .org    0x2A0
        .globl  call_then_use_load
call_then_use_load:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     load_leaf
        nop
        addiu   $v1, $a1, 1
        addiu   $v1, $v1, 2
        addu    $v1, $v1, $v0
        jal     load_leaf
        addiu   $a0, $a0, 4
        addiu   $v1, $v1, 1
        addiu   $v1, $v1, 1
        addiu   $v1, $v1, 1
        addiu   $v1, $v1, 1
        addiu   $v1, $v1, 1
        addu    $v1, $v1, $v0
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .org    0x300
        .globl  load_leaf
load_leaf:
        lw      $v0, 0($a0)
        jr      $ra
        nop

/* A call of a short function of loads, stores and a branch, whose entry goes on in its quiet copy with what
 * the call's check answered and the caller's tests found. a0 points at four words of data. */
        .org    0x320
        .globl  call_worker
call_worker:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     worker
        nop
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .org    0x360
        .globl  worker
worker:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        nop
        addu    $t0, $t0, $t1
        sw      $t0, 8($a0)
        bne     $t0, $zero, 1f
        addiu   $v0, $t0, 1
        addiu   $v0, $v0, 2
1:      sw      $v0, 12($a0)
        lw      $v1, 8($a0)
        nop
        jr      $ra
        addu    $v0, $v0, $v1

/* A call in the delay slot of a branch takes its step alone: no link, no call, the branch still goes on.
 * The step after the load spends its countdown, as the word's step would. a0 points at a word of data. */
        .org    0x3A0
        .globl  slot_transfer
slot_transfer:
        or      $t0, $ra, $zero
        lw      $v1, 0($a0)
        beq     $zero, $zero, 1f
        jal     leaf_ra
        addiu   $v0, $zero, 1
1:      or      $v0, $ra, $zero
        jr      $t0
        nop

/* A jump through r0 goes to 0, the dispatch loop's "none", after its delay slot. */
        .org    0x3C0
        .globl  jump_through_zero
jump_through_zero:
        addiu   $v0, $zero, 1
        jr      $zero
        addiu   $v1, $zero, 2

/* Unaligned accesses after aligned ones of the same straight run, whose scoreboard work a quiet copy keeps
 * back: a load (a0 + 1) after two loads, and a store (a1 + 2) after a load. a0 and a1 point at data. */
        .org    0x3E0
        .globl  loads_then_unaligned_load
loads_then_unaligned_load:
        lw      $v0, 0($a0)
        lw      $t0, 4($a0)
        lw      $v1, 1($a0)
        jr      $ra
        nop

        .org    0x400
        .globl  load_then_unaligned_store
load_then_unaligned_store:
        lw      $v0, 0($a0)
        sw      $v0, 2($a1)
        addiu   $v1, $zero, 5
        jr      $ra
        nop

# guest-base: 0x80180000
# A caller of the boot program's kernel call stubs: it opens an event through the B0 0x08 stub, closes
# it by a call of the stub's fourth word (which runs on into the B0 0x09 stub), enters the critical
# section twice, waits in it until a vertical blank has become pending, and leaves it. Each result goes
# to `results`; then it goes to `finished`, where it stays (the test stops there).
        .set    noreorder
        .set    noat

        .equ    OPEN_EVENT, 0x801D2394
        .equ    OPEN_EVENT_FOURTH, 0x801D23A0
        .equ    ENTER_SECTION, 0x801D23E4
        .equ    LEAVE_SECTION, 0x801D23F4
        .equ    I_STAT, 0x1F801070

        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -32
        la      $s0, results
        lui     $a0, 0xF000             # a driver event of the card: class, kind, mode, no handler
        ori     $a0, $a0, 0x0011
        addiu   $a1, $zero, 0x0004
        addiu   $a2, $zero, 0x2000
        jal     OPEN_EVENT
        addu    $a3, $zero, $zero
        .globl  open_returned
open_returned:
        sw      $v0, 0($s0)
        addu    $a0, $v0, $zero
        jal     OPEN_EVENT_FOURTH
        nop
        sw      $v0, 4($s0)
        jal     ENTER_SECTION
        nop
        sw      $v0, 8($s0)
        jal     ENTER_SECTION
        nop
        sw      $v0, 12($s0)
        lui     $t0, 0x1F80
.Lwait:
        lw      $t1, 0x1070($t0)        # until the vertical blank's request is pending
        nop
        andi    $t1, $t1, 1
        beq     $t1, $zero, .Lwait
        nop
        addiu   $v0, $zero, 0x55        # kept by the leaving stub
        jal     LEAVE_SECTION
        nop
        .globl  left
left:
        sw      $v0, 16($s0)
        .globl  finished
finished:
        j       finished
        nop

        .data
        .globl  results
results:
        .word   0, 0, 0, 0, 0

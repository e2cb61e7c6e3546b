# guest-base: 0x80100000
# A program on the boot program's memory-card events: it starts the card layer as the card start-up
# wrapper does (a0 = 1), has the test empty the first slot, checks channel 0, shuts the card layer down
# and calls `DONE`. Before the check it waits until the kernel's card services have no request in flight
# on either port (the boot's loads of both cards) and clears the service events those requests
# delivered. The check's result goes to `results`. `STARTED`, `EMPTY` and `DONE` are words of the boot
# program's data where the test has rows.
        .set    noreorder
        .set    noat

        .equ    START_UP, 0x801D1B88
        .equ    SHUTDOWN, 0x801D1D50
        .equ    CHECK, 0x801D2214
        .equ    SERVICE_CLEAR, 0x801D1F08
        .equ    PORT_STATES, 0x4BA4             # the card services' two port words: 0 idle
        .equ    STARTED, 0x801DE1C0             # data words, never code: the test's rows
        .equ    EMPTY, 0x801DE1C8
        .equ    DONE, 0x801DE1CC

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $s0, results
        jal     START_UP
        addiu   $a0, $zero, 1
        jal     STARTED
        nop
        jal     EMPTY
        nop
        jal     idle_and_clear
        nop
        addu    $a0, $zero, $zero
        jal     CHECK
        addu    $a1, $zero, $zero
        sw      $v0, 0($s0)
        jal     SHUTDOWN
        nop
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

idle_and_clear:
        lw      $t1, PORT_STATES($zero)
        lw      $t2, PORT_STATES + 4($zero)
        nop
        or      $t1, $t1, $t2
        bne     $t1, $zero, idle_and_clear
        nop
        j       SERVICE_CLEAR           # it returns to the caller
        nop

        .data
        .globl  results
results:
        .word   0x55555555

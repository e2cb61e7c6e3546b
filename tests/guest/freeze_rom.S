# guest-base: 0xBFC00000
# A ROM that wedges the console: interrupts off, then a branch to itself for ever, all in the one function
# at the reset vector that the generator compiles. Frames still come (the devices keep time); the guest
# never moves on.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        mtc0    $zero, $12              # SR := 0: no interrupt is ever taken
        nop
spin_forever:
        b       spin_forever
        nop

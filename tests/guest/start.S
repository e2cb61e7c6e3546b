# Entry of every guest test program: called like a function (ra = where to return), runs main, returns.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     main
        nop
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8

# A game's initialising store into an option cell: _start writes its default 3 to option_cell with one
# sb at option_init_store, then a second, undeclared sb writes 7 to other_cell.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, option_init_store, option_cell, other_cell

# Stores the defaults; changes t0, t1.
_start:
        la      $t1, option_cell
        li      $t0, 3
option_init_store:
        sb      $t0, 0($t1)
        li      $t0, 7
        sb      $t0, 4($t1)             # other_cell
        jr      $ra
        nop

        .data
        .align  2
option_cell:
        .word   0
other_cell:
        .word   0

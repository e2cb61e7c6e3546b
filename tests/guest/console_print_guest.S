# guest-base: 0x80180000
# A caller of the boot program's formatted print: for each row of its table (a format and five argument
# words) it calls the print at 0x801D2464, the first three arguments in a1-a3 and the other two on its
# stack, and keeps each result in `results`. At the row with a null format it goes to `finished`, where
# it stays (the test stops there).
        .set    noreorder
        .set    noat

        .equ    PRINT, 0x801D2464

        .section .text.start, "ax"
        .globl  _start
_start:
        addiu   $sp, $sp, -48
        la      $s0, table
        la      $s1, results
.Lnext:
        lw      $a0, 0($s0)
        lw      $a1, 4($s0)
        lw      $a2, 8($s0)
        beq     $a0, $zero, .Ldone
        nop
        lw      $a3, 12($s0)
        lw      $t0, 16($s0)
        lw      $t1, 20($s0)
        sw      $t0, 16($sp)
        jal     PRINT
        sw      $t1, 20($sp)
        sw      $v0, 0($s1)
        addiu   $s1, $s1, 4
        b       .Lnext
        addiu   $s0, $s0, 24
.Ldone:
        .globl  finished
finished:
        j       finished
        nop

        .data
        .globl  table, results, rows
table:
        .word   f_plain, 0, 0, 0, 0, 0
        .word   f_decimal, 0x80000000, -7, 7, 42, -42
        .word   f_widths, -7, 7, 0x1F, 0, 0
        .word   f_short, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0
        .word   f_star, -5, 42, -1, 42, 0
        .word   f_fill, 42, 42, s_ab, 'x', 0
        .word   f_strings, s_abcdef, 0, s_ab, s_ab, 0
        .word   f_digits, 0, 255, 255, 255, 0
        .word   f_other, 5, 0, 0, 0, 0
        .word   f_tabs, 1, 22, 333, 0, 0
        .word   f_end, 9, 0, 0, 0, 0
        .word   0, 0, 0, 0, 0, 0
        .set    rows, 11
results:
        .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

f_plain:    .asciz  "Plain text, not counted\n"
f_decimal:  .asciz  "%d|%.3d|%.3d|%+d|% d\n"
f_widths:   .asciz  "[%5.3d] [%-4d] [%#.4x] [%#x] [%.0d]\n"
f_short:    .asciz  "%hu %ho %hx %hd\n"
f_star:     .asciz  "[%*d] [%.*d]\n"
f_fill:     .asciz  "[%-05d] [%05.3d] [%05s] [%03c]\n"
f_strings:  .asciz  "%.3s|%s|%5s|%-5s|\n"
f_digits:   .asciz  "%.0X%x %X%x %#X\n"
f_other:    .asciz  "%z %% %d\n"
f_tabs:     .asciz  "a\t%d\tbb\t%d\t%d\n"
f_end:      .asciz  "ends after %d%"
s_abcdef:   .asciz  "abcdef"
s_ab:       .asciz  "ab"

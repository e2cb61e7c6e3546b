# The frame of the BIOS's own run in ROM: the start-up of its C program, the end it halts in, and the
# table of routines the start-up's table walk calls.
        .include "bios.inc"

# The end of the program (a0 = status): a non-zero status loops in 0xBFC08390, a zero one calls
# 0xBFC08388 and loops here. Every pass checks for interrupts. Never returns; changes sp and ra.
        rom_routine rom_halt, 0xBFC09108, 0xBFC0912C
        addiu   $sp, $sp, -24
        beq     $a0, $zero, zero_status
        sw      $ra, 20($sp)
        jal     0xBFC08390              # loops for ever
        nop
zero_status:
        jal     0xBFC08388              # returns at once
        nop
        stops_here 0xBFC09124
halted:
        b       halted
        nop

# The start-up of the C program: the fixed row of start-up steps, the start-up text, main with no
# arguments, and exit with main's result. Never returns; changes a0-a2, sp and ra.
        rom_routine rom_runtime_start, 0xBFC0912C, 0xBFC09198
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     0xBFC08370
        nop
        jal     0xBFC08398
        nop
        jal     0xBFC08330
        nop
        lui     $a0, %hi(0xBFC09F4C)
        jal     0xBFC08338              # the start-up text to the console
        addiu   $a0, $a0, %lo(0xBFC09F4C)
        jal     0xBFC083B8              # the start-up routine tables
        nop
        jal     0xBFC08378
        nop
        jal     0xBFC083A0
        nop
        jal     0xBFC08380
        nop
        jal     0xBFC083A8
        nop
        move    $a0, $zero
        move    $a1, $zero
        jal     program_main
        move    $a2, $zero
        placed_at 0xBFC09190
        jal     program_exit            # returns (never) to the next routine's entry
        move    $a0, $v0

# The second start-up routine table: its one entry is empty, so the table walk calls nothing.
        rom_data start_up_table, 0xBFC00080, 0xBFC00084
        .word   0

# The start-up routine tables: two runs of routine addresses in the image, each word called once unless
# it is 0, and then the error location pointer handed to the empty hook, which returns to the caller.
        .include "bios.inc"

        .equ    ERROR_LOCATION, 0x00004B88
        .equ    ERROR_LOCATION_HOOK, 0xBFC083B0

# Calls every non-zero word of 0xBFC00080-0xBFC00080 (no word) and of 0xBFC00080-0xBFC00084. Returns
# through the hook with v0 = 0 and a0 = the error location pointer; keeps s0-s2.
        rom_routine start_up_tables, 0xBFC083B8, 0xBFC08478
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lui     $s1, 0xBFC0
        addiu   $s1, $s1, 0x80                  # the first table's end
        lui     $s0, 0xBFC0
        addiu   $s0, $s0, 0x80                  # and its start
        subu    $s1, $s1, $s0
        sw      $s2, 24($sp)
        sw      $ra, 28($sp)
        sra     $s1, $s1, 2                     # the entry count
        addu    $s2, $zero, $zero
        placed_at 0xBFC083E8
first_table_test:
        bne     $s2, $s1, first_table_entry
        nop
        lui     $s0, 0xBFC0
        addiu   $s0, $s0, 0x80
        lui     $s1, 0xBFC0
        addiu   $s1, $s1, 0x84
        subu    $s1, $s1, $s0
        sra     $s1, $s1, 2
        addu    $s2, $zero, $zero
        placed_at 0xBFC0840C
second_table_test:
        bne     $s2, $s1, second_table_entry
        addu    $v0, $zero, $zero
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        lw      $a0, ERROR_LOCATION($zero)
        j       ERROR_LOCATION_HOOK
        addiu   $sp, $sp, 32
        placed_at 0xBFC08430
first_table_entry:
        lw      $v0, 0($s0)
        nop
        beq     $v0, $zero, first_table_step
        nop
        jalr    $v0
        nop
        placed_at 0xBFC08448
first_table_step:
        addiu   $s2, $s2, 1
        j       first_table_test
        addiu   $s0, $s0, 4
        placed_at 0xBFC08454
second_table_entry:
        lw      $v0, 0($s0)
        nop
        beq     $v0, $zero, second_table_step
        nop
        jalr    $v0
        nop
        placed_at 0xBFC0846C
second_table_step:
        addiu   $s2, $s2, 1
        j       second_table_test
        addiu   $s0, $s0, 4

# The file layer's directory search and format: each finds the device a name's prefix selects, binds a
# file record to it and hands the request to the device's own routine. One record, kept at 0x4BF4 from
# the first search until the next start-up, serves every search.
        .include "bios.inc"
        .include "file_layer.inc"

        .equ    DEVICE_FIRST_FILE, 0x34        # the device routines these reach
        .equ    DEVICE_NEXT_FILE, 0x38
        .equ    DEVICE_FORMAT, 0x3C
        .equ    SEARCH_IN_USE, 1               # the search record's flags while it is the search's

# First file (a0 = name with its device prefix, a1 = the directory-entry record to fill): takes the
# search record (allocating it on the first search), binds it to the device and returns the device's
# first-file result; 0 with 24 in the error word when no record is free, 19 when no device has the
# prefix. The record is marked in use as soon as it is the search's and stays marked, an unknown
# prefix included, so that no open takes it from under a search that goes on later.
# Changes what the calls change.
#
# The frame: the device word at 16, the unit word at 20, s2-s0 at 24-32, ra at 36.
        rom_routine search_first, 0xBFC03F00, 0xBFC03FB0
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s0, 32($sp)
        sw      $s1, 28($sp)
        sw      $s2, 24($sp)
        lw      $s0, SEARCH_RECORD($zero)
        move    $s1, $a0                # the name
        bne     $s0, $zero, first_parse
        move    $s2, $a1                # the directory-entry record
        jal     FILE_ALLOCATE
        nop
        sw      $v0, SEARCH_RECORD($zero)  # kept even when it is 0
        bne     $v0, $zero, first_parse
        move    $s0, $v0
        b       first_failed
        addiu   $t0, $zero, ERROR_NO_RECORD
first_parse:
        addiu   $t0, $zero, SEARCH_IN_USE
        sw      $t0, FILE_FLAGS($s0)
        move    $a0, $s1
        addiu   $a1, $sp, 16
        jal     PREFIX_PARSE
        addiu   $a2, $sp, 20
        addiu   $t0, $zero, -1
        beq     $v0, $t0, first_no_device
        move    $a1, $v0                # the pattern after the prefix
        lw      $t0, 20($sp)
        lw      $t1, 16($sp)
        sw      $t0, FILE_UNIT($s0)
        sw      $t1, FILE_DEVICE($s0)
        lw      $t9, DEVICE_FIRST_FILE($t1)
        move    $a0, $s0
        jalr    $t9
        move    $a2, $s2
        b       first_return
        nop
first_no_device:
        addiu   $t0, $zero, ERROR_NO_DEVICE
first_failed:
        sw      $t0, FILE_ERROR_WORD($zero)
        move    $v0, $zero
first_return:
        lw      $ra, 36($sp)
        lw      $s2, 24($sp)
        lw      $s1, 28($sp)
        lw      $s0, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC03FB0

# Next file (a0 = the directory-entry record): a tail call of the search record's device's next-file
# routine with the record, whose result is the routine's. It needs a first file since start-up; without
# one it reads its record's address as 0.
        rom_routine search_next, 0xBFC03FB0, 0xBFC03FD4
        lw      $t0, SEARCH_RECORD($zero)
        move    $a1, $a0
        lw      $t1, FILE_DEVICE($t0)
        move    $a0, $t0
        lw      $t9, DEVICE_NEXT_FILE($t1)
        nop
        jr      $t9
        nop
        fill_to 0xBFC03FD4

# Format (a0 = name with its device prefix): takes a free record for the call, binds it to the device
# and calls the device's format routine; v0 = 1 when that returned 0. Otherwise 0 with the error word
# 24 (no free record), 19 (no device has the prefix) or the code the device left in the record. The
# record is free again on return. Changes what the calls change.
#
# The frame: the device word at 16, the unit word at 20, s1 and s0 at 28-32, ra at 36.
        rom_routine device_format, 0xBFC03FD4, 0xBFC04080
        addiu   $sp, $sp, -40
        sw      $ra, 36($sp)
        sw      $s0, 32($sp)
        sw      $s1, 28($sp)
        jal     FILE_ALLOCATE
        move    $s1, $a0                # the name
        bne     $v0, $zero, format_parse
        move    $s0, $v0
        b       format_failed
        addiu   $t0, $zero, ERROR_NO_RECORD
format_parse:
        move    $a0, $s1
        addiu   $a1, $sp, 16
        jal     PREFIX_PARSE
        addiu   $a2, $sp, 20
        addiu   $t0, $zero, -1
        bne     $v0, $t0, format_device
        nop
        sw      $zero, FILE_FLAGS($s0)
        b       format_failed
        addiu   $t0, $zero, ERROR_NO_DEVICE
format_device:
        lw      $t0, 20($sp)
        lw      $t1, 16($sp)
        sw      $t0, FILE_UNIT($s0)
        sw      $t1, FILE_DEVICE($s0)
        lw      $t9, DEVICE_FORMAT($t1)
        move    $a0, $s0
        jalr    $t9
        nop
        sw      $zero, FILE_FLAGS($s0)
        bne     $v0, $zero, format_refused
        nop
        b       format_return
        addiu   $v0, $zero, 1
format_refused:
        lw      $t0, FILE_ERROR($s0)
        nop
format_failed:
        sw      $t0, FILE_ERROR_WORD($zero)
        move    $v0, $zero
format_return:
        lw      $ra, 36($sp)
        lw      $s1, 28($sp)
        lw      $s0, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 40
        fill_to 0xBFC04080

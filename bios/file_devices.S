# The file layer's start-up and its device table: the start-up that publishes and clears the tables,
# the word at 0x5F14 and its two accessors, the device list, the lookup by name, adding and removing a
# device and the flag query of a handle's device.
        .include "bios.inc"
        .include "file_layer.inc"
        .include "kernel.inc"

# Start-up (a0 = standard-stream mode): publishes the two tables, keeps the mode, clears the file table
# byte by byte and numbers its records, sets up the standard streams between POST 1 and 2, clears the
# directory-search record and the word at 0x5F14, turns on the patch lookup's switch word (the boot
# runs this start-up, and nothing else sets the word), and ends with A0 functions 0x96 and 0x97 (the
# second a tail call whose result is start-up's). The device table is not cleared. Changes t0-t3 and
# what the calls change.
        rom_routine file_startup, 0xBFC04080, 0xBFC0414C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $t0, $zero, FILE_TABLE_BYTES
        sw      $t0, FILE_TABLE_BYTES_PTR($zero)
        addiu   $t0, $zero, DEVICE_TABLE
        sw      $t0, DEVICE_TABLE_PTR($zero)
        addiu   $t0, $zero, FILE_TABLE
        sw      $t0, DEVICE_TABLE_END_PTR($zero)  # the device table ends where the file table starts
        sw      $t0, FILE_TABLE_PTR($zero)
        sw      $a0, STREAM_MODE($zero)
        addiu   $t1, $zero, FILE_TABLE_END
startup_clear:
        sb      $zero, 0($t0)
        addiu   $t0, $t0, 1
        bne     $t0, $t1, startup_clear
        nop
        move    $t2, $zero
        addiu   $t0, $zero, FILE_TABLE + FILE_HANDLE
        addiu   $t3, $zero, FILE_COUNT
startup_number:
        sw      $t2, 0($t0)
        addiu   $t2, $t2, 1
        bne     $t2, $t3, startup_number
        addiu   $t0, $t0, FILE_SIZE
        lui     $t0, POST_HI
        addiu   $t1, $zero, 1
        jal     STREAM_SETUP            # a0 still the mode
        sb      $t1, POST_LO($t0)
        lui     $t0, POST_HI
        addiu   $t1, $zero, 2
        sb      $t1, POST_LO($t0)
        sw      $zero, SEARCH_RECORD($zero)
        sw      $zero, FILE_LAYER_WORD($zero)
        a0_call 0x96
        addiu   $t0, $zero, 1                   # a library call site no patch table knows is
        sw      $t0, PATCH_SWITCH($zero)        # reported and passed over instead of stopping the console
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        a0_jump 0x97
        fill_to 0xBFC0414C

# The word at 0x5F14: v0 = its value; changes v0.
        rom_routine file_layer_word, 0xBFC0414C, 0xBFC0415C
        lw      $v0, FILE_LAYER_WORD($zero)
        nop
        jr      $ra
        nop

# Stores a0 as the word at 0x5F14; changes nothing else.
        rom_routine set_file_layer_word, 0xBFC0415C, 0xBFC04168
        sw      $a0, FILE_LAYER_WORD($zero)
        jr      $ra
        nop

# Device list: prints a row with the name and the description of each installed device, in slot
# order. Changes what the print changes.
        rom_routine device_list, 0xBFC04168, 0xBFC041D0
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        addiu   $s0, $zero, DEVICE_TABLE
        addiu   $s1, $zero, DEVICE_TABLE_END
list_next:
        lw      $a1, DEVICE_NAME($s0)
        nop
        bne     $a1, $zero, list_print
        nop
list_step:
        addiu   $s0, $s0, DEVICE_SIZE
        bne     $s0, $s1, list_next
        nop
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
list_print:
        lw      $a2, DEVICE_DESCRIPTION($s0)
        lui     $a0, %hi(TEXT_DEVICE_ROW)
        jal     PRINT
        addiu   $a0, $a0, %lo(TEXT_DEVICE_ROW)
        j       list_step
        nop
        fill_to 0xBFC041D0

# Device lookup (a0 = name): v0 = the first record, in slot order, whose name compares equal through
# A0 function 0x17, or 0 after the two messages and the device list. Changes what the calls change.
        rom_routine device_lookup, 0xBFC041D0, 0xBFC04270
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s1, $a0                # the name wanted
        addiu   $s0, $zero, DEVICE_TABLE
lookup_next:
        addiu   $t0, $zero, DEVICE_TABLE_END
        beq     $s0, $t0, lookup_none
        nop
        lw      $a0, DEVICE_NAME($s0)
        nop
        beq     $a0, $zero, lookup_step
        nop
        move    $a1, $s1
        a0_call 0x17                    # v0 = 0 when the texts are equal
        beq     $v0, $zero, lookup_found
        nop
lookup_step:
        b       lookup_next
        addiu   $s0, $s0, DEVICE_SIZE
lookup_none:
        lui     $a0, %hi(TEXT_NO_DEVICE)
        addiu   $a0, $a0, %lo(TEXT_NO_DEVICE)
        jal     PRINT
        move    $a1, $s1
        lui     $a0, %hi(TEXT_KNOWN_DEVICES)
        jal     PRINT
        addiu   $a0, $a0, %lo(TEXT_KNOWN_DEVICES)
        jal     DEVICE_LIST
        nop
        b       lookup_done
        move    $v0, $zero
lookup_found:
        move    $v0, $s0
lookup_done:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        fill_to 0xBFC04270

# Remove-device (a0 = name): runs the first matching record's remove routine with a0 = the name, then
# frees its slot; v0 = 1, or 0 when no record has the name. The name is kept in the caller's argument
# area across the comparisons. Changes what the calls change.
        rom_routine device_remove, 0xBFC04270, 0xBFC04304
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        sw      $a0, 32($sp)
        addiu   $s0, $zero, DEVICE_TABLE
remove_next:
        addiu   $t0, $zero, DEVICE_TABLE_END
        beq     $s0, $t0, remove_none
        nop
        lw      $a1, DEVICE_NAME($s0)
        nop
        beq     $a1, $zero, remove_step
        nop
        lw      $a0, 32($sp)
        a0_call 0x17
        placed_at 0xBFC042B0
        bne     $v0, $zero, remove_step
        nop
        placed_at 0xBFC042B8
        lw      $t0, DEVICE_REMOVE($s0)
        nop
        lw      $a0, 32($sp)            # the other argument registers hold what the comparison left
        nop
        jalr    $t0
        nop
        placed_at 0xBFC042D0
        sw      $zero, DEVICE_NAME($s0) # the slot is free only after the device's remove routine
        b       remove_done
        addiu   $v0, $zero, 1
remove_step:
        b       remove_next
        addiu   $s0, $s0, DEVICE_SIZE
remove_none:
        move    $v0, $zero
remove_done:
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        fill_to 0xBFC04304

# Flag query (a0 = handle): v0 = bit 1 of the flags of the device the handle's record last held, 0 for
# a handle of 16 or more. The record's own flags are not examined: a record never opened holds device
# 0, and the flags are then read from guest address 4. Changes v0, t0-t2, HI and LO.
        rom_routine device_flag_query, 0xBFC0459C, 0xBFC045E0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     HANDLE_RECORD
        nop
        placed_at 0xBFC045AC
        beq     $v0, $zero, flag_done
        nop
        lw      $t1, FILE_DEVICE($v0)
        nop
        lw      $t2, DEVICE_FLAGS($t1)
        nop
        srl     $t2, $t2, 1
        andi    $v0, $t2, 1
flag_done:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        fill_to 0xBFC045E0

# Add (a0 = an 80-byte device descriptor): copies it into the first free slot with A0 function 0x2A,
# calls A0 function 0x44, then the copy's init routine; v0 = 1, or 0 with nothing changed when all ten
# slots are in use. Changes what the calls change.
        rom_routine device_add, 0xBFC045E0, 0xBFC04668
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        addiu   $s1, $zero, 0xA0        # the A0 vector, for the two calls in a row
        addiu   $s0, $zero, DEVICE_TABLE
        addiu   $t0, $zero, DEVICE_TABLE_END
add_next:
        lw      $t1, DEVICE_NAME($s0)
        nop
        beq     $t1, $zero, add_found
        nop
        addiu   $s0, $s0, DEVICE_SIZE
        bne     $s0, $t0, add_next
        nop
        b       add_done
        move    $v0, $zero
add_found:
        move    $a1, $a0
        move    $a0, $s0
        addiu   $a2, $zero, DEVICE_SIZE
        addiu   $t1, $zero, 0x2A        # copy a2 bytes from a1 to a0
        jalr    $s1
        nop
        placed_at 0xBFC04638
        jalr    $s1
        addiu   $t1, $zero, 0x44
        placed_at 0xBFC04640
        lw      $t9, DEVICE_INIT($s0)   # the copy's, not the descriptor's
        nop
        jalr    $t9
        nop
        placed_at 0xBFC04650
        addiu   $v0, $zero, 1
add_done:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32

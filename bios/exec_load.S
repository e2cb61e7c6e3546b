# Executables: the header read into the kernel's 2048-byte buffer and the 60 bytes of it an executable
# record keeps (entry, gp, text address and size, data, bss, stack base and size), the loads by name, the
# start of a loaded program with its bss cleared and its stack, the load-and-run service, and the boot's
# start with the display on. Files are reached through B0 0x32 (open), 0x34 (read) and 0x36 (close).
        .include "bios.inc"
        .include "kernel.inc"

        .equ    BYTE_COPY, 0xBFC085D8
        .equ    CACHE_FLUSH, 0xBFC057F0
        .equ    B0_OPEN, 0x32                   # a0 = name, a1 = mode (1: read); v0 = descriptor or < 0
        .equ    B0_READ, 0x34                   # a0 = descriptor, a1 = buffer, a2 = count; v0 = bytes read
        .equ    B0_CLOSE, 0x36
        .equ    HEADER_BUFFER, 0x00008598       # 2048 bytes, shared with the start-up configuration text
        .equ    HEADER_BYTES, 0x800
        .equ    HEADER_RECORD, 0x10             # the header bytes a record keeps start here
        .equ    RECORD_BYTES, 60
        .equ    RECORD_ENTRY, 0
        .equ    RECORD_GP, 4
        .equ    RECORD_TEXT, 8
        .equ    RECORD_TEXT_SIZE, 12
        .equ    RECORD_BSS, 24
        .equ    RECORD_BSS_SIZE, 28
        .equ    RECORD_STACK, 32
        .equ    RECORD_STACK_SIZE, 36
        .equ    RECORD_SP, 40                   # the caller's registers while the program runs
        .equ    RECORD_FP, 44
        .equ    RECORD_SAVED_GP, 48
        .equ    RECORD_RA, 52
        .equ    RECORD_S0, 56
        .equ    RUN_RECORD, 0x00008558          # the load-and-run service's record
        .equ    RUN_SAVED_STACK, RUN_RECORD - 4 # the stack base and size its previous user left
        .equ    RUN_SAVED_STACK_SIZE, RUN_RECORD - 8
        .equ    NAME_COPY, 16                   # the load-and-run service's copy of the name, 36 bytes
        .equ    GP1_HI, 0x1F80
        .equ    GP1, 0x1814
        .equ    DISPLAY_ON, 0x0300              # GP1 command 3 with 0: the display on (upper half)

# Reads the header from the open descriptor a0 into the header buffer and copies its 60 record bytes
# to the record a1. v0 = 1, or 0 when fewer than 2048 bytes came (an error counts as fewer).
        rom_routine header_read, 0xBFC06324, 0xBFC0637C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $a1, 28($sp)
        lui     $a1, 1
        addiu   $a1, $a1, HEADER_BUFFER - 0x10000
        addiu   $a2, $zero, HEADER_BYTES
        addiu   $t2, $zero, B0_VECTOR
        jalr    $t2
        addiu   $t1, $zero, B0_READ
        placed_at 0xBFC06348
        slti    $v0, $v0, HEADER_BYTES
        bne     $v0, $zero, header_done
        addu    $v0, $zero, $zero
        lw      $a0, 28($sp)
        lui     $a1, 1
        addiu   $a1, $a1, HEADER_BUFFER + HEADER_RECORD - 0x10000
        jal     BYTE_COPY
        addiu   $a2, $zero, RECORD_BYTES
        placed_at 0xBFC06368
        addiu   $v0, $zero, 1
header_done:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Opens the file named a0 and reads only its header into the record a1. v0 = 1, or 0 when the file
# does not open (no close then) or its header is short.
        rom_routine header_load, 0xBFC0637C, 0xBFC063E4
        addiu   $sp, $sp, -40
        sw      $s1, 32($sp)
        addiu   $s1, $zero, B0_VECTOR
        sw      $ra, 36($sp)
        sw      $s0, 28($sp)
        sw      $a1, 44($sp)
        addiu   $a1, $zero, 1
        jalr    $s1
        addiu   $t1, $zero, B0_OPEN
        placed_at 0xBFC063A0
        bltz    $v0, header_load_done
        addu    $s0, $zero, $zero
        lw      $a1, 44($sp)
        sw      $v0, 16($sp)
        jal     header_read
        addu    $a0, $v0, $zero
        placed_at 0xBFC063B8
        addu    $s0, $v0, $zero
        lw      $a0, 16($sp)
        nop
        jalr    $s1
        addiu   $t1, $zero, B0_CLOSE
        placed_at 0xBFC063CC
header_load_done:
        addu    $v0, $s0, $zero
        lw      $ra, 36($sp)
        lw      $s1, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Opens the file named a0, reads its header into the record a1 and its text to the record's text
# address, closes it and flushes the instruction cache. v0 = 1 when the header was read and the text
# read did not fail (a count short of the size is taken); 0 when the file does not open, its header is
# short, its text would not lie wholly in user RAM between the kernel's low 64 KiB and the loader's own
# stack, or the text read fails (the file closed then).
        rom_routine exec_load, 0xBFC063E4, 0xBFC0648C
        addiu   $sp, $sp, -40
        sw      $s1, 28($sp)
        addu    $s1, $a1, $zero                 # the record
        sw      $s2, 32($sp)
        addiu   $s2, $zero, B0_VECTOR
        sw      $ra, 36($sp)
        sw      $s0, 24($sp)
        addiu   $a1, $zero, 1
        jalr    $s2
        addiu   $t1, $zero, B0_OPEN
        placed_at 0xBFC0640C
        bltz    $v0, load_done
        addu    $s0, $zero, $zero
        sw      $v0, 16($sp)
        addu    $a0, $v0, $zero
        jal     header_read
        addu    $a1, $s1, $zero
        placed_at 0xBFC06424
        bne     $v0, $zero, load_text
        addiu   $s0, $zero, 1
load_refused:
        lw      $a0, 16($sp)                    # a short header: close and fail
        addu    $s0, $zero, $zero
        jalr    $s2
        addiu   $t1, $zero, B0_CLOSE
        placed_at 0xBFC0643C
load_done:
        addu    $v0, $s0, $zero
        lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40
load_text:
        lw      $a0, 16($sp)
        j       exec_text_place                 # the text's place, checked in free ROM
        nop
load_text_read:
        jalr    $s2
        addiu   $t1, $zero, B0_READ
        placed_at 0xBFC0646C
        j       exec_text_read                  # and the read's result
        nop
load_text_close:
        jalr    $s2
        addiu   $t1, $zero, B0_CLOSE
        placed_at 0xBFC0647C
        jal     CACHE_FLUSH
        nop
        placed_at 0xBFC06484
        j       load_done
        nop

# The checks of the executable load, in free ROM: the load's own words have no room for them. A text
# placed in the kernel's low 64 KiB would overwrite the vectors, call tables and drivers that the read
# itself runs on; one that reaches past the end of RAM or into the loader's stack (or lies in the ROM,
# the scratchpad or the I/O ports) would write where no program can run or over the frames the load
# returns through; and a text read that fails leaves no program to start: all are refused as a short
# header is, the file closed and 0 returned. a0 = the descriptor, s1 = the record.
        rom_routine exec_text_place, 0xBFC26600
        lw      $a1, RECORD_TEXT($s1)
        lw      $a2, RECORD_TEXT_SIZE($s1)
        lui     $t0, 0x1FFF
        ori     $t0, $t0, 0xFFFF
        and     $t0, $a1, $t0                   # the physical address
        srl     $t1, $t0, 16
        beq     $t1, $zero, text_refused
        nop
        j       exec_text_end                   # and where it ends
        nop
text_refused:
        j       load_refused
        nop

# t0 = the text's physical address, a2 = its size: its end must neither wrap, nor lie past the end of
# RAM, nor reach the lowest word the loader's stack may use while the text is read (STACK_RESERVE below
# the loader's sp; with sp outside RAM only the end of RAM bounds it).
        .equ    RAM_END, 0x00200000
        .equ    STACK_RESERVE, 0x1000
        rom_routine exec_text_end, 0xBFC26680
        addu    $t1, $t0, $a2                   # the end (exclusive)
        sltu    $t2, $t1, $t0
        bne     $t2, $zero, end_refused         # a size that wraps past 4 GiB
        lui     $t2, RAM_END >> 16
        sltu    $t3, $t2, $t1
        bne     $t3, $zero, end_refused         # past the end of RAM
        lui     $t2, 0x1FFF
        ori     $t2, $t2, 0xFFFF
        and     $t2, $sp, $t2
        addiu   $t2, $t2, -STACK_RESERVE        # the loader's stack, physical
        sltu    $t3, $t2, $t1
        bne     $t3, $zero, end_refused         # into the loader's stack
        nop
        j       load_text_read
        nop
end_refused:
        j       load_refused
        nop

# v0 = the count the text read gave: a negative one is a failed read.
        rom_routine exec_text_read, 0xBFC26640
        bgez    $v0, text_read
        nop
        j       load_refused
        nop
text_read:
        lw      $a0, 16($sp)
        j       load_text_close
        nop

# Loads the program named a0 and runs it with the stack base a1 and size a2, then loads the program
# named by the guest address 0 and runs it with the stack its previous user left, prints that it
# halted and stays there. The name is copied into a 36-byte buffer in the frame, upper case from its
# first ':' on, with the version ";1" added when it has none; the caller keeps it short enough.
        rom_routine load_and_run, 0xBFC0648C, 0xBFC06634
        addiu   $sp, $sp, -80
        sw      $s0, 52($sp)
        sw      $s1, 56($sp)
        sw      $s2, 60($sp)
        sw      $s3, 64($sp)
        sw      $s4, 68($sp)
        sw      $s5, 72($sp)
        sw      $ra, 76($sp)
        addu    $s2, $a1, $zero                 # the stack base
        addu    $s1, $a2, $zero                 # the stack size
        addu    $s3, $a0, $zero                 # the name's next byte
        addiu   $s4, $sp, NAME_COPY             # the copy's next byte
        j       plain_test
        addiu   $s5, $zero, ':'
plain_byte:
        sb      $v0, 0($s4)
        addiu   $s3, $s3, 1
        addiu   $s4, $s4, 1
plain_test:
        lb      $v0, 0($s3)
        nop
        beq     $v0, $zero, name_end
        nop
        bne     $v0, $s5, plain_byte
        nop
        j       upper_test                      # the device is named: upper case from its ':'
        nop
name_end:
        sb      $zero, 0($s4)
version_scan:
        addiu   $v1, $sp, NAME_COPY             # the version, ";1" when the name has none
        j       version_test
        addiu   $t0, $zero, ';'
version_byte:
        beq     $v0, $t0, version_end
        nop
        addiu   $v1, $v1, 1
version_test:
        lb      $v0, 0($v1)
        nop
        bne     $v0, $zero, version_byte
        nop
version_end:
        bne     $v0, $zero, versioned           # stopped at a ';'
        nop
        addiu   $t1, $zero, '1'
        sb      $t0, 0($v1)
        sb      $t1, 1($v1)
        sb      $zero, 2($v1)
        placed_at 0xBFC06534
versioned:
        lui     $s0, 1
        addiu   $s0, $s0, RUN_RECORD - 0x10000
        lw      $v0, RECORD_STACK($s0)          # what the record's previous user ran with
        lw      $v1, RECORD_STACK_SIZE($s0)
        sw      $v0, RUN_SAVED_STACK - RUN_RECORD($s0)
        sw      $v1, RUN_SAVED_STACK_SIZE - RUN_RECORD($s0)
        addiu   $a0, $zero, 2                   # interrupts on
        placed_at 0xBFC06550
        syscall
        addiu   $a0, $sp, NAME_COPY
        jal     exec_load
        addu    $a1, $s0, $zero
        placed_at 0xBFC06560
        beq     $v0, $zero, run_failed
        addu    $a2, $zero, $zero
        sw      $s2, RECORD_STACK($s0)
        sw      $s1, RECORD_STACK_SIZE($s0)
        addu    $a0, $s0, $zero
        jal     exec_start
        addiu   $a1, $zero, 1
        placed_at 0xBFC0657C
run_returned:
        addu    $a1, $v0, $zero
        lui     $a0, %hi(run_returned_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(run_returned_text)
        placed_at 0xBFC0658C
        addiu   $a0, $zero, 2
        syscall
        addu    $a0, $zero, $zero               # the name at guest address 0: the file layer decides
        jal     exec_load
        addu    $a1, $s0, $zero
        placed_at 0xBFC065A0
        beq     $v0, $zero, run_halted
        nop
        lw      $v0, RUN_SAVED_STACK - RUN_RECORD($s0)
        lw      $v1, RUN_SAVED_STACK_SIZE - RUN_RECORD($s0)
        sw      $v0, RECORD_STACK($s0)
        sw      $v1, RECORD_STACK_SIZE($s0)
        addu    $a0, $s0, $zero
        addiu   $a1, $zero, 1
        jal     exec_start
        addu    $a2, $zero, $zero
        placed_at 0xBFC065C8
run_halted:
        lui     $a0, %hi(run_halted_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(run_halted_text)
        stops_here 0xBFC065D4
run_halt:
        j       run_halt
        nop
# From the device's ':' on, letters are copied in upper case.
upper_byte:
        slti    $v1, $v0, 'a'
        bne     $v1, $zero, upper_kept
        slti    $v1, $v0, 'z' + 1
        beq     $v1, $zero, upper_kept
        nop
        j       upper_store
        andi    $t2, $v0, 0xDF
upper_kept:
        addu    $t2, $v0, $zero
upper_store:
        sb      $t2, 0($s4)
        addiu   $s3, $s3, 1
        addiu   $s4, $s4, 1
upper_test:
        lb      $v0, 0($s3)
        nop
        bne     $v0, $zero, upper_byte
        nop
        j       version_scan
        sb      $zero, 0($s4)
        placed_at 0xBFC06620
run_failed:
        lui     $a0, %hi(run_failed_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(run_failed_text)
        placed_at 0xBFC0662C
        j       run_returned                    # the print's result stands for the program's
        nop

# Starts the program of the record a0 with a1 and a2 as its a0 and a1: keeps the caller's s0, ra, sp,
# fp and gp in the record, clears the bss (whole words, at least one when the size is not 0), moves
# to the record's stack when its base is not 0 and calls the entry with the record's gp. When the
# program returns, s0 (which it keeps) leads back to the caller's registers; v0 = 1.
        rom_routine exec_start, 0xBFC06634, 0xBFC066B0
        sw      $s0, RECORD_S0($a0)
        sw      $ra, RECORD_RA($a0)
        sw      $sp, RECORD_SP($a0)
        sw      $fp, RECORD_FP($a0)
        sw      $gp, RECORD_SAVED_GP($a0)
        lw      $t0, RECORD_BSS_SIZE($a0)
        lw      $t3, RECORD_STACK($a0)
        beq     $t0, $zero, bss_done
        addu    $s0, $a0, $zero
        lw      $t1, RECORD_BSS($a0)
bss_word:
        addi    $t0, $t0, -4
        sw      $zero, 0($t1)
        bgtz    $t0, bss_word
        addi    $t1, $t1, 4
bss_done:
        lw      $t2, RECORD_ENTRY($s0)
        beq     $t3, $zero, stack_kept
        addu    $a0, $a1, $zero
        lw      $t4, RECORD_STACK_SIZE($s0)
        nop
        add     $sp, $t3, $t4
        addu    $fp, $sp, $zero
stack_kept:
        lw      $gp, RECORD_GP($s0)
        jalr    $t2
        addu    $a1, $a2, $zero
        placed_at 0xBFC06694
        lw      $ra, RECORD_RA($s0)
        lw      $sp, RECORD_SP($s0)
        lw      $fp, RECORD_FP($s0)
        lw      $gp, RECORD_SAVED_GP($s0)
        lw      $s0, RECORD_S0($s0)
        jr      $ra
        addiu   $v0, $zero, 1

# The boot's start of the program of the record a0: lets pending interrupts in and closes them again,
# turns the display on and goes on in the start above, returning straight to the caller.
        rom_routine boot_start, 0xBFC06C54, 0xBFC06C7C
        addu    $v1, $a0, $zero
        addiu   $a0, $zero, 2                   # interrupts on
        syscall
        addiu   $a0, $zero, 1                   # and off
        syscall
        lui     $t0, GP1_HI
        lui     $t1, DISPLAY_ON
        sw      $t1, GP1($t0)
        j       exec_start
        addu    $a0, $v1, $zero

        rom_data run_failed_text, 0xBFC09A3C
        .asciz  "cannot load\n"
        rom_data run_returned_text, 0xBFC09A4C
        .asciz  "program returned %x\n"
        rom_data run_halted_text, 0xBFC09A68
        .asciz  "exec: halted\n"

# The hand-over to the next executable, the boot program's last call: the 60-byte header record 60 bytes
# past entry_loader_result is copied to 120 bytes past it, given the stack 0x801FFFF0 of size 0, and
# passed to the kernel's executable start (A0 0x43) after the instruction-cache flush (A0 0x44) and the
# system call that turns interrupts off. Nothing is checked: a pointer of 0 is passed on as it is. Also
# the empty routine that lies next to it.
        .include "game_text.inc"

        .equ    RECORD_SOURCE, 60               # past entry_loader_result: the record as loaded
        .equ    RECORD_COPY, 120                # the record handed to the kernel
        .equ    RECORD_LAST_12, 108             # the copy loop's end: the source's last 12 bytes
        .equ    RECORD_STACK, 32                # the record's initial stack address
        .equ    RECORD_STACK_SIZE, 36
        .equ    EXEC_STACK, 0x801FFFF0
        .equ    KERNEL_FLUSH_CACHE, 0x801D2364  # the kernel-call stubs: A0 0x44,
        .equ    INTERRUPTS_OFF, 0x801D23E4      # the system call with a0 = 1,
        .equ    KERNEL_EXEC_START, 0x801D2354   # A0 0x43 (a0 = record, a1 and a2 the program's a0 and a1)

# Copies the record in three passes of 16 bytes and a last 12, completes the copy, makes
# entry_loader_result point at it and starts it. Returns only if the kernel call does, with its v0 and
# interrupts still off; changes at, v0, v1, a0-a3 and t0.
        game_routine exec_handover, 0x801CEBC8, 0x801CEC74
        lui     $v0, %hi(ENTRY_LOADER_RESULT)
        lw      $v0, %lo(ENTRY_LOADER_RESULT)($v0)
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        addiu   $a3, $v0, RECORD_COPY
        addiu   $a2, $v0, RECORD_SOURCE
        addiu   $t0, $v0, RECORD_LAST_12
        placed_at 0x801CEBE4
record_copy_loop:
        lw      $v0, 0($a2)
        lw      $v1, 4($a2)
        lw      $a0, 8($a2)
        lw      $a1, 12($a2)
        sw      $v0, 0($a3)
        sw      $v1, 4($a3)
        sw      $a0, 8($a3)
        sw      $a1, 12($a3)
        addiu   $a2, $a2, 16
        bne     $a2, $t0, record_copy_loop
        addiu   $a3, $a3, 16
        placed_at 0x801CEC10
        lw      $v0, 0($a2)
        lw      $v1, 4($a2)
        lw      $a0, 8($a2)
        sw      $v0, 0($a3)
        sw      $v1, 4($a3)
        sw      $a0, 8($a3)
        lui     $a0, EXEC_STACK >> 16
        lui     $v1, %hi(ENTRY_LOADER_RESULT)
        lw      $v1, %lo(ENTRY_LOADER_RESULT)($v1)
        ori     $a0, $a0, EXEC_STACK & 0xFFFF
        addiu   $v0, $v1, RECORD_COPY
        lui     $at, %hi(ENTRY_LOADER_RESULT)  # at as the store's base: a0 and v1 are taken
        sw      $v0, %lo(ENTRY_LOADER_RESULT)($at)
        sw      $a0, RECORD_COPY + RECORD_STACK($v1)
        jal     KERNEL_FLUSH_CACHE      # a0 still holds the stack address; nothing is passed
        sw      $zero, RECORD_COPY + RECORD_STACK_SIZE($v1)
        placed_at 0x801CEC50
        jal     INTERRUPTS_OFF
        nop
        placed_at 0x801CEC58
        addiu   $a1, $zero, 1
        lui     $a0, %hi(ENTRY_LOADER_RESULT)
        lw      $a0, %lo(ENTRY_LOADER_RESULT)($a0)
        jal     KERNEL_EXEC_START
        addu    $a2, $zero, $zero
        placed_at 0x801CEC6C
        lw      $ra, 16($sp)            # the program came back: on to the return below
        addiu   $sp, $sp, 24

# The hand-over's return, an entry of its own.
        game_routine exec_handover_return, 0x801CEC74, 0x801CEC7C
        jr      $ra
        nop

# An empty routine: returns at once and changes nothing.
        game_routine exec_empty, 0x801CEC7C, 0x801CEC84
        jr      $ra
        nop

# The kernel's process and thread tables and its handler chain table, and the thread services: the
# search for a free thread control block, open, close and change. A handle is 0xFF000000 | the block's
# index; close and change use its low half only. The change itself is the change-thread system call,
# which saves the calling thread's registers into its block and resumes the target's.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    THREAD_FREE, 0x1000             # a block's status: free, and the open's second word
        .equ    THREAD_IN_USE, 0x4000
        .equ    THREAD_HANDLE, 0xFF00           # the handle's high half
        .equ    THREAD_SP, THREAD_REGS + 4 * 29
        .equ    THREAD_FP, THREAD_REGS + 4 * 30
        .equ    THREAD_GP, THREAD_REGS + 4 * 28
        .equ    TABLES_TEXT, 0xBFC09A78         # the set-up's text, a1 = the thread count
        .equ    ZERO_FILL, 0xBFC06084           # a0 = block, a1 = bytes
        .equ    HANDLER_TABLE_SIZE, 32

# Builds the process table (a0 processes, a word each) and the thread table (a1 threads, 192 bytes
# each) in kernel memory: every word of the process table 0, every thread block free but block 0,
# which is in use and the current thread of process 0. v0 = the bytes allocated, or 0 when an
# allocation failed (the size words are then written already, the address words not). A count of 0 or
# less is taken as 1: block 0 and process word 0 are written whatever the counts, and the exception
# entry saves the current thread's registers into block 0, so both tables must hold one. The process
# table is cleared before the thread table is allocated.
        rom_routine thread_tables_build, 0xBFC06728, 0xBFC06834
        addiu   $sp, $sp, -56
        sw      $s3, 40($sp)
        sw      $s2, 36($sp)
        sw      $s0, 28($sp)
        sw      $ra, 52($sp)
        sw      $s5, 48($sp)
        sw      $s4, 44($sp)
        addu    $s2, $a1, $zero                 # the thread count
        bgtz    $a0, tables_processes
        addu    $s3, $a0, $zero                 # the process count
        addiu   $s3, $zero, 1
tables_processes:
        addiu   $s5, $zero, B0_VECTOR
        lui     $a0, %hi(TABLES_TEXT)
        nop
        jal     FORMAT_PRINT                    # a1 = the thread count as the caller gave it
        addiu   $a0, $a0, %lo(TABLES_TEXT)
        placed_at 0xBFC06768
        sll     $s0, $s3, 2                     # the process table's size
        sw      $s0, DIR_PROCESS_BLOCK + 4($zero)
        addu    $a0, $s0, $zero
        jalr    $s5
        addu    $t1, $zero, $zero               # B0 0x00: allocate kernel memory
        placed_at 0xBFC0677C
        beq     $v0, $zero, tables_exit
        addu    $s4, $v0, $zero                 # the process table
        bgtz    $s2, tables_threads
        addu    $t0, $zero, $zero
        addiu   $s2, $zero, 1
tables_threads:
        sll     $v1, $s2, 1
        addu    $v1, $v1, $s2
        sll     $v1, $v1, 6                     # thread count x 192
        sw      $v1, DIR_THREADS_SIZE($zero)
        sw      $v1, 16($sp)
        addu    $a0, $s4, $zero
tables_clear_process:
        sw      $zero, 0($a0)
        addiu   $t0, $t0, 1
        slt     $t1, $t0, $s3
        bne     $t1, $zero, tables_clear_process
        addiu   $a0, $a0, 4
        addu    $a0, $v1, $zero
        jalr    $s5
        addu    $t1, $zero, $zero               # B0 0x00
        placed_at 0xBFC067C8
        beq     $v0, $zero, tables_exit
        addu    $t0, $zero, $zero
        addu    $a0, $v0, $zero
        addiu   $a1, $zero, THREAD_FREE
tables_free_thread:
        sw      $a1, THREAD_STATE($a0)
        addiu   $t0, $t0, 1
        slt     $t1, $t0, $s2
        bne     $t1, $zero, tables_free_thread
        addiu   $a0, $a0, THREAD_SIZE
        addiu   $a1, $zero, THREAD_IN_USE
        sw      $a1, THREAD_STATE($v0)          # block 0 runs
        lw      $v1, 16($sp)
        sw      $v0, 0($s4)                     # and is process 0's current thread
        sw      $v0, DIR_THREADS($zero)
        sw      $s4, DIR_PROCESS_BLOCK($zero)
        addu    $v0, $v1, $s0
tables_exit:
        lw      $ra, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 56
        nop
        nop
        nop

# v0 = the index of the first free thread block, or -1. Changes v0, v1, a0, a1, HI and LO only.
        rom_routine thread_find_free, 0xBFC06834, 0xBFC0688C
        lw      $a0, DIR_THREADS_SIZE($zero)
        addiu   $v1, $zero, THREAD_SIZE
        divu    $zero, $a0, $v1
        bne     $v1, $zero, find_count
        nop
        break   7
find_count:
        lw      $a1, DIR_THREADS($zero)
        mflo    $a0                             # the block count
        addu    $v0, $zero, $zero
find_test:
        beq     $v0, $a0, find_none
        nop
        lw      $v1, THREAD_STATE($a1)
        addiu   $a1, $a1, THREAD_SIZE
        xori    $v1, $v1, THREAD_FREE
        beq     $v1, $zero, find_found
        nop
        j       find_test
        addiu   $v0, $v0, 1
find_none:
        jr      $ra
        addiu   $v0, $zero, -1
find_found:
        jr      $ra
        nop

# Opens a thread: a0 = its entry, a1 = its stack pointer (fp too), a2 = its gp. The first free block
# takes them and is in use; its other registers are what the block held. v0 = the handle, or -1.
        rom_routine thread_open, 0xBFC0688C, 0xBFC068F8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $t1, $a0, $zero
        jal     thread_find_free                # keeps t0, t1 and a2
        addu    $t0, $a1, $zero
        placed_at 0xBFC068A0
        addiu   $v1, $zero, -1
        beq     $v0, $v1, open_exit
        nop
        lw      $a0, DIR_THREADS($zero)
        sll     $v1, $v0, 1
        addu    $v1, $v1, $v0
        sll     $v1, $v1, 6                     # index x 192
        addu    $a0, $a0, $v1
        addiu   $v1, $zero, THREAD_IN_USE
        sw      $v1, THREAD_STATE($a0)
        addiu   $v1, $zero, THREAD_FREE
        sw      $v1, 4($a0)
        sw      $t0, THREAD_SP($a0)
        sw      $t0, THREAD_FP($a0)
        sw      $t1, THREAD_RESUME_PC($a0)
        sw      $a2, THREAD_GP($a0)
        lui     $v1, THREAD_HANDLE
        or      $v0, $v0, $v1
open_exit:
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Closes the thread a0: its block is free again. v0 = 1.
        rom_routine thread_close, 0xBFC068F8, 0xBFC06924
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        sll     $v0, $v0, 6
        lw      $v1, DIR_THREADS($zero)
        nop
        addu    $v1, $v1, $v0
        addiu   $v0, $zero, THREAD_FREE
        sw      $v0, THREAD_STATE($v1)
        jr      $ra
        addiu   $v0, $zero, 1

# Changes to the thread a0 through the change-thread system call (a0 = 3, a1 = the target's block).
# The calling thread goes on at its return address when it runs again; a change to the current
# thread, or one the system refuses, comes back here at once.
        rom_routine thread_change, 0xBFC06924, 0xBFC06950
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        sll     $v0, $v0, 6
        lw      $a1, DIR_THREADS($zero)
        nop
        addu    $a1, $a1, $v0
        addiu   $a0, $zero, 3
        syscall
        placed_at 0xBFC06948
        jr      $ra
        nop

# Builds the handler chain table: 32 zero bytes of kernel memory, named in the directory. v0 = 0x100,
# or 0 when the allocation failed.
        rom_routine handler_table_build, 0xBFC06A38, 0xBFC06A8C
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        addiu   $v0, $zero, B0_VECTOR
        addiu   $a0, $zero, HANDLER_TABLE_SIZE
        jalr    $v0
        addu    $t1, $zero, $zero               # B0 0x00: allocate kernel memory
        placed_at 0xBFC06A50
        beq     $v0, $zero, handler_exit
        sw      $v0, 16($sp)
        addu    $a0, $v0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, HANDLER_TABLE_SIZE
        placed_at 0xBFC06A64
        lw      $v1, 16($sp)
        addiu   $v0, $zero, HANDLER_TABLE_SIZE
        sw      $v1, DIR_HANDLER_SLOTS($zero)
        sw      $v0, DIR_HANDLER_SLOTS + 4($zero)
        addiu   $v0, $zero, DIR_HANDLER_SLOTS
handler_exit:
        lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
        nop

# The set-up's text.
        rom_data tables_text, 0xBFC09A78, 0xBFC09A84
        .asciz  "threads %d\n"
        .fill   0xBFC09A84 - kv_block_base - (. - kv_block_start), 1, 0

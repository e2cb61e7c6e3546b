# The system-call and unexpected-exception routine: a verifier on a handler chain, reading the exception
# as the entry saved it in the current thread's block (v0 below). An interrupt is not its business: it
# returns 0. A system call is served here (codes 0 to 3; any other code is reported as the event
# (0xF0000010, 0x4000)), the thread resumes after the instruction, and the routine leaves the exception
# itself. Any other exception is reported as (0xF0000010, 0x1000) and handed to A0 service 0x40, which
# returns to this routine's caller.
        .include "bios.inc"
        .include "kernel.inc"

        kernel_routine syscall_routine, 0x00001F6C, 0x00002000
        lui     $a0, %hi(DIR_PROCESS_BLOCK)
        lw      $a0, %lo(DIR_PROCESS_BLOCK)($a0)  # the process block
        nop
        lw      $v0, 0($a0)                     # the current thread control block
        nop
        lw      $v1, THREAD_CAUSE($v0)
        nop
        andi    $v1, $v1, 0x3C                  # the exception code times 4
        beq     $v1, $zero, syscall_not_mine
        nop
        addiu   $sp, $sp, -24
        addiu   $at, $zero, 0x20
        bne     $v1, $at, syscall_other_exception
        sw      $ra, 20($sp)
        lw      $v1, THREAD_RESUME_PC($v0)
        lw      $a1, THREAD_REGS + 4 * 4($v0)   # the code: the thread's a0
        addiu   $v1, $v1, 4                     # resume after the system call
        sw      $v1, THREAD_RESUME_PC($v0)
        sltiu   $at, $a1, 3
        addiu   $a2, $zero, 1
        beq     $at, $zero, syscall_code_3_up
        nop
        beq     $a1, $a2, syscall_code_1
        nop
        bne     $a1, $zero, syscall_code_2
        nop
        placed_at 0x00001FD4
syscall_leave:                                  # code 0 and every served call
        jal     EXCEPTION_RETURN                # does not return
        nop
        placed_at 0x00001FDC
syscall_code_3_up:
        addiu   $at, $zero, 3
        beq     $a1, $at, syscall_code_3
        addiu   $a1, $zero, SPECIFIER_UNKNOWN_SYSCALL
        lui     $a0, %hi(CLASS_EXCEPTION)       # a code above 3 (unsigned): its event
        jal     EVENT_DELIVER
        ori     $a0, $a0, %lo(CLASS_EXCEPTION)
        b       syscall_leave
        nop
        placed_at 0x00001FFC
syscall_code_1:                                 # enter a critical section
        lw      $a1, THREAD_STATUS($v0)
        kernel_routine syscall_code_1_wait, 0x00002000, 0x00002004
        nop
        kernel_routine syscall_code_1_bits, 0x00002004, 0x00002008
        andi    $v1, $a1, 0x404                 # the previous enable and interrupt line 0's mask
        kernel_routine syscall_code_1_both, 0x00002008, 0x0000200C
        xori    $v1, $v1, 0x404
        kernel_routine syscall_code_1_result, 0x0000200C, 0x00002010
        sltiu   $v1, $v1, 1                     # 1 when both were set
        kernel_routine syscall_code_1_answer, 0x00002010, 0x00002014
        sw      $v1, THREAD_REGS + 4 * 2($v0)   # the thread's v0
        kernel_routine syscall_code_1_clear, 0x00002014, 0x00002020
        addiu   $at, $zero, ~0x404
        and     $a0, $a1, $at
        j       syscall_leave
        kernel_routine syscall_code_1_store, 0x00002020, 0x00002030
        sw      $a0, THREAD_STATUS($v0)         # the delay slot of code 1's leave
        placed_at 0x00002024
syscall_code_2:                                 # leave a critical section
        lw      $v1, THREAD_STATUS($v0)
        nop
        ori     $v1, $v1, 0x404
        kernel_routine syscall_code_2_leave, 0x00002030, 0x0000203C
        j       syscall_leave
        sw      $v1, THREAD_STATUS($v0)
        placed_at 0x00002038
syscall_code_3:                                 # switch to the thread whose block the caller's a1 names
        lw      $v1, THREAD_REGS + 4 * 5($v0)
        kernel_routine syscall_code_3_wait, 0x0000203C, 0x00002040
        nop
        kernel_routine syscall_code_3_switch, 0x00002040, 0x00002044
        sw      $v1, 0($a0)                     # the current thread, unchecked
        kernel_routine syscall_code_3_leave, 0x00002044, 0x00002058
        addiu   $v1, $zero, 1
        j       syscall_leave
        sw      $v1, THREAD_REGS + 4 * 2($v0)   # the calling thread's v0
        placed_at 0x00002050
syscall_other_exception:
        lui     $a0, %hi(CLASS_EXCEPTION)
        addiu   $a1, $zero, SPECIFIER_EXCEPTION
        kernel_routine syscall_exception_event, 0x00002058, 0x00002060
        jal     EVENT_DELIVER
        addiu   $a0, $a0, %lo(CLASS_EXCEPTION)
        kernel_routine syscall_exception_report, 0x00002060, 0x00002070
        addiu   $t1, $zero, 0x40
        lw      $ra, 20($sp)
        addiu   $t9, $zero, A0_VECTOR
        jr      $t9
        kernel_routine syscall_report_slot, 0x00002070, 0x0000207C
        addiu   $sp, $sp, 24                    # the delay slot of the jump to the A0 service
        placed_at 0x00002074
syscall_not_mine:
        jr      $ra
        move    $v0, $zero

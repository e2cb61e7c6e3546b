# The kernel's exception path: every exception arrives at the entry through the vector at 0x80 with
# k0 = the entry, the status register's mode stack pushed, the cause and EPC set. The entry saves the
# interrupted thread into the current thread control block, moves to the exception stack and asks every
# record of the four handler chains, in slot order, the head of each chain first. A routine that ends
# the exception leaves through the return from exception; when the walk runs through, the kernel
# resumes through the return buffer, whose ra is responsible for ending it.
        .include "bios.inc"
        .include "kernel.inc"

# The cause reader: v0 = the cause register, v1 = EPC. Changes nothing else.
        kernel_routine cause_reader, 0x0000279C, 0x000027AC
        mfc0    $v0, $13
        mfc0    $v1, $14
        jr      $ra
        nop

# The entry. The words from 0x27B4 to 0x27E3 may be overwritten by a game: they are re-checked before
# each runs, and a change runs them interpreted up to 0x27E4. From 0x27E0 on, k0 points 8 bytes into
# the current thread's block, so k0 + 4 × n is general register n's word.
        kernel_routine exception_entry, 0x000027AC, 0x00002810
        nop
        nop
        placed_at 0x000027B4
        nop
        nop
        addiu   $k0, $zero, DIR_HANDLER_SLOTS
        lw      $k0, DIR_PROCESS_BLOCK - DIR_HANDLER_SLOTS($k0)
        nop
        lw      $k0, 0($k0)                     # the current thread control block
        nop
        addi    $k0, $k0, THREAD_REGS
        sw      $at, 4($k0)
        sw      $v0, 8($k0)
        sw      $v1, 12($k0)
        sw      $ra, 124($k0)
        placed_at 0x000027E4
        kivrel  resume 0x000027E4               # where a changed range hands back to compiled code
        jal     CAUSE_READER
        nop
        placed_at 0x000027EC
        andi    $v0, $v0, 0x3C                  # the exception code times 4
        bne     $v0, $zero, save_resume_pc      # not an interrupt: the thread resumes at EPC
        nop
        lw      $v0, 0($v1)                     # the interrupted instruction
        nop
        srl     $v0, $v0, 24
        andi    $v0, $v0, 0xFE
        addiu   $at, $zero, 0x4A
        bne     $v0, $at, save_resume_pc        # a GTE command (0x4A or 0x4B) has run: resume after it
        # the delay slot is the next block's first word

# The rest of the entry: the resume PC, the card driver's hook words (four no-operations until the
# card service's set-up writes a call there; re-checked like the first range), the rest of the
# context, and the walk.
        kernel_routine exception_save, 0x00002810, 0x0000296C
        nop
        addi    $v1, $v1, 4
save_resume_pc:
        sw      $v1, 128($k0)
        placed_at 0x0000281C
        nop
        nop
        nop
        nop
        placed_at 0x0000282C
        kivrel  resume 0x0000282C
        .rept   12
        nop
        .endr
        sw      $a0, 16($k0)
        sw      $a1, 20($k0)
        sw      $a2, 24($k0)
        sw      $a3, 28($k0)
        mfc0    $a0, $12
        mfc0    $a1, $13
        sw      $a0, 140($k0)                   # status, as the exception pushed it
        sw      $a1, 144($k0)                   # cause
        sw      $k1, 108($k0)
        sw      $s0, 64($k0)
        sw      $s1, 68($k0)
        sw      $s2, 72($k0)
        sw      $s3, 76($k0)
        sw      $s4, 80($k0)
        sw      $s5, 84($k0)
        sw      $s6, 88($k0)
        sw      $s7, 92($k0)
        sw      $t0, 32($k0)
        sw      $t1, 36($k0)
        sw      $t2, 40($k0)
        sw      $t3, 44($k0)
        sw      $t4, 48($k0)
        sw      $t5, 52($k0)
        sw      $t6, 56($k0)
        sw      $t7, 60($k0)
        sw      $t8, 96($k0)
        sw      $t9, 100($k0)
        sw      $gp, 112($k0)
        sw      $sp, 116($k0)
        sw      $fp, 120($k0)
        mfhi    $a0
        sw      $a0, 132($k0)
        mflo    $a0
        sw      $a0, 136($k0)
        placed_at 0x000028E4
        lui     $sp, %hi(EXCEPTION_STACK)
        lw      $sp, %lo(EXCEPTION_STACK)($sp)
        lui     $s3, %hi(DIR_HANDLER_SLOTS)
        lw      $s3, %lo(DIR_HANDLER_SLOTS)($s3)  # the first slot
        move    $gp, $zero
        move    $fp, $sp
        addi    $s4, $s3, 32                    # the end of the four slots
        .rept   5                               # keeps the walk's loop heads where they are entered
        nop
        .endr
        placed_at 0x00002914
next_slot:
        lw      $s6, 0($s3)                     # the chain's head
        nop
        beq     $s6, $zero, slot_done
        nop
        placed_at 0x00002924
next_record:
        lw      $s1, RECORD_VERIFIER($s6)
        lw      $s0, RECORD_HANDLER($s6)
        beq     $s1, $zero, record_done         # no verifier: the record is passed over
        nop
        jalr    $s1
        nop
        placed_at 0x0000293C
        beq     $v0, $zero, record_done         # not its exception
        nop
        beq     $s0, $zero, record_done
        move    $a0, $v0                        # the handler's argument: the verifier's answer
        jalr    $s0
        nop
        placed_at 0x00002954
record_done:
        lw      $s6, RECORD_NEXT($s6)
        nop
        bne     $s6, $zero, next_record
        nop
        placed_at 0x00002964
slot_done:
        addi    $s3, $s3, 8
        bne     $s3, $s4, next_slot
        # the delay slot is the next block's first word

# Resume through the return buffer: loads ra, sp, fp, s0-s7 and gp from the buffer that 0x4BF8 names
# and continues at ra with v0 = 1, still inside the exception. k0 is left 8 bytes into the current
# thread's block.
        kernel_routine buffer_resume, 0x0000296C, 0x000029CC
        kivrel  restore 0x0000296C
        nop
        placed_at 0x00002970
        addiu   $k0, $zero, DIR_HANDLER_SLOTS
        lw      $k0, DIR_PROCESS_BLOCK - DIR_HANDLER_SLOTS($k0)
        move    $a0, $zero
        lw      $k0, 0($k0)
        lw      $a0, RETURN_BUFFER_PTR($zero)
        addiu   $a1, $zero, 1
        addi    $k0, $k0, THREAD_REGS
        lw      $ra, BUFFER_RA($a0)
        lw      $gp, BUFFER_GP($a0)
        lw      $sp, BUFFER_SP($a0)
        lw      $fp, BUFFER_FP($a0)
        lw      $s0, BUFFER_S0 + 0($a0)
        lw      $s1, BUFFER_S0 + 4($a0)
        lw      $s2, BUFFER_S0 + 8($a0)
        lw      $s3, BUFFER_S0 + 12($a0)
        lw      $s4, BUFFER_S0 + 16($a0)
        lw      $s5, BUFFER_S0 + 20($a0)
        lw      $s6, BUFFER_S0 + 24($a0)
        lw      $s7, BUFFER_S0 + 28($a0)
        move    $v0, $a1
        jr      $ra
        nop
        nop

# The return from exception: restores the current thread (read through 0x108 now, so a routine that
# switched threads resumes the new one) and jumps to its resume PC with the status register's mode
# stack popped.
        kernel_routine exception_return, 0x000029CC, 0x00002A80
        addiu   $k1, $zero, DIR_HANDLER_SLOTS
        lw      $k1, DIR_PROCESS_BLOCK - DIR_HANDLER_SLOTS($k1)
        nop
        lw      $k1, 0($k1)                     # the current thread control block
        nop
        lw      $v0, THREAD_LO($k1)
        addiu   $k1, $k1, THREAD_REGS
        mtlo    $v0
        lw      $v1, 132($k1)                   # hi
        lw      $k0, 128($k1)                   # the resume PC
        mthi    $v1
        lw      $a1, 140($k1)                   # status
        lw      $at, 4($k1)
        mtc0    $a1, $12
        lw      $v0, 8($k1)
        lw      $v1, 12($k1)
        lw      $a0, 16($k1)
        lw      $a1, 20($k1)
        lw      $a2, 24($k1)
        lw      $a3, 28($k1)
        lw      $t0, 32($k1)
        lw      $t1, 36($k1)
        lw      $t2, 40($k1)
        lw      $t3, 44($k1)
        lw      $t4, 48($k1)
        lw      $t5, 52($k1)
        lw      $t6, 56($k1)
        lw      $t7, 60($k1)
        lw      $s0, 64($k1)
        lw      $s1, 68($k1)
        lw      $s2, 72($k1)
        lw      $s3, 76($k1)
        lw      $s4, 80($k1)
        lw      $s5, 84($k1)
        lw      $s6, 88($k1)
        lw      $s7, 92($k1)
        lw      $t8, 96($k1)
        lw      $t9, 100($k1)
        lw      $gp, 112($k1)
        lw      $sp, 116($k1)
        lw      $fp, 120($k1)
        lw      $ra, 124($k1)
        lw      $k1, 108($k1)
        jr      $k0
        rfe

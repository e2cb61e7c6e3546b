# The root counters: three timers and the vertical blank, which the kernel counts as a fourth. An
# installer puts the four counters' records on one handler chain; for each counter a verifier delivers
# its event (class 0xF2000000 + n, specifier 2) when its interrupt is enabled and pending, and a handler
# then acknowledges it and ends the exception when the counter's fast-acknowledge word is set; a setter
# changes those words; five calls program, read, enable, disable and reset a counter.
        .include "bios.inc"
        .include "kernel.inc"

# A verifier (no arguments): v0 = 1 after delivering the counter's event, 0 when the counter's source is
# masked or not pending. It never acknowledges and never looks at the fast-acknowledge word. The event
# class's low half is added in the call's delay slot (counter 0 has none to add, so its verifier is a
# word shorter).
.macro counter_verifier name, start, end, bit, n
        kernel_routine \name, \start, \end
        lui     $v1, IO_BASE_HI
        lw      $v0, I_MASK($v1)
        nop
        andi    $v0, $v0, \bit
        beq     $v0, $zero, \name\()_quiet
        nop
        lw      $v0, I_STAT($v1)
        nop
        andi    $v0, $v0, \bit
        beq     $v0, $zero, \name\()_quiet
        addiu   $a1, $zero, 2                   # the specifier
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        .if     \n
        lui     $a0, COUNTER_CLASS_HI
        jal     EVENT_DELIVER
        ori     $a0, $a0, \n
        .else
        jal     EVENT_DELIVER
        lui     $a0, COUNTER_CLASS_HI
        .endif
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        addiu   $v0, $zero, 1
\name\()_quiet:
        jr      $ra
        addu    $v0, $zero, $zero
.endm

        counter_verifier counter3_verifier, 0x00001A74, 0x00001ACC, 0x01, 3
        counter_verifier counter2_verifier, 0x00001ACC, 0x00001B24, 0x40, 2
        counter_verifier counter1_verifier, 0x00001B24, 0x00001B7C, 0x20, 1
        counter_verifier counter0_verifier, 0x00001B7C, 0x00001BD0, 0x10, 0

# A handler (a0 from the walk, unused). With the counter's fast-acknowledge word at 0 it returns with
# v0 = 0xBF800000 and leaves the source pending, so the walk goes on. Otherwise it clears the counter's
# source alone (a status write clears the bits written as 0, so other sources raised meanwhile stay)
# and leaves through the exception return, which does not come back: no later record runs for this
# exception. The return address the call leaves is the handler's own return.
#
# Each handler is 13 words, the same for all four; the kernel enters several of them at words of their
# own, so each is written in the stretches it is entered by. A boundary between stretches changes
# nothing in what the words do.
# A new stretch of a handler at `at` when it is one of the addresses s1-s4 (0: none).
.macro handler_stretch name, at, s1, s2, s3, s4
        .irp    s, \s1, \s2, \s3, \s4
        .if     \s && (\s == \at)
        kernel_routine \name\()_\s, \s
        .endif
        .endr
.endm

.macro counter_handler name, start, ack_word, bit, s1=0, s2=0, s3=0, s4=0
        kernel_routine \name, \start
        lui     $v0, %hi(\ack_word)
        handler_stretch \name, \start + 0x04, \s1, \s2, \s3, \s4
        lw      $v0, %lo(\ack_word)($v0)
        handler_stretch \name, \start + 0x08, \s1, \s2, \s3, \s4
        nop
        handler_stretch \name, \start + 0x0C, \s1, \s2, \s3, \s4
        beq     $v0, $zero, \name\()_return
        handler_stretch \name, \start + 0x10, \s1, \s2, \s3, \s4
        lui     $v0, IO_BASE_HI                 # on both paths
        handler_stretch \name, \start + 0x14, \s1, \s2, \s3, \s4
        addiu   $sp, $sp, -24
        handler_stretch \name, \start + 0x18, \s1, \s2, \s3, \s4
        sw      $ra, 20($sp)
        handler_stretch \name, \start + 0x1C, \s1, \s2, \s3, \s4
        addiu   $v1, $zero, ~\bit
        handler_stretch \name, \start + 0x20, \s1, \s2, \s3, \s4
        sw      $v1, I_STAT($v0)
        handler_stretch \name, \start + 0x24, \s1, \s2, \s3, \s4
        jal     EXCEPTION_RETURN
        handler_stretch \name, \start + 0x28, \s1, \s2, \s3, \s4
        nop
        handler_stretch \name, \start + 0x2C, \s1, \s2, \s3, \s4
\name\()_return:
        jr      $ra
        handler_stretch \name, \start + 0x30, \s1, \s2, \s3, \s4
        nop
.endm

        counter_handler counter3_handler, 0x00001BD0, COUNTER_FAST_ACK + 4 * 3, 0x01, 0x00001C00
        counter_handler counter2_handler, 0x00001C04, COUNTER_FAST_ACK + 4 * 2, 0x40, 0x00001C14, 0x00001C18, 0x00001C1C, 0x00001C34
        counter_handler counter1_handler, 0x00001C38, COUNTER_FAST_ACK + 4 * 1, 0x20, 0x00001C44, 0x00001C48, 0x00001C4C, 0x00001C58
        counter_handler counter0_handler, 0x00001C6C, COUNTER_FAST_ACK + 4 * 0, 0x10, 0x00001C70, 0x00001C78

# The installer (a0 = chain): masks the four counters' sources, then for counters 0 to 3 sets the
# fast-acknowledge word to 1 and pushes the counter's record on the chain (each goes to the head, so
# the chain then starts with counter 3's), and zeroes mode, target and value of the three timers.
# v0 = the last push's 0. The sources stay masked until a counter is enabled.
        kernel_routine counter_install, 0x00001CE0, 0x00001D84
        addiu   $sp, $sp, -40
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $s0, 24($sp)
        sw      $ra, 36($sp)
        lui     $v1, IO_BASE_HI
        lw      $v0, I_MASK($v1)
        addiu   $t0, $zero, ~(0x01 | 0x10 | 0x20 | 0x40)
        and     $v0, $v0, $t0
        sw      $v0, I_MASK($v1)
        lui     $s0, %hi(COUNTER_FAST_ACK)
        addiu   $s0, $s0, %lo(COUNTER_FAST_ACK)
        lui     $a1, %hi(COUNTER_RECORDS)
        addiu   $a1, $a1, %lo(COUNTER_RECORDS)
        addiu   $s2, $zero, COUNTER_FAST_ACK + 4 * 4
        addiu   $s1, $zero, 1
        placed_at 0x00001D20
counter_install_next:
        sw      $s1, 0($s0)
        sw      $a1, 16($sp)
        jal     CHAIN_PUSH
        sw      $a0, 40($sp)                    # the chain, in the caller's argument word
        lw      $a1, 16($sp)
        lw      $a0, 40($sp)
        addiu   $s0, $s0, 4
        bne     $s0, $s2, counter_install_next
        addiu   $a1, $a1, 16
        lui     $v1, IO_BASE_HI
        .irp    n, 0, 1, 2
        sh      $zero, COUNTER_REGS + 16 * \n + COUNTER_MODE($v1)
        sh      $zero, COUNTER_REGS + 16 * \n + COUNTER_TARGET($v1)
        sh      $zero, COUNTER_REGS + 16 * \n + COUNTER_VALUE($v1)
        .endr
        lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# The fast-acknowledge setter (a0 = counter, a1 = the new word): v0 = the old word. a0 is not bounded.
        kernel_routine counter_fast_ack_set, 0x00001D84, 0x00001DA0
        sll     $a0, $a0, 2
        lui     $v1, %hi(COUNTER_FAST_ACK)
        addu    $v1, $v1, $a0
        lw      $v0, %lo(COUNTER_FAST_ACK)($v1)
        nop
        jr      $ra
        sw      $a1, %lo(COUNTER_FAST_ACK)($v1)

# Reads a timer (a0 = counter, all 32 bits compared): v0 = its value, or 0 for a counter of 3 or more.
        kernel_routine counter_read, 0x00001DA0, 0x00001DC4
        sltiu   $t0, $a0, 3
        beq     $t0, $zero, counter_read_done
        addu    $v0, $zero, $zero
        lui     $v1, IO_BASE_HI
        sll     $a0, $a0, 4
        addu    $v1, $v1, $a0
        lhu     $v0, COUNTER_REGS + COUNTER_VALUE($v1)
counter_read_done:
        jr      $ra
        nop

# Programs a timer (a0 = counter, low 16 bits; a1 = target; a2 = flags): the mode goes to 0 first, then
# the target, then the mode built from the flags: always 0x48; 0x01 for flag 0x0010, 0x10 for flag
# 0x1000, 0x100 for flag 0x0001. v0 = 1, or 0 with nothing written for a counter of 3 or more.
        kernel_routine counter_program, 0x00001DC4, 0x00001E24
        andi    $a0, $a0, 0xFFFF
        sltiu   $t0, $a0, 3
        beq     $t0, $zero, counter_program_done
        addu    $v0, $zero, $zero
        lui     $v1, IO_BASE_HI
        sll     $a0, $a0, 4
        addu    $v1, $v1, $a0
        sh      $zero, COUNTER_REGS + COUNTER_MODE($v1)
        sh      $a1, COUNTER_REGS + COUNTER_TARGET($v1)
        addiu   $t1, $zero, 0x48
        srl     $t2, $a2, 8
        andi    $t2, $t2, 0x10                  # flag 0x1000
        or      $t1, $t1, $t2
        andi    $t2, $a2, 0x0001
        sll     $t2, $t2, 8                     # 0x100
        or      $t1, $t1, $t2
        andi    $t2, $a2, 0x0010
        beq     $t2, $zero, counter_program_mode
        nop
        ori     $t1, $t1, 0x01
counter_program_mode:
        sh      $t1, COUNTER_REGS + COUNTER_MODE($v1)
        addiu   $v0, $zero, 1
counter_program_done:
        jr      $ra
        nop

# Enables a counter's interrupt (a0 = counter, low 16 bits): ORs the counter's mask word into `i_mask`
# for every counter number; v0 = 1 for a timer, 0 otherwise (so counter 3 enables the vertical blank
# and still answers 0).
        kernel_routine counter_enable, 0x00001E24, 0x00001E58
        andi    $a0, $a0, 0xFFFF
        sll     $t0, $a0, 2
        lui     $v1, IO_BASE_HI
        lw      $t2, I_MASK($v1)
        lui     $t1, %hi(COUNTER_IRQ_MASKS)
        addiu   $t1, $t1, %lo(COUNTER_IRQ_MASKS)
        addu    $t1, $t1, $t0
        lw      $t1, 0($t1)
        nop
        sltiu   $v0, $a0, 3
        or      $t2, $t2, $t1
        jr      $ra
        sw      $t2, I_MASK($v1)

# Disables a counter's interrupt (a0 = counter, low 16 bits): clears its mask word's bits in `i_mask`;
# v0 = 1.
        kernel_routine counter_disable, 0x00001E58, 0x00001E8C
        andi    $a0, $a0, 0xFFFF
        sll     $t0, $a0, 2
        lui     $t1, %hi(COUNTER_IRQ_MASKS)
        addiu   $t1, $t1, %lo(COUNTER_IRQ_MASKS)
        addu    $t1, $t1, $t0
        lw      $t1, 0($t1)
        lui     $v1, IO_BASE_HI
        lw      $t2, I_MASK($v1)
        nor     $t1, $t1, $zero
        and     $t2, $t2, $t1
        addiu   $v0, $zero, 1
        jr      $ra
        sw      $t2, I_MASK($v1)

# Resets a timer's value (a0 = counter, low 16 bits): v0 = 1, or 0 with nothing written for 3 or more.
        kernel_routine counter_reset, 0x00001E8C, 0x00001EB8
        andi    $a0, $a0, 0xFFFF
        sltiu   $t0, $a0, 3
        beq     $t0, $zero, counter_reset_done
        addu    $v0, $zero, $zero
        lui     $v1, IO_BASE_HI
        sll     $a0, $a0, 4
        addu    $v1, $v1, $a0
        sh      $zero, COUNTER_REGS + COUNTER_VALUE($v1)
        addiu   $v0, $zero, 1
counter_reset_done:
        jr      $ra
        nop

# The four counters' handler records, in the image: counter n's at COUNTER_RECORDS + 16 × n, with its
# handler and its verifier; the chain push fills the link.
        kernel_data counter_records, 0x000045EC, 0x0000462C
        .word   0, counter0_handler, counter0_verifier, 0  # counter 0: next, handler, verifier, one more
        .word   0, counter1_handler, counter1_verifier, 0  # counter 1
        .word   0, counter2_handler, counter2_verifier, 0  # counter 2
        .word   0, counter3_handler, counter3_verifier, 0  # counter 3, the vertical blank

# The counters' sources by counter number, in the ROM: the bits the enable and disable calls set and
# clear in `i_mask`, the same bits the verifiers test.
        rom_data counter_irq_masks, 0xBFC0A2CC, 0xBFC0A2DC
        .word   0x10                            # counter 0
        .word   0x20                            # counter 1
        .word   0x40                            # counter 2
        .word   0x01                            # counter 3, the vertical blank

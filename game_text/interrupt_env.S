# The game's own interrupt environment: a record of handler slots for sources 0-10 with a private stack
# and a jump buffer that the kernel resumes on every interrupt (its exit-from-exception hook), the
# start-up that builds it, the dispatcher the resumption leads to, handler registration, stop and
# restart, the front ends the rest of the program calls them through, the mask accessors, the kernel
# call stubs and word clear they use, and the register-context save and restore.
#
# Every device register is reached through its address cell (I_STAT_CELL, I_MASK_CELL,
# INTERRUPT_DPCR_CELL), I_STAT and I_MASK as half-words, DPCR as a word.
        .include "game_text.inc"

        .equ    FORMATTED_PRINT, 0x801D2464     # a0 = format, a1-a3 its values
        .equ    CRITICAL_ENTER, 0x801D23E4      # the system calls that turn interrupts off
        .equ    CRITICAL_LEAVE, 0x801D23F4      # and on
        .equ    KERNEL_VBLANK_ACK, 0x801D2454   # B0 0x5B: a0 = 1, the kernel acknowledges VBlank itself
        .equ    KERNEL_COUNTER_ACK, 0x801DC598  # C0 0x0A: a0 = counter (3: VBlank), a1 likewise
        .equ    VBLANK_MODULE_START, 0x801DCD88 # the callback modules' starts: each registers its
        .equ    DMA_MODULE_START, 0x801DCEB0    # handler and returns its slot setter
        .equ    DPCR_AT_START, 0x33333333       # every channel's priority 3, none enabled
        .equ    DPCR_CHANNELS_OFF, 0x77777777   # clears each channel's enable bit
        .equ    STUCK_LIMIT, 2049               # stuck exits counted before the report
        .equ    OP_DMA_SET, 4                   # the operation table's entries the start-up fills
        .equ    OP_VBLANK_SET, 20

# The texts of the dispatcher's two reports, printed with the registers' half-words.
        game_data interrupt_texts, 0x801CCB04, 0x801CCB3C
        .asciz  "irq before set-up: %04x\n"
        cell_at 0x801CCB20
        .asciz  "irq stuck: %04x %04x\n"
        cell_at 0x801CCB3C

# The front ends of the operation table (a seventh, the start-up's, lies with the kernel-call stubs).
        operation_front_end interrupt_register_front, 0x801DC5D8, 0x801DC608, 8
        operation_front_end dma_callback_front, 0x801DC608, 0x801DC638, OP_DMA_SET

# The vertical-blank front end for slot 4: a1 := the caller's a0, a0 := 4.
        game_routine vblank_slot4_front, 0x801DC638, 0x801DC66C
        lui     $v0, %hi(INTERRUPT_OPERATIONS_CELL)
        lw      $v0, %lo(INTERRUPT_OPERATIONS_CELL)($v0)
        addiu   $sp, $sp, -24
        addu    $a1, $a0, $zero
        sw      $ra, 16($sp)
        lw      $v0, OP_VBLANK_SET($v0)
        nop
        jalr    $v0
        addiu   $a0, $zero, 4
        placed_at 0x801DC65C
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

        operation_front_end vblank_slot_front, 0x801DC66C, 0x801DC69C, OP_VBLANK_SET
        operation_front_end interrupt_stop_front, 0x801DC69C, 0x801DC6CC, 16
        operation_front_end interrupt_restart_front, 0x801DC6CC, 0x801DC6FC, 24

# Whether the dispatcher is serving: the in-dispatch flag.
        game_routine interrupt_in_dispatch, 0x801DC6FC, 0x801DC70C
        lui     $v0, %hi(INTERRUPT_IN_DISPATCH)
        lhu     $v0, %lo(INTERRUPT_IN_DISPATCH)($v0)
        jr      $ra
        nop

# I_MASK's value.
        game_routine interrupt_mask_get, 0x801DC70C, 0x801DC724
        lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        nop
        lhu     $v0, 0($v0)
        jr      $ra
        nop

# I_MASK := the low half of a0; returns the value it held (read first), v1 the register's address.
        game_routine interrupt_mask_swap, 0x801DC724, 0x801DC740
        lui     $v1, %hi(I_MASK_CELL)
        lw      $v1, %lo(I_MASK_CELL)($v1)
        nop
        lhu     $v0, 0($v1)
        sh      $a0, 0($v1)
        jr      $ra
        nop

# The start-up: returns 0 when the environment is in place already. Otherwise masks every source,
# acknowledges what is pending, parks the DMA channels, zeroes the record, saves the context the kernel
# is to resume (on the private stack) and hooks it, starts both callback modules (the started flag set
# first, so that their registrations are taken), keeps their setters in the operation table, removes
# the kernel's CD-ROM driver and turns interrupts on; returns the record's address. Frame of 24 bytes
# with s0 and ra.
        game_routine interrupt_start, 0x801DC740, 0x801DC7A8
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $s0, %hi(INTERRUPT_RECORD)
        addiu   $s0, $s0, %lo(INTERRUPT_RECORD)
        sw      $ra, 20($sp)
        lhu     $v0, 0($s0)
        nop
        bne     $v0, $zero, interrupt_start_exit
        addu    $v0, $zero, $zero
        placed_at 0x801DC764
        lui     $v1, %hi(I_STAT_CELL)
        lw      $v1, %lo(I_STAT_CELL)($v1)
        lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        lui     $a1, DPCR_AT_START >> 16
        sh      $zero, 0($v0)
        lhu     $v0, 0($v0)             # what is pending now, written back to acknowledge it
        ori     $a1, $a1, DPCR_AT_START & 0xFFFF
        sh      $v0, 0($v1)
        lui     $v0, %hi(INTERRUPT_DPCR_CELL)
        lw      $v0, %lo(INTERRUPT_DPCR_CELL)($v0)
        addu    $a0, $s0, $zero
        sw      $a1, 0($v0)
        jal     interrupt_word_clear
        addiu   $a1, $zero, INTERRUPT_RECORD_WORDS
        placed_at 0x801DC7A0
        jal     context_save
        addiu   $a0, $s0, INTERRUPT_BUFFER - INTERRUPT_RECORD

# Where the kernel resumes the saved context: v0 is 0 after the save itself and not 0 after an
# interrupt, which goes to the dispatcher (on the private stack, the saved registers restored).
        game_routine interrupt_resumed, 0x801DC7A8, 0x801DC808
        beq     $v0, $zero, 1f
        nop
        placed_at 0x801DC7B0
        jal     interrupt_dispatch
        nop
        placed_at 0x801DC7B8
1:      lui     $s0, %hi(INTERRUPT_BUFFER + 4)
        addiu   $s0, $s0, %lo(INTERRUPT_BUFFER + 4)
        addiu   $a0, $s0, -4
        addiu   $v0, $s0, INTERRUPT_STACK_TOP - INTERRUPT_BUFFER - 4
        jal     kernel_exit_hook
        sw      $v0, 0($s0)             # the buffer's sp: the private stack, before the kernel has it
        placed_at 0x801DC7D0
        addiu   $v0, $zero, 1
        jal     VBLANK_MODULE_START
        sh      $v0, INTERRUPT_STARTED - INTERRUPT_BUFFER - 4($s0)
        placed_at 0x801DC7DC
        lui     $v1, %hi(INTERRUPT_OPERATIONS_CELL)
        lw      $v1, %lo(INTERRUPT_OPERATIONS_CELL)($v1)
        jal     DMA_MODULE_START
        sw      $v0, OP_VBLANK_SET($v1)
        placed_at 0x801DC7EC
        lui     $a0, %hi(INTERRUPT_OPERATIONS_CELL)
        lw      $a0, %lo(INTERRUPT_OPERATIONS_CELL)($a0)
        jal     kernel_cdrom_remove
        sw      $v0, OP_DMA_SET($a0)
        placed_at 0x801DC7FC
        jal     CRITICAL_LEAVE
        addiu   $s0, $s0, INTERRUPT_RECORD - INTERRUPT_BUFFER - 4
        placed_at 0x801DC804
        addu    $v0, $s0, $zero

# The start-up's epilogue.
        game_routine interrupt_start_exit, 0x801DC808, 0x801DC81C
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The dispatcher, on the private stack: serves in passes from source 0 up every request pending in
# I_STAT and I_MASK whose source is enabled, acknowledging each alone before its handler runs, until a
# reading of the registers finds none left; the in-dispatch flag is up meanwhile. An exit with a request
# still pending and unmasked counts as stuck; the 2050th in a row reports both registers and clears
# I_STAT. Not started, it reports I_STAT and serves nothing. Leaves by the return from the exception.
# Frame of 40 bytes with s0-s4 and ra.
        game_routine interrupt_dispatch, 0x801DC81C, 0x801DCA04
        addiu   $sp, $sp, -40
        sw      $s1, 20($sp)
        lui     $s1, %hi(INTERRUPT_RECORD)
        addiu   $s1, $s1, %lo(INTERRUPT_RECORD)
        sw      $ra, 36($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s0, 16($sp)
        lhu     $v0, 0($s1)
        nop
        bne     $v0, $zero, dispatch_started
        nop
        placed_at 0x801DC850
        lui     $v0, %hi(I_STAT_CELL)
        lw      $v0, %lo(I_STAT_CELL)($v0)
        lui     $a0, %hi(0x801CCB04)
        lhu     $a1, 0($v0)
        addiu   $a0, $a0, %lo(0x801CCB04)
        nop
        jal     FORMATTED_PRINT
        nop
        placed_at 0x801DC870
        jal     exception_return
        nop
        placed_at 0x801DC878
dispatch_started:
        lui     $a0, %hi(I_STAT_CELL)
        lw      $a0, %lo(I_STAT_CELL)($a0)
        lui     $v1, %hi(INTERRUPT_ENABLED)
        addiu   $v0, $zero, 1
        lhu     $v1, %lo(INTERRUPT_ENABLED)($v1)
        lhu     $a0, 0($a0)
        sh      $v0, INTERRUPT_IN_DISPATCH - INTERRUPT_RECORD($s1)
        lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        and     $v1, $a0, $v1
        lhu     $v0, 0($v0)
        nop
        and     $v0, $v1, $v0
        beq     $v0, $zero, dispatch_stuck_check
        addu    $s0, $v0, $zero
        placed_at 0x801DC8B4
        addiu   $s3, $zero, 1
        addiu   $s4, $s1, INTERRUPT_SLOTS - INTERRUPT_RECORD
        placed_at 0x801DC8BC
dispatch_pass:
        beq     $s0, $zero, dispatch_pass_end
        addu    $s1, $zero, $zero
        placed_at 0x801DC8C4
        addu    $s2, $s4, $zero
        placed_at 0x801DC8C8
dispatch_source:
        slti    $v0, $s1, INTERRUPT_SOURCES
        beq     $v0, $zero, dispatch_pass_end
        andi    $v0, $s0, 1
        placed_at 0x801DC8D4
        beq     $v0, $zero, dispatch_next
        sllv    $v0, $s3, $s1
        placed_at 0x801DC8DC
        lui     $v1, %hi(I_STAT_CELL)
        lw      $v1, %lo(I_STAT_CELL)($v1)
        nor     $v0, $zero, $v0
        sh      $v0, 0($v1)             # this source's request alone acknowledged
        lw      $v0, 0($s2)
        nop
        beq     $v0, $zero, dispatch_next
        nop
        placed_at 0x801DC8FC
        jalr    $v0                     # a0 = I_STAT as read for the pass, v1 = it AND the enabled
        nop
        placed_at 0x801DC904
dispatch_next:
        addiu   $s2, $s2, 4
        srl     $s0, $s0, 1
        andi    $v0, $s0, 0xFFFF
        bne     $v0, $zero, dispatch_source
        addiu   $s1, $s1, 1
        placed_at 0x801DC918
dispatch_pass_end:
        lui     $a0, %hi(I_STAT_CELL)
        lw      $a0, %lo(I_STAT_CELL)($a0)
        lui     $v1, %hi(INTERRUPT_ENABLED)
        lhu     $v1, %lo(INTERRUPT_ENABLED)($v1)
        lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        lhu     $a0, 0($a0)
        lhu     $v0, 0($v0)
        and     $v1, $a0, $v1
        and     $v0, $v1, $v0
        bne     $v0, $zero, dispatch_pass
        addu    $s0, $v0, $zero
        placed_at 0x801DC948
dispatch_stuck_check:
        lui     $a1, %hi(I_STAT_CELL)
        lw      $a1, %lo(I_STAT_CELL)($a1)
        lui     $a2, %hi(I_MASK_CELL)
        lw      $a2, %lo(I_MASK_CELL)($a2)
        lhu     $v1, 0($a1)
        lhu     $v0, 0($a2)
        nop
        and     $v0, $v1, $v0           # pending and unmasked, enabled or not
        beq     $v0, $zero, dispatch_not_stuck
        nop
        placed_at 0x801DC970
        lui     $v0, %hi(INTERRUPT_STUCK_COUNT)
        lw      $v0, %lo(INTERRUPT_STUCK_COUNT)($v0)
        nop
        addiu   $v1, $v0, 1
        slti    $v0, $v0, STUCK_LIMIT
        lui     $at, %hi(INTERRUPT_STUCK_COUNT)
        sw      $v1, %lo(INTERRUPT_STUCK_COUNT)($at)
        bne     $v0, $zero, dispatch_leave
        nop
        placed_at 0x801DC994
        lhu     $a1, 0($a1)
        lhu     $a2, 0($a2)
        lui     $a0, %hi(0x801CCB20)
        addiu   $a0, $a0, %lo(0x801CCB20)
        jal     FORMATTED_PRINT
        nop
        placed_at 0x801DC9AC
        lui     $v0, %hi(I_STAT_CELL)
        lw      $v0, %lo(I_STAT_CELL)($v0)
        lui     $at, %hi(INTERRUPT_STUCK_COUNT)
        sw      $zero, %lo(INTERRUPT_STUCK_COUNT)($at)
        sh      $zero, 0($v0)           # every request acknowledged
        j       dispatch_leave
        nop
        placed_at 0x801DC9C8
dispatch_not_stuck:
        lui     $at, %hi(INTERRUPT_STUCK_COUNT)
        sw      $zero, %lo(INTERRUPT_STUCK_COUNT)($at)
        placed_at 0x801DC9D0
dispatch_leave:
        lui     $at, %hi(INTERRUPT_IN_DISPATCH)
        sh      $zero, %lo(INTERRUPT_IN_DISPATCH)($at)
        jal     exception_return
        nop
        placed_at 0x801DC9E0
        lw      $ra, 36($sp)            # the return from the exception does not come back here
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# Registration: a0 the source, a1 its handler (0 removes it); returns the slot's old contents. A source
# past the slots returns 0 and changes nothing, as the dispatcher serves sources 0-10 only and a slot
# past them would lie outside the record. The same handler again, or an environment not started,
# changes nothing either. Otherwise, with every source masked meanwhile, the slot and the enabled bit
# change, the kernel is told to leave (or take back) the acknowledgement of VBlank (source 0) and of
# the root counters (sources 4-6), and I_MASK gets the value read at the start with the source's bit
# set or cleared. Frame of 40 bytes with s0-s4 and ra.
        game_routine interrupt_register, 0x801DCA04, 0x801DCB58
        addiu   $sp, $sp, -40
        sw      $s1, 20($sp)
        addu    $s1, $a0, $zero
        sw      $s2, 24($sp)
        addu    $s2, $a1, $zero
        lui     $a1, %hi(INTERRUPT_SLOTS)
        addiu   $a1, $a1, %lo(INTERRUPT_SLOTS)
        sll     $v0, $s1, 2
        addu    $a0, $a1, $v0           # the slot
        sw      $ra, 36($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s0, 16($sp)
        sltiu   $t0, $s1, INTERRUPT_SOURCES
        lhu     $v1, INTERRUPT_STARTED - INTERRUPT_SLOTS($a1)
        beq     $t0, $zero, register_exit
        addu    $v0, $zero, $zero
        placed_at 0x801DCA48
        lw      $s4, 0($a0)             # the old handler
        lui     $t1, %hi(I_MASK_CELL)
        beq     $s2, $s4, register_exit
        addu    $v0, $s4, $zero
        placed_at 0x801DCA58
        lw      $t1, %lo(I_MASK_CELL)($t1)
        beq     $v1, $zero, register_exit
        addu    $v0, $s4, $zero
        placed_at 0x801DCA64
        lhu     $v1, 0($t1)
        sh      $zero, 0($t1)
        beq     $s2, $zero, register_remove
        andi    $s3, $v1, 0xFFFF
        placed_at 0x801DCA74
        addiu   $v1, $zero, 1
        sllv    $v1, $v1, $s1
        sw      $s2, 0($a0)
        lhu     $v0, INTERRUPT_ENABLED - INTERRUPT_SLOTS($a1)
        or      $s3, $s3, $v1
        or      $v0, $v0, $v1
        j       register_kernel
        sh      $v0, INTERRUPT_ENABLED - INTERRUPT_SLOTS($a1)
        placed_at 0x801DCA94
register_remove:
        addiu   $v0, $zero, 1
        sllv    $v0, $v0, $s1
        nor     $v0, $zero, $v0
        sw      $zero, 0($a0)
        lui     $v1, %hi(INTERRUPT_ENABLED)
        lhu     $v1, %lo(INTERRUPT_ENABLED)($v1)
        and     $s3, $s3, $v0
        and     $v1, $v1, $v0
        lui     $at, %hi(INTERRUPT_ENABLED)
        sh      $v1, %lo(INTERRUPT_ENABLED)($at)
        placed_at 0x801DCABC
register_kernel:
        bne     $s1, $zero, 1f
        addiu   $v0, $zero, 4
        placed_at 0x801DCAC4
        sltiu   $s0, $s2, 1             # 1: removed, the kernel acknowledges again
        jal     KERNEL_VBLANK_ACK
        addu    $a0, $s0, $zero
        placed_at 0x801DCAD0
        addiu   $a0, $zero, 3
        jal     KERNEL_COUNTER_ACK
        addu    $a1, $s0, $zero
        placed_at 0x801DCADC
        addiu   $v0, $zero, 4
        placed_at 0x801DCAE0
1:      bne     $s1, $v0, 1f
        addiu   $v0, $zero, 5
        placed_at 0x801DCAE8
        addu    $a0, $zero, $zero
        jal     KERNEL_COUNTER_ACK
        sltiu   $a1, $s2, 1
        placed_at 0x801DCAF4
        addiu   $v0, $zero, 5
        placed_at 0x801DCAF8
1:      bne     $s1, $v0, 1f
        addiu   $v0, $zero, 6
        placed_at 0x801DCB00
        addiu   $a0, $zero, 1
        jal     KERNEL_COUNTER_ACK
        sltiu   $a1, $s2, 1
        placed_at 0x801DCB0C
        addiu   $v0, $zero, 6
        placed_at 0x801DCB10
1:      bne     $s1, $v0, 1f
        addiu   $a0, $zero, 2
        placed_at 0x801DCB18
        jal     KERNEL_COUNTER_ACK
        sltiu   $a1, $s2, 1
        placed_at 0x801DCB20
1:      lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        nop
        sh      $s3, 0($v0)
        addu    $v0, $s4, $zero
        placed_at 0x801DCB34
register_exit:
        lw      $ra, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 40
        jr      $ra
        nop

# The stop: returns 0 when not started. Otherwise turns interrupts off (and leaves them off), keeps
# I_MASK and DPCR in the record, masks every source, acknowledges what is pending, disables every DMA
# channel, puts the kernel's default exit back and clears the started flag; returns the record's
# address. The slots stay. Frame of 24 bytes with s0 and ra.
        game_routine interrupt_stop, 0x801DCB58, 0x801DCC04
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $s0, %hi(INTERRUPT_RECORD)
        addiu   $s0, $s0, %lo(INTERRUPT_RECORD)
        sw      $ra, 20($sp)
        lhu     $v0, 0($s0)
        nop
        beq     $v0, $zero, stop_exit
        addu    $v0, $zero, $zero
        placed_at 0x801DCB7C
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801DCB84
        lui     $v0, %hi(I_MASK_CELL)
        lw      $v0, %lo(I_MASK_CELL)($v0)
        lui     $a0, %hi(INTERRUPT_DPCR_CELL)
        lw      $a0, %lo(INTERRUPT_DPCR_CELL)($a0)
        lhu     $v1, 0($v0)
        nop
        sh      $v1, INTERRUPT_SAVED_MASK - INTERRUPT_RECORD($s0)
        lw      $v1, 0($a0)
        lui     $a0, %hi(I_STAT_CELL)
        lw      $a0, %lo(I_STAT_CELL)($a0)
        nop
        sw      $v1, INTERRUPT_SAVED_DPCR - INTERRUPT_RECORD($s0)
        sh      $zero, 0($v0)
        lhu     $v0, 0($v0)
        nop
        sh      $v0, 0($a0)
        lui     $a0, %hi(INTERRUPT_DPCR_CELL)
        lw      $a0, %lo(INTERRUPT_DPCR_CELL)($a0)
        lui     $v1, DPCR_CHANNELS_OFF >> 16
        lw      $v0, 0($a0)
        ori     $v1, $v1, DPCR_CHANNELS_OFF & 0xFFFF
        and     $v0, $v0, $v1
        sw      $v0, 0($a0)
        jal     kernel_exit_default
        nop
        placed_at 0x801DCBE8
        addu    $v0, $s0, $zero
        sh      $zero, 0($s0)
        placed_at 0x801DCBF0
stop_exit:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The restart: returns 0 when started. Otherwise hooks the record's buffer again as it stands, sets the
# started flag, puts back the I_MASK and DPCR the stop kept and turns interrupts on; returns the
# record's address. Frame of 24 bytes with s0 and ra.
        game_routine interrupt_restart, 0x801DCC04, 0x801DCC8C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        lui     $s0, %hi(INTERRUPT_RECORD)
        addiu   $s0, $s0, %lo(INTERRUPT_RECORD)
        sw      $ra, 20($sp)
        lhu     $v0, 0($s0)
        nop
        bne     $v0, $zero, restart_refused
        nop
        placed_at 0x801DCC28
        jal     kernel_exit_hook
        addiu   $a0, $s0, INTERRUPT_BUFFER - INTERRUPT_RECORD
        placed_at 0x801DCC30
        lui     $a0, %hi(I_MASK_CELL)
        lw      $a0, %lo(I_MASK_CELL)($a0)
        lhu     $v1, INTERRUPT_SAVED_MASK - INTERRUPT_RECORD($s0)
        addiu   $v0, $zero, 1
        nop
        sh      $v0, 0($s0)
        sh      $v1, 0($a0)
        lui     $v1, %hi(INTERRUPT_DPCR_CELL)
        lw      $v1, %lo(INTERRUPT_DPCR_CELL)($v1)
        lw      $v0, INTERRUPT_SAVED_DPCR - INTERRUPT_RECORD($s0)
        nop
        nop
        sw      $v0, 0($v1)
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801DCC6C
        j       restart_exit
        addu    $v0, $s0, $zero
        placed_at 0x801DCC74
restart_refused:
        addu    $v0, $zero, $zero
        placed_at 0x801DCC78
restart_exit:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The word clear the start-up zeroes the record with.
        game_routine interrupt_word_clear, 0x801DCC8C, 0x801DCCB8
        word_clear 0x801DCC8C

# The kernel calls, four words each: the kernel returns straight to the caller, so the word after the
# jump's delay slot is reached only by a dispatch there, and runs on into the next stub. A0 0x72
# removes the kernel's CD-ROM driver (its interrupt records and events); B0 0x17 returns from the
# exception and never comes back; B0 0x18 puts the kernel's default exit from exceptions back; B0 0x19
# makes the buffer a0 the exit, resumed after every exception's handlers.
        game_routine kernel_cdrom_remove, 0x801DCCC0, 0x801DCCD8
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x72
        placed_at 0x801DCCCC
        nop
        nop
        nop

        game_routine exception_return, 0x801DCCD8, 0x801DCCE8
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x17
        placed_at 0x801DCCE4
        nop

        game_routine kernel_exit_default, 0x801DCCE8, 0x801DCCF8
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x18
        placed_at 0x801DCCF4
        nop

        game_routine kernel_exit_hook, 0x801DCCF8, 0x801DCD08
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x19
        placed_at 0x801DCD04
        nop

# The context save: ra, gp, sp, fp and s0-s7 into the 12 words at a0 (ra, sp, fp, s0-s7, gp in the
# buffer's order); returns 0. The save's last word, the delay slot of its return, is an entry of its own.
        game_routine context_save, 0x801DCD08, 0x801DCD40
        kivrel function 0x801DCD08 end 0x801DCD44
        sw      $ra, 0($a0)
        sw      $gp, 44($a0)
        sw      $sp, 4($a0)
        sw      $fp, 8($a0)
        sw      $s0, 12($a0)
        sw      $s1, 16($a0)
        sw      $s2, 20($a0)
        sw      $s3, 24($a0)
        sw      $s4, 28($a0)
        sw      $s5, 32($a0)
        sw      $s6, 36($a0)
        sw      $s7, 40($a0)
        addu    $v0, $zero, $zero
        jr      $ra

# The save's delay slot, entered on its own: runs on into the restore.
        game_routine context_restore_entry, 0x801DCD40, 0x801DCD44
        nop

# The context restore: the registers the save wrote, from the buffer at a0, and v0 := a1, so that the
# save returns again, at its saved ra, with a1. Inside an exception's delivery it leaves the delivery
# behind (the restore directive).
        game_routine context_restore, 0x801DCD44, 0x801DCD80
        kivrel restore 0x801DCD44
        lw      $ra, 0($a0)
        lw      $gp, 44($a0)
        lw      $sp, 4($a0)
        lw      $fp, 8($a0)
        lw      $s0, 12($a0)
        lw      $s1, 16($a0)
        lw      $s2, 20($a0)
        lw      $s3, 24($a0)
        lw      $s4, 28($a0)
        lw      $s5, 32($a0)
        lw      $s6, 36($a0)
        lw      $s7, 40($a0)
        addu    $v0, $a1, $zero
        jr      $ra
        nop

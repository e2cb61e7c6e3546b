# The interrupt environment's two callback modules. The vertical-blank module counts the vertical blanks
# and calls up to eight callbacks on each; the DMA module calls a callback per channel when its
# completion flag is raised, and reports a DMA interrupt that no channel flag explains. Each start clears
# its slots, registers its handler with the environment (source 0, source 3) and returns its slot setter,
# which the environment's start-up keeps in the operation table.
        .include "game_text.inc"

        .equ    INTERRUPT_REGISTER, 0x801DC5D8  # the registration's front end: a0 = source, a1 = handler
        .equ    FORMATTED_PRINT, 0x801D2464     # a0 = format, a1-a3 its values
        .equ    SOURCE_VBLANK, 0
        .equ    SOURCE_DMA, 3
        .equ    COUNTER1_LINES_FROM_VBLANK, 0x107       # synchronised: paused to a vertical blank, then
                                                        # counting horizontal blanks
        .equ    VBLANK_SLOT_COUNT, 8
        .equ    DMA_SLOT_COUNT, 8
        .equ    DMA_CHANNELS, 7
        .equ    DICR_ENABLES, 0x00FF0000        # the channels' enables and the master enable
        .equ    DICR_MASTER_ENABLE, 0x00800000
        .equ    DICR_KEPT, 0x00FFFFFF           # written back as read when one flag is cleared
        .equ    DICR_MASTER_FLAG, 0x80000000
        .equ    DICR_FORCE, 0x8000

# The texts of the DMA report: DICR, then each channel's number and base address register.
        game_data dma_report_texts, 0x801CCB3C, 0x801CCB68
        .asciz  "dma irq: %08x\n"
        cell_at 0x801CCB58
        .asciz  "dma ch%d: %08x\n"      # ends where the sound library's texts begin
        cell_at 0x801CCB68

# The vertical-blank start: root counter 1 counting lines from the next vertical blank, the count and
# the slots cleared, the handler registered for source 0; returns the slot setter. Frame of 24 bytes.
        game_routine vblank_start, 0x801DCD88, 0x801DCDE0
        addiu   $sp, $sp, -24
        lui     $a0, %hi(VBLANK_SLOTS)
        addiu   $a0, $a0, %lo(VBLANK_SLOTS)
        lui     $v1, %hi(COUNTER1_MODE_CELL)
        lw      $v1, %lo(COUNTER1_MODE_CELL)($v1)
        addiu   $v0, $zero, COUNTER1_LINES_FROM_VBLANK
        sw      $ra, 16($sp)
        sw      $v0, 0($v1)
        lui     $at, %hi(VBLANK_COUNT)
        sw      $zero, %lo(VBLANK_COUNT)($at)
        jal     vblank_word_clear
        addiu   $a1, $zero, VBLANK_SLOT_COUNT
        placed_at 0x801DCDB8
        lui     $a1, %hi(vblank_handler)
        addiu   $a1, $a1, %lo(vblank_handler)
        jal     INTERRUPT_REGISTER
        addu    $a0, $zero, $zero       # SOURCE_VBLANK
        placed_at 0x801DCDC8
        lui     $v0, %hi(vblank_slot_set)
        addiu   $v0, $v0, %lo(vblank_slot_set)
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The handler of source 0: one more vertical blank, then slots 0-7 in order, each read as the loop
# reaches it (a callback may fill a later slot for this same pass); returns 0. Frame of 32 bytes.
        game_routine vblank_handler, 0x801DCDE0, 0x801DCE58
        lui     $v0, %hi(VBLANK_COUNT)
        lw      $v0, %lo(VBLANK_COUNT)($v0)
        addiu   $sp, $sp, -32
        sw      $s1, 20($sp)
        addu    $s1, $zero, $zero
        sw      $s0, 16($sp)
        lui     $s0, %hi(VBLANK_SLOTS)
        addiu   $s0, $s0, %lo(VBLANK_SLOTS)
        sw      $ra, 24($sp)
        addiu   $v0, $v0, 1
        lui     $at, %hi(VBLANK_COUNT)
        sw      $v0, %lo(VBLANK_COUNT)($at)
        lw      $v0, %lo(VBLANK_COUNT)($at) # read back; the loop sets v0 before it looks
        nop
        placed_at 0x801DCE18
1:      lw      $v0, 0($s0)
        nop
        beq     $v0, $zero, 2f
        nop
        placed_at 0x801DCE28
        jalr    $v0
        nop
        placed_at 0x801DCE30
2:      addiu   $s1, $s1, 1
        slti    $v0, $s1, VBLANK_SLOT_COUNT
        bne     $v0, $zero, 1b
        addiu   $s0, $s0, 4
        placed_at 0x801DCE40
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

# The slot setter: a0 the slot (0-7, not checked), a1 the callback or 0; returns the old one. The same
# callback again stores nothing.
        game_routine vblank_slot_set, 0x801DCE58, 0x801DCE84
        lui     $v0, %hi(VBLANK_SLOTS)
        addiu   $v0, $v0, %lo(VBLANK_SLOTS)
        sll     $a0, $a0, 2
        addu    $a0, $a0, $v0
        lw      $v0, 0($a0)
        nop
        beq     $v0, $a1, 1f
        nop
        placed_at 0x801DCE78
        sw      $a1, 0($a0)
        placed_at 0x801DCE7C
1:      jr      $ra
        nop

        game_routine vblank_word_clear, 0x801DCE84, 0x801DCEB0
        word_clear 0x801DCE84

# The DMA start: the slots cleared, every DMA interrupt off (DICR := 0, flags left pending), the
# handler registered for source 3; returns the callback setter. Frame of 24 bytes.
        game_routine dma_start, 0x801DCEB0, 0x801DCF00
        addiu   $sp, $sp, -24
        lui     $a0, %hi(DMA_SLOTS)
        addiu   $a0, $a0, %lo(DMA_SLOTS)
        sw      $ra, 16($sp)
        jal     dma_word_clear
        addiu   $a1, $zero, DMA_SLOT_COUNT
        placed_at 0x801DCEC8
        addiu   $a0, $zero, SOURCE_DMA
        lui     $v0, %hi(DICR_CELL)
        lw      $v0, %lo(DICR_CELL)($v0)
        lui     $a1, %hi(dma_handler)
        addiu   $a1, $a1, %lo(dma_handler)
        sw      $zero, 0($v0)
        jal     INTERRUPT_REGISTER
        nop
        placed_at 0x801DCEE8
        lui     $v0, %hi(dma_callback_set)
        addiu   $v0, $v0, %lo(dma_callback_set)
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The handler of source 3: in passes while DICR shows channel flags (channels 0-6), each raised flag is
# cleared alone (the others written as 0, so they stay) and its channel's callback called; a flag
# raised meanwhile waits for the next pass. Then, with the master flag up and no channel flag, or the
# force bit set, the report: DICR, and each channel's base address register. Nothing clears those two
# bits, so the report comes again with every later DMA interrupt while they last. Returns 0. Frame of
# 48 bytes with s0-s5 and ra.
        game_routine dma_handler, 0x801DCF00, 0x801DD084
        lui     $v0, %hi(DICR_CELL)
        lw      $v0, %lo(DICR_CELL)($v0)
        addiu   $sp, $sp, -48
        sw      $ra, 40($sp)
        sw      $s5, 36($sp)
        sw      $s4, 32($sp)
        sw      $s3, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $v0, 0($v0)
        nop
        srl     $v0, $v0, 24
        andi    $s1, $v0, 0x7F          # the channels' flags
        beq     $s1, $zero, dma_report_test
        nop
        placed_at 0x801DCF40
        addiu   $s4, $zero, 1
        lui     $s3, DICR_KEPT >> 16
        ori     $s3, $s3, DICR_KEPT & 0xFFFF
        lui     $s5, %hi(DMA_SLOTS)
        addiu   $s5, $s5, %lo(DMA_SLOTS)
        placed_at 0x801DCF54
dma_pass:
        beq     $s1, $zero, dma_reread
        addu    $s0, $zero, $zero
        placed_at 0x801DCF5C
        addu    $s2, $s5, $zero
        placed_at 0x801DCF60
dma_channel:
        slti    $v0, $s0, DMA_CHANNELS
        beq     $v0, $zero, dma_reread
        andi    $v0, $s1, 1
        placed_at 0x801DCF6C
        beq     $v0, $zero, dma_next
        addiu   $v0, $s0, 24
        placed_at 0x801DCF74
        lui     $a0, %hi(DICR_CELL)
        lw      $a0, %lo(DICR_CELL)($a0)
        sllv    $v0, $s4, $v0
        lw      $v1, 0($a0)
        or      $v0, $v0, $s3
        and     $v1, $v1, $v0
        sw      $v1, 0($a0)             # this channel's flag cleared, the others kept pending
        lw      $v0, 0($s2)
        nop
        beq     $v0, $zero, dma_next
        nop
        placed_at 0x801DCFA0
        jalr    $v0
        nop
        placed_at 0x801DCFA8
dma_next:
        addiu   $s2, $s2, 4
        srl     $s1, $s1, 1
        bne     $s1, $zero, dma_channel
        addiu   $s0, $s0, 1
        placed_at 0x801DCFB8
dma_reread:
        lui     $v0, %hi(DICR_CELL)
        lw      $v0, %lo(DICR_CELL)($v0)
        nop
        lw      $v0, 0($v0)
        nop
        srl     $v0, $v0, 24
        andi    $s1, $v0, 0x7F
        bne     $s1, $zero, dma_pass
        nop
        placed_at 0x801DCFDC
dma_report_test:
        lui     $a1, %hi(DICR_CELL)
        lw      $a1, %lo(DICR_CELL)($a1)
        lui     $v1, DICR_MASTER_FLAG >> 16
        lw      $v0, 0($a1)
        lui     $at, 0xFF00
        and     $v0, $v0, $at
        nop
        beq     $v0, $v1, dma_report
        nop
        placed_at 0x801DD000
        lw      $v0, 0($a1)
        nop
        andi    $v0, $v0, DICR_FORCE
        beq     $v0, $zero, dma_handler_exit
        nop
        placed_at 0x801DD014
dma_report:
        lui     $a0, %hi(0x801CCB3C)
        lw      $a1, 0($a1)
        addiu   $a0, $a0, %lo(0x801CCB3C)
        jal     FORMATTED_PRINT
        addu    $s0, $zero, $zero
        placed_at 0x801DD028
1:      lui     $a0, %hi(0x801CCB58)
        addiu   $a0, $a0, %lo(0x801CCB58)
        addu    $a1, $s0, $zero
        lui     $v0, %hi(DMA_CHANNEL0_CELL)
        lw      $v0, %lo(DMA_CHANNEL0_CELL)($v0)
        sll     $v1, $s0, 4
        addu    $v1, $v0, $v1
        lw      $a2, 0($v1)             # the channel's base address register
        jal     FORMATTED_PRINT
        addiu   $s0, $s0, 1
        placed_at 0x801DD050
        slti    $v0, $s0, DMA_CHANNELS
        bne     $v0, $zero, 1b
        nop
        placed_at 0x801DD05C
dma_handler_exit:
        lw      $ra, 40($sp)
        lw      $s5, 36($sp)
        lw      $s4, 32($sp)
        lw      $s3, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The callback setter: a0 the channel (0-6, not checked), a1 the callback or 0; returns the old one.
# Installing sets the channel's enable, removing clears it; both keep the other enables, set the master
# enable and write every flag as 0, so nothing pending is acknowledged. The same callback again writes
# nothing. Its first three words are an entry of their own.
        game_routine dma_callback_set, 0x801DD084, 0x801DD090
        addu    $a2, $a0, $zero
        lui     $v1, %hi(DMA_SLOTS)
        addiu   $v1, $v1, %lo(DMA_SLOTS)

        game_routine dma_callback_set_slot, 0x801DD090, 0x801DD12C
        sll     $v0, $a2, 2
        addu    $v1, $v1, $v0
        lw      $a3, 0($v1)             # the old callback
        addu    $a0, $a1, $zero
        beq     $a0, $a3, 2f
        nop
        placed_at 0x801DD0A8
        beq     $a0, $zero, 1f
        lui     $v0, DICR_ENABLES >> 16
        placed_at 0x801DD0B0
        lui     $a1, %hi(DICR_CELL)
        lw      $a1, %lo(DICR_CELL)($a1)
        nop
        sw      $a0, 0($v1)
        lw      $a0, 0($a1)
        addiu   $v1, $a2, 16
        and     $a0, $a0, $v0
        addiu   $v0, $zero, 1
        sllv    $v0, $v0, $v1
        lui     $at, DICR_MASTER_ENABLE >> 16
        or      $v0, $v0, $at
        or      $a0, $a0, $v0
        sw      $a0, 0($a1)
        j       2f
        nop
        placed_at 0x801DD0EC
1:      lui     $a1, %hi(DICR_CELL)
        lw      $a1, %lo(DICR_CELL)($a1)
        nop
        sw      $zero, 0($v1)
        lw      $v1, 0($a1)
        addiu   $a0, $a2, 16
        and     $v1, $v1, $v0
        lui     $at, DICR_MASTER_ENABLE >> 16
        or      $v1, $v1, $at
        addiu   $v0, $zero, 1
        sllv    $v0, $v0, $a0
        nor     $v0, $zero, $v0
        and     $v1, $v1, $v0
        sw      $v1, 0($a1)
        placed_at 0x801DD124
2:      jr      $ra
        addu    $v0, $a3, $zero

        game_routine dma_word_clear, 0x801DD12C, 0x801DD158
        word_clear 0x801DD12C

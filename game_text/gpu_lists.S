# The GPU library's packet lists: a tag's next address and the end test, links of one packet or a
# chain behind a packet or an ordering-table word, the link set and ended, the semi-transparency and
# raw-texture bits of a command byte, the merge of a packet into the one before it; the ordering-table
# clears (front to back by the CPU, back to front by DMA channel 6), the direct send of one packet and
# the list submission through the driver's queue. A tag holds the next packet's address in bits 0-23
# (0xFFFFFF ends a list) and the count of command words behind it in its top byte; the command byte is
# byte +7 of a packet. The driver's table is read afresh from GPU_DRIVER_CELL before each call.
        .include "game_text.inc"

        .equ    TIME_OUT_START, 0x801D7318      # the driver's shared time-out: start,
        .equ    TIME_OUT_CHECK, 0x801D734C      # check (v0 non-zero once expired)
        .equ    TEXT_CLEAR, 0x801CC40C          # the reports' formats (gpu_list_texts below)
        .equ    TEXT_DMA_CLEAR, 0x801CC424
        .equ    TEXT_SUBMIT, 0x801CC43C
        .equ    SLOT_QUEUE, 8                   # the driver's slots these routines call
        .equ    SLOT_WORDS_SEND, 20
        .equ    SLOT_LIST_START, 24
        .equ    SLOT_TABLE_CLEAR, 44
        .equ    DMA6_BUSY, 0x0100               # CHCR bit 24, upper half
        .equ    DMA6_START, 0x1100              # CHCR 0x11000002: start, trigger, address step
        .equ    DMA6_BACKWARDS, 2               # backwards
        .equ    DMA6_ENABLE, 0x0800             # DPCR bit 27, upper half

# ---- tags and command bytes -------------------------------------------------------------------------

# The next packet's address in KSEG0: (tag AND 0xFFFFFF) OR 0x80000000; v1 = 0x80000000.
        game_routine packet_next, 0x801D3E38, 0x801D3E54
        lui     $v1, 0x00FF
        lw      $v0, 0($a0)
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        lui     $v1, 0x8000
        jr      $ra
        or      $v0, $v0, $v1

# The end test: v0 = 1 when the tag's address field is 0xFFFFFF, whatever its length; v1 = 0xFFFFFF.
        game_routine packet_is_last, 0x801D3E54, 0x801D3E70
        lui     $v1, 0x00FF
        lw      $v0, 0($a0)
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        xor     $v0, $v0, $v1
        jr      $ra
        sltiu   $v0, $v0, 1

# Links packet q (a1) behind p (a0), a packet or a table word: q takes p's link, p points to q, both
# keep their length bytes. p is read again after q's store, so p = q makes a packet that points to
# itself. v0 p's tag, v1 q's, a1 q's address field, a2 0xFFFFFF, a3 0xFF000000.
        game_routine packet_link, 0x801D3E70, 0x801D3EAC
        lui     $a2, 0x00FF
        ori     $a2, $a2, 0xFFFF
        lui     $a3, 0xFF00
        lw      $v1, 0($a1)
        lw      $v0, 0($a0)
        and     $v1, $v1, $a3
        and     $v0, $v0, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($a1)
        lw      $v0, 0($a0)
        and     $a1, $a1, $a2
        and     $v0, $v0, $a3
        or      $v0, $v0, $a1
        jr      $ra
        sw      $v0, 0($a0)

# Links the chain from a1 to a2 behind p (a0): the last packet takes p's link, p points to the first;
# the packets between are not touched. v0 p's tag, v1 the last one's, a1 the first's address field,
# a3 0xFFFFFF, t0 0xFF000000.
        game_routine packet_link_chain, 0x801D3EAC, 0x801D3EE8
        lui     $a3, 0x00FF
        ori     $a3, $a3, 0xFFFF
        lui     $t0, 0xFF00
        lw      $v1, 0($a2)
        lw      $v0, 0($a0)
        and     $v1, $v1, $t0
        and     $v0, $v0, $a3
        or      $v1, $v1, $v0
        sw      $v1, 0($a2)
        lw      $v0, 0($a0)
        and     $a1, $a1, $a3
        and     $v0, $v0, $t0
        or      $v0, $v0, $a1
        jr      $ra
        sw      $v0, 0($a0)

# p's (a0) address field := a1, its length kept. v0 p's tag, v1 0xFF000000, a1 the field, a2 0xFFFFFF.
        game_routine packet_set_link, 0x801D3EE8, 0x801D3F0C
        lui     $a2, 0x00FF
        ori     $a2, $a2, 0xFFFF
        lui     $v1, 0xFF00
        lw      $v0, 0($a0)
        and     $a1, $a1, $a2
        and     $v0, $v0, $v1
        or      $v0, $v0, $a1
        jr      $ra
        sw      $v0, 0($a0)

# Ends the list at p (a0): its address field := 0xFFFFFF, its length kept. v0 p's tag, v1 0xFFFFFF.
        game_routine packet_end_list, 0x801D3F0C, 0x801D3F24
        lui     $v1, 0x00FF
        lw      $v0, 0($a0)
        ori     $v1, $v1, 0xFFFF
        or      $v0, $v0, $v1
        jr      $ra
        sw      $v0, 0($a0)

# Semi-transparency: bit 1 of the command byte := (a1 non-zero); v0 the new byte.
        game_routine packet_semi_transparent, 0x801D3F24, 0x801D3F4C
        beq     $a1, $zero, 1f
        nop
        placed_at 0x801D3F2C
        lbu     $v0, 7($a0)
        j       2f
        ori     $v0, $v0, 0x02
        placed_at 0x801D3F38
1:      lbu     $v0, 7($a0)
        nop
        andi    $v0, $v0, 0xFD
        placed_at 0x801D3F44
2:      jr      $ra
        sb      $v0, 7($a0)

# Raw texture: bit 0 of the command byte := (a1 non-zero); v0 the new byte. The setting path's OR, in
# the delay slot of its jump, is an entry of its own that runs on into the clearing path, which loads
# the byte afresh: entered there, the routine clears the bit.
        game_routine packet_raw_texture, 0x801D3F4C, 0x801D3F5C
        beq     $a1, $zero, packet_raw_texture_clear
        nop
        placed_at 0x801D3F54
        lbu     $v0, 7($a0)
        j       packet_raw_texture_store

        game_routine packet_raw_texture_set, 0x801D3F5C, 0x801D3F60
        ori     $v0, $v0, 0x01

        game_routine packet_raw_texture_clear, 0x801D3F60, 0x801D3F6C
        lbu     $v0, 7($a0)
        nop
        andi    $v0, $v0, 0xFE

        game_routine packet_raw_texture_store, 0x801D3F6C, 0x801D3F74
        jr      $ra
        sb      $v0, 7($a0)

# Merges q (a1), lying right behind p (a0), into p when the joint length len(p) + len(q) + 1 (q's tag
# becomes one more word of p) is at most 16: p's length := that, q's tag := 0, a GP0 no-op; v0 = 0.
# Otherwise v0 = -1 and nothing is written. v1 the joint length either way.
        game_routine packet_merge, 0x801D42C8, 0x801D4300
        lbu     $v1, 3($a1)
        lbu     $v0, 3($a0)
        addiu   $v1, $v1, 1
        addu    $v1, $v0, $v1
        slti    $v0, $v1, 17
        bne     $v0, $zero, 1f
        nop
        placed_at 0x801D42E4
        j       2f
        addiu   $v0, $zero, -1
        placed_at 0x801D42EC
1:      sb      $v1, 3($a0)
        sw      $zero, 0($a1)
        addu    $v0, $zero, $zero
        placed_at 0x801D42F8
2:      jr      $ra
        nop

# ---- ordering tables and submission -----------------------------------------------------------------

# The front-to-back clear: a0 the table, a1 its words n. Each word but the last links to the next with
# length 0 (a byte store of the length, then the word), the last to the list terminator; v0 the last
# word's address, v1 0xFFFFFF (for n of 2 or more a0 the last word, a1 0xFFFFFF, a2 0xFF000000). A
# count of 0 stores nothing and returns a0: counted down from 0 the loop would run over 2^32 words. s0
# walks the table, s1 counts; the last store and the return are a function of their own.
        game_routine table_clear, 0x801D4E3C, 0x801D4ED4
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        sw      $ra, 24($sp)
        placed_at 0x801D4E64
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_CLEAR)
        addiu   $a0, $a0, %lo(TEXT_CLEAR)
        addu    $a1, $s0, $zero
        jalr    $v0
        addu    $a2, $s1, $zero
        placed_at 0x801D4E80
1:      beq     $s1, $zero, table_clear_none
        addiu   $s1, $s1, -1
        placed_at 0x801D4E88
        beq     $s1, $zero, 3f                  # one word: the last
        lui     $v1, 0x00FF
        placed_at 0x801D4E90
        lui     $a1, 0x00FF
        ori     $a1, $a1, 0xFFFF
        lui     $a2, 0xFF00
        placed_at 0x801D4E9C
2:      addiu   $s1, $s1, -1
        addiu   $a0, $s0, 4
        sb      $zero, 3($s0)
        lw      $v0, 0($s0)
        and     $v1, $a0, $a1
        and     $v0, $v0, $a2
        or      $v1, $v1, $v0
        sw      $v1, 0($s0)
        bne     $s1, $zero, 2b
        addu    $s0, $a0, $zero
        placed_at 0x801D4EC4
        lui     $v1, 0x00FF
        placed_at 0x801D4EC8
3:      ori     $v1, $v1, 0xFFFF
        lui     $v0, (GPU_LIST_TERMINATOR >> 16) & 0xFF         # its link, length 0
        ori     $v0, $v0, GPU_LIST_TERMINATOR & 0xFFFF

        game_routine table_clear_last, 0x801D4ED4, 0x801D4EF4
        sw      $v0, 0($s0)
table_clear_none:
        addu    $v0, $s0, $zero
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The back-to-front clear: a0 the table, a1 its words n, cleared by the driver's DMA channel 6 slot
# (each word linking to the one below, the first ending the list), whose result is not looked at; the
# first word then links to the list terminator all the same. v0 the table, v1 the terminator's link,
# a0 0xFFFFFF. s0 and s1 keep the arguments.
        game_routine table_clear_reverse, 0x801D4EF4, 0x801D4F8C
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sw      $s1, 20($sp)
        addu    $s1, $a1, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        sw      $ra, 24($sp)
        placed_at 0x801D4F1C
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_DMA_CLEAR)
        addiu   $a0, $a0, %lo(TEXT_DMA_CLEAR)
        addu    $a1, $s0, $zero
        addu    $a2, $s1, $zero
        jalr    $v0
        nop
        placed_at 0x801D4F3C
1:      lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        nop
        lw      $v0, SLOT_TABLE_CLEAR($v0)
        addu    $a0, $s0, $zero
        jalr    $v0
        addu    $a1, $s1, $zero
        placed_at 0x801D4F58
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        lui     $v1, %hi(GPU_LIST_TERMINATOR)
        addiu   $v1, $v1, %lo(GPU_LIST_TERMINATOR)
        and     $v1, $v1, $a0
        sw      $v1, 0($s0)
        addu    $v0, $s0, $zero
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The direct send: a0 a packet, whose command words go to GP0 by the CPU once the GPU is idle; its link
# is not looked at. v0 what the driver's word run returns.
        game_routine packet_send, 0x801D4F8C, 0x801D4FEC
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        lw      $v0, GPU_SLOT_WAIT($v0)
        lbu     $s1, 3($s0)
        jalr    $v0
        addu    $a0, $zero, $zero
        placed_at 0x801D4FB8
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v0, %lo(GPU_DRIVER_CELL)($v0)
        addiu   $a0, $s0, 4
        lw      $v0, SLOT_WORDS_SEND($v0)
        addu    $a1, $s1, $zero
        jalr    $v0
        nop
        placed_at 0x801D4FD4
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# The list submission: a0 the list's first tag, handed to the driver's queue with the linked-list start
# as the operation and no bytes to copy, so the queue keeps the caller's list itself, which must stay
# as it is until the GPU has run it. v0 what the queue returns.
        game_routine list_submit, 0x801D4FEC, 0x801D5060
        lui     $v0, %hi(GPU_DEBUG_LEVEL)
        lbu     $v0, %lo(GPU_DEBUG_LEVEL)($v0)
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        sw      $ra, 20($sp)
        placed_at 0x801D500C
        lui     $v0, %hi(GPU_MESSAGE_HOOK)
        lw      $v0, %lo(GPU_MESSAGE_HOOK)($v0)
        lui     $a0, %hi(TEXT_SUBMIT)
        addiu   $a0, $a0, %lo(TEXT_SUBMIT)
        addu    $a1, $s0, $zero
        jalr    $v0
        nop
        placed_at 0x801D5028
1:      addu    $a1, $s0, $zero
        lui     $v0, %hi(GPU_DRIVER_CELL)
        lw      $v1, %lo(GPU_DRIVER_CELL)($v0)
        addu    $a2, $zero, $zero
        lw      $a0, SLOT_LIST_START($v1)
        lw      $v0, SLOT_QUEUE($v1)
        nop
        jalr    $v0
        addu    $a3, $zero, $zero
        placed_at 0x801D504C
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The reports' formats (the clears: the table and n; the submission: the list), each in the room
# before the next one's address.
        game_data gpu_list_texts, 0x801CC40C, 0x801CC450
        .asciz  "GPU table: %08x %d\n"
        cell_at TEXT_DMA_CLEAR
        .asciz  "GPU DMA table: %08x %d\n"
        cell_at TEXT_SUBMIT
        .asciz  "GPU list: %08x\n"
        cell_at 0x801CC450

# ---- the ordering-table clear by DMA channel 6 (the driver's slot +44) ------------------------------

# a0 the table, a1 its words n (unsigned, passed to BCR as it is). The channel writes the table from its
# last word down and the first word gets 0xFFFFFF; v0 = n once the channel has finished, -1 when the
# driver's time-out expires first. Every register is reached through its port cell; the writes go in
# the order DPCR, CHCR, MADR, BCR, CHCR. s0 holds n, s1 the busy bit while polling.
        game_routine dma_table_clear, 0x801D6178, 0x801D6260
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        addu    $s0, $a1, $zero
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        lui     $v1, %hi(GPU_DPCR_CELL)
        lw      $v0, %lo(GPU_DPCR_CELL)($v1)
        lui     $a2, DMA6_ENABLE
        lw      $a3, 0($v0)
        nop
        or      $a3, $a3, $a2
        sw      $a3, 0($v0)                     # channel 6 enabled, the others as they were
        lw      $v0, %lo(GPU_DMA6_CHCR_CELL)($v1)
        nop
        sw      $zero, 0($v0)
        sll     $a2, $s0, 2
        addu    $a2, $a0, $a2
        addiu   $a2, $a2, -4
        lw      $v0, %lo(GPU_DMA6_MADR_CELL)($v1)
        nop
        sw      $a2, 0($v0)                     # the last word
        lw      $v0, %lo(GPU_DMA6_BCR_CELL)($v1)
        nop
        sw      $s0, 0($v0)
        lw      $v0, %lo(GPU_DMA6_CHCR_CELL)($v1)
        lui     $a2, DMA6_START
        ori     $a2, $a2, DMA6_BACKWARDS
        sw      $a2, 0($v0)
        nop
        jal     TIME_OUT_START
        nop
        placed_at 0x801D61F4
        lui     $v1, %hi(GPU_DMA6_CHCR_CELL)
        lw      $v0, %lo(GPU_DMA6_CHCR_CELL)($v1)
        lui     $v1, DMA6_BUSY
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, 2f                  # finished at the first check
        addu    $v0, $s0, $zero
        placed_at 0x801D6214
        lui     $s1, DMA6_BUSY
        placed_at 0x801D6218
1:      jal     TIME_OUT_CHECK
        nop
        placed_at 0x801D6220
        bne     $v0, $zero, 2f                  # expired
        addiu   $v0, $zero, -1
        placed_at 0x801D6228
        lui     $v1, %hi(GPU_DMA6_CHCR_CELL)
        lw      $v0, %lo(GPU_DMA6_CHCR_CELL)($v1)
        nop
        lw      $v0, 0($v0)
        nop
        and     $v0, $v0, $s1
        bne     $v0, $zero, 1b
        addu    $v0, $s0, $zero
        placed_at 0x801D6248
2:      lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

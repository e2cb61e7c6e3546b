# The memory-card library: its kernel-call stubs, the string output, the write test of one card channel,
# the card system's start-up, start and stop, and the three kernel patches they make inside critical
# sections: a hook copied over five words of a kernel routine, a delay template exchanged with five
# words of another, and three words written back at stop. The patch routines keep their return address
# in a cell of their own, not on the stack; every change of code words is followed by the cache flush.
#
# On the project's BIOS the table services answer each patch's call site through the library-code
# patch lookup: the words after the site become a branch over the kernel writes, so the kernel is never
# overwritten. The words after each site are ordered so that the branch lands on the routine's flush
# (the hook's resume cell first), and its critical-section leave and return still run.
        .include "game_text.inc"

        .equ    CONSOLE_PUT, 0x801D2BD8         # a0 the byte
        .equ    CACHE_FLUSH, 0x801D2364         # A0 0x44
        .equ    CRITICAL_ENTER, 0x801D23E4
        .equ    CRITICAL_LEAVE, 0x801D23F4
        .equ    KERNEL_B0_5B, 0x801D2454
        .equ    WRITE_TEST_SECTOR, 0x3F         # the card's last frame, no user file's
        .equ    C0_ENTRY_6, 24                  # of B0 0x56's table: the routine X is decoded from
        .equ    B0_ENTRY_5B, 364                # of B0 0x57's table
        .equ    PAIR_HIGH, 112                  # R6's upper and lower immediate words, which name X
        .equ    PAIR_LOW, 116
        .equ    HOOK_PLACE, 40                  # X + 40 to X + 56 take the hook template
        .equ    DELAY_PLACE, 2504               # R5B + 2504 to R5B + 2520 swap with the delay template
        .equ    RESTORE_PLACE, 112              # R6 + 112 to R6 + 120 take the restore words
        .equ    I_MASK_OFFSET, 0x1074           # from the kernel routine's v1, 0x1F800000
        .equ    SIO_STAT_OFFSET, 0x1044
        .equ    SIO0_BIT, 0x80                  # I_MASK's pad-and-card line; the status's /ACK level

# The null pointer's text; the program's own words.
        game_data card_default_text, 0x801CC1DC, 0x801CC1E4
        .asciz  "(none)"
        .byte   0

# Writes the zero-ended string at a0, one byte a call of the console output, or the default text when
# a0 is 0. v0 is what the last byte's call left (unchanged for an empty string); s0 and ra are kept.
        game_routine card_print_text, 0x801D3594, 0x801D35E4
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        bne     $a0, $zero, print_next
        addu    $s0, $a0, $zero
        placed_at 0x801D35A8
        lui     $s0, %hi(card_default_text)
        addiu   $s0, $s0, %lo(card_default_text)
        b       print_next
        nop
        placed_at 0x801D35B8
print_byte:
        jal     CONSOLE_PUT
        nop
        placed_at 0x801D35C0
print_next:
        lbu     $a0, 0($s0)
        addiu   $s0, $s0, 1
        bne     $a0, $zero, print_byte
        nop
        placed_at 0x801D35D0
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# B0 0x38 (a0 = 0), and A0 0xAB and 0xAC on the card channel in a0.
        kernel_call_stub card_b0_38, 0x801D35E4, 0x801D35F4, 0xB0, 0x38
        kernel_call_stub card_a0_ab, 0x801D35F4, 0x801D3604, 0xA0, 0xAB
        kernel_call_stub card_a0_ac, 0x801D3604, 0x801D3614, 0xA0, 0xAC

# The write test of the card channel in a0 (port * 16 + slot): B0 0x50 on it, then sector 0x3F written
# from buffer 0; v0 = the write's result.
        game_routine card_write_test, 0x801D3614, 0x801D364C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        jal     card_b0_50
        addu    $s0, $a0, $zero
        placed_at 0x801D3628
        addu    $a0, $s0, $zero
        addiu   $a1, $zero, WRITE_TEST_SECTOR
        jal     card_sector_write
        addu    $a2, $zero, $zero
        placed_at 0x801D3638
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# B0 0x4E, a card sector write (a0 the channel, a1 the sector, a2 the buffer), and B0 0x50.
        kernel_call_stub card_sector_write, 0x801D364C, 0x801D365C, 0xB0, 0x4E
        kernel_call_stub card_b0_50, 0x801D365C, 0x801D366C, 0xB0, 0x50

# The card system's start-up: B0 0x5B with a0 = 0, then, inside a critical section that the two patches
# enter again, B0 0x4A with the a0 given, the hook and the delay exchange; the section is left last.
        game_routine card_system_start_up, 0x801D366C, 0x801D36C0
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        addu    $s0, $a0, $zero
        jal     KERNEL_B0_5B
        addu    $a0, $zero, $zero
        placed_at 0x801D3684
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D368C
        jal     card_b0_4a
        addu    $a0, $s0, $zero
        placed_at 0x801D3694
        jal     card_hook_install
        nop
        placed_at 0x801D369C
        jal     card_delay_exchange
        nop
        placed_at 0x801D36A4
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801D36AC
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The card start: B0 0x4B and B0 0x5B (a0 = 0) inside a critical section.
        game_routine card_start, 0x801D36C0, 0x801D36F8
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D36D0
        jal     card_b0_4b
        nop
        placed_at 0x801D36D8
        jal     KERNEL_B0_5B
        addu    $a0, $zero, $zero
        placed_at 0x801D36E0
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801D36E8
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The card stop: B0 0x4C, the delay exchange undone, the three words written back.
        game_routine card_stop, 0x801D36F8, 0x801D3728
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     card_b0_4c
        nop
        placed_at 0x801D3708
        jal     card_delay_exchange
        nop
        placed_at 0x801D3710
        jal     card_restore_words
        nop
        placed_at 0x801D3718
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# B0 0x4A (a0 as the start-up was given it), 0x4B and 0x4C.
        kernel_call_stub card_b0_4a, 0x801D3728, 0x801D3738, 0xB0, 0x4A
        kernel_call_stub card_b0_4b, 0x801D3738, 0x801D3748, 0xB0, 0x4B
        kernel_call_stub card_b0_4c, 0x801D3748, 0x801D3758, 0xB0, 0x4C

# The hook: its first five words are the template copied over the kernel routine, a jump here from
# anywhere. The body runs with the kernel routine's v1 (0x1F800000): with the pad-and-card interrupt
# masked it returns to the routine's caller; otherwise it waits until the /ACK level drops, with no
# bound, and goes on in the kernel routine behind the five replaced words (v0 that address).
        game_routine card_hook, 0x801D3758, 0x801D37B0
        lui     $v0, %hi(card_hook_body)
        addiu   $v0, $v0, %lo(card_hook_body)
        jr      $v0
        nop
        placed_at 0x801D3768
        nop
        placed_at 0x801D376C
card_hook_body:
        lw      $v0, I_MASK_OFFSET($v1)
        nop
        andi    $v0, $v0, SIO0_BIT
        beq     $v0, $zero, hook_return
        nop
        placed_at 0x801D3780
hook_ack_wait:
        lw      $v0, SIO_STAT_OFFSET($v1)
        nop
        andi    $v0, $v0, SIO0_BIT
        bne     $v0, $zero, hook_ack_wait
        nop
        placed_at 0x801D3794
        lui     $v0, %hi(CARD_HOOK_RESUME)
        lw      $v0, %lo(CARD_HOOK_RESUME)($v0)
        nop
        jr      $v0
        nop
        placed_at 0x801D37A8
hook_return:
        jr      $ra
        nop

# Copies the hook template over X + 40 to X + 56, X being the address the immediate pair at +112 and
# +116 of the routine in entry 6 of B0 0x56's table builds (its low half zero-extended); X + 60, where
# the routine goes on, is kept for the hook. The caller leaves the critical section.
        game_routine card_hook_install, 0x801D37B0, 0x801D3838
        lui     $at, %hi(CARD_PATCH_RA)
        sw      $ra, %lo(CARD_PATCH_RA)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D37C0
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x56
        placed_at 0x801D37CC
        lw      $v0, C0_ENTRY_6($v0)
        nop
        lw      $v1, PAIR_HIGH($v0)
        nop
        andi    $t1, $v1, 0xFFFF
        lw      $v1, PAIR_LOW($v0)
        sll     $t1, $t1, 16
        andi    $t2, $v1, 0xFFFF
        addu    $v1, $t2, $t1
        lui     $t2, %hi(card_hook)
        addiu   $t2, $t2, %lo(card_hook)
        lui     $t1, %hi(card_hook_body)
        addiu   $t1, $t1, %lo(card_hook_body)
        addiu   $v0, $v1, HOOK_PLACE
        placed_at 0x801D3804
hook_copy_loop:
        lw      $v1, 0($t2)
        addiu   $t2, $t2, 4
        addiu   $v0, $v0, 4
        bne     $t1, $t2, hook_copy_loop
        sw      $v1, -4($v0)
        placed_at 0x801D3818
        lui     $at, %hi(CARD_HOOK_RESUME)
        jal     CACHE_FLUSH
        sw      $v0, %lo(CARD_HOOK_RESUME)($at)
        placed_at 0x801D3824
        lui     $at, %hi(CARD_PATCH_RA)
        lw      $ra, %lo(CARD_PATCH_RA)($at)
        nop
        jr      $ra
        nop

# The delay template: its first five words, run from a kernel address K, call the countdown here with
# ra = K + 16. While the exchange is in force the first five words are the kernel's, and the countdown
# of 200 passes follows them.
        game_routine card_delay, 0x801D3838, 0x801D3868
        lui     $t0, %hi(card_delay)
        addiu   $t0, $t0, %lo(card_delay)
        jalr    $t0
        nop
        placed_at 0x801D3848
        nop
        nop
        addiu   $t0, $zero, 200
        placed_at 0x801D3854
delay_loop:
        addiu   $t0, $t0, -1
        bne     $t0, $zero, delay_loop
        nop
        placed_at 0x801D3860
        jr      $ra
        nop

# Exchanges the delay template with the five words at +2504 of the routine behind B0 0x5B (entry 0x5B
# of B0 0x57's table), pair by pair, the text's word written first: its own inverse. The critical
# section it enters is left by the caller.
        game_routine card_delay_exchange, 0x801D3868, 0x801D38D4
        lui     $at, %hi(CARD_PATCH_RA)
        sw      $ra, %lo(CARD_PATCH_RA)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D3878
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x57
        placed_at 0x801D3884
        lw      $v0, B0_ENTRY_5B($v0)
        lui     $t2, %hi(card_delay)
        addiu   $t2, $t2, %lo(card_delay)
        lui     $t1, %hi(card_delay + 20)
        addiu   $t1, $t1, %lo(card_delay + 20)
        lw      $v1, DELAY_PLACE($v0)
        placed_at 0x801D389C
delay_swap_loop:
        lw      $v1, DELAY_PLACE($v0)
        lw      $t0, 0($t2)
        addiu   $t2, $t2, 4
        sw      $v1, -4($t2)
        addiu   $v0, $v0, 4
        bne     $t1, $t2, delay_swap_loop
        sw      $t0, DELAY_PLACE - 4($v0)
        placed_at 0x801D38B8
        jal     CACHE_FLUSH
        nop
        placed_at 0x801D38C0
        lui     $at, %hi(CARD_PATCH_RA)
        lw      $ra, %lo(CARD_PATCH_RA)($at)
        nop
        jr      $ra
        nop

# A busy wait of 3,276,800 passes; t6 = -1 after.
        game_routine card_busy_wait, 0x801D38D4, 0x801D38EC
        lui     $t6, 0x31
        ori     $t6, $t6, 0xFFFF
        placed_at 0x801D38DC
busy_loop:
        bne     $t6, $zero, busy_loop
        addiu   $t6, $t6, -1
        jr      $ra
        nop

# Writes the three restore words over +112 to +120 of the routine in entry 6 of B0 0x56's table, the
# one the hook's place was decoded from, and leaves the critical section.
        game_routine card_restore_words, 0x801D38F8, 0x801D3960
        lui     $at, %hi(CARD_RESTORE_RA)
        sw      $ra, %lo(CARD_RESTORE_RA)($at)
        jal     CRITICAL_ENTER
        nop
        placed_at 0x801D3908
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x56
        placed_at 0x801D3914
        lui     $t2, %hi(card_restore_data)
        addiu   $t2, $t2, %lo(card_restore_data)
        lui     $t1, %hi(card_restore_data + 12)
        addiu   $t1, $t1, %lo(card_restore_data + 12)
        lw      $v0, C0_ENTRY_6($v0)
        placed_at 0x801D3928
restore_copy_loop:
        lw      $v1, 0($t2)
        addiu   $t2, $t2, 4
        addiu   $v0, $v0, 4
        bne     $t2, $t1, restore_copy_loop
        sw      $v1, RESTORE_PLACE - 4($v0)
        placed_at 0x801D393C
        jal     CACHE_FLUSH
        nop
        placed_at 0x801D3944
        jal     CRITICAL_LEAVE
        nop
        placed_at 0x801D394C
        lui     $at, %hi(CARD_RESTORE_RA)
        lw      $ra, %lo(CARD_RESTORE_RA)($at)
        nop
        jr      $ra
        nop

# The restore words, the program's own: an upper and lower immediate pair that builds 0 in v1 and an
# empty word, for a kernel of the shape the hook was written for; no code runs them here.
        game_data card_restore_data, 0x801D3960, 0x801D3978
        .word   0x3C030000              # lui v1, 0
        .word   0x34630000              # ori v1, v1, 0
        .word   0
        .word   0, 0, 0

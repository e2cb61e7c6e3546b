# The waits for the outcome of a memory-card request: the reset of the card flag word, the four card
# status words and the card events, and two waits that poll those words until one is set and say which.
# The second wait's stretch ends in four words of ROM that the card service's set-up copies over the
# exception entry's hook words (0xBFC076F4), so that every exception calls the card driver's fast data
# hook.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    CARD_FLAG, 0x4C00               # set by the card services when a request ends
        .equ    CARD_STATUS, 0xAE9C             # four words: error, time-out, new card, the fourth
        .equ    CARD_STATUS_END, CARD_STATUS + 16
        .equ    CARD_EVENT_CLASS, 0xF4000001
        .equ    B0_VECTOR, 0xB0
        .equ    EVENT_ACKNOWLEDGE, 0x20         # B0: a0 = class, a1 = specifier

# Clears the flag word and the four status words, then the card events 0x0004, 0x8000, 0x2000 and
# 0x0100 through B0 0x20; the last call returns straight to the caller with its v0. Keeps s0, s1.
        rom_routine card_status_reset, 0xBFC07578, 0xBFC07604
        addiu   $sp, $sp, -32
        lui     $v0, 0
        sw      $zero, CARD_FLAG($v0)
        lui     $v0, 1
        sw      $s1, 24($sp)
        sw      $zero, CARD_STATUS - 0x10000($v0)
        sw      $s0, 20($sp)
        sw      $zero, CARD_STATUS + 4 - 0x10000($v0)
        sw      $ra, 28($sp)
        sw      $zero, CARD_STATUS + 8 - 0x10000($v0)
        lui     $s1, CARD_EVENT_CLASS >> 16
        sw      $zero, CARD_STATUS + 12 - 0x10000($v0)
        addiu   $s0, $zero, B0_VECTOR
        addiu   $a0, $s1, 1
        addiu   $a1, $zero, 0x0004
        addiu   $t1, $zero, EVENT_ACKNOWLEDGE
        jalr    $s0
        nop
        placed_at 0xBFC075C0
        ori     $a0, $s1, 1
        ori     $a1, $zero, 0x8000
        jalr    $s0
        addiu   $t1, $zero, EVENT_ACKNOWLEDGE
        placed_at 0xBFC075D0
        ori     $a0, $s1, 1
        addiu   $a1, $zero, 0x2000
        jalr    $s0
        addiu   $t1, $zero, EVENT_ACKNOWLEDGE
        placed_at 0xBFC075E0
        lw      $ra, 28($sp)
        ori     $a0, $s1, 1
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        addiu   $a1, $zero, 0x0100
        addiu   $t1, $zero, EVENT_ACKNOWLEDGE
        addiu   $t9, $zero, B0_VECTOR
        jr      $t9
        addiu   $sp, $sp, 32

# Waits until the card services record an outcome: v0 = 1 for the flag word, 0 for any status word.
# Either way the reset consumes the outcome before the return. There is no time limit: the loop's
# branches let interrupt handlers run between two polls, and they are what set the words.
        rom_routine card_wait_two_outcomes, 0xBFC07604, 0xBFC0767C
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        ori     $t0, $zero, CARD_STATUS_END
        nop
        placed_at 0xBFC07614
two_outcomes_poll:
        lw      $v0, CARD_FLAG($zero)
        nop
        beq     $v0, $zero, two_outcomes_status
        nop
        jal     card_status_reset
        nop
        placed_at 0xBFC0762C
        addiu   $v0, $zero, 1
two_outcomes_exit:
        lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
        placed_at 0xBFC07640
two_outcomes_status:
        ori     $a0, $zero, CARD_STATUS
two_outcomes_word:
        lw      $v0, 0($a0)
        addiu   $a0, $a0, 4
        beq     $v0, $zero, two_outcomes_next
        nop
        sw      $zero, 16($sp)                  # the outcome, 0, kept in the frame across the reset
        jal     card_status_reset
        nop
        placed_at 0xBFC07660
        lw      $v0, 16($sp)
        b       two_outcomes_exit
        nop
two_outcomes_next:
        bne     $a0, $t0, two_outcomes_word
        nop
        b       two_outcomes_poll
        nop

# Waits as above and says which word it found: v0 = 0 for the flag word, n + 1 for status word n
# (0 to 3). The flag word is tested first, then the status words in order. Keeps s0.
        rom_routine card_wait_five_outcomes, 0xBFC0767C, 0xBFC07704
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        ori     $t0, $zero, CARD_STATUS_END
        nop
        nop
        placed_at 0xBFC07694
five_outcomes_poll:
        lw      $v0, CARD_FLAG($zero)
        addu    $s0, $zero, $zero               # the outcome: 0 for the flag word
        beq     $v0, $zero, five_outcomes_status
        nop
        jal     card_status_reset
        nop
        placed_at 0xBFC076AC
        addu    $v0, $s0, $zero
five_outcomes_exit:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        placed_at 0xBFC076C0
five_outcomes_status:
        ori     $a0, $zero, CARD_STATUS
five_outcomes_word:
        lw      $v0, 0($a0)
        addiu   $a0, $a0, 4
        beq     $v0, $zero, five_outcomes_next
        addiu   $s0, $s0, 1                     # n + 1 for status word n
        jal     card_status_reset
        nop
        placed_at 0xBFC076DC
        b       five_outcomes_exit
        addu    $v0, $s0, $zero
five_outcomes_next:
        bne     $a0, $t0, five_outcomes_word
        nop
        b       five_outcomes_poll
        nop
# The wait's last branch goes back to the poll, so it never runs on into these four words: they are
# the ones the card service copies into the exception entry (see the header).
        placed_at 0xBFC076F4
card_hook_call:
        lui     $v0, 0
        addiu   $v0, $v0, CARD_FAST_HOOK
        jalr    $v0
        nop

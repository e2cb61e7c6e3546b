# The waits for the outcome of a memory-card request: the reset of the card flag word, the four card
# status words and the card events, and two waits that poll those words until one is set and say which.
# Also the card waits' ROM words. The card service's set-up copies the four words at 0xBFC076F4 over the
# exception entry's hook words, so that every exception calls the card driver's fast data hook.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    CARD_FLAG, 0x4C00               # set by the card services when a request ends
        .equ    CARD_STATUS, 0xAE9C             # four words: error, time-out, new card, the fourth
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

        rom_data card_hook_call, 0xBFC076F4, 0xBFC07704
        lui     $v0, 0
        addiu   $v0, $v0, CARD_FAST_HOOK
        jalr    $v0
        nop

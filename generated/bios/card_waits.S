# The card waits' ROM words. The card service's set-up copies the four words at 0xBFC076F4 over the
# exception entry's hook words, so that every exception calls the card driver's fast data hook.
        .include "bios.inc"
        .include "kernel.inc"

        rom_data card_hook_call, 0xBFC076F4, 0xBFC07704
        lui     $v0, 0
        addiu   $v0, $v0, CARD_FAST_HOOK
        jalr    $v0
        nop

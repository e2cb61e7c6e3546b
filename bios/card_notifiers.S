# The card services' other ends of a request: the three notifiers the card driver calls when an
# operation fails, times out or meets a new card (A0 0xA8-0xAA), the header probe that starts a card's
# asynchronous load (A0 0xAC), and the two halts of the card device.
        .include "bios.inc"
        .include "kernel.inc"
        .include "card.inc"

        .equ    HALT_DEVICE, 0xBFC09684
        .equ    HALT_CALLER_FORMAT, 0xBFC09690
        .equ    HALT_FRAMES, 0xBFC096C8
        .equ    HALT_TAIL, 0xBFC09670           # the stop's last line, the kernel services' text

# card_notifier NAME, START, END, WORD, SPECIFIER (no arguments): the error word WORD is set, so a wait sees
# the end even when no request is in flight; then, when the port whose operation ended is busy, its
# request is finished with the event SPECIFIER, which returns to the driver. v0 = 0 otherwise.
.macro card_notifier name, start, end, word, specifier
        rom_routine \name, \start, \end
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $t0, 1
        addiu   $t0, $t0, \word - 0x10000
        addiu   $t1, $zero, 1
        sw      $t1, 0($t0)
        b0_call 0x58                            # the channel of the operation that ended
        bgez    $v0, 1f
        move    $t0, $v0
        addiu   $t0, $v0, 15                    # toward zero for a negative channel
1:      sra     $a0, $t0, 4
        sll     $t1, $a0, 2
        lw      $t2, CARD_PORT_STATE($t1)
        lw      $ra, 16($sp)
        bne     $t2, $zero, 2f
        addiu   $sp, $sp, 24
        jr      $ra
        move    $v0, $zero
        .fill   (\start + 0x60 - kv_block_base - (. - kv_block_start)) / 4, 4, 0  # no path reaches these
2:      j       CARD_REQUEST_FINISH
        ori     $a1, $zero, \specifier
        .fill   (\end - kv_block_base - (. - kv_block_start)) / 4, 4, 0
.endm

        card_notifier card_error_notifier, 0xBFC01570, 0xBFC015E0, CARD_ERROR, CARD_EVENT_FAILED
        card_notifier card_timeout_notifier, 0xBFC015E0, 0xBFC01650, CARD_TIMEOUT, CARD_EVENT_TIMEOUT
        card_notifier card_new_card_notifier, 0xBFC01650, 0xBFC016C0, CARD_NEW_CARD, CARD_EVENT_NEW_CARD

# The header probe (a0 = channel): the port busy with an asynchronous load (state 4) and its header
# frame asked for; the completion handler takes the load on from there. v0 = 1 with the load in phase
# 1, or 0 with the port idle again when the driver refused the read. Changes what B0 0x4F changes.
        rom_routine card_header_probe, 0xBFC016C0, 0xBFC0175C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        addiu   $t1, $zero, 4                   # the asynchronous load
        move    $a1, $zero                      # the header frame
        bgez    $a0, probe_port
        move    $t0, $a0
        addiu   $t0, $a0, 15                    # toward zero for a negative channel
probe_port:
        sra     $t0, $t0, 4
        sll     $s0, $t0, 2
        sw      $t1, CARD_PORT_STATE($s0)
        sll     $t2, $t0, 7
        addiu   $a2, $t2, CARD_FRAME_BUFFER
        b0_call 0x4F
        bne     $v0, $zero, probe_started
        nop
        sw      $zero, CARD_PORT_STATE($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        j       probe_return
        move    $v0, $zero
probe_started:
        addiu   $t1, $zero, 4
        sw      $t1, CARD_PORT_STATE($s0)
        addiu   $t1, $zero, 1                   # the header frame in flight
        sw      $t1, CARD_LOAD_PHASE($s0)
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        j       probe_return
        addiu   $v0, $zero, 1
        .fill   (0xBFC01754 - kv_block_base - (. - kv_block_start)) / 4, 4, 0  # no path reaches these
probe_return:
        jr      $ra
        addiu   $sp, $sp, 24

# card_halt NAME, START, END, TEXT: prints which part of the card device stopped and the address its
# caller would have gone on at, then stays in a loop for good, interrupts still taken at its branch.
.macro card_halt name, start, end, text
        rom_routine \name, \start, \end
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)                    # kept where a debugger finds the caller
        lui     $a0, 0xBFC1
        addiu   $a1, $a0, \text - 0xBFC10000
        addiu   $a0, $a0, HALT_CALLER_FORMAT - 0xBFC10000
        lw      $a2, 16($sp)
        nop
        jal     CONSOLE_PRINT
        nop
        lui     $a0, 0xBFC1
        jal     CONSOLE_PRINT
        addiu   $a0, $a0, HALT_TAIL - 0xBFC10000
        lui     $t0, 0x1F80
        sb      $zero, 0x2081($t0)              # expansion region 2
        stops_here \start + 0x38
1:      b       1b
        nop
.endm

        card_halt card_device_halt, 0xBFC01A44, 0xBFC01A84, HALT_DEVICE
        card_halt card_frames_halt, 0xBFC02554, 0xBFC02594, HALT_FRAMES

# The halts' texts; their wording is the image's own.
        rom_data card_halt_device_text, 0xBFC09684, 0xBFC09690
        .asciz  "card device"
        rom_data card_halt_caller_format, 0xBFC09690, 0xBFC096C8
        .asciz  "halt: %s, called from %08x\n"
        .fill   0xBFC096C8 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data card_halt_frames_text, 0xBFC096C8, 0xBFC096D8
        .asciz  "card frames"
        .fill   0xBFC096D8 - kv_block_base - (. - kv_block_start), 1, 0

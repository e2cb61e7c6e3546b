# guest-base: 0x800A0000
# A routine where overlays load that waits for `a0` vertical blanks as a game's frame loop does with
# interrupts off: it polls the interrupt status for the VBlank bit and acknowledges each one, with the
# blanks it saw returned in v0. The overlay dispatch benchmark compiles it whole and cut at the polling
# loop's inner words (poll_and at 0x800A0010, poll_branch at 0x800A0014), which its CMake list names.
#include "guest.h"
        .set    noreorder

        .equ    I_STAT, 0x1070

        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $t1, 0x1F80
        move    $v0, $zero
poll_loop:
        lw      $t0, I_STAT($t1)
        nop
poll_and:
        andi    $t0, $t0, 1
poll_branch:
        beq     $t0, $zero, poll_loop
        nop
        li      $t0, ~1                 # the VBlank acknowledged
        sw      $t0, I_STAT($t1)
        addiu   $v0, $v0, 1
        bne     $v0, $a0, poll_loop
        nop
        jr      $ra
        nop

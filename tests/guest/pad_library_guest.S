# guest-base: 0x80100000
# A program on the boot program's pad library and vertical-sync wait: it sets the video mode the test
# asks for, runs the older-style initialisation as the game's start-up does (a0 = 0) and reads the
# buttons; then it waits for 120 vertical blanks, one call each, between two marks; then four times burns
# the loops the test asks for between two marks and waits; then it reads the buttons while the test holds
# one and after it released it, runs the start and stop sequences, reads the count and calls `DONE`.
# The marks and `DONE` are words of the boot program's data where the test has rows.
        .set    noreorder
        .set    noat

        .equ    PAD_INIT_OLD, 0x801DBF24
        .equ    PAD_READ, 0x801DBF74
        .equ    PAD_START, 0x801DC104
        .equ    PAD_CLOSE, 0x801DBF9C
        .equ    VSYNC, 0x801DC3B4
        .equ    GP1, 0x1F801814
        .equ    MARK, 0x801DE1C0                # data words, never code: the test's rows
        .equ    PRESS, 0x801DE1C4
        .equ    RELEASE, 0x801DE1C8
        .equ    DONE, 0x801DE1CC
        .equ    WAITS, 120
        .equ    BURNS, 4

        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, video_mode
        lw      $t1, 0($t0)
        lui     $t2, GP1 >> 16
        sw      $t1, (GP1 & 0xFFFF)($t2)
        jal     PAD_INIT_OLD
        addu    $a0, $zero, $zero
        la      $t0, init_result
        sw      $v0, 0($t0)
        jal     PAD_READ
        nop
        la      $t0, first_read
        sw      $v0, 0($t0)
        jal     VSYNC                   # from a vertical blank on
        addu    $a0, $zero, $zero
        jal     MARK
        nop
        la      $s0, waits
        addiu   $s1, $zero, WAITS
.Lwait:
        jal     VSYNC
        addu    $a0, $zero, $zero
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, .Lwait
        addiu   $s0, $s0, 4
        jal     MARK
        nop
        la      $s0, burned
        addiu   $s1, $zero, BURNS
.Lburn:
        jal     MARK
        nop
        la      $t0, burn
        lw      $t1, 0($t0)
        nop
.Lspin:
        addiu   $t1, $t1, -1
        bne     $t1, $zero, .Lspin
        nop
        jal     MARK
        nop
        jal     VSYNC
        addu    $a0, $zero, $zero
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, .Lburn
        addiu   $s0, $s0, 4
        jal     PRESS
        nop
        jal     VSYNC
        addu    $a0, $zero, $zero
        jal     VSYNC
        addu    $a0, $zero, $zero
        jal     PAD_READ
        nop
        la      $t0, held_read
        sw      $v0, 0($t0)
        jal     RELEASE
        nop
        jal     VSYNC
        addu    $a0, $zero, $zero
        jal     VSYNC
        addu    $a0, $zero, $zero
        jal     PAD_READ
        nop
        la      $t0, released_read
        sw      $v0, 0($t0)
        jal     PAD_START
        nop
        la      $t0, start_result
        sw      $v0, 0($t0)
        jal     PAD_CLOSE
        nop
        la      $t0, close_result
        sw      $v0, 0($t0)
        jal     VSYNC
        addiu   $a0, $zero, -1
        la      $t0, count_after
        sw      $v0, 0($t0)
        jal     DONE
        nop
.Lhalt:
        b       .Lhalt
        nop

        .data
        .globl  video_mode, burn, init_result, first_read, waits, burned, held_read, released_read
        .globl  start_result, close_result, count_after
video_mode:                             # GP1's display mode word: bit 3 for PAL timing
        .word   0x08000000
burn:                                   # the spin loop's passes between two marks
        .word   1
init_result:
        .word   0x55555555
first_read:
        .word   0x55555555
waits:
        .space  4 * WAITS
burned:
        .space  4 * BURNS
held_read:
        .word   0x55555555
released_read:
        .word   0x55555555
start_result:
        .word   0x55555555
close_result:
        .word   0x55555555
count_after:
        .word   0x55555555

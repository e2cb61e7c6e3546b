# guest-base: 0x801C8000
# Game text for blocks that several functions hold alike: three functions run through one tail to the same
# end (tests/kivrel/shared_tail.entries). The second and the third hold the same blocks from the tail's
# first on, so they run one copy of them; the first branches into the middle of the tail's last block, so
# its blocks differ there and it keeps its own. Each sets its own registers; the tail adds them to the word
# at 0x80000300 (a3 rounds of a loop adding t2), keeps the sum there, multiplies it by t3 and returns
# v0 + lo + t4 in v0.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, mid_entry, short_entry

        .equ    cell, 0x300

_start:                                 # 0x801C8000: the first function
        addiu   $t0, $zero, 1
        bgtz    $a0, .Lodd              # into the middle of the tail's last block
        nop
        addiu   $t1, $zero, 2
mid_entry:                              # 0x801C8010: the second
        addiu   $t2, $zero, 3
        bgtz    $a1, .Lloop             # into the tail's middle, a block of every function
        nop
        addiu   $t4, $zero, 5
short_entry:                            # 0x801C8020: the third
        addiu   $t3, $zero, 4
        bltz    $a2, .Llast             # past the loop
        nop
.Ltail:                                 # 0x801C802C: the tail's first block
        lui     $t5, 0x8000
        lw      $v0, cell($t5)
        nop
        addu    $v0, $v0, $t0
        addu    $v0, $v0, $t1
.Lloop:                                 # 0x801C8040
        addu    $v0, $v0, $t2
        addiu   $a3, $a3, -1
        bgtz    $a3, .Lloop
        nop
        lui     $t5, 0x8000             # 0x801C8050
        sw      $v0, cell($t5)
        mult    $v0, $t3
.Llast:                                 # 0x801C805C
        mflo    $v1
        addu    $v1, $v1, $t4
.Lodd:                                  # 0x801C8064
        addu    $v0, $v0, $v1
        jr      $ra
        nop                             # 0x801C806C, the last word

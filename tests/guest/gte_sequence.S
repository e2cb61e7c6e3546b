# A short run of GTE work through COP2 instructions: set-up by CTC2, vertices by LWC2, a projection of
# three vertices, their winding, their average depth, a square and a colour push, and the results stored
# by SWC2 and by SW after MFC2/CFC2. Called like a function; returns with jr $ra.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        la      $t0, gte_inputs
        la      $t1, gte_results

        # Control registers: rotation, translation, screen offset, H, depth cue, average-Z scale.
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        ctc2    $t2, $0             # RT11RT12
        ctc2    $t3, $1             # RT13RT21
        lw      $t2, 8($t0)
        lw      $t3, 12($t0)
        ctc2    $t2, $2             # RT22RT23
        ctc2    $t3, $3             # RT31RT32
        lw      $t2, 16($t0)
        lw      $t3, 20($t0)
        ctc2    $t2, $4             # RT33
        ctc2    $t3, $5             # TRX
        lw      $t2, 24($t0)
        lw      $t3, 28($t0)
        ctc2    $t2, $6             # TRY
        ctc2    $t3, $7             # TRZ
        lw      $t2, 32($t0)
        lw      $t3, 36($t0)
        ctc2    $t2, $24            # OFX
        ctc2    $t3, $25            # OFY
        lw      $t2, 40($t0)
        lw      $t3, 44($t0)
        ctc2    $t2, $26            # H
        ctc2    $t3, $27            # DQA
        lw      $t2, 48($t0)
        lw      $t3, 52($t0)
        ctc2    $t2, $28            # DQB
        ctc2    $t3, $29            # ZSF3
        lw      $t2, 56($t0)
        nop
        mtc2    $t2, $30            # LZCS

        # The three vertices, straight from memory.
        lwc2    $0, 60($t0)         # VXY0
        lwc2    $1, 64($t0)         # VZ0
        lwc2    $2, 68($t0)         # VXY1
        lwc2    $3, 72($t0)         # VZ1
        lwc2    $4, 76($t0)         # VXY2
        lwc2    $5, 80($t0)         # VZ2
        nop
        nop

        cop2    0x0280030           # RTPT, sf
        cop2    0x1400006           # NCLIP
        swc2    $12, 0($t1)         # SXY0
        swc2    $13, 4($t1)         # SXY1
        swc2    $14, 8($t1)         # SXY2
        mfc2    $t2, $24            # MAC0: the winding
        nop
        sw      $t2, 12($t1)

        cop2    0x158002D           # AVSZ3
        mfc2    $t2, $7             # OTZ
        mfc2    $t3, $24            # MAC0
        sw      $t2, 16($t1)
        sw      $t3, 20($t1)
        swc2    $17, 24($t1)        # SZ1
        swc2    $18, 28($t1)        # SZ2
        swc2    $19, 32($t1)        # SZ3
        mfc2    $t2, $8             # IR0
        nop
        sw      $t2, 36($t1)

        cop2    0x0A80428           # SQR, sf and lm
        swc2    $25, 40($t1)        # MAC1
        swc2    $26, 44($t1)        # MAC2
        swc2    $27, 48($t1)        # MAC3
        swc2    $28, 52($t1)        # IRGB

        cop2    0x0198003D          # GPF, sf
        swc2    $22, 56($t1)        # RGB2
        cfc2    $t2, $31            # FLAG
        mfc2    $t3, $31            # LZCR
        sw      $t2, 60($t1)
        jr      $ra
        sw      $t3, 64($t1)

        .section .data
        .globl  gte_inputs
        .balign 4
gte_inputs:
        .word   0x00001000          # RT11 = 1.0, RT12 = 0
        .word   0x00000000          # RT13, RT21
        .word   0x00001000          # RT22 = 1.0, RT23 = 0
        .word   0x00000000          # RT31, RT32
        .word   0x00001000          # RT33 = 1.0
        .word   0, 0, 0x200         # TRX, TRY, TRZ
        .word   160 << 16           # OFX
        .word   120 << 16           # OFY
        .word   0x100               # H
        .word   0x0000FF00          # DQA = -256
        .word   0x01000000          # DQB
        .word   0x155               # ZSF3: a third in 12-bit fixed point
        .word   0x00F00000          # LZCS
        .word   0xFFE2FFCE          # V0 = (-50, -30, 100)
        .word   100
        .word   0xFFEC003C          # V1 = (60, -20, 200)
        .word   200
        .word   0x00280000          # V2 = (0, 40, 300)
        .word   300

        .section .bss
        .globl  gte_results
        .balign 4
gte_results:
        .space  68

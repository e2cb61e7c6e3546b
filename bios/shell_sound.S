# The boot shell's sound driver: the SPU's set-up, the reset and the volume of one voice, the wait for
# an idle SPU, the upload of sample data into sound RAM by DMA channel 4 and the full reset. The music
# player calls them; each is a leaf routine but the full reset. SPU registers are written 16 bits at a
# time, in the order the SPU expects; every poll waits without a bound.
        .include "bios.inc"

        .equ    MASTER_VOLUME, 0x3D40           # the master volume scale, from 0x80040000
        .equ    SAMPLE_AREA, 0x0202             # SPU RAM 0x1010, in 8-byte units

# The SPU enabled and muted, every voice keyed off, DMA channel 4 on with priority 3.
# Leaves v0 = 0x1F800000, v1 = 0xFFFF8000, a0 = 0x000B0000.
        shell_routine sound_init, 0x8003299C, 0x80032A14
        lui     $v0, 0x1F80
        lw      $v1, 0x10F0($v0)                # DPCR
        lui     $a0, 0x000B
        or      $v1, $v1, $a0
        sw      $v1, 0x10F0($v0)
        ori     $v1, $zero, 0x3800
        sh      $v1, 0x1D80($v0)                # main volume left
        sh      $v1, 0x1D82($v0)                # and right
        sh      $zero, 0x1DAA($v0)              # SPUCNT
        sh      $zero, 0x1D88($v0)              # key-on
        sh      $zero, 0x1D8A($v0)
        ori     $v1, $zero, 0xFFFF
        sh      $v1, 0x1D8C($v0)                # key-off, all 24 voices
        sh      $v1, 0x1D8E($v0)
        ori     $v1, $zero, 4
        sh      $v1, 0x1DAC($v0)                # transfer control
        sh      $zero, 0x1DB0($v0)              # CD audio volume
        sh      $zero, 0x1DB2($v0)
        sh      $zero, 0x1D90($v0)              # pitch modulation
        sh      $zero, 0x1D92($v0)
        sh      $zero, 0x1D94($v0)              # noise
        sh      $zero, 0x1D96($v0)
        sh      $zero, 0x1D98($v0)              # reverb
        sh      $zero, 0x1D9A($v0)
        sh      $zero, 0x1DB4($v0)              # external audio volume
        sh      $zero, 0x1DB6($v0)
        addiu   $v1, $zero, -0x8000
        sh      $v1, 0x1DAA($v0)                # enabled, output muted
        jr      $ra
        nop

# Voice a0's register block reset (a0 is not bounded: 24 and up reach the registers behind the voices).
# Leaves v0 = 15, a0 = the block's address; touches nothing else.
        shell_routine sound_voice_reset, 0x80032A14, 0x80032A50
        sll     $a0, $a0, 4
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1C00
        addu    $a0, $a0, $v0
        sh      $zero, 0($a0)                   # volume left
        sh      $zero, 2($a0)                   # volume right
        sh      $zero, 4($a0)                   # pitch
        sh      $zero, 6($a0)                   # start address
        ori     $v0, $zero, 0x000F
        sh      $v0, 8($a0)                     # envelope word 1
        sh      $zero, 12($a0)                  # current envelope volume
        sh      $zero, 14($a0)                  # repeat address
        sh      $zero, 10($a0)                  # envelope word 2
        jr      $ra
        nop

# Voice a0's volumes from the levels a1 (left) and a2 (right), each scaled by the master volume: the
# upper half of the low product word. Leaves v0 = the right value, v1 = the scale, a0 = the block.
        shell_routine sound_voice_volume, 0x80032A50, 0x80032A90
        lui     $v1, 0x8004
        lw      $v1, MASTER_VOLUME($v1)
        sll     $a0, $a0, 4
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1C00
        mult    $v1, $a1
        addu    $a0, $a0, $v0
        mflo    $v0
        srl     $v0, $v0, 16
        sh      $v0, 0($a0)
        mult    $v1, $a2
        nop
        mflo    $v0
        srl     $v0, $v0, 16
        jr      $ra
        sh      $v0, 2($a0)

# Waits until the SPU is idle: a delay of 2045 steps before every read of SPUSTAT, until its low 11 bits
# read 0. Leaves v0 = 2045, v1 = 0x1F800000; a0-a3 are kept.
        shell_routine sound_wait_idle, 0x80032A90, 0x80032AC0
        lui     $v1, 0x1F80
        ori     $v0, $zero, 2045
idle_delay:
        addiu   $v0, $v0, -1
        bne     $v0, $zero, idle_delay
        nop
        lhu     $v0, 0x1DAE($v1)                # SPUSTAT
        nop
        andi    $v0, $v0, 0x7FF
        bne     $v0, $zero, idle_delay
        ori     $v0, $zero, 2045                # the delay again, and its count on return
        jr      $ra
        nop

# Uploads a1 bytes from a0 into sound RAM at 0x1010 by DMA channel 4, in whole blocks of 64 bytes (so up
# to 63 bytes past the end are read), and waits for the transfer. Leaves v0 = 0, v1 = 0x01000000,
# a0 = 0x1F800000, a1 = the masked memory-delay word, a2 = 0xF0FFFFFF.
        shell_routine sound_upload, 0x80033088, 0x80033124
        andi    $a2, $a1, 63
        srl     $v0, $a1, 6
        sltu    $a2, $zero, $a2
        addu    $v0, $v0, $a2                   # blocks, rounded up
        move    $v1, $a0                        # the source
        lui     $a0, 0x1F80
        ori     $a1, $zero, SAMPLE_AREA
        sh      $a1, 0x1DA6($a0)                # transfer address
        lhu     $a1, 0x1DAA($a0)
        ori     $a2, $zero, 0x20
        andi    $a1, $a1, 0xFFCF
        ori     $a1, $a1, 0x0020
        sh      $a1, 0x1DAA($a0)                # transfer mode 2: DMA write
        nop
        nop
upload_mode_wait:
        lhu     $a1, 0x1DAA($a0)                # SPUCNT itself, not SPUSTAT
        nop
        andi    $a1, $a1, 0x30
        bne     $a1, $a2, upload_mode_wait
        nop
        lw      $a1, 0x1014($a0)                # the SPU's memory delay: bits 24-27 cleared
        lui     $a2, 0xF0FF
        ori     $a2, $a2, 0xFFFF
        and     $a1, $a1, $a2
        sw      $a1, 0x1014($a0)
        sw      $v1, 0x10C0($a0)                # channel 4: from the source
        sll     $v0, $v0, 16
        ori     $v0, $v0, 0x10
        sw      $v0, 0x10C4($a0)                # the blocks of 16 words
        lui     $v0, 0x0100
        ori     $v0, $v0, 0x0201
        sw      $v0, 0x10C8($a0)                # from RAM, block mode, started
upload_dma_wait:
        lw      $v0, 0x10C8($a0)
        lui     $v1, 0x0100
        and     $v0, $v0, $v1
        bne     $v0, $zero, upload_dma_wait
        nop
        jr      $ra
        nop

# The SPU set up again and its 24 voices reset. Leaves v0 = 15, v1 = a0 = a1 = 24.
        shell_routine sound_reset, 0x8003338C, 0x800333C4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     sound_init
        ori     $a1, $zero, 24
        move    $v1, $zero
        move    $a0, $zero
reset_voice:
        jal     sound_voice_reset
        addiu   $v1, $v1, 1
        bne     $v1, $a1, reset_voice
        move    $a0, $v1                        # the next voice; 24 after the last
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The master volume scale, 16 fraction bits: a level of 64 << 8 becomes 0x1800, three eighths of a
# voice's full volume, so that the tune's voices together stay clear of clipping.
        shell_data sound_master_volume, 0x80043D40, 0x80043D44
        .word   0x00006000

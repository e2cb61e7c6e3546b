# guest-base: 0x80010000
# A program of the game's kind that uses the boot program's sound library: it uploads a block of samples
# to SPU RAM 0x1010 through the library's transfer entry points (the transfer address, then the write, by
# the method the library's cell selects) and keys voice 0 on over it with its own register writes.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

        .equ    TRANSFER_ADDRESS_SET, 0x801DDFD0
        .equ    TRANSFER_WRITE, 0x801DDF70
        .equ    SPU, 0x1F801C00

# a0 the samples, a1 their bytes; returns the write's v0 (the bytes passed on).
        .globl  sound_upload
sound_upload:
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        move    $s0, $a0
        move    $s1, $a1
        jal     TRANSFER_ADDRESS_SET
        li      $a0, 0x1010
        move    $a0, $s0
        jal     TRANSFER_WRITE
        move    $a1, $s1
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# Voice 0 at full volume over the block at 0x1010, at 44,100 samples a second, its envelope straight to
# the top and held there; the main volume full; then the key-on.
        .globl  sound_key_on
sound_key_on:
        lui     $t0, %hi(SPU)
        addiu   $t0, $t0, %lo(SPU)
        li      $t1, 0x3FFF
        sh      $t1, 0($t0)             # volume left and right
        sh      $t1, 2($t0)
        li      $t2, 0x1000
        sh      $t2, 4($t0)             # the sample rate
        li      $t2, 0x1010 / 8
        sh      $t2, 6($t0)             # the start address
        li      $t2, 0x000F
        sh      $t2, 8($t0)             # the fastest attack, sustained at the top
        sh      $zero, 10($t0)
        sh      $t1, 0x180($t0)         # the main volume
        sh      $t1, 0x182($t0)
        li      $t2, 1
        jr      $ra
        sh      $t2, 0x188($t0)         # voice 0 on

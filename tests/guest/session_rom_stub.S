# guest-base: 0xBFC00000
# The reset vector of the session ROM: copies the program that follows the header at ROM offset 0x100
# (destination, length in bytes, entry) into RAM, sets up a stack and jumps to the program's entry with
# ra = 0, so that the program's return ends the guest.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $t0, 0xBFC0
        lw      $t1, 0x100($t0)         # destination
        lw      $t2, 0x104($t0)         # length in bytes, a multiple of 4
        lw      $t3, 0x108($t0)         # entry
        addiu   $t4, $t0, 0x110         # the program's first byte
copy:
        beq     $t2, $zero, copied
        nop
        lw      $t5, 0($t4)
        addiu   $t4, $t4, 4
        sw      $t5, 0($t1)
        addiu   $t1, $t1, 4
        b       copy
        addiu   $t2, $t2, -4
copied:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        move    $ra, $zero
        jr      $t3
        nop

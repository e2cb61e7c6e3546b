/* guest-base: 0xBFC00000
 * A routine in uncached ROM: every instruction is fetched on its own. */
        .set    noreorder
        .text
        .globl  _start
        .globl  rom_count
_start:
rom_count:
        addiu   $v0, $zero, 3
1:      addiu   $v0, $v0, -1
        bne     $v0, $zero, 1b
        nop
        jr      $ra
        nop

# The boot shell's way to the kernel's formatted print: A0 function 0x3F through the A0 dispatcher at
# 0xA0, with a0-a3 and ra untouched, so that the kernel function returns straight to the stub's caller.
# Changes t1 and t2.
        .include "bios.inc"

        shell_routine shell_print, 0x80033B50, 0x80033B5C
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

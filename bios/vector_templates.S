# The code the kernel set-up copies into low RAM as the exception vector at 0x80 and the call vectors
# at 0xA0, 0xB0 and 0xC0, 16 bytes each, and the tail stub of A0 0x3F. Each jump leaves ra alone, so the
# kernel's dispatcher returns straight to whoever jumped to the vector.
        .include "bios.inc"
        .include "kernel.inc"

# The exception vector: k0 := the kernel's exception entry, jump. Only k0 changes, so the interrupted
# code's registers reach the entry as they were.
        rom_routine exception_vector_template, 0xBFC06950, 0xBFC06960
        lui     $k0, 0
        addiu   $k0, $k0, EXCEPTION_ENTRY
        jr      $k0
        nop

# The call vectors: t0 := their dispatcher, jump; the number stays in t1.
        rom_routine a0_vector_template, 0xBFC06960, 0xBFC06970
        addiu   $t0, $zero, A0_DISPATCH
        jr      $t0
        nop
        nop
        rom_routine b0_vector_template, 0xBFC06970, 0xBFC06980
        addiu   $t0, $zero, B0_DISPATCH
        jr      $t0
        nop
        nop
        rom_routine c0_vector_template, 0xBFC06980, 0xBFC06990
        addiu   $t0, $zero, C0_DISPATCH
        jr      $t0
        nop
        nop

# A0 0x3F, the formatted print, for ROM code that prints: a0-a3 and ra pass through, so the print
# returns to the stub's caller. Changes t1 and t2.
        rom_routine print_stub, 0xBFC06990, 0xBFC0699C
        addiu   $t2, $zero, A0_VECTOR
        jr      $t2
        addiu   $t1, $zero, 0x3F

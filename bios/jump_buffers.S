# The jump buffers: a save of the registers a routine must keep (ra, sp, fp, s0-s7, gp, twelve words in
# that order) and the restore that makes the saving call return a second time with a value of the
# caller's choosing.
        .include "bios.inc"
        .include "kernel.inc"

# Saves ra, sp, fp, s0-s7 and gp into the buffer at a0; v0 = 0.
        rom_routine jump_buffer_save, 0xBFC066B0, 0xBFC066EC
        sw      $ra, BUFFER_RA($a0)
        sw      $sp, BUFFER_SP($a0)
        sw      $fp, BUFFER_FP($a0)
        sw      $s0, BUFFER_S0($a0)
        sw      $s1, BUFFER_S0 + 4($a0)
        sw      $s2, BUFFER_S0 + 8($a0)
        sw      $s3, BUFFER_S0 + 12($a0)
        sw      $s4, BUFFER_S0 + 16($a0)
        sw      $s5, BUFFER_S0 + 20($a0)
        sw      $s6, BUFFER_S0 + 24($a0)
        sw      $s7, BUFFER_S0 + 28($a0)
        sw      $gp, BUFFER_GP($a0)
        jr      $ra
        addu    $v0, $zero, $zero
        nop

# Loads the registers from the buffer at a0 and continues at its ra with v0 = a1, so that the call
# that saved the buffer returns again with a1 (0 included, which looks like the save's own return).
# Inside a guest exception the return ends the exception's run there.
        rom_routine jump_buffer_restore, 0xBFC066EC, 0xBFC06728
        kivrel  restore 0xBFC066EC
        lw      $ra, BUFFER_RA($a0)
        lw      $sp, BUFFER_SP($a0)
        lw      $fp, BUFFER_FP($a0)
        lw      $s0, BUFFER_S0($a0)
        lw      $s1, BUFFER_S0 + 4($a0)
        lw      $s2, BUFFER_S0 + 8($a0)
        lw      $s3, BUFFER_S0 + 12($a0)
        lw      $s4, BUFFER_S0 + 16($a0)
        lw      $s5, BUFFER_S0 + 20($a0)
        lw      $s6, BUFFER_S0 + 24($a0)
        lw      $s7, BUFFER_S0 + 28($a0)
        lw      $gp, BUFFER_GP($a0)
        addu    $v0, $a1, $zero
        jr      $ra
        nop

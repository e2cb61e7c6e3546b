# Three small routines behind the call-table dispatchers: the report of a call that has no routine, a
# jump to A0 service 0x3F, and a busy-wait delay.
        .include "bios.inc"
        .include "kernel.inc"

# A table slot that names no routine names this one. It hands the vector (t0), the service number
# (t1) and the caller's return address to the ROM's report, which prints them and stops the console;
# it does not come back.
        kernel_routine unimplemented_call, 0x00002AFC, 0x00002B14
        lui     $v0, 0xBFC0
        addiu   $v0, $v0, UNIMPLEMENTED_REPORT & 0xFFFF
        addu    $a0, $t0, $zero
        addu    $a1, $t1, $zero
        jr      $v0
        addu    $a2, $ra, $zero

# A0 service 0x3F with the caller's arguments and return address.
        kernel_routine a0_service_3f, 0x00002B14, 0x00002B20
        addiu   $t2, $zero, A0_VECTOR
        jr      $t2
        addiu   $t1, $zero, 0x3F

# The delay (a0 = passes - 1, unsigned): counts the word at 0(sp), in the caller's frame, down from a0
# to -1, reading and writing it on every pass. Returns v0 = 0, v1 = -1; keeps a0. Each pass ends at
# the loop head, where an interrupt may come in.
        kernel_routine delay, 0x00002B20, 0x00002B5C
        sw      $a0, 0($sp)
        lw      $v0, 0($sp)
        lw      $v1, 0($sp)
        nop
        addiu   $v1, $v1, -1
        beq     $v0, $zero, delay_done
        sw      $v1, 0($sp)
        placed_at 0x00002B3C
delay_pass:
        lw      $v0, 0($sp)
        lw      $v1, 0($sp)
        nop
        addiu   $v1, $v1, -1
        bne     $v0, $zero, delay_pass
        sw      $v1, 0($sp)
        placed_at 0x00002B54
delay_done:
        jr      $ra
        nop

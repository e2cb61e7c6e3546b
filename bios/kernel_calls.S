# The call-table dispatchers: a call of 0xA0, 0xB0 or 0xC0 with the service number in t1 reaches one of
# these through the vector's stub; it jumps to the table's word for t1 with ra untouched, so that the
# service returns straight to the caller. t0 holds the vector on arrival (the fourth table's own
# address for the fourth), t2 the service's address. t1 is not bounded: the add traps on overflow.
        .include "bios.inc"
        .include "kernel.inc"

.macro call_dispatcher name, start, end, table, vector
        kernel_routine \name, \start, \end
        addiu   $t0, $zero, \table
        sll     $t2, $t1, 2
        add     $t2, $t2, $t0
        lw      $t2, 0($t2)
        addiu   $t0, $zero, \vector
        jr      $t2
        nop
        nop
.endm

        call_dispatcher a0_dispatcher, 0x00002A80, 0x00002AA0, A0_TABLE, A0_VECTOR
        call_dispatcher b0_dispatcher, 0x00002AA0, 0x00002AC0, B0_TABLE, B0_VECTOR
        call_dispatcher c0_dispatcher, 0x00002AC0, 0x00002AE0, C0_TABLE, C0_VECTOR

        kernel_routine fourth_dispatcher, 0x00002AE0, 0x00002AFC
        addiu   $t0, $zero, FOURTH_TABLE
        sll     $t2, $t1, 2
        add     $t2, $t0, $t2
        lw      $t2, 0($t2)
        nop
        jr      $t2
        nop

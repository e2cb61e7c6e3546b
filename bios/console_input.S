# The console input buffer's services behind C0 0x15 and 0x17: a ring of bytes after a record of a
# flag word, the first (oldest) and the second (next free) pointer. The record at 0xAF40 keeps its 256
# bytes of storage from 0xAF4C up to the port words at 0xB04C. An open or a flush sets both pointers
# to the storage; the ring is empty when they are equal.
        .include "bios.inc"

        .equ    RING_FIRST, 4
        .equ    RING_SECOND, 8
        .equ    RING_STORAGE, 12
        .equ    RING_BYTES, 256

# C0 0x15 (a0 = the record, a1 = a value): appends the value's low byte. A full ring keeps what it
# holds and drops the value (v0 = 0); else v0 = 1. Changes t0-t2.
        rom_routine console_input_put, 0xBFC23000, 0xBFC23040
        lw      $t0, RING_SECOND($a0)
        addiu   $t2, $a0, RING_STORAGE + RING_BYTES
        addiu   $t1, $t0, 1
        bne     $t1, $t2, 1f                    # past the storage: back to its start
        nop
        addiu   $t1, $a0, RING_STORAGE
1:      lw      $t2, RING_FIRST($a0)
        nop
        beq     $t1, $t2, 2f                    # one more would make the ring look empty
        addu    $v0, $zero, $zero
        sb      $a1, 0($t0)
        sw      $t1, RING_SECOND($a0)
        addiu   $v0, $zero, 1
2:      jr      $ra
        nop
        .fill   1, 4, 0

# C0 0x17 (a0 = the record): takes the oldest byte, v0 = 0..255, or -1 when the ring is empty.
# Changes t0-t2.
        rom_routine console_input_take, 0xBFC23040, 0xBFC23080
        lw      $t0, RING_FIRST($a0)
        lw      $t1, RING_SECOND($a0)
        addiu   $v0, $zero, -1
        beq     $t0, $t1, 2f
        addiu   $t2, $a0, RING_STORAGE + RING_BYTES
        lbu     $v0, 0($t0)
        addiu   $t1, $t0, 1
        bne     $t1, $t2, 1f
        nop
        addiu   $t1, $a0, RING_STORAGE
1:      sw      $t1, RING_FIRST($a0)
2:      jr      $ra
        nop
        .fill   3, 4, 0

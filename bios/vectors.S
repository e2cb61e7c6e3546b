# The kernel's fixed places in low RAM: the instruction-cache flush, the copies of the exception and
# call vectors from their templates in the ROM, the exception-exit buffer pointer, the call tables'
# addresses (after the library-code patch lookup has seen the caller's code) and the A0 table's patch
# from the B0 table.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    CACHE_CONTROL_HI, 0xFFFE
        .equ    CACHE_CONTROL, 0x130
        .equ    CACHE_INVALIDATE, 0x1E90C       # each isolated store invalidates its line
        .equ    CACHE_NORMAL, 0x1E988
        .equ    SR_ISOLATE, 0x10000
        .equ    EXCEPTION_TEMPLATE, 0xBFC06950  # four words each, in the ROM
        .equ    A0_TEMPLATE_VECTOR, 0xBFC06960
        .equ    B0_TEMPLATE_VECTOR, 0xBFC06970
        .equ    C0_TEMPLATE_VECTOR, 0xBFC06980
        .equ    PATCH_LOOKUP, 0xBFC07E84        # a0 = the caller's return address, a1 = 0 (B0) or 1 (C0)
        .equ    ROM_PLACE, 0xBFC00080           # what 0xBFC05BA4 answers: the start-up table's word

# Flushes the instruction cache: with interrupts off and the cache isolated, one word store into each
# of the 256 lines of the first 4 KiB invalidates it (the stores reach the cache, not RAM); then the
# cache control is set back and the caller's status register restored. Changes t0-t5 only.
        rom_routine cache_flush, 0xBFC057F0, 0xBFC05858
        mfc0    $t0, $12
        lui     $t5, CACHE_CONTROL_HI
        mtc0    $zero, $12
        lui     $t4, CACHE_INVALIDATE >> 16
        ori     $t4, $t4, CACHE_INVALIDATE & 0xFFFF
        sw      $t4, CACHE_CONTROL($t5)
        lui     $t1, SR_ISOLATE >> 16
        mtc0    $t1, $12
        addu    $t2, $zero, $zero
        addiu   $t3, $zero, 0xF80               # the last pass's first line
flush_pass:
        sw      $zero, 0($t2)
        sw      $zero, 16($t2)
        sw      $zero, 32($t2)
        sw      $zero, 48($t2)
        sw      $zero, 64($t2)
        sw      $zero, 80($t2)
        sw      $zero, 96($t2)
        sw      $zero, 112($t2)
        bne     $t2, $t3, flush_pass
        addiu   $t2, $t2, 128
        mtc0    $zero, $12
        addiu   $t4, $t4, CACHE_NORMAL - CACHE_INVALIDATE
        sw      $t4, CACHE_CONTROL($t5)
        mtc0    $t0, $12
        jr      $ra
        nop

# Copies the four words at a0 to a1, lowest first. v0 = 16; changes v1, a2 and a3 too.
        rom_routine vector_copy, 0xBFC05AFC, 0xBFC05B24
        addu    $v1, $zero, $zero
        addiu   $v0, $zero, 16
copy_word:
        addu    $a2, $a0, $v1
        lw      $a3, 0($a2)
        addu    $a2, $a1, $v1
        addiu   $v1, $v1, 4
        bne     $v1, $v0, copy_word
        sw      $a3, 0($a2)
        jr      $ra
        nop

# Installs the A0, B0 and C0 call vectors from their templates; the last copy returns to the caller.
        rom_routine call_vectors_install, 0xBFC05B24, 0xBFC05B64
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a0, %hi(A0_TEMPLATE_VECTOR)
        addiu   $a0, $a0, %lo(A0_TEMPLATE_VECTOR)
        jal     vector_copy
        addiu   $a1, $zero, A0_VECTOR
        placed_at 0xBFC05B3C
        lui     $a0, %hi(B0_TEMPLATE_VECTOR)
        addiu   $a0, $a0, %lo(B0_TEMPLATE_VECTOR)
        jal     vector_copy
        addiu   $a1, $zero, B0_VECTOR
        placed_at 0xBFC05B4C
        lw      $ra, 20($sp)
        lui     $a0, %hi(C0_TEMPLATE_VECTOR)
        addiu   $a0, $a0, %lo(C0_TEMPLATE_VECTOR)
        addiu   $a1, $zero, C0_VECTOR
        j       vector_copy
        addiu   $sp, $sp, 24

# Installs the exception vector from its template.
        rom_routine exception_vector_install, 0xBFC05B64, 0xBFC05B74
        lui     $a0, %hi(EXCEPTION_TEMPLATE)
        addiu   $a0, $a0, %lo(EXCEPTION_TEMPLATE)
        j       vector_copy
        addiu   $a1, $zero, EXCEPTION_VECTOR

# The kernel leaves an exception through its default buffer again. v0 = that buffer.
        rom_routine exit_buffer_reset, 0xBFC05B74, 0xBFC05B88
        lui     $v1, 0
        addiu   $v0, $zero, DEFAULT_RETURN_BUFFER
        jr      $ra
        sw      $v0, RETURN_BUFFER_PTR($v1)
        nop

# The kernel leaves an exception through the buffer a0. v0 = 0.
        rom_routine exit_buffer_set, 0xBFC05B88, 0xBFC05B94
        sw      $a0, RETURN_BUFFER_PTR($zero)
        jr      $ra
        addu    $v0, $zero, $zero

# Clears the word at a0 + 24; v0 is left as it was.
        rom_routine record_word_clear, 0xBFC05B94, 0xBFC05B9C
        jr      $ra
        sw      $zero, 24($a0)

# v0 = 0.
        rom_routine answer_zero, 0xBFC05B9C, 0xBFC05BA4
        jr      $ra
        addu    $v0, $zero, $zero

# v0 = a place in the ROM: the word of the start-up routine table.
        rom_routine rom_place, 0xBFC05BA4, 0xBFC05BB0
        lui     $v0, %hi(ROM_PLACE)
        jr      $ra
        addiu   $v0, $v0, %lo(ROM_PLACE)

# v0 = the B0 table, once the patch lookup has seen the calling program's code (it may patch it).
        rom_routine b0_table_address, 0xBFC05BB0, 0xBFC05BD8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $a0, $ra, $zero
        jal     PATCH_LOOKUP
        addu    $a1, $zero, $zero
        placed_at 0xBFC05BC4
        lw      $ra, 20($sp)
        addiu   $v0, $zero, B0_TABLE
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# v0 = the C0 table, as above.
        rom_routine c0_table_address, 0xBFC05BD8, 0xBFC05C00
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $a0, $ra, $zero
        jal     PATCH_LOOKUP
        addiu   $a1, $zero, 1
        placed_at 0xBFC05BEC
        lw      $ra, 20($sp)
        addiu   $v0, $zero, C0_TABLE
        jr      $ra
        addiu   $sp, $sp, 24
        nop

# Patches the A0 table from the B0 table: A0 slots 0x00-0x09 take B0 slots 0x32-0x3B (the file
# calls), A0 slots 0x3B-0x3E take B0 slots 0x3C-0x3F, and A0 slot 0x0B gets bit 0 set, so that its
# address is odd. v0 = the A0 table.
        rom_routine a0_table_patch, 0xBFC05C14, 0xBFC05C8C
        addiu   $a0, $zero, B0_TABLE + 4 * 0x32
        addiu   $a1, $zero, A0_TABLE
        addiu   $a2, $zero, B0_TABLE + 4 * 0x3C
patch_file_slot:
        lw      $v1, 0($a0)
        addiu   $a0, $a0, 4
        sw      $v1, 0($a1)
        bne     $a0, $a2, patch_file_slot
        addiu   $a1, $a1, 4
        lw      $v1, B0_TABLE + 4 * 0x3C($zero)
        lw      $a3, B0_TABLE + 4 * 0x3D($zero)
        sw      $v1, A0_TABLE + 4 * 0x3B($zero)
        lw      $v1, B0_TABLE + 4 * 0x3E($zero)
        sw      $a3, A0_TABLE + 4 * 0x3C($zero)
        lw      $a3, B0_TABLE + 4 * 0x3F($zero)
        sw      $v1, A0_TABLE + 4 * 0x3D($zero)
        lw      $t0, A0_TABLE + 4 * 0x0B($zero)
        sw      $a3, A0_TABLE + 4 * 0x3E($zero)
        ori     $t0, $t0, 1
        sw      $t0, A0_TABLE + 4 * 0x0B($zero)
        jr      $ra
        addiu   $v0, $zero, A0_TABLE
        .fill   9, 4, 0

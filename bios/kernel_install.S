# The boot's two steps that put the RAM kernel in place (its image and cleared work area, then the A0
# call table from the image's template), and three kernel services over byte blocks: a copy that takes
# the source first, a zero fill and a compare that answers 0 for a null block. All go through the
# byte-block routines.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    BYTE_COPY, 0xBFC085D8           # a0 = destination, a1 = source, a2 = count
        .equ    BYTE_COMPARE, 0xBFC08674
        .equ    BYTE_FILL, 0xBFC086C4           # a0 = destination, a1 = byte, a2 = count
        .equ    KERNEL_IMAGE, 0xBFC1E4D4        # the kernel's bytes in the ROM, copied to KERNEL_START

# Copies the kernel image to RAM 0x500 and clears the work area after it, the sizes read from the
# image's two words below; the fill returns to the caller, v0 = 0x4BA0.
        rom_routine kernel_image_install, 0xBFC05E10, 0xBFC05E54
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a2, %hi(kernel_image_bytes)
        lw      $a2, %lo(kernel_image_bytes)($a2)
        lui     $a1, %hi(KERNEL_IMAGE)
        addiu   $a1, $a1, %lo(KERNEL_IMAGE)
        addiu   $a0, $zero, KERNEL_START
        jal     BYTE_COPY
        nop
        placed_at 0xBFC05E34
        lw      $ra, 20($sp)
        lui     $a2, %hi(kernel_zero_bytes)
        lw      $a2, %lo(kernel_zero_bytes)($a2)
        addu    $a1, $zero, $zero
        addiu   $a0, $zero, KERNEL_END
        j       BYTE_FILL
        addiu   $sp, $sp, 24
        nop

# Installs the A0 call table at RAM 0x200 from the kernel's template; v0 = 0x200.
        rom_routine a0_table_install, 0xBFC05E54, 0xBFC05E6C
        addiu   $a1, $zero, A0_TEMPLATE
        addiu   $a0, $zero, A0_TABLE
        j       BYTE_COPY
        addiu   $a2, $zero, A0_TEMPLATE_SIZE
        nop
        nop

# Copies a2 bytes from the block a0 to the block a1. v0 = a0; nothing is copied (v0 = 0) when a0 is 0,
# nor when the count is negative (v0 = a0). Only the source is tested for 0.
        rom_routine block_copy, 0xBFC0604C, 0xBFC06084
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        beq     $a0, $zero, block_copy_done
        addu    $s0, $a0, $zero                 # the source, and the result
        bltz    $a2, block_copy_done
        addu    $a0, $a1, $zero
        jal     BYTE_COPY
        addu    $a1, $s0, $zero
        placed_at 0xBFC06070
block_copy_done:
        addu    $v0, $s0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Clears a1 bytes from a0. v0 = a0, or 0 with nothing written when a0 is 0 or the count is not
# positive.
        rom_routine block_zero, 0xBFC06084, 0xBFC060C4
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        beq     $a0, $zero, block_zero_done
        addu    $s0, $a0, $zero
        blez    $a1, block_zero_none
        addu    $a2, $a1, $zero
        jal     BYTE_FILL
        addu    $a1, $zero, $zero
        placed_at 0xBFC060A8
block_zero_done:
        addu    $v0, $s0, $zero
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
block_zero_none:
        j       block_zero_done
        addu    $s0, $zero, $zero

# Compares a2 bytes at a0 and a1 as the byte compare does (-1, 0 or +1); v0 = 0 when either address is
# 0, the same answer as for equal blocks.
        rom_routine block_compare, 0xBFC060C4, 0xBFC060E4
        beq     $a0, $zero, block_compare_null
        nop
        beq     $a1, $zero, block_compare_null
        nop
        j       BYTE_COMPARE
        nop
block_compare_null:
        jr      $ra
        addu    $v0, $zero, $zero

# The kernel window's two sizes: the kernel image copied to RAM 0x500-0x4B9F, and the work area after
# it that the boot clears, up to the end of the kernel's variables at 0xB15C.
        rom_data kernel_window_sizes, 0xBFC09604, 0xBFC0960C
kernel_image_bytes:
        .word   KERNEL_END - KERNEL_START       # 0x46A0
kernel_zero_bytes:
        .word   0x0000B15C - KERNEL_END         # 0x65BC

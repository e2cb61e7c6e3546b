# guest-base: 0x801C8400
# A block of game text for the precise slices: eight straight-line instructions, then a return. The
# handler (entered through the kernel-form vector the test copies to 0x80000080) keeps EPC at 0x80000200,
# away from the text (a store there would make its page dirty), acknowledges I_STAT and returns with RFE.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, slice_block, slice_block_end
_start:
slice_block:
        addiu   $t0, $zero, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 1
slice_block_end:
        jr      $ra
        nop

        .globl  slice_vector_stub
slice_vector_stub:
        lui     $k0, %hi(slice_handler)
        addiu   $k0, $k0, %lo(slice_handler)
        jr      $k0
        nop

slice_handler:
        lui     $k1, 0x8000
        mfc0    $k0, $14
        nop
        sw      $k0, 0x200($k1)
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      # acknowledge every request
        jr      $k0
        rfe


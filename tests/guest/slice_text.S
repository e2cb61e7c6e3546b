# guest-base: 0x801C8000
# Game text for the precise slices of generated code. _start points the exception vector at the handler,
# lets root counter 0 interrupt once when it reaches a0 (counted from the mode write), and calls two
# routines: slice_run, one straight block of 128 steps, and slice_forced, a short block the entry list
# marks to be sliced whenever the mode is on. The handler keeps EPC, the counter and a count at
# 0x80000200, away from the text (a store there would make its page dirty), and returns with RFE.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start, slice_run, slice_forced, slice_handler
_start:
        lui     $t0, 0x8000
        lui     $t1, %hi(slice_handler)
        srl     $t1, $t1, 16
        lui     $t2, 0x3C1A             # lui k0, %hi(slice_handler)
        or      $t2, $t2, $t1
        sw      $t2, 0x80($t0)
        lui     $t1, %hi(slice_handler)
        addiu   $t1, $t1, %lo(slice_handler)
        andi    $t1, $t1, 0xFFFF
        lui     $t2, 0x275A             # addiu k0, k0, %lo(slice_handler)
        or      $t2, $t2, $t1
        sw      $t2, 0x84($t0)
        lui     $t2, 0x0340             # jr k0
        ori     $t2, $t2, 0x0008
        sw      $t2, 0x88($t0)
        sw      $zero, 0x8C($t0)
        sw      $zero, 0x200($t0)
        sw      $zero, 0x204($t0)
        sw      $zero, 0x208($t0)
        lui     $t0, 0x1F80
        sw      $zero, 0x1070($t0)      # nothing pending
        addiu   $t1, $zero, 0x10
        sw      $t1, 0x1074($t0)        # I_MASK: timer 0
        sw      $a0, 0x1108($t0)        # target
        sw      $t1, 0x1104($t0)        # interrupt once at the target; the count starts at 0
        addiu   $t1, $zero, 0x401
        mtc0    $t1, $12                # IEc and the hardware interrupt line
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     slice_run
        addu    $t0, $zero, $zero
slice_back:
        jal     slice_forced
        nop
        mtc0    $zero, $12
        lui     $t1, 0x1F80
        sw      $zero, 0x1104($t1)
        sw      $zero, 0x1074($t1)
        lw      $ra, 0($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop

        .org    0x100
slice_run:
        .rept   128
        addiu   $t0, $t0, 1
        .endr
        jr      $ra
        nop

        .org    0x400
slice_forced:
        addiu   $t1, $zero, 7
        addiu   $t1, $t1, 1
        jr      $ra
        nop

slice_handler:
        lui     $k0, 0x1F80
        lw      $k1, 0x1100($k0)        # the counter as the handler starts
        sw      $zero, 0x1070($k0)      # acknowledge every request
        lui     $k0, 0x8000
        sw      $k1, 0x204($k0)
        lw      $k1, 0x208($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0x208($k0)
        mfc0    $k1, $14
        nop
        sw      $k1, 0x200($k0)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

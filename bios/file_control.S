# Requests to the kernel's device drivers: a control request on an open descriptor, and the operations
# on one path and on two paths of one device unit, which hold file control blocks for the call and give
# them back before they return. A failure sets the file error word.
        .include "bios.inc"

        .equ    FILE_ERROR, 0x4BF0
        .equ    DESCRIPTOR_BLOCK, 0xBFC04304    # a0 = descriptor: v0 = its block, 0 beyond 15
        .equ    FREE_BLOCK, 0xBFC04374          # v0 = the first free block, 0 when none is
        .equ    PATH_PARSE, 0xBFC043D0          # a0 = path, a1 = device word, a2 = unit word
        .equ    NON_BLOCKING_REQUEST, 0x6601
        .equ    BLOCK_MODE, 0                   # a file control block: 0 when free
        .equ    BLOCK_UNIT, 4
        .equ    BLOCK_ERROR, 24
        .equ    BLOCK_DEVICE, 28
        .equ    DEVICE_CONTROL, 32              # a device control block's routines
        .equ    DEVICE_ONE_PATH, 44
        .equ    DEVICE_TWO_PATHS, 68
        .equ    MODE_NON_BLOCKING, 4
        .equ    MODE_HELD, 1                    # marks a block a path operation holds
        .equ    ERROR_NOT_OPEN, 9
        .equ    ERROR_UNITS_DIFFER, 18
        .equ    ERROR_NO_DEVICE, 19
        .equ    ERROR_NO_BLOCK, 24

# A control request (a0 = descriptor, a1 = request, a2 = argument): 0x6601 sets or clears the
# non-blocking bit itself, any other request goes to the device. v0 = 1, 0 when the device failed, -1
# when the descriptor is not open.
        rom_routine file_control, 0xBFC04C0C, 0xBFC04CBC
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a1, 36($sp)
        jal     DESCRIPTOR_BLOCK
        sw      $a2, 40($sp)
        placed_at 0xBFC04C20
        beq     $v0, $zero, control_not_open
        sw      $v0, 16($sp)
        lw      $v1, BLOCK_MODE($v0)
        lw      $t3, BLOCK_DEVICE($v0)
        bne     $v1, $zero, control_open
        nop
control_not_open:
        addiu   $t0, $zero, ERROR_NOT_OPEN
        sw      $t0, FILE_ERROR($zero)
        j       control_done
        addiu   $v0, $zero, -1
control_open:
        lw      $a1, 36($sp)
        lw      $a2, 40($sp)
        ori     $t1, $zero, NON_BLOCKING_REQUEST
        bne     $a1, $t1, control_device
        ori     $t2, $v1, MODE_NON_BLOCKING
        beq     $a2, $zero, control_blocking
        nop
        j       control_mode
        nop
control_blocking:
        xori    $t2, $t2, MODE_NON_BLOCKING
control_mode:
        sw      $t2, BLOCK_MODE($v0)
        addiu   $v0, $zero, 1
control_done:
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop
control_device:
        lw      $a0, 16($sp)
        lw      $t4, DEVICE_CONTROL($t3)
        nop
        jalr    $t4
        nop
        placed_at 0xBFC04C9C
        bgez    $v0, control_done
        addiu   $v0, $zero, 1
        lw      $t5, 16($sp)
        nop
        lw      $t5, BLOCK_ERROR($t5)
        addu    $v0, $zero, $zero
        j       control_done
        sw      $t5, FILE_ERROR($zero)

# An operation on two paths of one device unit (a0, a1 = "device unit:rest"), as a rename: two free
# blocks take the unit and each path's device for the first device's two-path routine, and are free
# again whatever the outcome. The first block is held while the second is looked for, so that the two
# are distinct blocks. v0 = 1 when the device returned 0, else 0.
        rom_routine two_path_operation, 0xBFC04FA4, 0xBFC050DC
        addiu   $sp, $sp, -56
        sw      $s0, 36($sp)
        sw      $s1, 40($sp)
        sw      $s2, 44($sp)
        sw      $s3, 48($sp)
        sw      $ra, 52($sp)
        addu    $s0, $a0, $zero
        jal     FREE_BLOCK
        sw      $a1, 60($sp)
        placed_at 0xBFC04FC8
        bne     $v0, $zero, two_path_first_block
        addu    $s1, $v0, $zero
        addiu   $t0, $zero, ERROR_NO_BLOCK      # v0 is 0 already
        sw      $t0, FILE_ERROR($zero)
two_path_done:
        lw      $ra, 52($sp)
        lw      $s0, 36($sp)
        lw      $s1, 40($sp)
        lw      $s2, 44($sp)
        lw      $s3, 48($sp)
        jr      $ra
        addiu   $sp, $sp, 56
two_path_first_block:
        addiu   $t1, $zero, MODE_HELD
        jal     FREE_BLOCK
        sw      $t1, BLOCK_MODE($s1)            # held, so the search passes it over
        placed_at 0xBFC05000
        bne     $v0, $zero, two_path_second_block
        addu    $s2, $v0, $zero
        addiu   $t0, $zero, ERROR_NO_BLOCK
        sw      $t0, FILE_ERROR($zero)
        sw      $zero, BLOCK_MODE($s1)
        j       two_path_done
        nop
two_path_second_block:
        addu    $a0, $s0, $zero
        addiu   $a1, $sp, 28
        jal     PATH_PARSE
        addiu   $a2, $sp, 24
        placed_at 0xBFC0502C
        addiu   $t1, $zero, -1
        beq     $v0, $t1, two_path_no_device
        addu    $s3, $v0, $zero                 # the first rest
        lw      $a0, 60($sp)
        j       two_path_second_parse
        addiu   $a1, $sp, 20
two_path_units_differ:
        j       two_path_error
        addiu   $t0, $zero, ERROR_UNITS_DIFFER
two_path_second_parse:
        jal     PATH_PARSE
        addiu   $a2, $sp, 16
        placed_at 0xBFC05054
        lw      $t2, 24($sp)                    # the first unit
        lw      $t3, 16($sp)
        addiu   $t1, $zero, -1
        bne     $t2, $t3, two_path_units_differ # checked before the second device
        addu    $a3, $v0, $zero                 # the second rest
        beq     $v0, $t1, two_path_no_device
        nop
        lw      $t4, 28($sp)
        sw      $t2, BLOCK_UNIT($s1)
        sw      $t4, BLOCK_DEVICE($s1)
        lw      $t5, 20($sp)
        sw      $t2, BLOCK_UNIT($s2)
        sw      $t5, BLOCK_DEVICE($s2)
        lw      $t6, DEVICE_TWO_PATHS($t4)
        addu    $a0, $s1, $zero
        j       two_path_call
        addu    $a1, $s3, $zero
two_path_no_device:
        addiu   $t0, $zero, ERROR_NO_DEVICE
two_path_error:
        sw      $t0, FILE_ERROR($zero)
        j       two_path_release
        addu    $t5, $zero, $zero
        nop
        nop
two_path_call:
        jalr    $t6
        addu    $a2, $s2, $zero
        placed_at 0xBFC050B8
        beq     $v0, $zero, two_path_release
        addiu   $t5, $zero, 1
        lw      $t6, BLOCK_ERROR($s1)
        addu    $t5, $zero, $zero
        sw      $t6, FILE_ERROR($zero)
two_path_release:                               # the first block, then the second
        sw      $zero, BLOCK_MODE($s1)
        sw      $zero, BLOCK_MODE($s2)
        j       two_path_done
        addu    $v0, $t5, $zero

# An operation on one path (a0 = "device unit:rest"): a free block takes the path's unit and device for
# the device's one-path routine, and is free again whatever the outcome. v0 = 1 when the device
# returned 0, else 0.
        rom_routine one_path_operation, 0xBFC050DC, 0xBFC05190
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        jal     FREE_BLOCK
        sw      $a0, 32($sp)
        placed_at 0xBFC050F0
        beq     $v0, $zero, one_path_no_block
        addu    $s0, $v0, $zero
        lw      $a0, 32($sp)
        j       one_path_parse
        addiu   $a1, $sp, 20
one_path_no_block:
        addiu   $t0, $zero, ERROR_NO_BLOCK
        sw      $t0, FILE_ERROR($zero)
        addu    $v0, $zero, $zero
one_path_done:
        lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32
one_path_parse:
        jal     PATH_PARSE
        addiu   $a2, $sp, 16
        placed_at 0xBFC05128
        addiu   $t1, $zero, -1
        bne     $v0, $t1, one_path_parsed
        addu    $a1, $v0, $zero                 # the rest of the path
        addiu   $t0, $zero, ERROR_NO_DEVICE
        sw      $t0, FILE_ERROR($zero)
        addu    $t5, $zero, $zero
one_path_release:                               # every way out frees the block
        sw      $zero, BLOCK_MODE($s0)
        j       one_path_done
        addu    $v0, $t5, $zero
one_path_parsed:
        lw      $t2, 16($sp)
        lw      $t3, 20($sp)
        sw      $t2, BLOCK_UNIT($s0)
        sw      $t3, BLOCK_DEVICE($s0)
        lw      $t4, DEVICE_ONE_PATH($t3)
        addu    $a0, $s0, $zero
        nop
        jalr    $t4
        nop
        placed_at 0xBFC05170
        bne     $v0, $zero, one_path_failed
        nop
        j       one_path_release
        addiu   $t5, $zero, 1
one_path_failed:
        lw      $t6, BLOCK_ERROR($s0)
        addu    $t5, $zero, $zero
        j       one_path_release
        sw      $t6, FILE_ERROR($zero)

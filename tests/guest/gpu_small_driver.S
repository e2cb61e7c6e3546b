# guest-base: 0x80010000
# A program of the game's kind that starts the GPU through the boot program's GPU library, with a small
# GPU driver of its own in the library's operation table: a queue that runs every operation at once, a
# GP1 write that keeps each command's low byte in the shadow bytes, a GP0 run, the shadow read and a wait
# until the GPU takes a command word. The ports are reached through the library's port cells.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

        .equ    GPU_RESET, 0x801D452C
        .equ    GPU_DISPLAY, 0x801D4950
        .equ    GPU_STATUS, 0x801D6160
        .equ    DRIVER_CELL, 0x801DE314
        .equ    GP0_CELL, 0x801DE3EC
        .equ    GP1_CELL, 0x801DE3F0
        .equ    GP1_SHADOW, 0x801E2904

# Installs the table, resets the GPU with mode 3, turns the display on and returns GPUSTAT as the
# library reads it.
        .globl  gpu_start_display
gpu_start_display:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     gpu_install_driver
        nop
        jal     GPU_RESET
        li      $a0, 3
        jal     GPU_DISPLAY
        li      $a0, 1
        jal     GPU_STATUS
        nop
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Points the library at the table below.
        .globl  gpu_install_driver
gpu_install_driver:
        la      $t0, gpu_driver_table
        lui     $t1, %hi(DRIVER_CELL)
        jr      $ra
        sw      $t0, %lo(DRIVER_CELL)($t1)

# The queue: a0 the operation, a1 its argument, a3 the second one; runs it at once and returns 0.
gpu_queue_now:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        move    $t0, $a0
        move    $a0, $a1
        jalr    $t0
        move    $a1, $a3
        lw      $ra, 16($sp)
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# The GP1 write: a0 the word; its low byte kept as the shadow of its command; v0 the command.
gpu_gp1_write:
        lui     $t0, %hi(GP1_CELL)
        lw      $t0, %lo(GP1_CELL)($t0)
        srl     $v0, $a0, 24
        sw      $a0, 0($t0)
        lui     $t1, %hi(GP1_SHADOW)
        addu    $t1, $t1, $v0
        jr      $ra
        sb      $a0, %lo(GP1_SHADOW)($t1)

# The GP0 run: a0 the words, a1 their number; v0 = 0.
gpu_gp0_run:
        beq     $a1, $zero, 2f
        nop
1:      lw      $t1, 0($a0)
        lui     $t0, %hi(GP0_CELL)
        lw      $t0, %lo(GP0_CELL)($t0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, -1
        bne     $a1, $zero, 1b
        sw      $t1, 0($t0)
2:      jr      $ra
        move    $v0, $zero

# The shadow read: a0 the command; v0 its byte.
gpu_gp1_shadow:
        lui     $t0, %hi(GP1_SHADOW)
        addu    $t0, $t0, $a0
        lbu     $v0, %lo(GP1_SHADOW)($t0)
        jr      $ra
        nop

# The reset entry: nothing queued here, so nothing to empty; v0 = 0 (the standard variant).
gpu_reset_entry:
        jr      $ra
        move    $v0, $zero

# The wait: until GPUSTAT says the GPU takes a command word (bit 26); v0 = 0.
gpu_idle_wait:
        lui     $t0, %hi(GP1_CELL)
        lw      $t0, %lo(GP1_CELL)($t0)
        lui     $t2, 0x0400
1:      lw      $t1, 0($t0)
        nop
        and     $t1, $t1, $t2
        beq     $t1, $zero, 1b
        nop
        jr      $ra
        move    $v0, $zero

        .section .data
        .align  2
        .globl  gpu_driver_table
gpu_driver_table:
        .word   0, 0, gpu_queue_now, 0
        .word   gpu_gp1_write, gpu_gp0_run, 0, 0
        .word   0, 0, gpu_gp1_shadow, 0
        .word   0, gpu_reset_entry, GPU_STATUS, gpu_idle_wait

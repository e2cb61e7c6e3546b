# The reset path: the vector sets the two memory-control registers the ROM fetch depends on and jumps to
# the early set-up, which sets the others, clears the registers and the coprocessor-0 state, copies the
# RAM kernel out of the ROM, clears the kernel's data, sets up the stack and starts the BIOS's C program.
        .include "bios.inc"

# The memory-control registers, as offsets from 0x1F800000 (held in at). Each value is built in t0 in
# the fewest words and stored through at, which is set again before every store.
        .equ    MC_EXP1_BASE, 0x1000
        .equ    MC_EXP2_BASE, 0x1004
        .equ    MC_EXP1_DELAY, 0x1008
        .equ    MC_EXP3_DELAY, 0x100C
        .equ    MC_BIOS_DELAY, 0x1010
        .equ    MC_SPU_DELAY, 0x1014
        .equ    MC_CDROM_DELAY, 0x1018
        .equ    MC_EXP2_DELAY, 0x101C
        .equ    MC_COM_DELAY, 0x1020
        .equ    MC_RAM_SIZE, 0x1060

        .equ    KERNEL_IMAGE, 0xBFC1E4D4   # the RAM kernel's image in the ROM
        .equ    KERNEL_RAM, 0x00000500     # where it runs
        .equ    KERNEL_DATA, 0x00004BA0    # its zero-initialised data, up to KERNEL_DATA_END
        .equ    KERNEL_DATA_END, 0x0000B15C
        .equ    RAM_SIZE_WORD, 0x00000060  # the kernel's RAM-size word, in MiB

# Reset vector: the BIOS ROM's timing and the RAM size, then the early set-up; the empty words give the
# new ROM timing time to settle. Changes at, t0.
        rom_routine reset_vector, 0xBFC00000, 0xBFC00078
        lui     $at, 0x1F80
        lui     $t0, 0x0013
        ori     $t0, $t0, 0x243F
        sw      $t0, MC_BIOS_DELAY($at)
        nop
        lui     $at, 0x1F80
        ori     $t0, $zero, 0x0B88
        sw      $t0, MC_RAM_SIZE($at)
        .rept   20
        nop
        .endr
        placed_at 0xBFC00070
        j       early_setup
        nop

# Early set-up: the other memory-control registers, every general register cleared, the cache flushed,
# COP0 cleared, the kernel copied and its data cleared, then the C program. Changes every register.
        rom_routine early_setup, 0xBFC001AC, 0xBFC0039C
        lui     $at, 0x1F80
        lui     $t0, 0x0003
        ori     $t0, $t0, 0x1125
        sw      $t0, MC_COM_DELAY($at)
        lui     $at, 0x1F80
        lui     $t0, 0x1F00
        sw      $t0, MC_EXP1_BASE($at)
        lui     $at, 0x1F80
        lui     $t0, 0x1F80
        ori     $t0, $t0, 0x2000
        sw      $t0, MC_EXP2_BASE($at)
        lui     $at, 0x1F80
        lui     $t0, 0x0013
        ori     $t0, $t0, 0x243F
        sw      $t0, MC_EXP1_DELAY($at)
        lui     $at, 0x1F80
        lui     $t0, 0x2009
        ori     $t0, $t0, 0x31E1
        sw      $t0, MC_SPU_DELAY($at)
        lui     $at, 0x1F80
        lui     $t0, 0x0002
        ori     $t0, $t0, 0x0843
        sw      $t0, MC_CDROM_DELAY($at)
        lui     $at, 0x1F80
        ori     $t0, $zero, 0x3022
        sw      $t0, MC_EXP3_DELAY($at)
        lui     $at, 0x1F80
        lui     $t0, 0x0008
        ori     $t0, $t0, 0x0777
        sw      $t0, MC_EXP2_DELAY($at)

        placed_at 0xBFC00224
        move    $1, $zero
        move    $2, $zero
        move    $3, $zero
        move    $4, $zero
        move    $5, $zero
        move    $6, $zero
        move    $7, $zero
        move    $8, $zero
        move    $9, $zero
        move    $10, $zero
        move    $11, $zero
        move    $12, $zero
        move    $13, $zero
        move    $14, $zero
        move    $15, $zero
        move    $16, $zero
        move    $17, $zero
        move    $18, $zero
        move    $19, $zero
        move    $20, $zero
        move    $21, $zero
        move    $22, $zero
        move    $23, $zero
        move    $24, $zero
        move    $25, $zero
        move    $26, $zero
        move    $27, $zero
        move    $28, $zero
        move    $29, $zero
        move    $30, $zero
        move    $31, $zero
        placed_at 0xBFC002A0
        jal     0xBFC057F0              # the instruction-cache flush
        nop

        placed_at 0xBFC002A8
        mtc0    $zero, $7               # DCIC
        nop
        mtc0    $zero, $3               # BPC
        nop
        mtc0    $zero, $5               # BDA
        nop
        mtc0    $zero, $6
        nop
        mtc0    $zero, $9               # BDAM
        nop
        mtc0    $zero, $11              # BPCM
        nop
        mtc0    $zero, $12              # status
        nop
        mtc0    $zero, $13              # cause
        nop
        lui     $t0, 0x4000             # coprocessor 2 usable, RAM exception vectors, interrupts off
        mtc0    $t0, $12
        nop

        lui     $t0, %hi(KERNEL_RAM)
        addiu   $t0, $t0, %lo(KERNEL_RAM)
        lui     $t1, %hi(KERNEL_DATA)
        addiu   $t1, $t1, %lo(KERNEL_DATA)
        lui     $t2, %hi(KERNEL_IMAGE)
        addiu   $t2, $t2, %lo(KERNEL_IMAGE)
        beq     $t0, $t1, kernel_copied
        nop
kernel_copy_loop:
        lw      $t3, 0($t2)
        nop
        sw      $t3, 0($t0)
        addiu   $t2, $t2, 4
        addiu   $t0, $t0, 4
        bne     $t0, $t1, kernel_copy_loop
        nop
kernel_copied:
        lui     $t0, %hi(KERNEL_DATA)
        addiu   $t0, $t0, %lo(KERNEL_DATA)
        lui     $t1, %hi(KERNEL_DATA_END)
        addiu   $t1, $t1, %lo(KERNEL_DATA_END)
        beq     $t0, $t1, kernel_data_cleared
        nop
kernel_data_clear_loop:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, kernel_data_clear_loop
        nop
kernel_data_cleared:
        lui     $sp, 0x801F             # the stack: 0x100 below the top of the first 2 MiB of RAM
        ori     $sp, $sp, 0xFF00
        move    $fp, $sp
        lui     $at, 0x1F80
        ori     $t0, $zero, 0x0B88
        sw      $t0, MC_RAM_SIZE($at)
        ori     $t0, $zero, 2
        sw      $t0, RAM_SIZE_WORD($zero)
        placed_at 0xBFC00378
        jal     0xBFC0912C              # the C program's start-up
        nop

# Should the start-up return: a signal on the expansion-2 port, then an idle loop that still checks for
# interrupts on every pass.
        placed_at 0xBFC00380
        lui     $t0, 0x1F80
        ori     $t0, $t0, 0x2080
        ori     $t1, $zero, 10
        sb      $t1, 0($t0)
        sb      $t1, 1($t0)
        stops_here 0xBFC00394
start_up_returned:
        b       start_up_returned
        nop

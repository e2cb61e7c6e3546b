# The boot shell's own GPU driver: the wait for a free command slot, the screen clear (with an optional
# flip of two 640x240 buffers), the wait for the next interlace field with a service routine called on
# every poll that finds none, the display set-up for 640x480 interlaced, and one vertex of a primitive.
# Every register access is a 32-bit word; the polls have no bound.
        .include "bios.inc"

        .equ    IO_HI, 0x1F80                   # the registers, from 0x1F800000
        .equ    GP0, 0x1810
        .equ    GP1, 0x1814                     # GPUSTAT on reads
        .equ    EXPANSION_WORD, 0x2080          # a host announces itself here with 0x58534350
        .equ    SHELL_HI, 0x8004
        .equ    FIELD_TOGGLE, 0x4D98            # the field state wait_vsync waits for next
        .equ    BUFFER_TOGGLE, 0x4D9C           # the buffer drawn next by a flipping clear

# Waits until GPUSTAT bit 26 (ready for a command word) is set. v0 = 0x04000000; changes only v0, v1
# and a0, so that callers keep values in a1-a3 and the t registers across it.
        shell_routine wait_gpu_ready, 0x80031428, 0x8003144C
        lui     $a0, IO_HI
        lui     $v1, 0x0400
ready_poll:
        lw      $v0, GP1($a0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, ready_poll
        nop
        jr      $ra
        nop

# Fills the screen with the colour a1 (0x00BBGGRR, read back byte by byte from the caller's slot).
# With a0 = 0 the whole 640x480 area at (0, 0); otherwise the buffers flip first: the one drawn last
# is displayed and the drawing area, its offset and the fill move to the other 640x240 half. Changes
# v0, v1, a0, a2, a3 and t0-t4.
        shell_routine clear_screen, 0x8003144C, 0x800315A8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        beq     $a0, $zero, clear_fill
        sw      $a1, 28($sp)
        lui     $v1, SHELL_HI
        lw      $v0, BUFFER_TOGGLE($v1)
        lui     $t0, IO_HI
        xori    $v0, $v0, 1                     # the buffer drawn from now on
        sw      $v0, BUFFER_TOGGLE($v1)
        beq     $v0, $zero, clear_show
        addiu   $a2, $zero, 240                 # drawing the top half: show the bottom one
        move    $a2, $zero
clear_show:
        sll     $a2, $a2, 10
        lui     $v0, 0x0500
        or      $a2, $a2, $v0
        sw      $a2, GP1($t0)                   # display start (0, y)
        lw      $v0, BUFFER_TOGGLE($v1)
        lui     $t1, 0x0400                     # ready for a command word
        bne     $v0, $zero, clear_draw_y
        addiu   $t4, $zero, 240
        move    $t4, $zero
clear_draw_y:
        sll     $t2, $t4, 10                    # drawing area top-left (0, y)
        lui     $v0, 0xE300
        or      $t2, $t2, $v0
        addiu   $t3, $t4, 239                   # and bottom-right (639, y + 239)
clear_area_poll:
        lw      $v0, GP1($t0)
        sll     $t3, $t3, 10                    # the words are formed in the poll's load delays
        lui     $a0, 0xE400
        and     $v0, $v0, $t1
        ori     $t3, $t3, 639
        or      $t3, $t3, $a0
        beq     $v0, $zero, clear_area_poll
        addiu   $t3, $t4, 239
        sw      $t2, GP0($t0)
        sll     $t3, $t3, 10
        ori     $t3, $t3, 639
        or      $t3, $t3, $a0
        sll     $t2, $t4, 11                    # drawing offset (0, y)
        lui     $v0, 0xE500
        or      $t2, $t2, $v0
        nop
clear_end_poll:
        lw      $v0, GP1($t0)
        nop
        and     $v0, $v0, $t1
        nop
        nop
        beq     $v0, $zero, clear_end_poll
        nop
        sw      $t3, GP0($t0)
        sw      $t2, GP0($t0)                   # the offset follows the area without a poll
        lui     $a0, 1                          # not zero: the fill takes the drawn half
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
clear_fill:
        lui     $a3, 0x01E0                     # the whole screen: 640 x 480 at (0, 0)
        lbu     $t1, 28($sp)                    # red
        beq     $a0, $zero, clear_colour
        move    $a2, $zero
        lui     $a3, 0x00F0                     # a flip: 640 x 240 at the drawn half
        sll     $a2, $t4, 16
        nop
clear_colour:
        ori     $a3, $a3, 0x0280
        lbu     $t2, 29($sp)                    # green
        lbu     $t3, 30($sp)                    # blue
        jal     wait_gpu_ready
        nop
        placed_at 0x80031570
        sll     $t3, $t3, 16
        sll     $t2, $t2, 8
        or      $t1, $t1, $t2
        or      $t1, $t1, $t3
        lui     $t2, 0x0200                     # fill rectangle in VRAM
        or      $t1, $t1, $t2
        lui     $t0, IO_HI
        sw      $t1, GP0($t0)
        sw      $a2, GP0($t0)                   # top-left
        sw      $a3, GP0($t0)                   # size
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Waits for a0 interlace field changes (the main sequence passes 1), calling the routine a1 with
# a0 = GPUSTAT AND 0x2000 and a1 = its own address on every poll that finds the awaited state not yet
# there (a null routine is not called). The awaited state alternates with the field toggle: bit 31 set
# and bit 13 clear after toggle 0, bit 31 clear and bit 13 set after toggle 1. A host that announces
# itself in the expansion word keeps no field order: for it each field is the next time bit 31 reads
# set. Keeps s0-s2 (the routine, the register base, the globals' base) for the routine's sake; the count
# lives in the caller's a0 slot. Changes v0, v1, a0, a1, t0 and t1 besides what the routine changes.
        shell_routine wait_vsync, 0x800315A8, 0x80031694
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        move    $s0, $a1
        sw      $s1, 20($sp)
        sw      $s2, 24($sp)
        blez    $a0, vsync_done
        sw      $ra, 28($sp)
        lui     $s1, IO_HI
        lw      $v1, EXPANSION_WORD($s1)        # read once, before the first poll
        lui     $v0, 0x5853
        ori     $v0, $v0, 0x4350
        beq     $v1, $v0, vsync_host_poll
        sw      $a0, 32($sp)                    # fields still to wait for
        lui     $s2, SHELL_HI
vsync_poll:
        lw      $t1, GP1($s1)                   # the status, then the toggle, read afresh
        lw      $v1, FIELD_TOGGLE($s2)
        lui     $t0, 0x8000
        beq     $v1, $zero, vsync_want_odd
        and     $v0, $t1, $t0
        bne     $v0, $zero, vsync_miss          # toggle 1: bit 31 clear ...
        andi    $a0, $t1, 0x2000
        beq     $a0, $zero, vsync_miss          # ... and bit 13 set
        nop
        move    $v0, $zero                      # seen: toggle 0 next
        j       vsync_seen
        nop
vsync_host_poll:
        lw      $t1, GP1($s1)
        nop
        nop
        bgez    $t1, vsync_host_poll            # until bit 31 reads set
        nop
        lui     $s2, SHELL_HI
        lw      $v0, FIELD_TOGGLE($s2)          # the toggle follows the fields all the same
        nop
        xori    $v0, $v0, 1
        nop
vsync_seen:
        lw      $v1, 32($sp)
        sw      $v0, FIELD_TOGGLE($s2)
        addiu   $v1, $v1, -1
        bgtz    $v1, vsync_poll
        sw      $v1, 32($sp)
vsync_done:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
vsync_want_odd:
        beq     $v0, $zero, vsync_miss          # toggle 0: bit 31 set ...
        andi    $a0, $t1, 0x2000
        bne     $a0, $zero, vsync_miss          # ... and bit 13 clear
        nop
        b       vsync_seen                      # seen: toggle 1 next
        addiu   $v0, $zero, 1
vsync_miss:
        beq     $s0, $zero, vsync_poll
        andi    $a0, $t1, 0x2000
        jalr    $s0
        move    $a1, $s0
        placed_at 0x8003168C
        j       vsync_poll
        nop

# Resets the GPU and sets up the 640x480 interlaced display with 15-bit colour, NTSC for a0 = 0 and
# PAL otherwise, showing VRAM from (0, 2), and the drawing area (0, 0)-(639, 479) with offset (0, 0).
# Writes no display enable. Changes v0, v1, a0 and a1.
        shell_routine init_gpu, 0x80031694, 0x80031724
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sltu    $v1, $zero, $a0
        sll     $v1, $v1, 3                     # bit 3: PAL
        lui     $v0, 0x0800
        ori     $v0, $v0, 0x0027                # 640, 480 interlaced, 15-bit
        or      $v1, $v1, $v0
        lui     $a1, IO_HI
        sw      $zero, GP1($a1)                 # reset
        sw      $v1, GP1($a1)                   # display mode
        lui     $v0, 0x06C6
        ori     $v0, $v0, 0x0260
        sw      $v0, GP1($a1)                   # horizontal range 608-3168
        lui     $v0, 0x0703
        ori     $v0, $v0, 0xFC10
        sw      $v0, GP1($a1)                   # vertical range 16-255
        lui     $v0, 0x0500
        ori     $v0, $v0, 0x0800
        sw      $v0, GP1($a1)                   # display start (0, 2)
        jal     wait_gpu_ready
        nop
        placed_at 0x800316E8
        lui     $v0, 0xE300
        sw      $v0, GP0($a1)                   # drawing area top-left (0, 0)
        jal     wait_gpu_ready
        nop
        placed_at 0x800316F8
        lui     $v0, 0xE407
        ori     $v0, $v0, 0x7E7F
        sw      $v0, GP0($a1)                   # bottom-right (639, 479)
        jal     wait_gpu_ready
        nop
        placed_at 0x8003170C
        lui     $v0, 0xE500
        sw      $v0, GP0($a1)                   # drawing offset (0, 0)
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Sends the point at a0 (x, y; 2^17 units a pixel, (0, 0) the screen's centre) as one vertex word,
# without a ready wait: the caller has waited before the primitive's command word. Changes v0 and v1.
        shell_routine send_vertex, 0x80031BDC, 0x80031C10
        lw      $v0, 0($a0)
        lw      $v1, 4($a0)
        sra     $v0, $v0, 17
        sra     $v1, $v1, 17
        addiu   $v0, $v0, 320
        addiu   $v1, $v1, 240
        andi    $v0, $v0, 0xFFFF                # the x field wraps
        sll     $v1, $v1, 16
        or      $v0, $v1, $v0
        lui     $v1, IO_HI
        sw      $v0, GP0($v1)
        jr      $ra
        nop

# guest-base: 0x80010000
# One frame of a 4:3 game that culls against its own screen: objects inside and beyond the 320-pixel
# edges, kept or dropped by a listed screen-x compare, by a function that compares with the screen
# width and height (SLTIU 320, SLTI 224), and by a view-cone cosine compare (SLTI with the threshold);
# each kept object is a flat 16 x 16 quad. The frame sets up a 320 x 240 display, clears it and draws;
# last it sends the ordering table at hud_list (an empty list until a test lays one out there) by DMA.
# Called like a function once per frame; returns with jr.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s6, 0x1F80
        li      $t0, 0x08000001         # 320 x 240, NTSC
        sw      $t0, 0x1814($s6)
        li      $t0, 0x05000000         # display start (0, 0)
        sw      $t0, 0x1814($s6)
        li      $t0, 0x06C60260         # horizontal range 0x260 .. 0xC60
        sw      $t0, 0x1814($s6)
        li      $t0, 0x07040010         # vertical range 16 .. 256
        sw      $t0, 0x1814($s6)
        li      $t0, 0x03000000         # display on
        sw      $t0, 0x1814($s6)
        li      $t0, 0xE3000000         # drawing area (0, 0) .. (319, 239), offset 0
        sw      $t0, 0x1810($s6)
        li      $t0, 0xE403BD3F
        sw      $t0, 0x1810($s6)
        li      $t0, 0xE5000000
        sw      $t0, 0x1810($s6)
        li      $t0, 0x02000000         # clear 320 x 240 to black
        sw      $t0, 0x1810($s6)
        sw      $zero, 0x1810($s6)
        li      $t0, 0x00F00140
        sw      $t0, 0x1810($s6)

        # Objects kept by the listed screen-x compare: x, colour.
        la      $s0, objects_x
        li      $s1, 3
screen_x_loop:
        lh      $a0, 0($s0)
        .globl  cull_screen_x
cull_screen_x:
        sltiu   $t0, $a0, 320
        beq     $t0, $zero, screen_x_next
        li      $a1, 40
        jal     draw_quad
        lw      $a2, 4($s0)
screen_x_next:
        addiu   $s1, $s1, -1
        bne     $s1, $zero, screen_x_loop
        addiu   $s0, $s0, 8

        # Objects kept by on_screen: x, y, colour.
        la      $s0, objects_xy
        li      $s1, 4
on_screen_loop:
        lh      $a0, 0($s0)
        jal     on_screen
        lh      $a1, 2($s0)
        beq     $v0, $zero, on_screen_next
        lh      $a0, 0($s0)
        lh      $a1, 2($s0)
        jal     draw_quad
        lw      $a2, 4($s0)
on_screen_next:
        addiu   $s1, $s1, -1
        bne     $s1, $zero, on_screen_loop
        addiu   $s0, $s0, 8

        # Objects kept by the view cone: each record is screen x, screen y, cosine (1/1024), world x, z
        # and y (half-words), then the colour. s0 points at the object, s1..s3 hold x, z, y.
        la      $s0, objects_cone
        li      $s5, 4
cone_loop:
        lh      $t2, 4($s0)
        lh      $s1, 6($s0)
        lh      $s2, 8($s0)
        lh      $s3, 10($s0)
        .globl  aspect_site
aspect_site:
        slti    $t0, $t2, 724
        bne     $t0, $zero, cone_next
        lh      $a0, 0($s0)
        lh      $a1, 2($s0)
        jal     draw_quad
        lw      $a2, 12($s0)
cone_next:
        addiu   $s5, $s5, -1
        bne     $s5, $zero, cone_loop
        addiu   $s0, $s0, 16

        # The ordering table at hud_list goes to the GPU by DMA channel 2 in linked-list mode.
        li      $t0, 0x04000002         # GP1(04): DMA direction CPU to GPU
        sw      $t0, 0x1814($s6)
        lw      $t0, 0x10F0($s6)        # DPCR: channel 2 enabled
        nop
        ori     $t0, $t0, 0x0800
        sw      $t0, 0x10F0($s6)
        la      $t0, hud_list
        sw      $t0, 0x10A0($s6)        # D2_MADR
        sw      $zero, 0x10A4($s6)      # D2_BCR
        li      $t0, 0x01000401         # D2_CHCR: linked list, from RAM, start
        sw      $t0, 0x10A8($s6)

        jr      $s7
        nop

# v0 = 1 when (a0, a1) lies on the 320 x 224 screen.
        .globl  on_screen
on_screen:
        sltiu   $t0, $a0, 320
        slti    $t1, $a1, 224
        jr      $ra
        and     $v0, $t0, $t1

# A flat 16 x 16 quad at (a0, a1) in colour a2. Changes t0..t7.
draw_quad:
        lui     $t7, 0x1F80
        lui     $t0, 0x2800
        or      $t0, $t0, $a2
        sw      $t0, 0x1810($t7)
        andi    $t1, $a0, 0xFFFF
        sll     $t2, $a1, 16
        or      $t3, $t1, $t2
        sw      $t3, 0x1810($t7)
        addiu   $t4, $a0, 16
        andi    $t4, $t4, 0xFFFF
        or      $t3, $t4, $t2
        sw      $t3, 0x1810($t7)
        addiu   $t5, $a1, 16
        sll     $t5, $t5, 16
        or      $t3, $t1, $t5
        sw      $t3, 0x1810($t7)
        or      $t3, $t4, $t5
        jr      $ra
        sw      $t3, 0x1810($t7)

        .data
        .align  2
objects_x:
        .half   40, 0
        .word   0x0000F8
        .half   -50, 0
        .word   0x00F800
        .half   330, 0
        .word   0xF80000
objects_xy:
        .half   120, 100
        .word   0xF8F8F8
        .half   -30, 100
        .word   0x00F8F8
        .half   350, 100
        .word   0xF800F8
        .half   200, 230
        .word   0xF8F800
objects_cone:
        .half   152, 160, 1024, 0, 100, 0
        .word   0x808080
        .half   352, 160, 655, 120, 100, 0
        .word   0x0080F8
        .half   -32, 160, 655, -120, 100, 0
        .word   0xF88000
        .half   640, 160, 322, 300, 100, 0
        .word   0x00FF00
        .globl  camera_forward
camera_forward:
        .half   0, 4096, 0, 0
        .globl  game_state
game_state:
        .word   0
        .globl  hud_list
        .align  4
hud_list:
        .word   0x00FFFFFF              # an empty list: no words, the end marker
        .space  4092

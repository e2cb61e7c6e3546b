# guest-base: 0x80010000
# A VSync query routine in the console library's shape: VSync(a0) reads GPUSTAT and root counter 1
# through two pointer words, keeps the counter difference in s1, and for a0 < 0 returns the VBlank
# counter word; for a0 >= 0 it returns the difference. The words after the mode path are padding up to
# the shared exit at +304.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

        .balign 16
        .globl  vsync_query
vsync_query:
        lui     $v0, %hi(vsync_gpustat_ptr)
        lw      $v0, %lo(vsync_gpustat_ptr)($v0)
        lui     $v1, %hi(vsync_timer1_ptr)
        lw      $v1, %lo(vsync_timer1_ptr)($v1)
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $s0, 0($v0)
        lw      $v0, 0($v1)
        lui     $v1, %hi(vsync_timer1_cache)
        lw      $v1, %lo(vsync_timer1_cache)($v1)
        nop
        subu    $v0, $v0, $v1
        bgez    $a0, vsync_mode_path
        andi    $s1, $v0, 0xFFFF
        lui     $v0, %hi(vsync_counter)
        lw      $v0, %lo(vsync_counter)($v0)
        j       vsync_exit
        nop
vsync_mode_path:
        j       vsync_exit
        move    $v0, $s1
        .space  304 - 88
vsync_exit:
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

        .data
        .balign 4
        .globl  vsync_gpustat_ptr, vsync_timer1_ptr, vsync_timer1_cache, vsync_counter
vsync_gpustat_ptr:
        .word   0x1F801814
vsync_timer1_ptr:
        .word   0x1F801110
vsync_timer1_cache:
        .word   0x1234
vsync_counter:
        .word   0x2A

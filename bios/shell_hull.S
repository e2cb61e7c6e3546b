# The boot shell's convex hull of its projected corners: the turn of three points, the order of two
# points around the hull pivot, a quicksort by that order and the Graham scan. Points are two signed
# words, x then y, of 2^17 units to the pixel; every geometric test works in whole pixels.
        .include "bios.inc"

        .equ    SHELL_HI, 0x8004
        .equ    HULL_PIVOT, 0x4DA0              # the pivot record's address, for hull_compare

# v0 = the turn of (a0, a1), (a2, a3), (sp+16, sp+20) in pixels: 0 when collinear, 1 when
# (y1 - y0)(x2 - x1) exceeds (x1 - x0)(y2 - y1), -1 otherwise. Keeps a0-a3 and the two stack words,
# which its callers rely on; changes v0, v1 and t0-t6.
        shell_routine point_orientation, 0x80031724, 0x80031788
        lw      $t0, 16($sp)                    # x2
        lw      $t1, 20($sp)                    # y2
        sra     $t2, $a0, 17
        sra     $t3, $a1, 17
        sra     $t4, $a2, 17
        sra     $t5, $a3, 17
        sra     $t0, $t0, 17
        sra     $t1, $t1, 17
        subu    $v0, $t5, $t3                   # y1 - y0
        subu    $v1, $t0, $t4                   # x2 - x1
        mult    $v0, $v1
        subu    $t2, $t4, $t2                   # x1 - x0
        subu    $t3, $t1, $t5                   # y2 - y1
        mflo    $t6                             # P
        move    $v0, $zero
        nop                                     # two words before the next product
        mult    $t2, $t3
        mflo    $t5                             # Q
        beq     $t6, $t5, orientation_done
        subu    $t6, $t6, $t5
        bgtz    $t6, orientation_done
        addiu   $v0, $zero, 1
        addiu   $v0, $zero, -1
orientation_done:
        jr      $ra
        nop

# v0 = the order of the points at a0 (A) and a1 (B) seen from the hull pivot V: the turn of V, A, B,
# or when they are collinear 1 if B lies nearer to V than A and -1 otherwise (also for two records of
# one point). The same record compares 0, without a frame. Changes v0, v1, a0-a3 and t0-t9.
        shell_routine hull_compare, 0x80031788, 0x8003186C
        beq     $a0, $a1, compare_same
        lui     $t0, SHELL_HI
        addiu   $sp, $sp, -32
        lw      $t0, HULL_PIVOT($t0)            # V
        sw      $ra, 28($sp)
        lw      $t1, 0($a1)
        lw      $t2, 4($a1)
        lw      $a2, 0($a0)
        lw      $a3, 4($a0)
        sw      $t1, 16($sp)                    # B as the third point
        sw      $t2, 20($sp)
        lw      $a0, 0($t0)
        lw      $a1, 4($t0)
        nop
        nop
        placed_at 0x800317C4
        jal     point_orientation
        nop
        bne     $v0, $zero, compare_return
        nop
        lw      $t0, 16($sp)                    # collinear: the nearer point orders first
        lw      $t1, 20($sp)
        sra     $t2, $a0, 17                    # V, A and B in pixels
        sra     $t3, $a1, 17
        sra     $t4, $a2, 17
        sra     $t5, $a3, 17
        sra     $t0, $t0, 17
        sra     $t1, $t1, 17
        subu    $t4, $t2, $t4
        mult    $t4, $t4
        subu    $t5, $t3, $t5
        mflo    $t6
        subu    $t0, $t2, $t0
        subu    $t1, $t3, $t1
        mult    $t5, $t5
        mflo    $t7
        addu    $t6, $t6, $t7                   # dA
        nop
        mult    $t0, $t0
        mflo    $t7
        nop
        nop
        mult    $t1, $t1
        mflo    $t8
        addu    $t7, $t7, $t8                   # dB
        slt     $t9, $t7, $t6
        nop                                     # spare words: the choice and the return keep
        nop                                     # their resume points
        nop
        placed_at 0x80031848
        bne     $t9, $zero, compare_return
        addiu   $v0, $zero, 1                   # B nearer
        addiu   $v0, $zero, -1
compare_return:
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop
compare_same:
        jr      $ra
        move    $v0, $zero

# Sorts the a1 points at a0 (8 bytes each, a1 unsigned) into the order of hull_compare by an in-place
# quicksort round the middle element: both scans stop at the pivot element, the smaller part is sorted
# by recursion and the larger one in place, so the nesting stays near log2(n). Keeps s0-s5.
        shell_routine hull_sort, 0x8003186C, 0x800319AC
        addiu   $sp, $sp, -48
        sw      $s0, 20($sp)
        sw      $s1, 24($sp)
        sw      $s2, 28($sp)
        sw      $s3, 32($sp)
        sw      $s4, 36($sp)
        sw      $s5, 40($sp)
        sw      $ra, 44($sp)
        move    $s0, $a0                        # base
        move    $s1, $a1                        # n
        nop
        nop
sort_part:
        sltiu   $t0, $s1, 2
        beq     $t0, $zero, sort_partition
        nop
        lw      $ra, 44($sp)                    # fewer than two: done
        lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        lw      $s2, 28($sp)
        lw      $s3, 32($sp)
        lw      $s4, 36($sp)
        lw      $s5, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48
scan_down_next:
        addiu   $s3, $s3, -1                    # j
        addiu   $s5, $s5, -8                    # 8j
scan_down:
        sll     $t0, $s4, 3
        addu    $a0, $s0, $t0                   # &a[p]
        jal     hull_compare
        addu    $a1, $s0, $s5                   # &a[j]
        bltz    $v0, scan_down_next
        sltu    $t2, $s2, $s3                   # i < j
        beq     $t2, $zero, partition_done
        sll     $t3, $s2, 3
        addu    $t3, $s0, $t3                   # &a[i]
        addu    $t1, $s0, $s5                   # &a[j]
        lw      $t4, 0($t3)
        lw      $t5, 4($t3)
        lw      $t6, 0($t1)
        lw      $t7, 4($t1)
        sw      $t6, 0($t3)
        sw      $t7, 4($t3)
        bne     $s2, $s4, pivot_not_i
        sw      $t4, 0($t1)
        b       pivot_placed
        move    $s4, $s3                        # i was p: p := j
pivot_not_i:
        bne     $s3, $s4, pivot_placed
        nop
        move    $s4, $s2                        # j was p: p := i
pivot_placed:
        sw      $t5, 4($t1)
        b       scan_up_next
        addiu   $s3, $s3, -1                    # j; i steps on below
partition_done:
        addiu   $s5, $s3, 1                     # the left part's count j + 1
        subu    $t0, $s1, $s5                   # the right part's
        sltu    $t1, $s5, $t0
        beq     $t1, $zero, sort_right
        sll     $s4, $s5, 3                     # the right part's offset
        move    $a0, $s0                        # the left part is smaller: it by recursion
        subu    $s1, $s1, $s5
        jal     hull_sort
        move    $a1, $s5
        addu    $s0, $s0, $s4                   # then the right part here
sort_partition:
        addiu   $s3, $s1, -1                    # j
        srl     $s4, $s3, 1                     # p, the middle element
        move    $s2, $zero                      # i
scan_up:
        sll     $t0, $s4, 3
        addu    $a0, $s0, $t0                   # &a[p]
        sll     $t1, $s2, 3
        jal     hull_compare
        addu    $a1, $s0, $t1                   # &a[i]
        blez    $v0, scan_down
        sll     $s5, $s3, 3                     # 8j for the scan from the right
        nop
scan_up_next:
        b       scan_up
        addiu   $s2, $s2, 1                     # i
sort_right:
        addu    $a0, $s0, $s4                   # the right part by recursion
        jal     hull_sort
        subu    $a1, $s1, $s5
        b       sort_part                       # then the left part here
        move    $s1, $s5

# Writes the convex hull of the a1 points at a0 from a0 + 64 on and returns its vertex count: the
# pivot is the point with the least y, then the least x; the others are sorted round it, each run in
# one direction keeps its farthest point, and the scan drops every vertex that does not turn -1.
# The array is left reordered and compacted. Keeps s0 and s1; point_orientation keeps a0-a3, t7-t9
# and the stack words across its calls. The nops are spare words that keep the resume points.
        shell_routine convex_hull, 0x800319AC, 0x80031BDC
        addiu   $sp, $sp, -40
        sw      $s0, 28($sp)
        sw      $s1, 32($sp)
        sw      $ra, 36($sp)
        move    $s0, $a0                        # base
        move    $s1, $a1                        # n
        lui     $t0, SHELL_HI
        sw      $a0, HULL_PIVOT($t0)
        lw      $t2, 4($a0)                     # the least y so far: base[0]'s
        lw      $t7, 0($a0)                     # and the best point's x
        slti    $v0, $a1, 2                     # no other point?
        sll     $a2, $a1, 3
        bne     $v0, $zero, pivot_swap
        addiu   $t1, $a0, 8                     # the best point's address + 8
        addu    $a2, $a0, $a2                   # the array's end
        j       pivot_load
        addiu   $t4, $a0, 16                    # base[1]'s address + 8
pivot_swap:
        lw      $t5, 0($s0)                     # swap base[0] and the pivot; base[0].y is still
        lw      $t6, 4($s0)                     # the y read first
        lw      $t3, -8($t1)
        lw      $t8, -4($t1)
        sw      $t3, 0($s0)
        sw      $t8, 4($s0)
        sw      $t5, -8($t1)
        sw      $t6, -4($t1)
        addiu   $a0, $s0, 8
        nop
        nop
        placed_at 0x80031A1C
        bne     $v0, $zero, runs_first          # fewer than two points: nothing to sort
        addiu   $t8, $zero, 1                   # k
        jal     hull_sort                       # the others round the pivot
        addiu   $a1, $s1, -1
        addiu   $t8, $zero, 1                   # k
runs_first:
        addiu   $t9, $s0, 8                     # m = 1, kept as base[m]'s address
runs_head:
        slt     $t0, $t8, $s1                   # k < n: another run
        bne     $t0, $zero, run_start
        subu    $v0, $t9, $s0                   # 8m
        slti    $t0, $v0, 24
        bne     $t0, $zero, hull_return         # fewer than three: the count, no hull written
        sra     $v0, $v0, 3
        lw      $t0, 0($s0)                     # the first three vertices
        lw      $t1, 4($s0)
        lw      $t2, 8($s0)
        lw      $t3, 12($s0)
        lw      $t4, 16($s0)
        lw      $t5, 20($s0)
        sw      $t0, 64($s0)
        sw      $t1, 68($s0)
        sw      $t2, 72($s0)
        sw      $t3, 76($s0)
        sw      $t4, 80($s0)
        sw      $t5, 84($s0)
        addiu   $t8, $zero, 2                   # top
        nop
        nop
        nop
        j       scan_next
        addiu   $t7, $s0, 24                    # c, base[3]'s address; t9 ends the points
pivot_decide:
        beq     $t5, $t2, pivot_same_y
        slt     $t3, $t6, $t7                   # a lower x
        beq     $t0, $zero, pivot_step          # no lower y
        nop
        move    $t1, $t4                        # a lower y: the best so far
        move    $t2, $t5
        move    $t7, $t6
        nop
        nop
pivot_step:
        beq     $t4, $a2, pivot_swap            # the last point seen
        addiu   $t4, $t4, 8
pivot_load:
        lw      $t5, -4($t4)                    # y
        lw      $t6, -8($t4)                    # x
        nop
        nop
        nop
        b       pivot_decide
        slt     $t0, $t5, $t2                   # a lower y
pivot_same_y:
        nop
        beq     $t3, $zero, pivot_step          # the same y and no lower x: the first one wins
        nop
        move    $t1, $t4
        b       pivot_step
        move    $t7, $t6
run_start:
        b       run_first_call                  # keeps the resume points
        nop
run_first_call:
        nop
run_more:
        addiu   $t8, $t8, 1                     # k
        beq     $t8, $s1, run_end
        sll     $t0, $t8, 3
        addu    $t0, $s0, $t0                   # &base[k]
        lw      $a0, 0($s0)                     # the pivot, the run's last point and base[k]
        lw      $a1, 4($s0)
        lw      $a2, -8($t0)
        lw      $a3, -4($t0)
        lw      $t1, 0($t0)
        lw      $t2, 4($t0)
        sw      $t1, 16($sp)
        nop
        nop
        placed_at 0x80031B34
        jal     point_orientation
        sw      $t2, 20($sp)
        beq     $v0, $zero, run_more            # the same direction: on along the run
        sll     $t0, $t8, 3
run_end:
        addu    $t0, $s0, $t0
        lw      $t1, -8($t0)                    # the run's last point
        lw      $t2, -4($t0)
        sw      $t1, 0($t9)
        sw      $t2, 4($t9)
        nop
        j       runs_head
        addiu   $t9, $t9, 8                     # m
scan_next:
        beq     $t7, $t9, scan_done
        addiu   $t7, $t7, 8
scan_turn:
        sll     $t0, $t8, 3
        addu    $t0, $s0, $t0
        lw      $a0, 56($t0)                    # hull[top - 1]
        lw      $a1, 60($t0)
        lw      $a2, 64($t0)                    # hull[top]
        lw      $a3, 68($t0)
        lw      $t2, -8($t7)                    # c
        lw      $t3, -4($t7)
        sw      $t2, 16($sp)
        nop
        placed_at 0x80031B94
        jal     point_orientation
        sw      $t3, 20($sp)
        bgez    $v0, scan_turn                  # no -1 turn: drop the last vertex
        addiu   $t8, $t8, -1
        addiu   $t8, $t8, 2                     # keep it and push c
        sll     $t0, $t8, 3
        addu    $t0, $s0, $t0
        lw      $t2, 16($sp)
        lw      $t3, 20($sp)
        sw      $t2, 64($t0)
        b       scan_next
        sw      $t3, 68($t0)
scan_done:
        addiu   $v0, $t8, 1
hull_return:
        lw      $ra, 36($sp)
        lw      $s0, 28($sp)
        lw      $s1, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 40

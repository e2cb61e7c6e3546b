# The kernel's heap: two lists of free blocks, each in address order and ending in HEAP_END, from which
# blocks are allocated (best fit, the rest of a larger block left free in its place), freed (back in
# order, merged with the free blocks that touch it) and resized. a1 (a2 for the resize) names the list:
# 0 the one at HEAP0_HEAD, any other value the one at HEAP1_HEAD. A head word of 0 is a list never set
# up, which every routine takes for an empty one. Sizes and addresses compare unsigned.
        .include "bios.inc"
        .include "kernel.inc"

# Each routine keeps the extent and the re-entry points the kernel gives it: its code is laid out so
# that every branch and every branch target falls on one of them, the others are named as further
# resume points (`kivrel resume`), and the words the code does not need are nops.

# Allocate (a0 = size, a1 = list): v0 = the data pointer, 0 when no free block is large enough. The
# block needs the size and its header, rounded up to 8 bytes. The walk keeps the smallest block large
# enough, the first of equal ones, and stops at the first of exactly the needed size. The block taken
# is unlinked from the block in front of it, or from the head word when it is the first. Changes v0,
# v1, a0-a3 and t0-t2 only.
        kernel_routine heap_allocate, 0x00002088, 0x000021B0
        bne     $a1, $zero, alloc_list_chosen
        addiu   $v1, $zero, HEAP1_HEAD          # v1: the list's head word
        addiu   $v1, $zero, HEAP0_HEAD
        nop
        nop
        placed_at 0x0000209C
alloc_list_chosen:
        addiu   $a0, $a0, 15
        addiu   $t0, $zero, -8
        and     $a0, $a0, $t0                   # need
        lw      $t0, 0($v1)                     # the cursor
        addu    $t1, $zero, $zero               # the best block so far
        addu    $t2, $zero, $zero               # the block in front of it, 0 for the head word
        beq     $t0, $zero, alloc_none          # never set up
        addu    $a3, $zero, $zero               # the last size examined
        addu    $a2, $zero, $zero               # the block in front of the cursor's
        nop
        placed_at 0x000020C4
alloc_walk:
        beq     $a3, $a0, alloc_found           # an exact fit ends the walk
        addiu   $v0, $zero, HEAP_END
        beq     $t0, $v0, alloc_found
        nop
        lw      $a3, HEAP_SIZE($t0)
        addiu   $a1, $zero, -1                  # a1: the best's size; with none, every size is smaller
        beq     $t1, $zero, alloc_compare
        sltu    $v0, $a3, $a0                   # too small
        bne     $v0, $zero, alloc_next
        nop
        beq     $a3, $a0, alloc_take            # an exact fit is smaller than the best
        nop
        lw      $a1, HEAP_SIZE($t1)
        placed_at 0x000020F8
alloc_compare:
        bne     $v0, $zero, alloc_next
        sltu    $v0, $a3, $a1
        beq     $v0, $zero, alloc_next          # no smaller than the best
        nop
        placed_at 0x00002108
alloc_take:
        addu    $t1, $t0, $zero
        addu    $t2, $a2, $zero
        nop
        placed_at 0x00002114
alloc_next:
        addu    $a2, $t0, $zero
        lw      $t0, HEAP_NEXT($t0)
        j       alloc_walk
        nop
        nop
        placed_at 0x00002128
alloc_found:
        beq     $t1, $zero, alloc_none
        nop
        lw      $v0, HEAP_SIZE($t1)
        lw      $a3, HEAP_NEXT($t1)
        nop
        beq     $v0, $a0, alloc_whole           # taken whole: its link goes where its own was
        addu    $a1, $t1, $a0                   # a1: where a split leaves the rest
        j       alloc_split
        placed_at 0x00002148
alloc_whole:                                    # also the split's delay slot
        sw      $a0, HEAP_SIZE($t1)
        nop
        nop
        beq     $t2, $zero, alloc_whole_head
        nop
        sw      $a3, HEAP_NEXT($t2)
        nop
        placed_at 0x00002164
alloc_return:
        jr      $ra
        addiu   $v0, $t1, HEAP_HEADER
        nop
        placed_at 0x00002170
alloc_none:
        jr      $ra
        addu    $v0, $zero, $zero
alloc_whole_head:
        j       alloc_return
        sw      $a3, 0($v1)
        nop
        nop
        nop
        placed_at 0x0000218C
alloc_split:                                    # the rest stays free where the block was
        beq     $t2, $zero, alloc_split_head
        subu    $v0, $v0, $a0
        sw      $a1, HEAP_NEXT($t2)
        nop
        placed_at 0x0000219C
alloc_split_rest:
        sw      $a3, HEAP_NEXT($a1)
        j       alloc_return
        sw      $v0, HEAP_SIZE($a1)
        placed_at 0x000021A8
alloc_split_head:
        j       alloc_split_rest
        sw      $a1, 0($v1)

# Free (a0 = pointer or 0, a1 = list): the block goes back into the list in address order, merged with
# the free block in front of it and the one behind it where they touch it. Into an empty list it goes
# as the only block, its size word as it is. Changes v0, v1, a0-a3 and t0 only.
        kernel_routine heap_free, 0x000021B0, 0x00002308
        beq     $a0, $zero, free_done
        addiu   $a0, $a0, -HEAP_HEADER          # the block
        addiu   $v1, $zero, HEAP1_HEAD          # the list: its head word
        beq     $a1, $zero, free_list0
        addiu   $a1, $zero, HEAP_END
free_list_chosen:
        lw      $v0, 0($v1)                     # the head
        nop
        nop
        bne     $v0, $a1, free_not_empty
        sltu    $t0, $a0, $v0
        sw      $a0, 0($v1)                     # into an empty list: the only block, its size as it is
free_link_a1:                                   # the block links to a1
        jr      $ra
        sw      $a1, HEAP_NEXT($a0)
free_not_empty:
        lw      $a3, HEAP_SIZE($a0)             # a3: the block's size
        addu    $a2, $v0, $zero                 # a2: the old head, which a block in front links to
        nop
        beq     $v0, $zero, free_done           # never set up: nothing to put it in
        nop
        beq     $t0, $zero, free_walk
        addu    $t0, $a0, $a3                   # the block's end
        bne     $t0, $v0, free_link_a2          # in front of the head: it becomes the head
        sw      $a0, 0($v1)
        lw      $t0, HEAP_SIZE($v0)             # touching the head: merged with it
        lw      $a2, HEAP_NEXT($v0)
        addu    $t0, $t0, $a3
free_size_link:                                 # the block gets the size t0 and links to a2
        sw      $t0, HEAP_SIZE($a0)
        jr      $ra
        sw      $a2, HEAP_NEXT($a0)
free_behind_last:
        addu    $t0, $v1, $a3
        nop
        nop
        bne     $v1, $a0, free_last
        subu    $t0, $t0, $v0
        jr      $ra                             # touching the last block: merged with it
        sw      $t0, HEAP_SIZE($v0)
free_last:
        sw      $a0, HEAP_NEXT($v0)
        j       free_link_a1                    # and the block ends the list (a1 = HEAP_END)
        nop
free_list0:                                     # list 0 names the other head word
        j       free_list_chosen
        addiu   $v1, $zero, HEAP0_HEAD
        nop
free_between:                                   # between v0 and a2
        bne     $v1, $a0, free_apart
        addu    $t0, $v1, $a3                   # the end of v0 and the block together
        subu    $v1, $t0, $v0                   # touching v0: merged with it
        addu    $a3, $a2, $zero                 # v0 keeps its link unless a2 is merged too
        nop
        bne     $t0, $a2, free_next_link
        sw      $v1, HEAP_SIZE($v0)
        lw      $t0, HEAP_SIZE($a2)             # and touching a2: all three merged
        lw      $a3, HEAP_NEXT($a2)
        addu    $v1, $v1, $t0
        sw      $v1, HEAP_SIZE($v0)
free_next_link:                                 # v0 links to a3
        jr      $ra
        sw      $a3, HEAP_NEXT($v0)
        nop
        nop
        nop
        nop
        nop
free_apart:
        addu    $t0, $a0, $a3
        bne     $t0, $a2, free_link
        nop
        lw      $t0, HEAP_SIZE($a2)             # touching a2: merged with it
        lw      $a2, HEAP_NEXT($a2)
        sw      $a0, HEAP_NEXT($v0)
        j       free_size_link
        addu    $t0, $t0, $a3
        nop
        nop
free_link:
        sw      $a0, HEAP_NEXT($v0)
free_link_a2:                                   # the block links to a2
        jr      $ra
        sw      $a2, HEAP_NEXT($a0)
free_walk:                                      # v0: a free block in front of the block
        lw      $a2, HEAP_NEXT($v0)             # a2: the one behind it
        lw      $t0, HEAP_SIZE($v0)
        nop
        beq     $a2, $a1, free_behind_last
        addu    $v1, $v0, $t0                   # v1: v0's end
        sltu    $t0, $a0, $a2
        nop
        nop
        bne     $t0, $zero, free_between
        nop
        j       free_walk
        addu    $v0, $a2, $zero
free_done:
        jr      $ra
        nop

# Resize (a0 = pointer or 0, a1 = size, a2 = list): v0 = the data pointer, the block's own when it can
# stay where it is, else a new block's with the data copied (the old block then freed); 0 when no block
# is made, the old one then left as it is. A shrink frees the rest, merged with a free block right
# behind it; a growth takes room only from the free block that starts where the block ends, and moves
# the data only when that one is missing or too small. A null pointer is an allocation, a size of 0 a
# free. The block in front of the head, an empty list and a block behind the head are each handled
# on their own; where the head word itself changes, it is chosen again from the list. Keeps the size
# in a3, the list in a1, the old size in t3 and the old pointer in t4 (across the calls), and the new
# pointer in t1 across the free; a frame of 32 bytes holds ra at +28 and the list at +16.
        kernel_routine heap_resize, 0x00002308, 0x00002520
        addu    $a3, $a1, $zero                 # a3: the size
        bne     $a0, $zero, resize_block
        addu    $a1, $a2, $zero                 # a1: the list
        j       HEAP_ALLOCATE                   # no block yet: an allocation of the size
        addu    $a0, $a3, $zero
resize_block:
        addiu   $sp, $sp, -32
        bne     $a3, $zero, resize_sized
        sw      $ra, 28($sp)
        jal     HEAP_FREE                       # size 0: freed, and no block
        nop
        placed_at 0x00002330
resize_none:                                    # no block: 0
        addu    $t4, $zero, $zero
resize_exit:                                    # v0 = t4: the pointer, or 0
        lw      $ra, 28($sp)
        addu    $v0, $t4, $zero
        jr      $ra
        addiu   $sp, $sp, 32
resize_sized:
        addiu   $t0, $a3, 15
        addiu   $v0, $zero, -8
        lw      $t3, -HEAP_HEADER + HEAP_SIZE($a0)  # t3: the block's size
        and     $t0, $t0, $v0                   # t0: need
        beq     $t0, $t3, resize_exit           # the same size: nothing changes
        addu    $t4, $a0, $zero                 # t4: the pointer
        bne     $a1, $zero, resize_list1
        sw      $a1, 16($sp)                    # the list, for a move
        lw      $a2, HEAP0_HEAD($zero)          # a2: the head
        j       resize_listed
        addiu   $v0, $zero, HEAP_END
resize_list1:
        lw      $a2, HEAP1_HEAD($zero)
        addiu   $v0, $zero, HEAP_END
        nop
resize_listed:
        addiu   $t2, $t4, -HEAP_HEADER          # t2: the block
        beq     $a2, $zero, resize_never
        sltu    $t1, $t0, $t3                   # t1: a shrink
        beq     $a2, $v0, resize_empty
        sltu    $a0, $t2, $a2
        beq     $a0, $zero, resize_walk         # the block lies behind the head
        nop
        placed_at 0x00002398
resize_front:                                   # the block lies in front of the head
        addu    $v1, $t2, $t3                   # v1: the block's end
        beq     $t1, $zero, resize_front_grow
        addu    $t1, $t2, $t0                   # t1: where the block ends at its need
        subu    $a0, $t3, $t0                   # a shrink: the rest goes free as the head, a0 its size
        nop
        bne     $v1, $a2, resize_front_apart
        nop
        lw      $v0, HEAP_SIZE($a2)             # touching the head: merged with it
        lw      $a2, HEAP_NEXT($a2)
        addu    $a0, $a0, $v0
resize_front_apart:                             # the rest gets the size a0 and links to a2
        sw      $a0, HEAP_SIZE($t1)
        j       resize_head_link
        sw      $a2, HEAP_NEXT($t1)
        placed_at 0x000023CC
resize_walk_shrink:                             # behind v1: the rest goes free, linked from v1
        addu    $a1, $t2, $t3                   # a1: the block's end (the list is not needed again)
        beq     $a2, $v0, resize_walk_apart     # the last free block is in front: the rest ends the list
        subu    $a0, $t3, $t0                   # a0: the rest's size
        lw      $v0, HEAP_SIZE($a2)
        bne     $a1, $a2, resize_walk_apart
        nop
        lw      $a2, HEAP_NEXT($a2)             # touching the free block behind: merged with it
        j       resize_walk_apart
        addu    $a0, $a0, $v0
        placed_at 0x000023F0
resize_never:                                   # never set up: an empty list, its head the end
        addu    $a2, $v0, $zero
        nop
resize_empty:
        beq     $t1, $zero, resize_none         # growing: there is nothing to grow into
        addu    $t1, $t2, $t0                   # t1: where the block ends at its need
        subu    $a0, $t3, $t0                   # a shrink: the rest is the whole list
        sw      $a2, HEAP_NEXT($t1)
        nop
        j       resize_head_link
        sw      $a0, HEAP_SIZE($t1)
        placed_at 0x00002414
resize_walk_apart:                              # the rest gets the size a0 and links to a2
        sw      $a0, HEAP_SIZE($t1)
        j       resize_link
        sw      $a2, HEAP_NEXT($t1)
resize_head_link:                               # the list's head word gets t1
        beq     $a1, $zero, resize_link
        addiu   $v1, $zero, HEAP0_HEAD
        addiu   $v1, $zero, HEAP1_HEAD
resize_link:                                    # the word at v1 (a head word or a link) gets t1
        sw      $t1, HEAP_NEXT($v1)
resize_done:                                    # the block keeps its need
        j       resize_exit
        sw      $t0, -HEAP_HEADER + HEAP_SIZE($t4)
resize_walk_split:                              # the rest of the free block behind stays free
        sw      $a0, HEAP_SIZE($t1)
        j       resize_link
        sw      $a2, HEAP_NEXT($t1)
        placed_at 0x00002444
resize_front_grow:                              # only from the head, where it starts at the block's end
        lw      $a0, HEAP_SIZE($a2)             # a0: the head's size
        lw      $t2, HEAP_NEXT($a2)             # t2: the head's link
        bne     $v1, $a2, resize_move
        subu    $v0, $t0, $t3                   # v0: the growth
        sltu    $v1, $a0, $v0
        bne     $v1, $zero, resize_move         # too small
        subu    $a0, $a0, $v0                   # a0: what is left of the head
        beq     $a0, $zero, resize_front_whole
        nop
        beq     $a1, $zero, resize_split_link   # the rest of the head stays free behind the block,
        addiu   $v1, $zero, HEAP0_HEAD          # as the list's new head
        addiu   $v1, $zero, HEAP1_HEAD
resize_split_link:
        sw      $t1, HEAP_NEXT($v1)
        sw      $a0, HEAP_SIZE($t1)
        j       resize_done
        sw      $t2, HEAP_NEXT($t1)
resize_front_whole:                             # exactly the growth: the head taken whole
        nop
        beq     $a1, $zero, resize_whole_link
        addiu   $v1, $zero, HEAP0_HEAD
        addiu   $v1, $zero, HEAP1_HEAD
resize_whole_link:
        j       resize_done
        sw      $t2, HEAP_NEXT($v1)
        placed_at 0x0000249C
resize_walk:                                    # v1: a free block in front of the block, a2: the next
        addu    $v1, $a2, $zero
        lw      $a2, HEAP_NEXT($a2)
        nop
        beq     $a2, $zero, resize_walked       # a link of 0 ends the walk
        nop
        beq     $a2, $v0, resize_walked
        sltu    $a0, $t2, $a2
        beq     $a0, $zero, resize_walk
        nop
resize_walked:                                  # a2: the free block behind the block, 0 or the end
        bne     $t1, $zero, resize_walk_shrink
        addu    $t1, $t2, $t0                   # t1: where the block ends at its need
        addu    $a0, $t2, $t3                   # a growth: a0, the block's end
        beq     $a2, $zero, resize_move
        subu    $t2, $t0, $t3                   # t2: the growth
        nop
        beq     $a2, $v0, resize_move           # no free block behind
        nop
        lw      $v0, HEAP_SIZE($a2)             # v0: its size
        bne     $a0, $a2, resize_move           # the one behind does not start where the block ends
        nop
        lw      $a2, HEAP_NEXT($a2)
        subu    $a0, $v0, $t2                   # a0: what is left of it
        sltu    $t2, $v0, $t2
        nop
        bne     $t2, $zero, resize_move         # too small
        nop
        nop
        bne     $a0, $zero, resize_walk_split
        nop
        j       resize_link                     # exactly the growth: taken whole
        addu    $t1, $a2, $zero
        placed_at 0x00002518
resize_move:                                    # a new block, the data copied, the old one freed
        jal     HEAP_ALLOCATE
        addu    $a0, $a3, $zero                 # the caller's size; a1: the list
# The move goes on here, where the allocation returns.
        kernel_routine heap_resize_move, 0x00002520, 0x00002580
        addu    $t1, $v0, $zero                 # t1: the new pointer
        beq     $v0, $zero, resize_return       # none: the block stays as it is
        addu    $a3, $v0, $zero
        addu    $a2, $t4, $t3
        lw      $a1, 16($sp)                    # the list, for the free
        addiu   $a2, $a2, -HEAP_HEADER          # the end of the old data
        beq     $t4, $a2, resize_copied
        addu    $a0, $t4, $zero
        nop
        nop
        nop
        placed_at 0x0000254C
resize_copy:                                    # the data as words, in ascending order
        lw      $v0, 0($a0)
        addiu   $a0, $a0, 4
        sw      $v0, 0($a3)
        nop
        bne     $a0, $a2, resize_copy
        addiu   $a3, $a3, 4
        placed_at 0x00002564
resize_copied:
        jal     HEAP_FREE
        addu    $a0, $t4, $zero
        placed_at 0x0000256C
resize_return:                                  # t1: the new pointer, or 0
        lw      $ra, 28($sp)
        addu    $v0, $t1, $zero
        jr      $ra
        addiu   $sp, $sp, 32
        nop

# The entries of each list: allocate, free and resize with the list fixed, returning straight to the
# caller; and the set-up, which makes the list one free block over a region (a0 = start, a1 = size in
# bytes), dropping whatever it held. The block starts at the region's start rounded up to 8 bytes and
# ends at the last multiple of 8 below the region's end, so that it never reaches past the region
# (an aligned region of n bytes gets a block of the largest multiple of 8 below n). Returns v0 =
# HEAP_END, v1 = -8, a0 = the block, a1 = its size.
.macro heap_entries list, head, allocate, free, resize, set_up, end
        kernel_routine heap\list\()_allocate, \allocate, \free
        j       HEAP_ALLOCATE
        addiu   $a1, $zero, \list
        kernel_routine heap\list\()_free, \free, \resize
        j       HEAP_FREE
        addiu   $a1, $zero, \list
        kernel_routine heap\list\()_resize, \resize, \set_up
        j       HEAP_RESIZE
        addiu   $a2, $zero, \list
        kernel_routine heap\list\()_set_up, \set_up, \end
        addiu   $v1, $zero, -8
        addu    $a1, $a0, $a1
        addiu   $a1, $a1, -1
        and     $a1, $a1, $v1                   # where the block ends
        addiu   $a0, $a0, 7
        and     $a0, $a0, $v1                   # where it starts
        subu    $a1, $a1, $a0
        sw      $a0, \head($zero)
        addiu   $v0, $zero, HEAP_END
        sw      $v0, HEAP_NEXT($a0)
        jr      $ra
        sw      $a1, HEAP_SIZE($a0)
.endm

        heap_entries 0, HEAP0_HEAD, 0x00002580, 0x00002588, 0x00002590, 0x00002598, 0x000025C8
        heap_entries 1, HEAP1_HEAD, 0x000025C8, 0x000025D0, 0x000025D8, 0x000025E0, 0x00002610

# Allocate and clear (a0 = number of elements, a1 = element size): a0 × a1 bytes from list 0 (the low
# 32 bits of the product), handed to A0 service 0x2B with (pointer, 0, byte count), whose v0 the
# caller gets. When nothing is allocated the service gets a count of 0 and clears nothing, and the
# caller gets 0. The count is kept in t3, which the allocation leaves alone.
        kernel_routine heap0_allocate_clear, 0x0000275C, 0x0000279C
        mult    $a0, $a1
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        mflo    $t3
        nop
        jal     HEAP0_ALLOCATE
        addu    $a0, $t3, $zero
        sltu    $a2, $zero, $v0
        subu    $a2, $zero, $a2
        and     $a2, $a2, $t3                   # the count, or 0 when nothing was allocated
        lw      $ra, 20($sp)
        addiu   $t1, $zero, 0x2B
        addu    $a1, $zero, $zero
        addu    $a0, $v0, $zero
        j       A0_VECTOR
        addiu   $sp, $sp, 24

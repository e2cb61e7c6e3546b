# The code-patch handlers the patch tables of the image name: each gets the code address of a
# recognised library call site (a0) and either declines (v0 = 2) or rewrites the game's code after it
# in RAM (v0 = 1): code+8 becomes an always-taken branch and code+12 a no-operation, after any flag
# routine, game variable or driver word the handler sets. Pairs are read before any code word is written.
        .include "bios.inc"

        .equ    NO_TRAILER_BYTE, 0x4BFC         # the serial driver's words
        .equ    STEP_DELAY, 0x4C04

.macro fill_to start, end
        .fill   ((\end - \start) - (. - kv_block_start)) / 4, 4, 0
.endm

.macro decline name, start, end
        rom_routine \name, \start, \end
        jr      $ra
        addiu   $v0, $zero, 2
.endm

        decline patch_decline_0, 0xBFC08060, 0xBFC08068
        decline patch_decline_1, 0xBFC08068, 0xBFC08070
        decline patch_decline_2, 0xBFC08070, 0xBFC08078
        decline patch_decline_3, 0xBFC0809C, 0xBFC080A4
        decline patch_decline_4, 0xBFC080A4, 0xBFC080AC
        decline patch_decline_5, 0xBFC080F4, 0xBFC080FC
        decline patch_decline_6, 0xBFC080FC, 0xBFC08104
        decline patch_decline_7, 0xBFC08104, 0xBFC0810C

# Turns off the trailer byte: branch to code+12, the driver word, then code+12 and code+20 cleared.
        rom_routine patch_no_trailer_byte, 0xBFC08078, 0xBFC0809C
        lui     $v0, 0x1000
        sw      $v0, 8($a0)
        addiu   $v1, $zero, 1
        sw      $v1, NO_TRAILER_BYTE($zero)
        sw      $zero, 12($a0)
        sw      $zero, 20($a0)
        jr      $ra
        addiu   $v0, $zero, 1
        fill_to 0xBFC08078, 0xBFC0809C

# Sets the driver's step delay between the branch word and the no-operation.
.macro patch_step_delay name, start, end, delay
        rom_routine \name, \start, \end
        lui     $v0, 0x1000
        ori     $v0, $v0, 9
        sw      $v0, 8($a0)
        addiu   $v1, $zero, \delay
        sw      $v1, STEP_DELAY($zero)
        sw      $zero, 12($a0)
        jr      $ra
        addiu   $v0, $zero, 1
        fill_to \start, \end
.endm

        patch_step_delay patch_step_delay_200, 0xBFC080AC, 0xBFC080D0, 200
        patch_step_delay patch_step_delay_40, 0xBFC080D0, 0xBFC080F4, 40

# Stores a routine's address into the game variable that the high immediate at code+high and the low
# immediate at code+low build (the low half counts signed).
.macro store_into_pair high, low, value
        lw      $t1, \high($a0)
        lh      $t2, \low($a0)
        sll     $t1, $t1, 16
        lui     $t0, %hi(\value)
        addiu   $t0, $t0, %lo(\value)
        addu    $t1, $t1, $t2
        sw      $t0, 0($t1)
.endm

# A handler that calls a flag routine first (keeping a0 in the caller's slot), fills up to two game
# variables, then writes the branch word and the no-operation.
.macro patch_after_flag name, start, end, flag, back, branch, h1, l1, v1, h2, l2, v2
        rom_routine \name, \start, \end
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     \flag
        sw      $a0, 24($sp)
        placed_at \back
        lw      $a0, 24($sp)
        .ifnb   \h1
        store_into_pair \h1, \l1, \v1
        .endif
        .ifnb   \h2
        store_into_pair \h2, \l2, \v2
        .endif
        lui     $t6, 0x1000
        ori     $t6, $t6, \branch
        sw      $t6, 8($a0)
        sw      $zero, 12($a0)
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24
        fill_to \start, \end
.endm

        .equ    FLAG_VBLANK_ACK_OFF, 0xBFC07704
        .equ    FLAG_ABORT_SELECT_HOLD, 0xBFC07714
        .equ    FLAG_SEND_RAW, 0xBFC07724
        .equ    PAD_READING_ON, 0xBFC07734
        .equ    PAD_READING_OFF, 0xBFC07744
        .equ    PAD_SEND_BUFFER_SET, 0x000040B0

        patch_after_flag patch_pad_reading_a, 0xBFC0810C, 0xBFC0817C, FLAG_ABORT_SELECT_HOLD, 0xBFC0811C, 0xB, 12, 16, PAD_READING_ON, 24, 28, PAD_READING_OFF
        patch_after_flag patch_pad_reading_b, 0xBFC0817C, 0xBFC081EC, FLAG_ABORT_SELECT_HOLD, 0xBFC0818C, 0xA, 4, 12, PAD_READING_ON, 16, 28, PAD_READING_OFF
        patch_after_flag patch_abort_select_hold, 0xBFC081EC, 0xBFC08220, FLAG_ABORT_SELECT_HOLD, 0xBFC081FC, 2
        patch_after_flag patch_vblank_ack_off_a, 0xBFC08220, 0xBFC08254, FLAG_VBLANK_ACK_OFF, 0xBFC08230, 7
        patch_after_flag patch_vblank_ack_off_b, 0xBFC08254, 0xBFC08288, FLAG_VBLANK_ACK_OFF, 0xBFC08264, 5
        patch_after_flag patch_send_buffer_a, 0xBFC08288, 0xBFC082DC, FLAG_SEND_RAW, 0xBFC08298, 0xF, 28, 32, PAD_SEND_BUFFER_SET
        patch_after_flag patch_send_buffer_b, 0xBFC082DC, 0xBFC08330, FLAG_SEND_RAW, 0xBFC082EC, 0xC, 12, 28, PAD_SEND_BUFFER_SET

# The close of a leaf handler: code+8 a branch to code+12 + 4 * BRANCH, code+12 a no-operation, answer 1.
.macro branch_and_answer branch
        lui     $t6, 0x1000
        ori     $t6, $t6, \branch
        sw      $t6, 8($a0)
        sw      $zero, 12($a0)
        jr      $ra
        addiu   $v0, $zero, 1
.endm

# The boot program's patch of the kernel's pad code, at the return from its B0 0x57: the two hook cells
# the code would point into the kernel take the pad-reading switches, which return, and code+8 branches
# over those stores and the clearing of the kernel's words to the cache flush (code+48); the kernel's
# own words stay as they are.
        rom_routine patch_pad_hooks, 0xBFC26200, 0xBFC26250
        store_into_pair 12, 16, PAD_READING_ON
        store_into_pair 12, 24, PAD_READING_OFF
        branch_and_answer 9

# The boot program's kernel copy at the return from its B0 0x56: the table's seventh entry names the
# image's unserved-call report, which A0 0x3F's stub and the delay follow, so the copy would break all
# three. code+8 branches over the destination's load and the copy loop to the cache flush (code+40).
        rom_routine patch_gte_kernel_copy, 0xBFC26300, 0xBFC26318
        branch_and_answer 7

# The boot program's memory-card patches, at its three call sites of the table services: on this image
# the copies would land behind the unserved-call report that entry 6 of the C0 table names, wherever two
# of its words read as an address point, and in the B0 table itself (2504 bytes past B0 0x5B's routine). code+8
# branches over each site's loads and copy loop to the first word after its kernel writes: the hook's
# resume cell and cache flush (code+76), the exchange's flush (code+52), the restore's flush (code+40).
        rom_routine patch_card_hook, 0xBFC26400, 0xBFC26418
        branch_and_answer 0x10
        rom_routine patch_card_delay, 0xBFC26418, 0xBFC26430
        branch_and_answer 0xA
        rom_routine patch_card_restore, 0xBFC26430, 0xBFC26448
        branch_and_answer 7

# The set-up the main routine makes before its first frame and the closing after its last: the console
# libraries' start-up sequence, both display buffers prepared for a 640 by 480 picture, the current-buffer
# words reset to buffer 0, both buffers' blocks handed to the library and the boot data started; and the
# library calls that end the libraries' work.
        .include "game_text.inc"

# Fields of the two display records that the display set-up and the buffer reset write; each record's
# first block (92 bytes) is followed by its second (20 bytes) at +92.
        .equ    BUFFER_FIRST_FIELD_20, DISPLAY_BUFFER + 20      # half-word: 10
        .equ    BUFFER_BYTES_24, DISPLAY_BUFFER + 24            # bytes +24..+27: 0
        .equ    BUFFER_SECOND_BLOCK, DISPLAY_BUFFER + 92
        .equ    BUFFER_SECOND_FIELD_8, BUFFER_SECOND_BLOCK + 8  # half-word: 2
        .equ    BUFFER_SECOND_FIELD_10, BUFFER_SECOND_BLOCK + 10        # half-word: 23
        .equ    BUFFER_SECOND_FIELD_16, BUFFER_SECOND_BLOCK + 16        # byte: 1
        .equ    BUFFER_1_SECOND_BLOCK, BUFFER_SECOND_BLOCK + DISPLAY_BUFFER_STRIDE
        .equ    PICTURE_WIDTH, 640
        .equ    PICTURE_HEIGHT, 480

# The libraries' start-up sequence: ten calls in a fixed order; the drive routine at 0x801D8F20 is asked
# again, without limit, until it reports success. Changes a0 and whatever the library routines change.
        game_routine library_startup, 0x801CEC84, 0x801CECF4
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     0x801DC5A8
        nop
        placed_at 0x801CEC94
        jal     0x801DD158
        addiu   $a0, $zero, 1
        placed_at 0x801CEC9C
startup_ready_wait:
        jal     0x801D8F20              # nonzero once the routine reports success
        nop
        placed_at 0x801CECA4
        beq     $v0, $zero, startup_ready_wait
        nop
        placed_at 0x801CECAC
        jal     0x801DD180
        nop
        placed_at 0x801CECB4
        jal     0x801D452C
        addiu   $a0, $zero, 3
        placed_at 0x801CECBC
        jal     0x801D4950
        addiu   $a0, $zero, 1
        placed_at 0x801CECC4
        jal     0x801DBF24
        addu    $a0, $zero, $zero
        placed_at 0x801CECCC
        jal     0x801D47C4
        addu    $a0, $zero, $zero
        placed_at 0x801CECD4
        jal     0x801D8DD8
        nop
        placed_at 0x801CECDC
        jal     0x801DC3B4
        addiu   $a0, $zero, 3
        placed_at 0x801CECE4
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The display set-up: both records' blocks filled by the library for a 640 by 480 picture, then the
# fields the program wants otherwise written over them; frame_counter cleared. sp+16 carries the fifth
# argument (the height) of the block calls. Changes a0-a3, v0 and at.
        game_routine display_setup, 0x801CECF4, 0x801CEDEC
        addiu   $sp, $sp, -48
        addu    $a0, $zero, $zero
        addu    $a1, $zero, $zero
        sw      $ra, 44($sp)
        sw      $s4, 40($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        placed_at 0x801CED14
        jal     0x801D8E60
        sw      $s0, 24($sp)
        placed_at 0x801CED1C
        addu    $s3, $zero, $zero       # the buffer counter
        addiu   $s4, $zero, PICTURE_HEIGHT
        lui     $s2, %hi(BUFFER_SECOND_BLOCK)
        addiu   $s2, $s2, %lo(BUFFER_SECOND_BLOCK)
        lui     $s1, %hi(DISPLAY_BUFFER)
        addiu   $s1, $s1, %lo(DISPLAY_BUFFER)
        addu    $s0, $zero, $zero       # the buffer's byte offset
        placed_at 0x801CED38
display_setup_buffer_loop:
        addu    $a0, $s1, $zero
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        addiu   $a3, $zero, PICTURE_WIDTH
        placed_at 0x801CED48
        jal     0x801D3B34              # the first block
        sw      $s4, 16($sp)
        placed_at 0x801CED50
        addu    $a0, $s2, $zero
        addu    $a1, $zero, $zero
        addu    $a2, $zero, $zero
        addiu   $a3, $zero, PICTURE_WIDTH
        placed_at 0x801CED60
        jal     0x801D3C04              # the second block
        sw      $s4, 16($sp)
        placed_at 0x801CED68
        addiu   $s2, $s2, DISPLAY_BUFFER_STRIDE
        addiu   $s1, $s1, DISPLAY_BUFFER_STRIDE
        addiu   $v0, $zero, 10
        lui     $at, %hi(BUFFER_FIRST_FIELD_20)
        addu    $at, $at, $s0
        sh      $v0, %lo(BUFFER_FIRST_FIELD_20)($at)
        addiu   $v0, $zero, 2
        lui     $at, %hi(BUFFER_SECOND_FIELD_8)
        addu    $at, $at, $s0
        sh      $v0, %lo(BUFFER_SECOND_FIELD_8)($at)
        addiu   $v0, $zero, 23
        lui     $at, %hi(BUFFER_SECOND_FIELD_10)
        addu    $at, $at, $s0
        sh      $v0, %lo(BUFFER_SECOND_FIELD_10)($at)
        addiu   $v0, $zero, 1
        lui     $at, %hi(BUFFER_SECOND_FIELD_16)
        addu    $at, $at, $s0
        sb      $v0, %lo(BUFFER_SECOND_FIELD_16)($at)
        addiu   $s3, $s3, 1
        slti    $v0, $s3, 2
        bne     $v0, $zero, display_setup_buffer_loop
        addiu   $s0, $s0, DISPLAY_BUFFER_STRIDE
        placed_at 0x801CEDC0
        lui     $at, %hi(FRAME_COUNTER)
        sw      $zero, %lo(FRAME_COUNTER)($at)
        lw      $ra, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        addiu   $sp, $sp, 48
        jr      $ra
        nop

# The buffer reset, a leaf: buffer 0 and its list current, the index 0, and bytes +24..+27 of both
# records cleared. Leaves v0 = the list's address; changes at.
        game_routine display_buffer_reset, 0x801CEDEC, 0x801CEE5C
        lui     $v0, %hi(DISPLAY_BUFFER)
        addiu   $v0, $v0, %lo(DISPLAY_BUFFER)
        lui     $at, %hi(DISPLAY_BUFFER_CURRENT)
        sw      $v0, %lo(DISPLAY_BUFFER_CURRENT)($at)
        lui     $v0, %hi(DISPLAY_LIST)
        addiu   $v0, $v0, %lo(DISPLAY_LIST)
        lui     $at, %hi(DISPLAY_BUFFER_INDEX)
        sw      $zero, %lo(DISPLAY_BUFFER_INDEX)($at)
        lui     $at, %hi(DISPLAY_LIST_CURRENT)
        sw      $v0, %lo(DISPLAY_LIST_CURRENT)($at)
        lui     $at, %hi(BUFFER_BYTES_24)
        sb      $zero, %lo(BUFFER_BYTES_24)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE)
        sb      $zero, %lo(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + 1)
        sb      $zero, %lo(BUFFER_BYTES_24 + 1)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + 2)
        sb      $zero, %lo(BUFFER_BYTES_24 + 2)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + 3)
        sb      $zero, %lo(BUFFER_BYTES_24 + 3)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 1)
        sb      $zero, %lo(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 1)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 2)
        sb      $zero, %lo(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 2)($at)
        lui     $at, %hi(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 3)
        sb      $zero, %lo(BUFFER_BYTES_24 + DISPLAY_BUFFER_STRIDE + 3)($at)
        jr      $ra
        nop

# The set-up routine, first half: start-up sequence, display set-up, buffer reset and the library call
# with 0, whose delay slot is an entry of its own (a0 := 0, then straight on into the second half); the
# call returns into the second half too.
        game_routine library_setup, 0x801CEE5C, 0x801CEE84
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     library_startup
        sw      $s0, 16($sp)
        placed_at 0x801CEE6C
        jal     display_setup
        nop
        placed_at 0x801CEE74
        jal     display_buffer_reset
        nop
        placed_at 0x801CEE7C
        jal     0x801DC3B4
        kivrel function 0x801CEE80
setup_delay_slot_entry:
        addu    $a0, $zero, $zero

# The set-up routine, second half: buffer 1's blocks to the library, then buffer 0's (second block before
# first), two more library calls with 0 and the boot data start-up. Its epilogue releases the 24-byte
# frame of the first half, whoever made it. Changes a0 and whatever the called routines change.
        game_routine library_setup_blocks, 0x801CEE84, 0x801CEED8
        lui     $s0, %hi(BUFFER_1_SECOND_BLOCK)
        addiu   $s0, $s0, %lo(BUFFER_1_SECOND_BLOCK)
        placed_at 0x801CEE8C
        jal     0x801D52B8
        addu    $a0, $s0, $zero
        placed_at 0x801CEE94
        jal     0x801D5060
        addiu   $a0, $s0, -92           # buffer 1's first block
        placed_at 0x801CEE9C
        jal     0x801D52B8
        addiu   $a0, $s0, -DISPLAY_BUFFER_STRIDE        # buffer 0's second block
        placed_at 0x801CEEA4
        jal     0x801D5060
        addiu   $a0, $s0, -(DISPLAY_BUFFER_STRIDE + 92) # buffer 0's first block
        placed_at 0x801CEEAC
        jal     0x801D49EC
        addu    $a0, $zero, $zero
        placed_at 0x801CEEB4
        jal     0x801DC3B4
        addu    $a0, $zero, $zero
        placed_at 0x801CEEBC
        jal     0x801CE4A8              # the boot data start-up
        nop
        placed_at 0x801CEEC4
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The closing sequence: the eight library calls that end the libraries' work, after the last frame.
# Changes a0 and whatever the library routines change.
        game_routine library_closing, 0x801CEED8, 0x801CEF30
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     0x801D49EC
        addu    $a0, $zero, $zero
        placed_at 0x801CEEE8
        jal     0x801DC638
        addu    $a0, $zero, $zero
        placed_at 0x801CEEF0
        jal     0x801DDEE4
        nop
        placed_at 0x801CEEF8
        jal     0x801D90E4
        nop
        placed_at 0x801CEF00
        jal     0x801D1D50
        nop
        placed_at 0x801CEF08
        jal     0x801DBF9C
        nop
        placed_at 0x801CEF10
        jal     0x801D452C
        addiu   $a0, $zero, 3
        placed_at 0x801CEF18
        jal     0x801DC69C
        nop
        placed_at 0x801CEF20
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

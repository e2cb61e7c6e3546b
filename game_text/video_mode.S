# The video mode word: the start-up sets it (to 1) and the display set-up reads it back. Any 32-bit
# value is kept as given; nothing limits it to the two modes the readers test for.
        .include "game_text.inc"

# Set: a0 the new mode; returns the previous one. Changes v0 and at.
        game_routine video_mode_set, 0x801DD158, 0x801DD170
        lui     $v0, %hi(VIDEO_MODE)
        lw      $v0, %lo(VIDEO_MODE)($v0)
        lui     $at, %hi(VIDEO_MODE)
        sw      $a0, %lo(VIDEO_MODE)($at)
        jr      $ra
        nop

# Get: returns the mode. Changes v0 alone.
        game_routine video_mode_get, 0x801DD170, 0x801DD180
        lui     $v0, %hi(VIDEO_MODE)
        lw      $v0, %lo(VIDEO_MODE)($v0)
        jr      $ra
        nop

# The boot: installs the RAM kernel and its tables, runs the boot shell, sets up the CD-ROM drive,
# reads the disc's start-up configuration, loads the boot program and starts it. Progress goes to the
# POST display (1 to 9, 0x0F for the fatal stop). Each later stage first saves the boot jump buffer;
# a restore through it returns from that save with a non-zero value, and the boot stops with the
# stage's code. The boot never returns: it ends in the started program or in the fatal stop.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    SOUND_MUTE, 0xBFC069F4
        .equ    KERNEL_IMAGE_INSTALL, 0xBFC05E10
        .equ    A0_TABLE_INSTALL, 0xBFC05E54
        .equ    VECTORS_INSTALL, 0xBFC05B24
        .equ    BYTE_COPY, 0xBFC085D8
        .equ    BYTE_FILL, 0xBFC086C4
        .equ    HANDLER_CHAINS_BUILD, 0xBFC06A38
        .equ    EVENT_TABLE_BUILD, 0xBFC05578
        .equ    THREAD_TABLES_BUILD, 0xBFC06728
        .equ    JUMP_BUFFER_SAVE, 0xBFC066B0
        .equ    SHELL_START, 0xBFC074DC
        .equ    CD_SET_UP, 0xBFC02FB8
        .equ    CD_EVENTS_OPEN, 0xBFC02E70
        .equ    EXEC_LOAD, 0xBFC063E4
        .equ    BOOT_START, 0xBFC06C54
        .equ    FATAL_STOP, 0xBFC06A10
        .equ    TEXT_IS_SPACE, 0xBFC0699C
        .equ    TEXT_COMPARE, 0xBFC069B8
        .equ    TEXT_COPY, 0xBFC06A8C
        .equ    SETTING_READ, 0xBFC06AE4
        .equ    SET_FIND_FIRST, 0xBFC05F08      # the first byte of a text that is in a set
        .equ    RAM_FILL, 0x00000540            # the kernel's byte fill

        .equ    IO_HI, 0xBF80                   # s0: the POST display and the interrupt registers
        .equ    POST, 0x2041
        .equ    I_STAT, 0x1070
        .equ    I_MASK, 0x1074
        .equ    STATUS_KEEP, 0xFFFFFBFE         # interrupts and the hardware line's mask bit off

        # Kernel RAM, as offsets from s2 = 0x10000.
        .equ    LOW, 0x10000
        .equ    CONFIG_TEXT, 0x8598 - LOW       # the configuration text, the header buffer too
        .equ    RECORD, 0x8D98 - LOW            # the boot program's record
        .equ    RECORD_TEXT, 0x8DA0 - LOW
        .equ    RECORD_TEXT_SIZE, 0x8DA4 - LOW
        .equ    RECORD_STACK, 0x8DB8 - LOW
        .equ    RECORD_STACK_SIZE, 0x8DBC - LOW
        .equ    SET_UP_BLOCK, 0x8DD8 - LOW      # the 8 KiB block of the kernel's set-up
        .equ    SET_UP_BLOCK_SIZE, 0x2000
        .equ    BOOT_PATH, 0xADD8 - LOW         # 128 bytes, the jump buffer right after it
        .equ    BOOT_PATH_LAST, 0xAE57 - LOW    # the path's last byte: room for 127 and the NUL
        .equ    BOOT_BUFFER, 0xAE58 - LOW
        .equ    CONFIG_THREADS, 0xAE88 - LOW
        .equ    CONFIG_EVENTS, 0xAE8C - LOW
        .equ    CONFIG_STACK, 0xAE90 - LOW
        .equ    COMMAND_LINE, 0x0180            # 128 bytes, the last for the NUL
        .equ    COMMAND_LINE_LAST, 0x01FF
        .equ    C0_SET_UP_ARGUMENT, 0x4C68

        .equ    BUILD_NOTE, 0xBFC00080          # the build note's start and end: equal, no note
        .equ    BUILD_NOTE_END, 0xBFC00080
        .equ    BUILD_TEXT_BYTES, 8
        .equ    BUILD_TEXT_ROOM, 65

        .equ    FRAME, 0x70
        .equ    FRAME_BUILD_TEXT, 0x10
        .equ    FRAME_DESCRIPTOR, 0x58
        .equ    FRAME_CONFIG_PATH, 0x70         # the caller's argument slots
        .equ    FRAME_DEFAULT_PATH, 0x74

        .equ    B0_OPEN, 0x32
        .equ    B0_READ, 0x34
        .equ    B0_CLOSE, 0x36
        .equ    LINE_FEED, 0x0A
        .equ    CARRIAGE_RETURN, 0x0D
        .equ    LINE_ENDS, 0x2401               # bit n set for the bytes that end the command line

# Saves the boot jump buffer; a restore with a non-zero value leads to the fatal stop with the code.
.macro  boot_guard code, lui_done=0
        .if     \lui_done == 0
        lui     $a0, 1
        .endif
        jal     JUMP_BUFFER_SAVE
        addiu   $a0, $a0, BOOT_BUFFER
        bne     $v0, $zero, boot_fatal
        addiu   $a0, $zero, \code
.endm

# a0 = the configuration file's path, a1 = the default boot program's path.
        rom_routine boot_main, 0xBFC06C7C, 0xBFC07390
        addiu   $sp, $sp, -FRAME
        sw      $s0, 0x60($sp)
        sw      $ra, 0x6C($sp)
        sw      $s2, 0x68($sp)
        sw      $s1, 0x64($sp)
        sw      $a0, FRAME_CONFIG_PATH($sp)
        sw      $a1, FRAME_DEFAULT_PATH($sp)
        lui     $s0, IO_HI
        addiu   $t6, $zero, 1
        sb      $t6, POST($s0)
        mfc0    $t0, $12
        lui     $at, %hi(STATUS_KEEP)
        ori     $at, $at, %lo(STATUS_KEEP)
        and     $t0, $t0, $at
        mtc0    $t0, $12
        lui     $s2, 1                          # the base of the kernel's RAM words
        jal     SOUND_MUTE
        nop
        placed_at 0xBFC06CC4
        addiu   $t6, $zero, 2
        jal     KERNEL_IMAGE_INSTALL
        sb      $t6, POST($s0)
        placed_at 0xBFC06CD0
        addiu   $t6, $zero, 3
        jal     A0_TABLE_INSTALL
        sb      $t6, POST($s0)
        placed_at 0xBFC06CDC
        jal     VECTORS_INSTALL
        nop
        placed_at 0xBFC06CE4
        addiu   $s1, $zero, C0_VECTOR
        nop
        jalr    $s1
        addiu   $t1, $zero, 0x1C
        placed_at 0xBFC06CF4
        jalr    $s1
        addiu   $t1, $zero, 0x07
        placed_at 0xBFC06CFC
        addiu   $v0, $zero, B0_VECTOR
        nop
        jalr    $v0
        addiu   $t1, $zero, 0x18
        placed_at 0xBFC06D0C
        addiu   $t6, $zero, 4
        jal     SOUND_MUTE
        sb      $t6, POST($s0)
        placed_at 0xBFC06D18
        sw      $zero, I_MASK($s0)
        sw      $zero, I_STAT($s0)
        lw      $a0, C0_SET_UP_ARGUMENT($zero)
        nop
        jalr    $s1
        addiu   $t1, $zero, 0x12
        placed_at 0xBFC06D30
        addiu   $t6, $zero, 5
        sb      $t6, POST($s0)
        lui     $a1, %hi(build_text)
        addiu   $a1, $a1, %lo(build_text)
        addiu   $a0, $sp, FRAME_BUILD_TEXT
        nop
        jal     BYTE_COPY
        addiu   $a2, $zero, BUILD_TEXT_BYTES
        placed_at 0xBFC06D50
        addiu   $a0, $sp, FRAME_BUILD_TEXT + BUILD_TEXT_BYTES
        addu    $a1, $zero, $zero
        jal     BYTE_FILL
        addiu   $a2, $zero, BUILD_TEXT_ROOM - BUILD_TEXT_BYTES
        placed_at 0xBFC06D60
        lui     $t0, %hi(BUILD_NOTE)
        addiu   $t0, $t0, %lo(BUILD_NOTE)
        lui     $t1, %hi(BUILD_NOTE_END)
        addiu   $t1, $t1, %lo(BUILD_NOTE_END)
        beq     $t0, $t1, build_print           # no note: the text stays as copied
        nop
        lw      $v0, 4($t0)                     # the note's byte count, at most 32
        nop
        slti    $v1, $v0, 33
        bne     $v1, $zero, build_counted
        nop
        addiu   $v0, $zero, 32
build_counted:
        lw      $t3, 0($t0)
        lui     $t5, %hi(build_digits)
        addiu   $t5, $t5, %lo(build_digits)
        addu    $t3, $t3, $t0
        addiu   $t3, $t3, 12                    # the note's bytes
        addiu   $a0, $sp, FRAME_BUILD_TEXT
        nop
        blez    $v0, build_ended
        nop
        placed_at 0xBFC06DB4
        j       build_byte
        nop
build_ended:
        sb      $zero, 0($a0)
        nop
        nop
        placed_at 0xBFC06DC8
build_print:
        lui     $a0, %hi(build_format)
        addiu   $a1, $sp, FRAME_BUILD_TEXT
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(build_format)
        placed_at 0xBFC06DD8
        addiu   $t6, $zero, 6
        sb      $t6, POST($s0)
        nop
        jal     SOUND_MUTE
        nop
        placed_at 0xBFC06DEC
        lui     $t0, %hi(boot_defaults)
        lw      $t1, %lo(boot_defaults)($t0)
        lw      $t2, %lo(boot_defaults) + 4($t0)
        lw      $t3, %lo(boot_defaults) + 8($t0)
        sw      $t1, CONFIG_THREADS($s2)
        sw      $t2, CONFIG_EVENTS($s2)
        lui     $a0, %hi(kernel_set_up_text)
        addiu   $a0, $a0, %lo(kernel_set_up_text)
        nop
        nop
        jal     FORMAT_PRINT
        sw      $t3, CONFIG_STACK($s2)
        placed_at 0xBFC06E1C
        addiu   $a0, $s2, SET_UP_BLOCK
        addiu   $a1, $zero, SET_UP_BLOCK_SIZE
        nop
        nop
        jalr    $s1
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC06E34
        jal     HANDLER_CHAINS_BUILD
        nop
        placed_at 0xBFC06E3C
        addu    $a0, $zero, $zero
        jalr    $s1
        addiu   $t1, $zero, 0x01
        placed_at 0xBFC06E48
        addiu   $a0, $zero, 3
        jalr    $s1
        addiu   $t1, $zero, 0x0C
        placed_at 0xBFC06E54
        lw      $a0, CONFIG_EVENTS($s2)
        jal     EVENT_TABLE_BUILD
        nop
        placed_at 0xBFC06E60
        lw      $a1, CONFIG_THREADS($s2)
        jal     THREAD_TABLES_BUILD
        addiu   $a0, $zero, 1
        placed_at 0xBFC06E6C
        addiu   $a0, $zero, 1
        jalr    $s1
        addu    $t1, $zero, $zero
        placed_at 0xBFC06E78
        nop
        jal     SOUND_MUTE
        lui     $a0, 1
        placed_at 0xBFC06E84
        boot_guard 0x385, 1
        placed_at 0xBFC06E94
        addiu   $a0, $zero, 7
        nop
        nop
        jal     SHELL_START
        sb      $a0, POST($s0)
        placed_at 0xBFC06EA8
        addiu   $t6, $zero, 8
        sb      $t6, POST($s0)
        sw      $zero, I_MASK($s0)
        jal     CD_SET_UP
        sw      $zero, I_STAT($s0)
        placed_at 0xBFC06EBC
        lui     $a0, 1
        jal     JUMP_BUFFER_SAVE
        addiu   $a0, $a0, BOOT_BUFFER
        placed_at 0xBFC06EC8
        beq     $v0, $zero, drive_ready
        addiu   $a0, $zero, 0x399
        placed_at 0xBFC06ED0
boot_fatal:
        jal     FATAL_STOP                      # does not return
        nop
        placed_at 0xBFC06ED8
# The build note's bytes as digit pairs, the low four bits' digit first.
build_byte:
        lbu     $t2, 0($t3)
        addiu   $t3, $t3, 1
        andi    $t4, $t2, 0xF
        addu    $t4, $t5, $t4
        lbu     $t4, 0($t4)
        srl     $t2, $t2, 4
        addu    $t2, $t5, $t2
        lbu     $t2, 0($t2)
        sb      $t4, 0($a0)
        addiu   $v0, $v0, -1
        sb      $t2, 1($a0)
        bgtz    $v0, build_byte
        addiu   $a0, $a0, 2
        j       build_ended
        nop
        placed_at 0xBFC06F14
drive_ready:
        lui     $a0, %hi(drive_ready_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(drive_ready_text)
        placed_at 0xBFC06F20
        boot_guard 0x386
        placed_at 0xBFC06F34
        addiu   $t6, $zero, 9
        sb      $t6, POST($s0)
        nop
        boot_guard 0x387
        placed_at 0xBFC06F54

# The start-up configuration: its file when it opens, else the defaults and the default path.
        lw      $a0, FRAME_CONFIG_PATH($sp)
        addiu   $t2, $zero, B0_VECTOR
        addiu   $a1, $zero, 1
        jalr    $t2
        addiu   $t1, $zero, B0_OPEN
        placed_at 0xBFC06F68
        bgez    $v0, config_file
        sw      $v0, FRAME_DESCRIPTOR($sp)
        boot_guard 0x391
        placed_at 0xBFC06F84
        sw      $zero, COMMAND_LINE($zero)
        placed_at 0xBFC06F88
config_defaults:
        lui     $t0, %hi(boot_defaults)
        lw      $t1, %lo(boot_defaults)($t0)
        lw      $t2, %lo(boot_defaults) + 4($t0)
        lw      $t3, %lo(boot_defaults) + 8($t0)
        sw      $t1, CONFIG_THREADS($s2)
        sw      $t2, CONFIG_EVENTS($s2)
        lw      $a1, FRAME_DEFAULT_PATH($sp)
        addiu   $a0, $s2, BOOT_PATH
        nop
        nop
        nop
        nop
        jal     TEXT_COPY
        sw      $t3, CONFIG_STACK($s2)
        placed_at 0xBFC06FC0
        lui     $a0, 1
        placed_at 0xBFC06FC4
config_done:
        boot_guard 0x388, 1
        placed_at 0xBFC06FD4
        lui     $a0, %hi(kernel_set_up_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(kernel_set_up_text)
        placed_at 0xBFC06FE0
        addiu   $a0, $s2, SET_UP_BLOCK          # the kernel's set-up again, as configured
        addiu   $a1, $zero, SET_UP_BLOCK_SIZE
        nop
        nop
        jalr    $s1
        addiu   $t1, $zero, 0x08
        placed_at 0xBFC06FF8
        jal     HANDLER_CHAINS_BUILD
        nop
        placed_at 0xBFC07000
        addu    $a0, $zero, $zero
        jalr    $s1
        addiu   $t1, $zero, 0x01
        placed_at 0xBFC0700C
        addiu   $a0, $zero, 3
        nop
        jalr    $s1
        addiu   $t1, $zero, 0x0C
        placed_at 0xBFC0701C
        lw      $a0, CONFIG_EVENTS($s2)
        nop
        jal     EVENT_TABLE_BUILD
        nop
        placed_at 0xBFC0702C
        lw      $a1, CONFIG_THREADS($s2)
        jal     THREAD_TABLES_BUILD
        addiu   $a0, $zero, 1
        placed_at 0xBFC07038
        addiu   $a0, $zero, 1
        jalr    $s1
        addu    $t1, $zero, $zero
        placed_at 0xBFC07044
        jal     CD_EVENTS_OPEN
        nop
        placed_at 0xBFC0704C
        lui     $a0, %hi(loading_text)
        addiu   $a1, $s2, BOOT_PATH
        nop
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(loading_text)
        placed_at 0xBFC07060
        boot_guard 0x389
        placed_at 0xBFC07074
        lui     $a0, 0xA001                     # user RAM from 0x10000, uncached, up to the frame
        addu    $a1, $zero, $zero
        lui     $t0, 0x3FFF
        ori     $t0, $t0, 0xFFFF
        and     $a2, $sp, $t0
        lui     $t1, 1
        subu    $a2, $a2, $t1
        addiu   $t2, $zero, RAM_FILL
        nop
        jalr    $t2
        nop
        placed_at 0xBFC070A0
        addiu   $a0, $s2, BOOT_PATH
        addiu   $a1, $s2, RECORD
        nop
        jal     EXEC_LOAD
        nop
        placed_at 0xBFC070B4
        beq     $v0, $zero, boot_fatal
        addiu   $a0, $zero, 0x38A
        lw      $a1, RECORD($s2)
        lw      $a2, RECORD_TEXT($s2)
        lw      $a3, RECORD_TEXT_SIZE($s2)
        lui     $a0, %hi(program_text)
        addiu   $a0, $a0, %lo(program_text)
        nop
        nop
        jal     FORMAT_PRINT
        nop
        placed_at 0xBFC070E0
        lw      $a1, RECORD($s2)
        lw      $a2, CONFIG_STACK($s2)
        lui     $a0, %hi(start_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(start_text)
        placed_at 0xBFC070F4
        lw      $a1, CONFIG_STACK($s2)          # the program's stack: the configured address
        addu    $a2, $zero, $zero
        lui     $a0, %hi(stack_text)
        addiu   $a0, $a0, %lo(stack_text)
        sw      $a1, RECORD_STACK($s2)
        jal     FORMAT_PRINT
        sw      $zero, RECORD_STACK_SIZE($s2)
        placed_at 0xBFC07110
        addiu   $a0, $zero, 1                   # interrupts off
        syscall
        boot_guard 0x38B
        placed_at 0xBFC0712C
        addiu   $a0, $s2, RECORD
        addiu   $a1, $zero, 1
        addu    $a2, $zero, $zero
        jal     BOOT_START
        nop
        placed_at 0xBFC07140
        lui     $a0, %hi(ended_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(ended_text)
        placed_at 0xBFC0714C
        b       boot_fatal
        addiu   $a0, $zero, 0x38C

# The configuration file is open: its text, up to 2048 bytes, gives the settings and the boot line.
        placed_at 0xBFC07154
config_file:
        lui     $a0, %hi(reading_text)
        lw      $a1, FRAME_CONFIG_PATH($sp)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(reading_text)
        placed_at 0xBFC07164
        boot_guard 0x38F
        placed_at 0xBFC07178
        lw      $a0, FRAME_DESCRIPTOR($sp)
        addiu   $a1, $s2, CONFIG_TEXT
        addiu   $a2, $zero, 0x800
        addiu   $t2, $zero, B0_VECTOR
        nop
        jalr    $t2
        addiu   $t1, $zero, B0_READ
        placed_at 0xBFC07194
        blez    $v0, config_defaults            # nothing read (an error reads as nothing)
        nop
        addu    $t0, $s2, $v0
        sb      $zero, CONFIG_TEXT($t0)
        lw      $a0, FRAME_DESCRIPTOR($sp)
        addiu   $t2, $zero, B0_VECTOR
        jalr    $t2
        addiu   $t1, $zero, B0_CLOSE
        placed_at 0xBFC071B4
        boot_guard 0x390
        placed_at 0xBFC071C8
        # A setting the text leaves out keeps its default: with no thread or event blocks the program's
        # load would wait for ever on a disc event, and many discs name only their program.
        addiu   $a0, $s2, CONFIG_THREADS
        lui     $a1, %hi(boot_defaults)
        addiu   $a2, $zero, 12
        jal     BYTE_COPY
        addiu   $a1, $a1, %lo(boot_defaults)
        placed_at 0xBFC071DC
        sb      $zero, BOOT_PATH($s2)
        addiu   $a0, $s2, CONFIG_THREADS
        lui     $a1, %hi(threads_key)
        addiu   $a1, $a1, %lo(threads_key)
        nop
        jal     SETTING_READ
        sb      $zero, COMMAND_LINE($zero)
        placed_at 0xBFC071F8
        addiu   $a0, $s2, CONFIG_EVENTS
        lui     $a1, %hi(events_key)
        addiu   $a1, $a1, %lo(events_key)
        jal     SETTING_READ
        nop
        placed_at 0xBFC0720C
        addiu   $a0, $s2, CONFIG_STACK
        lui     $a1, %hi(stack_key)
        addiu   $a1, $a1, %lo(stack_key)
        jal     SETTING_READ
        nop
        placed_at 0xBFC07220
        # The boot line: the first line that starts with its key. a0 = the line, t4 = the line's byte
        # after the key, t1 and t2 the line ends.
        addiu   $a0, $s2, CONFIG_TEXT
        lb      $t4, 4($a0)
        addiu   $t1, $zero, LINE_FEED
        addiu   $t2, $zero, CARRIAGE_RETURN
        lui     $a1, %hi(boot_key)
        addiu   $a1, $a1, %lo(boot_key)
        placed_at 0xBFC07238
boot_line_compare:
        jal     TEXT_COMPARE
        addiu   $a2, $zero, 4
        placed_at 0xBFC07240
        beq     $v0, $zero, boot_line_found
        addiu   $t3, $a0, 5                     # the position past the byte after the key
        jal     SET_FIND_FIRST                  # the line's end
        addiu   $a1, $a1, line_ends - boot_key
        placed_at 0xBFC07250
        addiu   $a1, $a1, boot_key - line_ends
        nop
        beq     $v0, $zero, config_text_done    # no boot line
        addiu   $a0, $v0, 1
        lb      $t4, 4($a0)
        j       boot_line_compare
        nop
        placed_at 0xBFC0726C
# The path, from a2 = the path buffer on; a1 = the position.
path_byte:
        lb      $a3, 0($a1)
        addiu   $a1, $a1, 1
        jal     TEXT_IS_SPACE
        addu    $a0, $a3, $zero
        placed_at 0xBFC0727C
        beq     $v0, $zero, path_taken
        addiu   $t4, $s2, BOOT_PATH_LAST
        beq     $t0, $zero, path_byte           # white space before the path
        nop
path_taken:
        beq     $a3, $t1, path_ended
        slti    $v0, $a3, 11
        beq     $v0, $zero, path_high
        sltu    $v0, $a2, $t4                   # 1 while there is room before the last byte
        beq     $a3, $zero, path_ended
        addiu   $v1, $zero, 0x09
        beq     $a3, $v1, path_then_command
        addiu   $t0, $zero, 1
path_store:
        sb      $a3, 0($a2)
        j       path_byte
        addu    $a2, $a2, $v0                   # a full path keeps its last byte for the NUL
path_high:
        beq     $a3, $t2, path_ended
        addiu   $v1, $zero, 0x20
        bne     $a3, $v1, path_store
        addiu   $t0, $zero, 1
path_then_command:
        j       command_copy
        sb      $zero, 0($a2)
        nop
        nop
        placed_at 0xBFC072D8
config_text_done:
        j       config_done
        lui     $a0, 1
# The key is found: white space, then '='; anything else (a 0 included) leaves the path empty. t4 =
# the byte, t3 = the position just past it; the compare and the white-space test keep both.
equals_next:
        lb      $t4, 0($t3)
        addiu   $t3, $t3, 1
        placed_at 0xBFC072E8
boot_line_found:
        jal     TEXT_IS_SPACE
        addu    $a0, $t4, $zero
        placed_at 0xBFC072F0
        bne     $v0, $zero, equals_next
        addiu   $v1, $zero, '='
        bne     $t4, $v1, config_text_done
        addu    $a1, $t3, $zero
        addu    $t0, $zero, $zero               # no path byte taken yet
        j       path_byte
        addiu   $a2, $s2, BOOT_PATH
        placed_at 0xBFC0730C
path_ended:
        sb      $zero, 0($a2)
        addiu   $t4, $zero, COMMAND_LINE
        placed_at 0xBFC07314
config_print:
        lui     $a0, %hi(boot_path_text)
        addiu   $a0, $a0, %lo(boot_path_text)
        addiu   $a1, $s2, BOOT_PATH
        nop
        jal     FORMAT_PRINT
        sb      $zero, 0($t4)                   # the command line's end
        placed_at 0xBFC0732C
        lui     $a0, %hi(command_text)
        addiu   $a1, $zero, COMMAND_LINE
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(command_text)
        placed_at 0xBFC0733C
        j       config_done
        lui     $a0, 1
# The command line: the rest of the line, at most 127 bytes.
        placed_at 0xBFC07344
command_copy:
        addiu   $t4, $zero, COMMAND_LINE
        addiu   $t5, $zero, LINE_ENDS
        nop
        nop
command_byte:
        lb      $v1, 0($a1)
        addiu   $a1, $a1, 1
        sltiu   $v0, $v1, 14
        srlv    $t6, $t5, $v1
        xori    $t7, $t4, COMMAND_LINE_LAST     # 0 when the line is full
        beq     $v0, $zero, command_room        # 0x0E and above, the negative bytes too, end nothing
        andi    $t6, $t6, 1
        nop
        bne     $t6, $zero, config_print        # 0x00, 0x0A or 0x0D
        nop
command_room:
        beq     $t7, $zero, config_print
        nop
        placed_at 0xBFC07384
        sb      $v1, 0($t4)
        j       command_byte
        addiu   $t4, $t4, 1

        rom_data boot_defaults, 0xBFC095F8, 0xBFC09604
        .word   4                               # threads
        .word   16                              # events
        .word   0x801FFF00                      # the programs' stack, below the top of RAM
        rom_data build_digits, 0xBFC09A90, 0xBFC09AA0
        .ascii  "0123456789abcdef"
        rom_data build_format, 0xBFC09AA4
        .asciz  "VideDOZU boot ROM, build %s\n"
        rom_data kernel_set_up_text, 0xBFC09B00
        .asciz  "kernel set-up\n"
        rom_data drive_ready_text, 0xBFC09B10
        .asciz  "disc drive ready\n"
        rom_data reading_text, 0xBFC09B24
        .asciz  "reading %s\n"
        rom_data threads_key, 0xBFC09B38
        .asciz  "TCB"
        rom_data events_key, 0xBFC09B3C
        .asciz  "EVENT"
        rom_data stack_key, 0xBFC09B44
        .asciz  "STACK"
        # The boot line's key, then the line ends the key search looks for.
        rom_data boot_key, 0xBFC09B4C, 0xBFC09B54
        .asciz  "BOOT"
line_ends:
        .asciz  "\n\r"
        rom_data boot_path_text, 0xBFC09B54
        .asciz  "BOOT = %s\n"
        rom_data command_text, 0xBFC09B60
        .asciz  "command %s\n"
        rom_data loading_text, 0xBFC09B70
        .asciz  "loading %s\n"
        rom_data program_text, 0xBFC09B84
        .asciz  "entry %08x text %08x size %x\n"
        rom_data start_text, 0xBFC09BB0
        .asciz  "starting %08x, stack %08x\n"
        rom_data stack_text, 0xBFC09BD8
        .asciz  "stack base %08x size %x\n"
        rom_data ended_text, 0xBFC09C04
        .asciz  "program ended\n"
        rom_data build_text, 0xBFC09C14, 0xBFC09C1C
        .asciz  "kv 1.00"

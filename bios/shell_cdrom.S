# The boot shell's own CD-ROM driver: the probe that identifies the disc before the boot reads it. It
# takes no interrupt: cd_service polls the controller's flags and DMA channel 3 once a call and moves
# cd_state one step: Init twice, GetTN, GetID, Setmode 0, Setloc 00:02:16, ReadN and the volume
# descriptor by DMA, the root directory's Setloc, ReadN and its first sector, and the search for one of
# the shell's two file names (state 14). Errors and failed checks restart it after a delay counted in
# calls with a non-zero limit.
#
# cd_service is one routine in many blocks: its interrupt-type and state tables jump into it, and every
# block runs in its 56-byte frame (ra +0x34, s5 +0x30, s4 +0x2C, s3 +0x28, s2 +0x24, s1 +0x20,
# s0 +0x1C; the word at +0x10 is scratch) with s0 = s2 = 0x80040000, the base of the driver's words;
# each leaves through the epilogue. Controller registers are written a byte at a time, the rest by word.
        .include "bios.inc"

        .equ    CD_STATE, 0x3D8C                # cd_state, from 0x80040000
        .equ    CD_BUFFER, 0x80043D90           # cd_sector_buffer, 2048 bytes
        .equ    CD_ERRORS, 0x4590               # cd_error_count, right behind the buffer
        .equ    CD_RETRY, 0x4594                # cd_retry_counter: 0 none, else delay steps so far
        .equ    FILE_NAME_EXE, 0x34E8           # the 9-character name, from 0x80040000
        .equ    FILE_NAME_CNF, 0x800434F4       # the 12-character name
        .equ    INTERRUPT_TYPE_TABLE, 0x800435B4
        .equ    COMPLETION_TABLE, 0x800435C8
        .equ    ACKNOWLEDGE_TABLE, 0x800435FC
        .equ    A0_VECTOR, 0x800000A0              # the kernel's A0 vector, in the shell's segment

# Starts the transfer of the current sector into cd_sector_buffer by DMA channel 3 and pauses the drive
# behind it. Leaves v0 = 0x1F800000, v1 = 9, a0 = 0x00880000.
        shell_routine cd_start_sector_dma, 0x80030C84, 0x80030D18
        lui     $v0, 0x1F80
        lui     $v1, 0x0002
        ori     $v1, $v1, 0x0943
        sw      $v1, 0x1018($v0)                # CD-ROM delay/size
        ori     $v1, $zero, 0x132C
        sw      $v1, 0x1020($v0)                # common delay
        sb      $zero, 0x1800($v0)
        lbu     $v1, 0x1800($v0)                # the status, read and dropped
        sb      $zero, 0x1803($v0)              # request register: clear the data FIFO
        lbu     $v1, 0x1803($v0)
        sb      $zero, 0x1800($v0)
        ori     $v1, $zero, 0x80
        sb      $v1, 0x1803($v0)                # the sector into the data FIFO
        lw      $v1, 0x10F4($v0)                # DICR: channel 3 and master enable, no flag written
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        and     $v1, $v1, $a0
        lui     $a0, 0x0088
        or      $v1, $v1, $a0
        sw      $v1, 0x10F4($v0)
        lw      $v1, 0x10F0($v0)                # DPCR: channel 3 on, its priority kept
        nop
        ori     $v1, $v1, 0x8000
        sw      $v1, 0x10F0($v0)
        lui     $v1, 0x8004
        ori     $v1, $v1, 0x3D90
        sw      $v1, 0x10B0($v0)                # into cd_sector_buffer
        lui     $v1, 0x0001
        ori     $v1, $v1, 0x0200
        sw      $v1, 0x10B4($v0)                # one block of 0x200 words: one 2048-byte sector
        lui     $v1, 0x1100
        sw      $v1, 0x10B8($v0)                # start, to RAM
        sb      $zero, 0x1800($v0)
        ori     $v1, $zero, 0x09
        nop
        jr      $ra
        sb      $v1, 0x1801($v0)                # Pause

# Starts the probe: every interrupt type acknowledged and enabled, Init sent, cd_state := 1. The error
# count and the retry counter are left as they are. Changes v0, v1, a0.
        shell_routine cd_reset, 0x80030D18, 0x80030D50
        lui     $v1, 0x1F80
        ori     $v1, $v1, 0x1800
        ori     $v0, $zero, 1
        sb      $v0, 0($v1)                     # index 1
        ori     $a0, $zero, 0x1F
        sb      $a0, 3($v1)                     # acknowledge all five types
        sb      $v0, 0($v1)
        sb      $a0, 2($v1)                     # and enable them
        sb      $zero, 0($v1)
        ori     $a0, $zero, 0x0A
        sb      $a0, 1($v1)                     # Init
        lui     $v1, 0x8004
        jr      $ra
        sw      $v0, CD_STATE($v1)

# One step of the probe, a0 = the retry-delay limit (0: a pending retry is neither counted nor made).
# States 8 and 12 wait for DMA channel 3; a pending retry is counted, then made; otherwise the
# controller's interrupt flags are polled and the handler of the type runs. Keeps s0-s5, sp and ra.
        shell_routine cd_service, 0x80030DB0, 0x80030E78
        addiu   $sp, $sp, -56
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x34($sp)
        sw      $s5, 0x30($sp)
        sw      $s4, 0x2C($sp)
        sw      $s3, 0x28($sp)
        lui     $s0, 0x8004
        lw      $v1, CD_STATE($s0)
        sw      $s2, 0x24($sp)
        ori     $v0, $zero, 12
        beq     $v1, $v0, cd_service_dma_12
        sw      $s1, 0x20($sp)
        ori     $v0, $zero, 14
        beq     $v1, $v0, cd_service_return     # the probe has finished
        ori     $v0, $zero, 8
        bne     $v1, $v0, cd_service_retry
        lui     $v0, 0x1F80
        lw      $v0, 0x10B8($v0)                # channel 3 control: bit 24 while it runs
        lui     $v1, 0x1F80
        sll     $v0, $v0, 7
        bltz    $v0, cd_service_retry_counter
        lui     $s2, 0x8004
        lw      $v0, 0x10F4($v1)                # DICR: acknowledge channel 3's flag alone
        lui     $a2, 0x8800
        sll     $v0, $v0, 8
        srl     $v0, $v0, 8
        or      $v0, $v0, $a2
        sw      $v0, 0x10F4($v1)
        ori     $v0, $zero, 9
        placed_at 0x80030E24
cd_service_dma_done:                            # v0 = the state after the transfer
        sw      $v0, CD_STATE($s0)
cd_service_retry:
        lui     $s2, 0x8004
        placed_at 0x80030E2C
cd_service_retry_counter:
        lw      $v0, CD_RETRY($s2)
        lw      $v1, CD_STATE($s0)
        beq     $v0, $zero, cd_poll
        ori     $a1, $zero, 1                   # the poll's index-1 value
        beq     $a0, $zero, cd_service_return   # a limit of 0 leaves a retry pending
        sltu    $a1, $v0, $a0
        bne     $a1, $zero, cd_retry_store      # not yet due: one more step counted
        addiu   $v0, $v0, 1
        sw      $zero, CD_RETRY($s2)            # due now
        ori     $a1, $zero, 3
        beq     $v1, $a1, cd_send_gettn
        sltiu   $a1, $v1, 4
        nop
        beq     $a1, $zero, cd_retry_getid      # 4 resends GetID, 5 and above send nothing
        addiu   $v0, $v1, -1
        sltiu   $v0, $v0, 2
        nop
        bne     $v0, $zero, cd_retry_reset      # 1 or 2: Init again through cd_reset
        nop

# The one ordinary exit of cd_service.
        shell_routine cd_service_return, 0x80030E78, 0x80030E9C
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# State 12: the directory sector's transfer; once channel 3 is idle its flag is acknowledged and the
# state becomes 13. Then the retry test of GetID (state 4), which falls into the GetID tail.
        shell_routine cd_service_dma_12, 0x80030E9C, 0x80030EE0
        lui     $v0, 0x1F80
        lw      $v0, 0x10B8($v0)
        lui     $v1, 0x1F80
        sll     $v0, $v0, 7
        bltz    $v0, cd_service_retry_counter
        lui     $s2, 0x8004
        lw      $v0, 0x10F4($v1)
        lui     $a2, 0x8800
        sll     $v0, $v0, 8
        srl     $v0, $v0, 8
        or      $v0, $v0, $a2
        sw      $v0, 0x10F4($v1)
        j       cd_service_dma_done
        ori     $v0, $zero, 13
        placed_at 0x80030ED4
cd_retry_getid:                                 # v1 = cd_state, 4 or more
        ori     $a1, $zero, 4
        bne     $v1, $a1, cd_service_return
        lui     $v0, 0x1F80

# GetID (entered with v0 = 0x1F800000); then the retry of states 1 and 2: the frame released and
# cd_reset entered with the caller's ra, so that it returns to cd_service's caller.
        shell_routine cd_send_getid, 0x80030EE0, 0x80030F10
        sb      $zero, 0x1800($v0)
        j       cd_send_command
        ori     $v1, $zero, 0x1A
        placed_at 0x80030EEC
cd_retry_reset:
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        j       cd_reset
        addiu   $sp, $sp, 56

# The interrupt poll (a1 = 1): the flags read at index 1, the type bits and bits 3-4 acknowledged
# before any handler reads a response, then the handler of types 1-5 from the interrupt-type table.
        shell_routine cd_poll, 0x80030F10, 0x80030F84
        lui     $v0, 0x1F80
        sb      $a1, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $a2, 0x1803($v1)                # the flags, bits 5-7 read as 1
        ori     $t1, $zero, 7
        andi    $a3, $a2, 7                     # the type
        beq     $a3, $zero, cd_poll_other_bits
        andi    $a2, $a2, 0x18
        sb      $a1, 0x1800($v0)
        sb      $t1, 0x1803($v0)
        nop
cd_poll_other_bits:
        nop
        beq     $a2, $zero, cd_poll_dispatch
        addiu   $a3, $a3, -1
        sb      $a1, 0x1800($v0)
        sb      $a2, 0x1803($v0)                # exactly the bits that were set
        nop
cd_poll_dispatch:
        andi    $a3, $a3, 0xFF                  # types 0, 6 and 7 give 5 and above
        sltiu   $t1, $a3, 5
        nop
        beq     $t1, $zero, cd_service_return
        sll     $a3, $a3, 2
        lui     $v1, %hi(INTERRUPT_TYPE_TABLE)
        addu    $v1, $v1, $a3
        lw      $v1, %lo(INTERRUPT_TYPE_TABLE)($v1)
        nop
        jr      $v1
        nop
        nop

# Data ready: one response byte; in states 7 and 11 the sector goes to the buffer by DMA and the state
# moves on (8, 12) once Pause is written. Then the shared tail that stores v0 as the new state.
        shell_routine cd_on_data_ready, 0x80030F84, 0x80030FD0
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a0, 0x1801($v0)
        ori     $v0, $zero, 7
        lw      $v1, CD_STATE($s0)
        nop
        beq     $v1, $v0, data_ready_descriptor
        ori     $v0, $zero, 11
        bne     $v1, $v0, cd_service_return     # another sector: nothing more
        nop
        jal     cd_start_sector_dma
        nop
        j       cd_set_state
        ori     $v0, $zero, 12
data_ready_descriptor:
        jal     cd_start_sector_dma
        nop
        ori     $v0, $zero, 8
        placed_at 0x80030FC8
cd_set_state:
        j       cd_service_return
        sw      $v0, CD_STATE($s0)

# Completion: the status byte read, then the handler of states 1-13 from the completion table.
        shell_routine cd_on_completion, 0x80030FD0, 0x80031014
        lui     $v1, 0xBF80
        ori     $v1, $v1, 0x1800
        sb      $zero, 0($v1)
        lbu     $a0, 1($v1)
        lw      $v1, CD_STATE($s0)
        nop
        addiu   $v1, $v1, -1
        sltiu   $v0, $v1, 13
        beq     $v0, $zero, cd_service_return   # states 0 and 14 have no completion handler
        sll     $v1, $v1, 2
        lui     $v0, %hi(COMPLETION_TABLE)
        ori     $v0, $v0, %lo(COMPLETION_TABLE)
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jr      $v0
        nop

# State 1: the first Init is done; Init again, the error count cleared. Then the tail that writes the
# command v1 (v0 = 0x1F800000, index 0 selected).
        shell_routine cd_init_again, 0x80031014, 0x80031038
        ori     $v1, $zero, 2
        sw      $v1, CD_STATE($s0)
        sw      $zero, CD_ERRORS($s0)
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        j       cd_send_command
        ori     $v1, $zero, 0x0A
        placed_at 0x80031030
cd_send_command:
        j       cd_service_return
        sb      $v1, 0x1801($v0)

# State 2: the second Init is done; GetTN, the error count cleared. The GetTN tail is also the retry
# of state 3.
        shell_routine cd_ask_track_numbers, 0x80031038, 0x80031058
        ori     $v1, $zero, 3
        sw      $v1, CD_STATE($s0)
        sw      $zero, CD_ERRORS($s0)
        nop
        placed_at 0x80031048
cd_send_gettn:
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        j       cd_send_command
        ori     $v1, $zero, 0x13

# State 4: GetID's second answer; its seven further bytes drained unread, then Setmode 0.
        shell_routine cd_select_mode, 0x80031058, 0x80031094
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        ori     $v1, $zero, 7
        nop
id_drain_byte:
        addiu   $v1, $v1, -1
        lbu     $a0, 0x1801($v0)
        bne     $v1, $zero, id_drain_byte
        nop
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)              # mode 0: 2048 data bytes a sector
        ori     $v1, $zero, 0x0E
        sb      $v1, 0x1801($v0)
        ori     $v0, $zero, 5
        j       cd_set_state
        nop

# State 9: sector 16 is in the buffer. An ISO-9660 volume descriptor ("CD001", version 1; its type is
# not looked at) leads to the Setloc of its root directory, state 10; anything else restarts the probe.
        shell_routine cd_check_descriptor, 0x80031094, 0x80031260
        lui     $a0, %hi(CD_BUFFER)
        ori     $a0, $a0, %lo(CD_BUFFER)
        lbu     $v0, 1($a0)
        ori     $v1, $zero, 0x43                # 'C'
        bne     $v0, $v1, cd_restart
        ori     $v1, $zero, 0x44                # 'D'
        lbu     $v0, 2($a0)
        nop
        bne     $v0, $v1, cd_restart
        ori     $v1, $zero, 0x30                # '0'
        lbu     $v0, 3($a0)
        nop
        bne     $v0, $v1, cd_restart
        nop
        lbu     $v0, 4($a0)
        nop
        bne     $v0, $v1, cd_restart
        ori     $v1, $zero, 0x31                # '1'
        lbu     $v0, 5($a0)
        nop
        bne     $v0, $v1, cd_restart
        ori     $v1, $zero, 1                   # the version
        lbu     $v0, 6($a0)
        nop
        beq     $v0, $v1, descriptor_good
        nop
        placed_at 0x800310FC
cd_restart:                                     # Init again after the delay
        ori     $v0, $zero, 1
        sw      $v0, CD_STATE($s0)
        placed_at 0x80031104
cd_retry_store:                                 # v0 = the retry counter's new value
        j       cd_service_return
        sw      $v0, CD_RETRY($s2)
descriptor_good:
        # The root directory's location, at buffer + 158, is not word-aligned: its halves are put
        # together in the frame's scratch word.
        lhu     $v0, 0x9E($a0)
        lhu     $v1, 0xA0($a0)
        sh      $v0, 0x10($sp)
        sh      $v1, 0x12($sp)
        lw      $v0, 0x10($sp)
        ori     $a1, $zero, 4500                # sectors a minute
        addiu   $v0, $v0, 150                   # the two seconds before LBA 0
        nop
        bne     $a1, $zero, 1f
        divu    $zero, $v0, $a1
        break   7
1:      mflo    $a3                             # minutes
        mfhi    $v0                             # sectors into the minute
        ori     $a2, $zero, 75
        ori     $a0, $zero, 750
        ori     $a1, $zero, 10
        bne     $a2, $zero, 1f
        divu    $zero, $v0, $a2
        break   7
1:      mflo    $v1                             # seconds
        mfhi    $t1                             # frames
        nop
        nop
        nop
        bne     $a1, $zero, 1f
        divu    $zero, $a3, $a1
        break   7
1:      mflo    $a3
        mfhi    $a2
        sll     $a3, $a3, 4
        bne     $a0, $zero, 1f
        divu    $zero, $v0, $a0                 # the tens of the seconds
        break   7
1:      mflo    $v0
        sll     $v0, $v0, 4
        bne     $a1, $zero, 1f
        divu    $zero, $v1, $a1
        break   7
1:      mfhi    $v1
        addu    $a3, $a3, $a2                   # the minute in BCD (100 and up carry into the top)
        addu    $v0, $v0, $v1                   # the second
        bne     $a1, $zero, 1f
        divu    $zero, $t1, $a1
        break   7
1:      mflo    $a0
        mfhi    $t1
        sll     $a0, $a0, 4
        addu    $a0, $a0, $t1                   # the frame
        lui     $v1, 0x1F80
        sb      $zero, 0x1800($v1)
        sb      $a3, 0x1802($v1)
        sb      $v0, 0x1802($v1)
        sb      $a0, 0x1802($v1)
        ori     $v0, $zero, 0x02
        sb      $v0, 0x1801($v1)                # Setloc
        j       cd_service_return
        sw      $a1, CD_STATE($s0)              # 10
        placed_at 0x800311F0
        # The directory search's record test (s1 = the record, s3 = the buffer's end, s4 = 0x80040000,
        # s5 = the 12-character name, v0 = 0): a name of 9 or 12 characters is compared with the name
        # of its length through A0 0x18; then the next record, while it starts inside the buffer.
dir_record_test:
        lbu     $a2, 32($s1)                    # the name's length, also the count compared
        ori     $v1, $zero, 9
        beq     $a2, $v1, dir_name_exe
        nop
        ori     $v1, $zero, 12
        bne     $a2, $v1, dir_next_record       # other lengths never match
        move    $a1, $s5
dir_compare:
        addiu   $a0, $s1, 33
        jal     A0_VECTOR
        ori     $t1, $zero, 0x18
        sltiu   $v0, $v0, 1                     # found when the names agree
dir_next_record:
        lbu     $v1, 0($s1)
        nop
        addu    $s1, $s1, $v1
        sltu    $v1, $s1, $s3
        bne     $v1, $zero, dir_record_head     # only the first sector is searched
        nop
        placed_at 0x80031234
dir_search_end:
        bne     $v0, $zero, dir_found
        nop
        j       cd_restart
        nop
dir_name_exe:
        addiu   $a1, $s4, FILE_NAME_EXE
        j       dir_compare
        nop
dir_found:
        ori     $v0, $zero, 14
        sw      $v0, CD_STATE($s0)
        j       cd_service_return
        nop

# State 13: the root directory's first sector is in the buffer; its records are searched from the
# start until a zero length byte or the buffer's end. A name found gives state 14.
        shell_routine cd_search_directory, 0x80031260, 0x800312A0
        lui     $s1, %hi(CD_BUFFER)
        ori     $s1, $s1, %lo(CD_BUFFER)
        lui     $s3, 0x8004
        ori     $s3, $s3, CD_ERRORS             # the buffer's end
        lui     $s4, 0x8004
        lui     $s5, %hi(FILE_NAME_CNF)
        ori     $s5, $s5, %lo(FILE_NAME_CNF)
        move    $v0, $zero
        placed_at 0x80031280
dir_record_head:
        lbu     $v1, 0($s1)
        nop
        beq     $v1, $zero, dir_search_end
        nop
        bne     $v0, $zero, cd_set_state        # the record before held a wanted name
        ori     $v0, $zero, 14
        j       dir_record_test
        move    $v0, $zero

# Acknowledge: the handler of states 1-10 from the acknowledge table; it reads the response itself.
        shell_routine cd_on_acknowledge, 0x800312A0, 0x800312D4
        lw      $v1, CD_STATE($s0)
        nop
        addiu   $v1, $v1, -1
        sltiu   $v0, $v1, 10
        beq     $v0, $zero, cd_service_return   # states 0 and 11-14: the response stays unread
        sll     $v1, $v1, 2
        lui     $v0, %hi(ACKNOWLEDGE_TABLE)
        ori     $v0, $v0, %lo(ACKNOWLEDGE_TABLE)
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jr      $v0
        nop

# A response byte read and dropped; nothing sent.
        shell_routine cd_drain_byte, 0x800312D4, 0x800312EC
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1800
        sb      $zero, 0($v0)
        lbu     $v1, 1($v0)
        j       cd_service_return
        nop

# State 3: GetTN's three bytes drained; GetID, state 4.
        shell_routine cd_ask_id, 0x800312EC, 0x80031310
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a0, 0x1801($v0)
        lbu     $a1, 0x1801($v0)
        lbu     $a2, 0x1801($v0)
        nop
        ori     $v1, $zero, 4
        j       cd_send_getid
        sw      $v1, CD_STATE($s0)

# State 5: Setmode acknowledged; Setloc 00:02:16, sector 16, where the volume descriptor lies.
        shell_routine cd_seek_descriptor, 0x80031310, 0x80031344
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a0, 0x1801($v0)
        ori     $v1, $zero, 0x02
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)              # minute 00
        sb      $v1, 0x1802($v0)                # second 02
        ori     $a1, $zero, 0x16
        sb      $a1, 0x1802($v0)                # frame 16
        sb      $v1, 0x1801($v0)                # Setloc
        ori     $v0, $zero, 6
        j       cd_set_state
        nop

# State 6: Setloc acknowledged; ReadN, state 7. Then the tail that stores v1 as the state and sends
# ReadN (v0 = 0x1F800000).
        shell_routine cd_read_descriptor, 0x80031344, 0x80031368
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a0, 0x1801($v0)
        j       cd_send_readn
        ori     $v1, $zero, 7
        placed_at 0x80031358
cd_send_readn:
        sw      $v1, CD_STATE($s0)
        sb      $zero, 0x1800($v0)
        j       cd_send_command
        ori     $v1, $zero, 0x06

# State 10: the root directory's Setloc acknowledged; ReadN, state 11.
        shell_routine cd_read_directory, 0x80031368, 0x80031380
        lui     $v1, 0x1F80
        sb      $zero, 0x1800($v1)
        lbu     $a0, 0x1801($v1)
        lui     $v0, 0x1F80
        j       cd_send_readn
        ori     $v1, $zero, 11

# Stops the probe: state 0, from which only error interrupts still act.
        shell_routine cd_stop, 0x80031380, 0x80031388
        j       cd_service_return
        sw      $zero, CD_STATE($s0)

# Error: status and error code drained and counted; the 21st error since the count was last cleared
# restarts the probe; every error arms the retry delay.
        shell_routine cd_on_error, 0x80031388, 0x800313CC
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1800
        sb      $zero, 0($v0)
        lbu     $a0, 1($v0)
        lbu     $a1, 1($v0)
        lui     $v1, 0x8004
        lw      $a2, CD_ERRORS($v1)
        ori     $a3, $zero, 20
        addiu   $a0, $a2, 1
        sw      $a0, CD_ERRORS($v1)
        nop
        bne     $a2, $a3, error_arm_retry
        nop
        ori     $v0, $zero, 1
        sw      $v0, CD_STATE($s0)
error_arm_retry:
        j       cd_retry_store
        ori     $v0, $zero, 1

# The names the directory search looks for: the boot's default executable (compared over 9 characters)
# and the boot's configuration file (12), so the shell accepts a disc the boot can start.
        shell_data cd_file_names, 0x800434E8, 0x80043504
        .ascii  "PSX.EXE;1"
        .byte   0, 0, 0
        .ascii  "SYSTEM.CNF;1"
        .byte   0, 0, 0, 0

# The interrupt-type table (types 1-5), then the completion and acknowledge tables by cd_state - 1.
# The words the probe's chain does not need name handlers that send nothing: a completion's status byte
# has been read already, an acknowledge's byte is drained.
        shell_data cd_interrupt_type_table, 0x800435B4, 0x800435C8
        .word   cd_on_data_ready                   # 1 data ready
        .word   cd_on_completion                   # 2 completion
        .word   cd_on_acknowledge                  # 3 acknowledge
        .word   cd_drain_byte                   # 4 data end
        .word   cd_on_error                        # 5 error
        shell_data cd_completion_table, 0x800435C8, 0x800435FC
        .word   cd_init_again                   # 1: the first Init done
        .word   cd_ask_track_numbers            # 2: the second Init done
        .word   cd_service_return               # 3
        .word   cd_select_mode                  # 4: GetID's identification
        .word   cd_service_return               # 5
        .word   cd_service_return               # 6
        .word   cd_service_return               # 7
        .word   cd_service_return               # 8: Pause done before the transfer
        .word   cd_check_descriptor             # 9: Pause done, the descriptor in the buffer
        .word   cd_service_return               # 10
        .word   cd_service_return               # 11
        .word   cd_service_return               # 12
        .word   cd_search_directory             # 13: Pause done, the directory in the buffer
        shell_data cd_acknowledge_table, 0x800435FC, 0x80043624
        .word   cd_drain_byte                   # 1: Init
        .word   cd_drain_byte                   # 2: the second Init
        .word   cd_ask_id                       # 3: GetTN
        .word   cd_drain_byte                   # 4: GetID's first answer
        .word   cd_seek_descriptor              # 5: Setmode
        .word   cd_read_descriptor              # 6: Setloc 00:02:16
        .word   cd_drain_byte                   # 7: ReadN
        .word   cd_drain_byte                   # 8: Pause
        .word   cd_drain_byte                   # 9
        .word   cd_read_directory               # 10: the root directory's Setloc

# The memory-card events: the card layer's start-up, which starts the card system and opens its eight
# events (four the card services deliver, four the card driver delivers, each four by how an operation
# ended), and its shutdown; the waits for an event of either class, the single test and the clears;
# and the card check, which runs the two card services on a channel and makes their outcomes one code.
#
# Every event is opened with mode 0x2000 and no handler, so a delivery only marks it; a test that finds
# the mark enables it again. The handles are plain words of the data area, written by the start-up and
# only read elsewhere; nothing checks them, so a handle of -1 (no free event) is used like any other.
# The waits have no bound: only the interrupt checks at their branches and kernel calls let the card
# driver deliver the event they wait for.
        .include "game_text.inc"

        .equ    CARD_SYSTEM_START_UP, 0x801D366C
        .equ    CARD_SYSTEM_START, 0x801D36C0
        .equ    CARD_SYSTEM_STOP, 0x801D36F8
        .equ    CARD_WRITE_TEST, 0x801D3614     # B0 0x50, then sector 0x3F written
        .equ    CARD_A0_AB, 0x801D35F4
        .equ    CARD_A0_AC, 0x801D3604
        .equ    KERNEL_A0_70, 0x801D2374
        .equ    KERNEL_B0_5B, 0x801D2454
        .equ    OPEN_EVENT, 0x801D2394
        .equ    CLOSE_EVENT, 0x801D23A4
        .equ    TEST_EVENT, 0x801D23B4
        .equ    ENABLE_EVENT, 0x801D23C4
        .equ    CRITICAL_ENTER, 0x801D23E4
        .equ    CRITICAL_LEAVE, 0x801D23F4
        .equ    SERVICE_CLASS, 0xF4000001       # the card services' events
        .equ    DRIVER_CLASS, 0xF0000011        # the card driver's events
        .equ    EVENT_MARK_ONLY, 0x2000         # the mode: a delivery marks the event
        .equ    KIND_DONE, 0x0004               # the kinds, in the handles' order
        .equ    KIND_FAILED, 0x8000
        .equ    KIND_TIMEOUT, 0x0100
        .equ    KIND_NEW_CARD, 0x2000
        .equ    SERVICE_DONE, CARD_SERVICE_EVENTS
        .equ    SERVICE_FAILED, CARD_SERVICE_EVENTS + 4
        .equ    SERVICE_TIMEOUT, CARD_SERVICE_EVENTS + 8
        .equ    SERVICE_NEW_CARD, CARD_SERVICE_EVENTS + 12
        .equ    DRIVER_DONE, CARD_DRIVER_EVENTS
        .equ    DRIVER_FAILED, CARD_DRIVER_EVENTS + 4
        .equ    DRIVER_TIMEOUT, CARD_DRIVER_EVENTS + 8
        .equ    DRIVER_NEW_CARD, CARD_DRIVER_EVENTS + 12

# Opens one event of the class and kind given, mark-only, and keeps its handle in the word given.
.macro open_card_event class, kind, handle
        lui     $a0, \class >> 16
        ori     $a0, $a0, \class & 0xFFFF
        ori     $a1, $zero, \kind
        addiu   $a2, $zero, EVENT_MARK_ONLY
        jal     OPEN_EVENT
        addu    $a3, $zero, $zero
        lui     $at, %hi(\handle)
        sw      $v0, %lo(\handle)($at)
.endm

# Makes a kernel call (ROUTINE: enable, test or close) on the handle in the word given.
.macro handle_call routine, handle
        lui     $a0, %hi(\handle)
        lw      $a0, %lo(\handle)($a0)
        jal     \routine
        nop
.endm

# The start-up (a0 as the card system's start-up is to get it): the card system started, then the
# eight events opened inside one critical section and enabled after it, in the handles' order. Its
# last word points a0 at the handles for the rest, which goes on at 0x801D1CF4. Changes what the
# kernel calls change.
        game_routine card_events_start_up, 0x801D1B88, 0x801D1CF4
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CARD_SYSTEM_START_UP
        nop
        jal     CARD_SYSTEM_START
        nop
        jal     KERNEL_A0_70
        nop
        jal     KERNEL_B0_5B
        addu    $a0, $zero, $zero
        jal     CRITICAL_ENTER
        nop
        open_card_event SERVICE_CLASS, KIND_DONE, SERVICE_DONE
        open_card_event SERVICE_CLASS, KIND_FAILED, SERVICE_FAILED
        open_card_event SERVICE_CLASS, KIND_TIMEOUT, SERVICE_TIMEOUT
        open_card_event SERVICE_CLASS, KIND_NEW_CARD, SERVICE_NEW_CARD
        open_card_event DRIVER_CLASS, KIND_DONE, DRIVER_DONE
        open_card_event DRIVER_CLASS, KIND_FAILED, DRIVER_FAILED
        open_card_event DRIVER_CLASS, KIND_TIMEOUT, DRIVER_TIMEOUT
        open_card_event DRIVER_CLASS, KIND_NEW_CARD, DRIVER_NEW_CARD
        jal     CRITICAL_LEAVE
        nop
        handle_call ENABLE_EVENT, SERVICE_DONE
        handle_call ENABLE_EVENT, SERVICE_FAILED
        handle_call ENABLE_EVENT, SERVICE_TIMEOUT
        placed_at 0x801D1CF0
        lui     $a0, %hi(SERVICE_NEW_CARD)

# The rest of the start-up: the other five events enabled, the first through the a0 left at
# 0x801D1CF0; it returns through the ra the start-up saved, v0 the last enable's.
        game_routine card_events_start_up_rest, 0x801D1CF4, 0x801D1D50
        lw      $a0, %lo(SERVICE_NEW_CARD)($a0)
        jal     ENABLE_EVENT
        nop
        handle_call ENABLE_EVENT, DRIVER_DONE
        handle_call ENABLE_EVENT, DRIVER_FAILED
        handle_call ENABLE_EVENT, DRIVER_TIMEOUT
        handle_call ENABLE_EVENT, DRIVER_NEW_CARD
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The shutdown: the eight events closed inside one critical section, in the handles' order, then the
# card system stopped; v0 the stop's. The handle words are left as they are.
        game_routine card_events_shutdown, 0x801D1D50, 0x801D1E00
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     CRITICAL_ENTER
        nop
        handle_call CLOSE_EVENT, SERVICE_DONE
        handle_call CLOSE_EVENT, SERVICE_FAILED
        handle_call CLOSE_EVENT, SERVICE_TIMEOUT
        handle_call CLOSE_EVENT, SERVICE_NEW_CARD
        handle_call CLOSE_EVENT, DRIVER_DONE
        handle_call CLOSE_EVENT, DRIVER_FAILED
        handle_call CLOSE_EVENT, DRIVER_TIMEOUT
        handle_call CLOSE_EVENT, DRIVER_NEW_CARD
        jal     CRITICAL_LEAVE
        nop
        jal     CARD_SYSTEM_STOP
        nop
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# A wait for an event of the group whose first handle is given: its four events tested in order until
# one is found marked; v0 = its place, 1 to 4. s0 holds 1 meanwhile and is kept. A marked event after
# the one found stays marked.
.macro card_event_wait name, start, end, first
        game_routine \name, \start, \end
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        addiu   $s0, $zero, 1
1:      handle_call TEST_EVENT, \first
        beq     $v0, $s0, 2f
        addiu   $v0, $zero, 1
        handle_call TEST_EVENT, \first + 4
        beq     $v0, $s0, 2f
        addiu   $v0, $zero, 2
        handle_call TEST_EVENT, \first + 8
        beq     $v0, $s0, 2f
        addiu   $v0, $zero, 3
        handle_call TEST_EVENT, \first + 12
        bne     $v0, $s0, 1b
        addiu   $v0, $zero, 4
2:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop
.endm

# Tests the four events of a group, results ignored: afterwards none of them is marked. v0 the last
# test's.
.macro card_event_clear name, start, end, first
        game_routine \name, \start, \end
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        handle_call TEST_EVENT, \first
        handle_call TEST_EVENT, \first + 4
        handle_call TEST_EVENT, \first + 8
        handle_call TEST_EVENT, \first + 12
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop
.endm

        card_event_wait card_service_wait, 0x801D1E00, 0x801D1E84, CARD_SERVICE_EVENTS

# The single test of the service events: the wait's four tests once; v0 = the place of the first found
# marked, or 0 when none was (then none changed). s0 is kept.
        game_routine card_service_test, 0x801D1E84, 0x801D1F08
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        addiu   $s0, $zero, 1
        handle_call TEST_EVENT, SERVICE_DONE
        beq     $v0, $s0, test_return   # v0 = 1 already
        lui     $a0, %hi(SERVICE_FAILED)
        lw      $a0, %lo(SERVICE_FAILED)($a0)
        jal     TEST_EVENT
        nop
        beq     $v0, $s0, test_return
        addiu   $v0, $zero, 2
        handle_call TEST_EVENT, SERVICE_TIMEOUT
        beq     $v0, $s0, test_return
        addiu   $v0, $zero, 3
        handle_call TEST_EVENT, SERVICE_NEW_CARD
        xor     $v0, $v0, $s0           # 4 when the last test found its mark, else 0
        sltiu   $v0, $v0, 1
        sll     $v0, $v0, 2
test_return:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

        card_event_clear card_service_clear, 0x801D1F08, 0x801D1F60, CARD_SERVICE_EVENTS
        card_event_wait card_driver_wait, 0x801D1F60, 0x801D1FE4, CARD_DRIVER_EVENTS
        card_event_clear card_driver_clear, 0x801D1FE4, 0x801D203C, CARD_DRIVER_EVENTS

# The card check of the channel a0 * 16 + a1 (kept in s1): A0 0xAB, its outcome waited for on the
# service events (one marked before the call counts), the first step's code in s0: 1 done, -3 failed,
# -1 timed out, and for a new card 2 after the driver events are cleared, the write test run and a
# driver event waited for. A negative code is the result at once; otherwise the service events are
# cleared, A0 0xAC is called and its outcome decides: done gives s0, failed -3, timed out -1, a new
# card -2. The routine runs on to 0x801D2344 through the five pieces after it. s0 and s1 are kept.
        game_routine card_check, 0x801D2214, 0x801D2308
        kivrel function 0x801D2214 end 0x801D230C
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        sll     $a0, $a0, 4
        sw      $s1, 20($sp)
        addu    $s1, $a1, $a0
        sw      $ra, 24($sp)
        jal     CARD_A0_AB
        addu    $a0, $s1, $zero
        jal     card_service_wait
        nop
        addiu   $v1, $zero, 2
        beq     $v0, $v1, first_failed
        slti    $v1, $v0, 3
        beq     $v1, $zero, first_upper
        addiu   $v1, $zero, 1
        beq     $v0, $v1, first_done
        nop
        b       first_other
        nop
first_upper:
        addiu   $v1, $zero, 3
        beq     $v0, $v1, first_timed_out
        addiu   $v1, $zero, 4
        beq     $v0, $v1, first_new_card
        nop
        b       first_other
        nop
first_done:
        b       first_decided
        addiu   $s0, $zero, 1
first_failed:
        b       first_decided
        addiu   $s0, $zero, -3
first_timed_out:
        b       first_decided
        addiu   $s0, $zero, -1
first_new_card:
        jal     card_driver_clear
        addiu   $s0, $zero, 2
        jal     CARD_WRITE_TEST
        addu    $a0, $s1, $zero
        jal     card_driver_wait        # its outcome is not looked at
        nop
        b       first_decided
        nop
first_other:
        addiu   $s0, $zero, -3
first_decided:
        bltz    $s0, card_check_return  # -1 or -3: the result
        addu    $v0, $s0, $zero
        jal     card_service_clear
        nop
        jal     CARD_A0_AC
        addu    $a0, $s1, $zero
        jal     card_service_wait
        nop
        addu    $v1, $v0, $zero
        addiu   $v0, $zero, 2
        beq     $v1, $v0, second_failed
        slti    $v0, $v1, 3
        beq     $v0, $zero, second_upper
        addiu   $v0, $zero, 1
        beq     $v1, $v0, second_done
        nop
        b       second_failed
        nop
second_upper:
        addiu   $v0, $zero, 3
        placed_at 0x801D2304
        beq     $v1, $v0, second_timed_out

# The delay slot of the card check's last test, an entry of its own: v0 = 4, then the test of a new card.
        game_routine card_check_four, 0x801D2308, 0x801D230C
        addiu   $v0, $zero, 4

# A second outcome of 4 (in v1, v0 = 4) gives -2, any other -3, into s0.
        game_routine card_check_new_card, 0x801D230C, 0x801D231C
        bne     $v1, $v0, second_result
        addiu   $s0, $zero, -3
        b       second_result
        addiu   $s0, $zero, -2

# A second outcome of 3 gives -1.
        game_routine card_check_timed_out, 0x801D231C, 0x801D2324
second_timed_out:
        b       second_result
        addiu   $s0, $zero, -1

# A second outcome of 2 (and any not 1 to 4 below 3) gives -3.
        game_routine card_check_failed, 0x801D2324, 0x801D2328
second_failed:
        addiu   $s0, $zero, -3

# v0 = s0: the first step's code after a second outcome of 1, or the code the pieces before set.
        game_routine card_check_result, 0x801D2328, 0x801D232C
second_done:
second_result:
        addu    $v0, $s0, $zero

        game_routine card_check_return_piece, 0x801D232C, 0x801D2344
card_check_return:
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

#include <gtest/gtest.h>

#include <cstring>

#include "core/cycles.h"
#include "core/load_timing.h"
#include "psx_codegen.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"

namespace {

class CycleHelpers : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_psx_load_delay = 1;
        // A far deadline, so charges batch the way they do in the middle of a frame.
        psx_next_service_cycle = 1000000;
    }
    void TearDown() override { g_psx_load_delay = -1; }
    u64 now() { return psx_get_cycle_count(); }
    TempDir dir;
    CPUState cpu;
};

TEST_F(CycleHelpers, RamLoadsCostTheirLatencyAndGiveCredit)
{
    psx_store_le32(ram + 0x100, 0x11111111);
    psx_store_le32(ram + 0x104, 0x22222222);

    u64 t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000100, kT0, 1u << kA0), 0x11111111u);
    EXPECT_EQ(now() - t, 1u + 7u) << "a load after a non-load: its own cycle and 7";
    t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000104, kT1, 1u << kA0), 0x22222222u);
    EXPECT_EQ(now() - t, 1u + 5u) << "right after a load: 1 and 5";

    // The second load's credit: the delay slot does not use it, then it pays for untouched instructions.
    t = now();
    psx_cyc_step(&cpu, 1u << kT2);  // delay slot
    EXPECT_EQ(now() - t, 1u);
    for (int i = 0; i < 5; i++)
        psx_cyc_step(&cpu, 1u << kT2);
    EXPECT_EQ(now() - t, 1u) << "five instructions ran on the load's credit";
    psx_cyc_step(&cpu, 1u << kT2);
    EXPECT_EQ(now() - t, 2u) << "credit exhausted";
}

TEST_F(CycleHelpers, TouchingTheLoadedRegisterCancelsTheCredit)
{
    psx_cyc_load_word(&cpu, 0x80000100, kT0, 1u << kA0);
    psx_cyc_step(&cpu, 0);  // delay slot
    u64 t = now();
    // One instruction after the delay slot: the credit step comes before the touch, so it is still free.
    psx_cyc_step(&cpu, 1u << kT0);
    EXPECT_EQ(now() - t, 0u);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(now() - t, 2u) << "after the touch every instruction pays";
}

TEST_F(CycleHelpers, LoadIntoThePendingDestinationCommitsIntoSlotZero)
{
    psx_cyc_load_word(&cpu, 0x80000100, kT0, 0);
    EXPECT_EQ(cpu.load_pending_reg, kT0);
    psx_cyc_load_word(&cpu, 0x80000104, kT0, 0);
    EXPECT_EQ(cpu.load_last, 0) << "same destination: the pending credit goes to slot 0";
    EXPECT_EQ(cpu.load_pending_reg, kT0);
    EXPECT_EQ(cpu.load_countdown[kT0], 0);
}

// The general copy of generated code calls its loads, fetch misses and flushes out of line. Run as a general
// copy runs them between its steps, with what they owe paid at the flush, the same words leave the clock and
// the scoreboard as the interpreter's steps, which charge as they go.
TEST_F(CycleHelpers, TheGeneralCopysCallsOweWhatTheInterpretersStepsCharge)
{
    struct Board {
        u8 countdown[33], source, last, pending;
        u32 pending_count;
        bool operator==(const Board&) const = default;
    };
    auto board = [&] {
        Board b{};
        std::memcpy(b.countdown, cpu.load_countdown, sizeof b.countdown);
        b.source = cpu.load_source, b.last = cpu.load_last, b.pending = cpu.load_pending_reg;
        b.pending_count = cpu.load_pending_count;
        return b;
    };
    auto set_board = [&](const Board& b) {
        std::memcpy(cpu.load_countdown, b.countdown, sizeof b.countdown);
        cpu.load_source = b.source, cpu.load_last = b.last, cpu.load_pending_reg = b.pending;
        cpu.load_pending_count = b.pending_count;
    };
    psx_store_le32(ram + 0x100, 0x11111111);
    psx_store_le16(ram + 0x104, 0x2222);
    const Board start = board();
    const u32 pc = 0x80000200;  // a line the cache does not hold yet

    // A word load and its delay slot, two words on its credit, one that touches its register; a half load
    // right after, its delay slot, and a plain step after one that found nothing pending.
    psx_icache_reset();
    u64 t = now();
    psx_icache_fetch(&cpu, pc);
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000100, kT0, 1u << kA0), 0x11111111u);
    psx_cyc_step(&cpu, 1u << kT2);
    psx_cyc_step(&cpu, 1u << kT2);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 1u << kT0);
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x80000104, kT1, 1u << kA0), 0x2222u);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 1u << kT1);
    const u64 charged = now() - t;
    const Board interpreted = board();

    set_board(start);
    psx_icache_reset();
    g_psx_cyc_bb_defer = 1;
    t = now();
    u32 owed = 2;  // owed from earlier words: the miss pays it first
    psx_gen_fetch(&cpu, pc, owed);
    EXPECT_EQ(owed, 0u);
    EXPECT_EQ(psx_gen_load_word(&cpu, 0x80000100, kT0, 1u << kA0, owed), 0x11111111u);
    psx_gen_step(&cpu, 1u << kT2, owed);
    psx_gen_step(&cpu, 1u << kT2, owed);
    psx_gen_step(&cpu, 0, owed);
    psx_gen_step(&cpu, 1u << kT0, owed);
    EXPECT_EQ(psx_gen_load_half(&cpu, 0x80000104, kT1, 1u << kA0, owed), 0x2222u);
    psx_gen_step(&cpu, 0, owed);
    psx_gen_step(&cpu, 0, owed);
    psx_gen_step_in_run(&cpu, 1u << kT1, owed);
    EXPECT_GT(owed, 0u) << "nothing is paid before the flush";
    psx_gen_flush(owed);
    EXPECT_EQ(owed, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the flush commits the batch";
    g_psx_cyc_bb_defer = 0;
    EXPECT_EQ(now() - t, charged + 2);
    EXPECT_TRUE(board() == interpreted);
}

// A miss fills its line from the fetched word to the line's end and costs 7 less the word's place in
// the line; the words before it stay invalid and miss again. An uncached fetch costs 4 and fills nothing.
TEST_F(CycleHelpers, AnInstructionMissFillsItsLineFromTheFetchedWord)
{
    struct Case {
        u32 pc;
        u32 cost;
        bool cached;
    };
    const Case cases[] = {
        {0x80000240, 7, true}, {0x80000244, 6, true}, {0x80000248, 5, true},
        {0x8000024C, 4, true}, {0x80000FF8, 5, true}, {0xA0000248, 4, false},
    };
    g_psx_icache_active = 1;
    for (const Case& c : cases) {
        psx_icache_reset();
        psx_cyc_batch_flush();
        u64 t = now();
        psx_icache_fetch(&cpu, c.pc);
        psx_cyc_batch_flush();
        EXPECT_EQ(now() - t, c.cost) << std::hex << c.pc;
        const u32 base = c.pc & ~0xFu;
        for (u32 k = 0; k < 4; k++) {
            const u32 word = base + 4 * k;
            EXPECT_EQ(psx_gen_fetch_hits(word), c.cached && word >= c.pc) << std::hex << c.pc << " word " << word;
        }
        // Nothing outside the line was touched: its neighbours' words still miss.
        EXPECT_FALSE(psx_gen_fetch_hits(base + 0x10)) << std::hex << c.pc;
        EXPECT_FALSE(psx_gen_fetch_hits(base - 4)) << std::hex << c.pc;
        // A word of the line fetched again costs nothing; one before the fetched word misses.
        t = now();
        psx_icache_fetch(&cpu, c.pc);
        psx_cyc_batch_flush();
        EXPECT_EQ(now() - t, c.cached ? 0u : 4u) << std::hex << c.pc;
    }
    g_psx_icache_active = -1;
}

TEST_F(CycleHelpers, LoadDelayOffMakesRamLoadsFree)
{
    g_psx_load_delay = 0;
    psx_store_le32(ram + 0x200, 0xABCD);
    u64 t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000200, kT0, 0), 0xABCDu);
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x80000200, kT0, 0), 0xABCD);
    EXPECT_EQ(now() - t, 0u);
    EXPECT_EQ(cpu.load_pending_reg, PSX_LOAD_REG_NONE);
}

TEST_F(CycleHelpers, SlowPathChargesTheSameForRamAndWaitStatesElsewhere)
{
    // Bytes always go the slow way; for main RAM the charge equals the fast path's.
    u64 t = now();
    psx_cyc_load_byte(&cpu, 0x80000100, kT0, 0);
    EXPECT_EQ(now() - t, 1u + 7u);

    struct Case {
        const char* what;
        u32 address;
        int size;
        u32 wait;
    } cases[] = {
        {"CD-ROM byte", 0x1F801800, 1, 6},
        {"SPU halfword", 0x1F801C00, 2, 16},
        {"SPU word", 0x1F801C00, 4, 36},
        {"timer word", 0x1F801100, 4, 1},
        {"BIOS word", 0xBFC00000, 4, 0},
        // Each side of a register block's edge.
        {"last memory-control word", 0x1F801020, 4, 1},
        {"the word after it", 0x1F801024, 4, 0},
        {"RAM size word", 0x1F801060, 4, 0},
        {"GPUSTAT", 0x1F801814, 4, 1},
        {"last CD-ROM byte", 0x1F80180F, 1, 6},
        {"first byte after the CD-ROM", 0x1F801810, 1, 1},
        {"last SPU halfword", 0x1F801FFE, 2, 16},
        {"expansion 2 byte", 0x1F802000, 1, 0},
        {"last timer word", 0x1F80113C, 4, 1},
        {"past the timers", 0x1F801140, 4, 0},
    };
    for (const Case& c : cases) {
        // A quiet scoreboard: no credit outstanding and the previous instruction issued no load.
        std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
        cpu.load_source = 0;
        cpu.load_last = PSX_LOAD_REG_NONE;
        cpu.load_pending_reg = PSX_LOAD_REG_NONE;
        t = now();
        if (c.size == 1)
            psx_cyc_load_byte(&cpu, c.address, kT0, 0);
        else if (c.size == 2)
            psx_cyc_load_half(&cpu, c.address, kT0, 0);
        else
            psx_cyc_load_word(&cpu, c.address, kT0, 0);
        EXPECT_EQ(now() - t, 1u + 2u + c.wait + 2u) << c.what;
    }
}

TEST_F(CycleHelpers, BatchDefersInsideGeneratedCodeAndFlushCommits)
{
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 200; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 200u) << "nested: the batch grows without limit checks";
    u64 committed = psx_cycle_count;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, committed + 200);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;

    // Outside generated code the batch is committed once it reaches its limit (64 at most).
    committed = psx_cycle_count;
    for (int i = 0; i < 64; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, committed + 64);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleHelpers, PassedDeadlineCommitsEveryChargeAndServices)
{
    psx_next_service_cycle = psx_cycle_count;  // reached
    u64 committed = psx_cycle_count;
    psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, committed + 3) << "limit 1: the charge commits at once";
    EXPECT_GT(psx_next_service_cycle, psx_cycle_count) << "the service set a new deadline";
}

TEST_F(CycleHelpers, ChargesDuringDeviceServiceGoStraightToTheCounter)
{
    psx_in_device_service = 1;
    psx_next_service_cycle = 0;
    u64 committed = psx_cycle_count;
    psx_cyc_charge(9);
    EXPECT_EQ(psx_cycle_count, committed + 9);
    EXPECT_EQ(psx_next_service_cycle, 0u) << "no re-entry into the device service";
    psx_in_device_service = 0;
}

TEST_F(CycleHelpers, BatchOverflowCommitsBothParts)
{
    g_psx_cyc_bb_defer = 1;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    u64 committed = psx_cycle_count;
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, committed + 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

// A quiet copy's multiply and divide owe their cycles where paying would only grow the batch, and start
// the unit at the cycle paying first would have given it; anywhere else they pay, and forget what the
// copy's tests found. While the copy keeps the last interrupt check's answer (a room in `known`), the
// batch is empty and the start and the wait read the clock with only what is owed added. The wait that
// follows forgets what the tests found where it stalls.
TEST_F(CycleHelpers, TheMultiplyUnitStartsOwingAsItWouldAfterPaying)
{
    constexpr u32 kTestsOnly = 0x3u, kAnswerKept = 0x1Bu;  // the two test bits; with them a room of 3
    struct Case {
        const char* what;
        i32 defer;
        u32 batch;
        u32 known;
        bool owes;
    } cases[] = {
        {"inside generated code", 1, 5, kTestsOnly, true},
        {"inside generated code, the last check's answer kept", 1, 0, kAnswerKept, true},
        {"outside generated code", 0, 5, kTestsOnly, false},
        {"a batch that paying would overflow", 1, 0xFFFFFFFEu, kTestsOnly, false},
    };
    struct Run {
        u64 clock, ready;
        u32 hi, lo, owed, known;
    };
    for (const Case& c : cases) {
        for (const bool divide : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (divide ? ", divu" : ", mult"));
            const u64 start = psx_cycle_count;
            auto run = [&](bool owing) {
                psx_cycle_count = start;
                g_psx_cyc_batch = c.batch;
                g_psx_cyc_bb_defer = c.defer;
                u32 owed = 3, known = c.known;
                if (owing) {
                    // As a quiet copy makes it: the start that calls nothing, else the one that pays.
                    const u32 latency =
                        divide ? psx_gen_divu_hilo(&cpu, 100, 7) : psx_gen_mult_hilo(&cpu, 3, 0xFFFFFFFEu);
                    if (!psx_gen_muldiv_started(&cpu, latency, owed, known))
                        psx_gen_muldiv_start_called(&cpu, latency, owed, known);
                } else {
                    psx_gen_pay(owed);
                    if (divide)
                        psx_gen_divu(&cpu, 100, 7);
                    else
                        psx_gen_mult(&cpu, 3, 0xFFFFFFFEu);
                }
                const Run r{psx_get_cycle_count() + owed, cpu.muldiv_ready_cycle, cpu.hi, cpu.lo, owed, known};
                g_psx_cyc_bb_defer = 0;
                psx_cyc_batch_flush();
                return r;
            };
            const Run paid = run(false), owing = run(true);
            EXPECT_EQ(owing.clock, paid.clock);
            EXPECT_EQ(owing.ready, paid.ready);
            EXPECT_EQ(owing.hi, paid.hi);
            EXPECT_EQ(owing.lo, paid.lo);
            EXPECT_EQ(owing.owed, c.owes ? 3u : 0u);
            EXPECT_EQ(owing.known, c.owes ? c.known : 0u);
        }
    }

    struct Wait {
        const char* what;
        i32 defer;
        u32 known;
        bool owes;
    } waits[] = {
        {"a wait owed", 1, kTestsOnly, true},
        {"a wait owed, the last check's answer kept", 1, kAnswerKept, true},
        {"a wait that stalls", 0, kTestsOnly, false},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.what);
        g_psx_cyc_bb_defer = w.defer;
        cpu.muldiv_ready_cycle = psx_get_cycle_count() + 20;
        u32 owed = 1, known = w.known;
        if (!psx_gen_muldiv_waited(&cpu, owed, known))
            psx_gen_muldiv_wait_called(&cpu, owed, known);
        EXPECT_EQ(known, w.owes ? w.known : 0u);
        EXPECT_EQ(owed, w.owes ? 20u : 0u) << "the step's cycle and the 19 still missing";
        g_psx_cyc_bb_defer = 0;
        psx_cyc_batch_flush();
    }
}

// A read of the unit's result whose wait the copy counted owes what the wait worked out from the clock
// owes (psx_gen_muldiv_waited, with no credit counting down), and leaves the ready cycle as it would: a
// count handed over where one compare finds it right (psx_gen_muldiv_due), and always after a start of the
// copy's own with the charges since (psx_gen_muldiv_waited_since). A count that is wrong, or a clock that
// the wait cannot read in place, leaves the wait to the copy's slow path.
TEST_F(CycleHelpers, ACountedWaitOwesWhatTheWaitFromTheClockOwes)
{
    constexpr u32 kTestsOnly = 0x3u, kAnswerKept = 0x1Bu;
    struct State {
        i32 defer;
        u32 batch, known;
    };
    struct Run {
        bool owes;
        u32 owed;
        u64 ready;
    };
    const u64 start = psx_cycle_count;
    auto set = [&](const State& s) {
        psx_cycle_count = start;
        g_psx_cyc_batch = s.batch;
        g_psx_cyc_bb_defer = s.defer;
    };
    auto done = [&](bool owes, u32 owed) {
        const Run r{owes, owed, cpu.muldiv_ready_cycle};
        g_psx_cyc_bb_defer = 0;
        psx_cyc_batch_flush();
        return r;
    };
    const State answered{1, 0, kAnswerKept}, batched{1, 4, kTestsOnly}, outside{0, 4, kTestsOnly};

    struct Due {
        const char* what;
        State state;
        s64 left;  // the ready cycle less the clock with the batch and what is owed added
        bool owes;
    } dues[] = {
        {"the count right", answered, 5, true},        {"the count right, with a batch", batched, 5, true},
        {"a cycle more left", answered, 6, false},     {"a cycle less left", answered, 4, false},
        {"outside generated code", outside, 5, false},
    };
    for (const Due& d : dues) {
        SCOPED_TRACE(d.what);
        auto run = [&](bool counted) {
            set(d.state);
            u32 owed = 3;
            cpu.muldiv_ready_cycle = psx_cycle_count + d.state.batch + owed + static_cast<u64>(d.left);
            const bool owes = counted ? psx_gen_muldiv_due<5>(&cpu, owed, d.state.known)
                                      : psx_gen_muldiv_waited<false>(&cpu, owed, d.state.known);
            return done(owes, owed);
        };
        const Run from_clock = run(false), counted = run(true);
        EXPECT_EQ(counted.owes, d.owes);
        if (counted.owes) {
            EXPECT_TRUE(from_clock.owes);
            EXPECT_EQ(counted.owed, from_clock.owed);
            EXPECT_EQ(counted.ready, from_clock.ready);
        }
    }
    for (const s64 left : {-3, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "a result ready, " << left << " left");
        set(answered);
        u32 owed = 3;
        cpu.muldiv_ready_cycle = psx_cycle_count + owed + static_cast<u64>(left);
        const u64 ready = cpu.muldiv_ready_cycle;
        // The last cycle overlaps the read, which moves the ready cycle: the slow path makes that.
        EXPECT_EQ(psx_gen_muldiv_due<0>(&cpu, owed, answered.known), left <= 0);
        EXPECT_EQ(owed, 3u);
        EXPECT_EQ(cpu.muldiv_ready_cycle, ready);
        done(false, owed);
    }

    struct Since {
        const char* what;
        bool divide;
        u32 operand;  // the multiply's first operand, whose size gives its latency
        u32 charges;  // between the start and the read
        State state;
    } sinces[] = {
        {"a short multiply", false, 0x7FF, 5, answered},
        {"a middle multiply", false, 0xFFFFF, 5, answered},
        {"a long multiply of a negative value", false, 0xFFF00000u, 5, answered},
        {"a long multiply, with a batch", false, 0x100000, 5, batched},
        {"a divide", true, 0, 35, answered},
        {"a divide on its last cycle", true, 0, 36, answered},
        {"a divide done", true, 0, 40, answered},
        {"outside generated code", true, 0, 5, outside},
    };
    for (const Since& c : sinces) {
        SCOPED_TRACE(c.what);
        auto run = [&](bool counted) {
            set(c.state);
            u32 owed = 3, known = c.state.known;
            const u32 latency = c.divide ? psx_gen_divu_hilo(&cpu, 100, 7) : psx_gen_mult_hilo(&cpu, c.operand, 3);
            if (!psx_gen_muldiv_started(&cpu, latency, owed, known))
                return done(false, owed);
            owed += c.charges;
            bool owes;
            if (!counted)
                owes = psx_gen_muldiv_waited<false>(&cpu, owed, known);
            else if (c.charges == 5)
                owes = psx_gen_muldiv_waited_since<5>(&cpu, latency, owed, known);
            else if (c.charges == 35)
                owes = psx_gen_muldiv_waited_since<35>(&cpu, latency, owed, known);
            else if (c.charges == 36)
                owes = psx_gen_muldiv_waited_since<36>(&cpu, latency, owed, known);
            else
                owes = psx_gen_muldiv_waited_since<40>(&cpu, latency, owed, known);
            return done(owes, owed);
        };
        const Run from_clock = run(false), counted = run(true);
        EXPECT_EQ(counted.owes, from_clock.owes);
        EXPECT_EQ(counted.owed, from_clock.owed);
        EXPECT_EQ(counted.ready, from_clock.ready);
    }
}

// The room an answered check leaves is the lesser of the cycles to the devices' deadline and the quick
// checks left before the full check's polls. Every check made again owes at least one more cycle than the
// last, so the countdown never runs out under one: the check made again does not test it.
TEST_F(CycleHelpers, AnAnsweredCheckLeavesNoMoreRoomThanQuickChecksLeft)
{
    struct Case {
        const char* what;
        u64 to_deadline;
        u32 quick_left;
        u32 room;
    } cases[] = {
        {"the deadline nearer", 2, 100, 2},
        {"the quick checks fewer", 1000, 3, 3},
        {"no quick check left", 1000, 0, 0},
    };
    const u32 saved_left = g_psx_irq_quick_left;
    const u64 saved_sr = g_psx_irq_quick_sr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_psx_cyc_bb_defer = 1;
        psx_next_service_cycle = psx_cycle_count + c.to_deadline;
        g_psx_irq_quick_left = c.quick_left;
        u32 known = 3u;
        psx_gen_check_answered(known);
        EXPECT_EQ(known >> kPsxGenRoomShift, c.room);
        EXPECT_EQ(known & 3u, 3u);
        EXPECT_EQ(psx_gen_answer_holds(known), c.room != 0);
        u32 passed = 0;
        for (u32 owed = 1; owed <= c.room + 1; owed++)
            passed += psx_gen_check_again(owed, known) ? 1 : 0;
        EXPECT_EQ(passed, c.room == 0 ? 0 : c.room - 1) << "each check owes one cycle more than the last";
        EXPECT_EQ(g_psx_irq_quick_left, c.quick_left - passed) << "counted, and never run out";
    }
    g_psx_cyc_bb_defer = 0;
    psx_next_service_cycle = 1000000;
    g_psx_irq_quick_left = saved_left;
    g_psx_irq_quick_sr = saved_sr;
}

TEST_F(CycleHelpers, UnalignedLoadsAndStores)
{
    psx_store_le32(ram + 0x300, 0x44332211);
    const u32 old = 0xAABBCCDD;
    struct Case {
        u32 k, lwl, lwr, swl, swr;
    } cases[] = {
        {0, 0x11BBCCDD, 0x44332211, 0x443322AA, 0xAABBCCDD},
        {1, 0x2211CCDD, 0xAA443322, 0x4433AABB, 0xBBCCDD11},
        {2, 0x332211DD, 0xAABB4433, 0x44AABBCC, 0xCCDD2211},
        {3, 0x44332211, 0xAABBCC44, 0xAABBCCDD, 0xDD332211},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_lwl(&cpu, 0x80000300 + c.k, old, kT0, 0), c.lwl) << c.k;
        EXPECT_EQ(psx_lwr(&cpu, 0x80000300 + c.k, old, kT0, 0), c.lwr) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
        psx_swl(&cpu, 0x80000300 + c.k, old);
        EXPECT_EQ(psx_load_le32(ram + 0x300), c.swl) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
        psx_swr(&cpu, 0x80000300 + c.k, old);
        EXPECT_EQ(psx_load_le32(ram + 0x300), c.swr) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
    }
}

// A misaligned fast load at the very top of 8 MiB of RAM must stay inside the host buffer.
TEST_F(CycleHelpers, MisalignedFastLoadsAtTheTopOfRamStayInside)
{
    test_machine_boot(&cpu, dir, true);
    psx_next_service_cycle = 1000000;
    ram[PSX_RAM_BUFFER_SIZE - 1] = 0x5A;
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x807FFFFF, kT0, 0), 0x5Au) << "the guard bytes after RAM read as 0";
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x807FFFFF, kT0, 0), 0x5A);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x807FFFFE), psx_read_word(0x807FFFFE)) << "LWC2 near the end uses the bus";
}

}  // namespace

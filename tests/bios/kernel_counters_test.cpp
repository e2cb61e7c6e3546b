// The root counters in lockstep: the register calls program, read, enable, disable and reset a timer
// by the low half of a0; the installer masks the four sources, sets the fast-acknowledge words and
// pushes the four records; a verifier delivers its counter's event only when the source is enabled and
// pending; a handler acknowledges its source alone and ends the exception, or with its word at 0 lets
// the walk go on.
#include <gtest/gtest.h>

#include <vector>

#include "devices/interrupts.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
// Calls the counter routines on a simulated machine and checks their answers, the pending sources
// in kStat, the enabled ones in kMask, and the log of stores. half_stores picks the timer register
// writes out of that log, so both their addresses and their order are compared. The last two tests
// go through kCounters, which ties a counter to its routines and interrupt source. They drive the
// two halves of a record apart: the verifier delivers an event and leaves the source pending, and
// the handler acknowledges it when its fast-acknowledge word is set.
constexpr u32 kStat = 0x1F801070, kMask = 0x1F801074;

// Drops the three segment bits, so a register compares equal through any of its mirrors:
// 0xBF801104 and 0x1F801104 both give 0x1F801104.
u32 phys(u32 a) { return a & 0x1FFFFFFF; }

// One 16-bit store, its address already physical. The equality lets whole vectors be compared, and
// the stream operator below makes a mismatch readable.
struct HalfStore {
    u32 address, value;
    bool operator==(const HalfStore& o) const { return address == o.address && value == o.value; }
};

// `from` is the size of the log before the call under test. Stores of other sizes, such as those
// to the interrupt mask, are left out, and the order is kept. Values are cut to the 16 bits that
// reach the register.
std::vector<HalfStore> half_stores(BiosMachine& m, size_t from)
{
    std::vector<HalfStore> out;
    for (size_t i = from; i < m.stores().size(); i++)
        if (m.stores()[i].size == 2)
            out.push_back({phys(m.stores()[i].address), m.stores()[i].value & 0xFFFF});
    return out;
}

std::ostream& operator<<(std::ostream& os, const HalfStore& s)
{
    return os << std::hex << "{0x" << s.address << ", 0x" << s.value << "}";
}

// A v0 of 0 means the call refused the counter, and `stores` must then be empty.
struct ProgramCase {
    u32 counter, target, flags;
    u32 v0;
    std::vector<HalfStore> stores;
};

TEST(KernelCounters, ProgrammingWritesModeZeroThenTheTargetThenTheBuiltMode)
{
    // In the first row the low half of 0xF2000001 picks counter 1, whose mode is at 0x1F801114 and
    // target at 0x1F801118, and 0x12345 is cut to 0x2345. The mode starts from 0x48; flag 0x1000
    // adds 0x10, flag 0x10 adds 1 and, for counter 1, flag 1 adds 0x100, which gives 0x159. In the
    // last row 0x10000 has a low half of 0, so it programs counter 0.
    const ProgramCase cases[] = {
        {0xF2000001, 0x12345, 0x1011, 1, {{0x1F801114, 0}, {0x1F801118, 0x2345}, {0x1F801114, 0x159}}},
        {0, 0x100, 0, 1, {{0x1F801104, 0}, {0x1F801108, 0x100}, {0x1F801104, 0x48}}},
        {2, 7, 0x0010, 1, {{0x1F801124, 0}, {0x1F801128, 7}, {0x1F801124, 0x49}}},
        {1, 7, 0x1000, 1, {{0x1F801114, 0}, {0x1F801118, 7}, {0x1F801114, 0x58}}},
        {3, 7, 0x1011, 0, {}},
        {0x10000, 7, 0, 1, {{0x1F801104, 0}, {0x1F801108, 7}, {0x1F801104, 0x48}}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.counter);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kernel::COUNTER_PROGRAM, {c.counter, c.target, c.flags}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(half_stores(m, before), c.stores);
            // half_stores would miss a byte or word store, so a refused call is held to the size
            // of the whole log.
            if (c.v0 == 0) {
                EXPECT_EQ(m.stores().size(), before) << "nothing written";
            }
        });
    }
}

TEST(KernelCounters, ReadResetAndTheCounterNumber)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        ASSERT_TRUE(m.call(kernel::COUNTER_PROGRAM, {1, 0xFFFF, 0}));
        // The programming call left 1 in v0; with this seed the 0 below has to be the read's own
        // answer.
        m.cpu.gpr[kV0] = 0x1234;
        ASSERT_TRUE(m.call(kernel::COUNTER_READ, {0xF2000001}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the read compares all of a0";
        ASSERT_TRUE(m.call(kernel::COUNTER_READ, {3}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        ASSERT_TRUE(m.call(kernel::COUNTER_READ, {1}));
        // The count depends on how far the timer has run by then, so only its range can be
        // checked.
        EXPECT_LE(m.cpu.gpr[kV0], 0xFFFFu) << "a halfword, zero-extended";

        size_t before = m.stores().size();
        // Unlike the read, the reset looks at the low half alone: 0x30002 is counter 2. It writes
        // the value register and leaves mode and target as they were.
        ASSERT_TRUE(m.call(kernel::COUNTER_RESET, {0x30002}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(half_stores(m, before), (std::vector<HalfStore>{{0x1F801120, 0}}));
        before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::COUNTER_RESET, {3}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.stores().size(), before);
    });
}

TEST(KernelCounters, EnableAndDisableSetAndClearTheCountersSourceInTheMask)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        // Bit 2 belongs to no counter. It has to survive all the calls below, which shows that
        // they change single bits and do not rewrite the mask.
        m.cpu.write32(kMask, 0x004);
        ASSERT_TRUE(m.call(kernel::COUNTER_ENABLE, {3}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the vertical blank is enabled all the same";
        EXPECT_EQ(m.read32(kMask) & 0x7FF, 0x005u);
        ASSERT_TRUE(m.call(kernel::COUNTER_ENABLE, {0xF2000001}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        ASSERT_TRUE(m.call(kernel::COUNTER_ENABLE, {0}));
        ASSERT_TRUE(m.call(kernel::COUNTER_ENABLE, {2}));
        // Counters 0, 1 and 2 own bits 4, 5 and 6: 0x70 on top of the earlier 0x05.
        EXPECT_EQ(m.read32(kMask) & 0x7FF, 0x075u);
        ASSERT_TRUE(m.call(kernel::COUNTER_DISABLE, {1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        // Clearing counter 1's bit 0x20 takes 0x75 to 0x55; disabling counter 3 then drops bit 0
        // and leaves 0x54.
        EXPECT_EQ(m.read32(kMask) & 0x7FF, 0x055u);
        ASSERT_TRUE(m.call(kernel::COUNTER_DISABLE, {3}));
        EXPECT_EQ(m.read32(kMask) & 0x7FF, 0x054u);
    });
}

TEST(KernelCounters, TheFastAcknowledgeSetterAnswersTheOldWord)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        ASSERT_TRUE(m.call(kernel::COUNTER_FAST_ACK_SET, {3, 7}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // The same call again: its answer is the 7 that the first one stored.
        ASSERT_TRUE(m.call(kernel::COUNTER_FAST_ACK_SET, {3, 7}));
        EXPECT_EQ(m.cpu.gpr[kV0], 7u);
        EXPECT_EQ(m.read32(kernel::COUNTER_FAST_ACK + 12), 7u);
        ASSERT_TRUE(m.call(kernel::COUNTER_FAST_ACK_SET, {4, 9}));
        EXPECT_EQ(m.read32(kernel::COUNTER_FAST_ACK + 16), 9u) << "a0 is not bounded";
    });
}

TEST(KernelCounters, TheInstallerMasksTheSourcesAndPushesCounterThreeFirstInTheChain)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        // A record already in the chain, so the test sees that the installer links its four ahead
        // of it and does not drop it.
        L::write_record(m, 0, 0, 0, 0);
        m.cpu.write32(L::kSlots + 8 * 2, L::record(0));
        m.cpu.write32(kMask, 0x7FF);
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::COUNTER_INSTALL, {2}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        // 0xFFFFFF8E has bits 0, 4, 5 and 6 clear, the four counters' sources, so 0x7FF becomes
        // 0x78E.
        EXPECT_EQ(m.read32(kMask) & 0x7FF, 0x7FFu & 0xFFFFFF8Eu);
        std::vector<u32> chain;
        // Compares raw addresses, since the kernel's records do not belong to the test's own
        // array. The limit again ends a looping chain.
        for (u32 r = m.read32(L::kSlots + 8 * 2); r && chain.size() < 8; r = m.read32(r))
            chain.push_back(r);
        const u32 rec = kernel::COUNTER_RECORDS;
        // Each push goes to the head, so pushing counters 0 to 3 in turn leaves counter 3 first
        // and the older record last.
        EXPECT_EQ(chain, (std::vector<u32>{rec + 48, rec + 32, rec + 16, rec, L::record(0)}));
        const u32 handlers[] = {kernel::COUNTER0_HANDLER, kernel::COUNTER1_HANDLER, kernel::COUNTER2_HANDLER,
                                kernel::COUNTER3_HANDLER};
        const u32 verifiers[] = {kernel::COUNTER0_VERIFIER, kernel::COUNTER1_VERIFIER, kernel::COUNTER2_VERIFIER,
                                 kernel::COUNTER3_VERIFIER};
        for (u32 n = 0; n < 4; n++) {
            EXPECT_EQ(m.read32(rec + 16 * n + kernel::RECORD_HANDLER), handlers[n]) << n;
            EXPECT_EQ(m.read32(rec + 16 * n + kernel::RECORD_VERIFIER), verifiers[n]) << n;
            EXPECT_EQ(m.read32(kernel::COUNTER_FAST_ACK + 4 * n), 1u) << n;
        }
        // Nine stores for three timers; counter 3 adds none because it has no timer registers.
        const std::vector<HalfStore> zeros = {{0x1F801104, 0}, {0x1F801108, 0}, {0x1F801100, 0},
                                              {0x1F801114, 0}, {0x1F801118, 0}, {0x1F801110, 0},
                                              {0x1F801124, 0}, {0x1F801128, 0}, {0x1F801120, 0}};
        EXPECT_EQ(half_stores(m, before), zeros) << "mode, target and value, counter by counter";
    });
}

// `bit` and `irq` must name the same source: `bit` is its place in the status and mask registers,
// `irq` the number psx_irq_raise takes.
struct Counter {
    u32 n, verifier, handler, bit, irq;
};
// Counter 3 stands for the vertical blank, so its source is bit 0 instead of following the timers
// at bits 4 to 6.
const Counter kCounters[] = {
    {0, kernel::COUNTER0_VERIFIER, kernel::COUNTER0_HANDLER, 0x10, PSX_IRQ_TIMER0},
    {1, kernel::COUNTER1_VERIFIER, kernel::COUNTER1_HANDLER, 0x20, PSX_IRQ_TIMER0 + 1},
    {2, kernel::COUNTER2_VERIFIER, kernel::COUNTER2_HANDLER, 0x40, PSX_IRQ_TIMER0 + 2},
    {3, kernel::COUNTER3_VERIFIER, kernel::COUNTER3_HANDLER, 0x01, PSX_IRQ_VBLANK},
};

// Each verifier: silent while its source is masked or not pending, then one event with specifier 2
// and v0 = 1, never acknowledging.
TEST(KernelCounters, AVerifierDeliversItsEventOnlyWhenEnabledAndPending)
{
    for (const Counter& c : kCounters) {
        SCOPED_TRACE(c.n);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m, 1);
            // The delivery routine is not replaced here. In this mode a delivery marks the event
            // block, so it can be seen as the status going from enabled to delivered.
            L::write_event(m, 0, 0xF2000000 + c.n, kernel::EVENT_ENABLED, 2, kernel::EVENT_ENABLED);
            // Writing 0 acknowledges whatever was pending, so the only source raised is the one
            // under test.
            m.cpu.write32(kStat, 0);
            m.cpu.write32(kMask, 0x7FF & ~c.bit);
            psx_irq_raise(c.irq, 0);
            ASSERT_TRUE(m.call(c.verifier));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "pending but masked";
            // Acknowledges this source alone, which turns the state round: enabled now, but no
            // longer pending.
            m.cpu.write32(kStat, ~c.bit);
            m.cpu.write32(kMask, 0x7FF);
            ASSERT_TRUE(m.call(c.verifier));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "enabled but not pending";
            // Checked after both silent calls, so the delivered status found below must come from
            // the third one.
            EXPECT_EQ(m.read32(L::event(0) + kernel::EVENT_STATUS), kernel::EVENT_ENABLED);
            psx_irq_raise(c.irq, 0);
            ASSERT_TRUE(m.call(c.verifier));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(m.read32(L::event(0) + kernel::EVENT_STATUS), kernel::EVENT_DELIVERED);
            EXPECT_EQ(m.read32(kStat) & c.bit, c.bit) << "left pending";
        });
    }
}

// Each handler: with its word at 0 it answers 0xBF800000 and leaves `i_stat` alone; with it set it
// clears its own source (and no other) and leaves through the exception return, with the handler's
// return as the return address.
TEST(KernelCounters, AHandlerAcknowledgesItsSourceAloneAndEndsTheException)
{
    for (const Counter& c : kCounters) {
        SCOPED_TRACE(c.n);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            // The handler may leave through the exception return and never come back; stopping
            // there ends the run and records the registers.
            m.stop_at(kernel::EXCEPTION_RETURN);
            m.cpu.write32(kStat, 0);
            // The four counters' sources and source 2, which none of these handlers owns: 0x75
            // pending in all.
            for (u32 s : {0u, 2u, 4u, 5u, 6u})
                psx_irq_raise(s, 0);
            const u32 pending = m.read32(kStat) & 0x7FF;
            // The argument is a verifier's answer, as the chain walk would pass it. The
            // fast-acknowledge words are still 0, because the installer has not run here.
            ASSERT_TRUE(m.call(c.handler, {1}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0xBF800000u);
            EXPECT_EQ(m.read32(kStat) & 0x7FF, pending) << "word 0: nothing acknowledged";
            m.cpu.write32(kernel::COUNTER_FAST_ACK + 4 * c.n, 1);
            // False because the call stops at the exception return and does not get back to its
            // caller.
            EXPECT_FALSE(m.call(c.handler, {1}));
            ASSERT_EQ(m.calls(kernel::EXCEPTION_RETURN).size(), 1u);
            EXPECT_EQ(m.calls(kernel::EXCEPTION_RETURN)[0].gpr[kRa], c.handler + 0x2C);
            // For counter 1 this is 0x75 without 0x20, so 0x55.
            EXPECT_EQ(m.read32(kStat) & 0x7FF, pending & ~c.bit);
        });
    }
}

}  // namespace KV_TEST_FILE

// The memory-card requests in the serial driver's two slots, the flag setters, the card status reset
// with its four event calls and the two waits that poll the card words, compiled and interpreted alike.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Guest addresses of the ROM routines under test. The three requests answer 1 in v0 when the slot
// takes them and 0 when it doesn't.
constexpr u32 kRead = 0xBFC07760, kWrite = 0xBFC07808, kStatus = 0xBFC078B0, kLastPort = 0xBFC07944;
constexpr u32 kReset = 0xBFC07578, kWaitTwo = 0xBFC07604, kWaitFive = 0xBFC0767C;
// The order matters: the wait cases pick words by index, and the value the five-way wait reports
// is the same index.
constexpr u32 kCardWords[] = {0x4C00, 0xAE9C, 0xAEA0, 0xAEA4, 0xAEA8};  // the flag word, status words 0-3
constexpr u32 kAcknowledge = 0x80060000;                                // B0 0x20 stands in through the table
// Each of kSector, kPort, kStep and kBuffer is a pair of words, slot 0's first and slot 1's four
// bytes on; kState is a pair of bytes. The counter is one word for both slots.
constexpr u32 kSector = 0x4C08, kPort = 0x4C10, kStep = 0x4C18, kBuffer = 0x4C28, kCounter = 0x4C48;
constexpr u32 kState = 0x4C4C;

void stand_in_acknowledge(BiosMachine& m)
{
    KernelLayout::place(m);
    m.cpu.write32(kernel::B0_TABLE + 4 * 0x20, kAcknowledge);
    m.stand_in(kAcknowledge, 0x42);
}

void idle_slots(BiosMachine& m)
{
    // State 1 is the one in which a slot takes a request. The counter starts at 9 so that a
    // request's clearing it to 0 can be seen.
    m.cpu.write8(kState, 1);
    m.cpu.write8(kState + 1, 1);
    m.cpu.write32(kCounter, 9);
}

TEST(CardRequests, APortSelectsItsSlotRoundingTowardZero)
{
    struct Case {
        // The slot is port / 16 as a signed division: 0x1F gives 1, and 0xFFFFFFFF is -1, which
        // gives 0. A plain arithmetic shift would give -1 there and miss the slots.
        u32 port, slot;
    } const cases[] = {{0x0F, 0}, {0x10, 1}, {0x1F, 1}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        expect_lockstep([&c](BiosMachine& m) {
            idle_slots(m);
            // Sector 1024 is the highest number accepted, and 1025 is refused in the next test, so
            // the limit is tested as greater than 1024.
            ASSERT_TRUE(m.call(kRead, {c.port, 1024, 0x80040000}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "sector 1024 is taken";
            const u32 s = 4 * c.slot;
            EXPECT_EQ(m.read32(kCounter), 0u);
            EXPECT_EQ(m.read32(kPort + s), c.port);
            EXPECT_EQ(m.read32(kBuffer + s), 0x80040000u);
            EXPECT_EQ(m.read32(kStep + s), 0x2B5Cu);
            EXPECT_EQ(m.read32(kSector + s), 1024u);
            EXPECT_EQ(m.read8(kState + c.slot), 2u);
            EXPECT_EQ(m.read8(kState + (1 - c.slot)), 1u) << "the other slot is left alone";
        });
    }
}

TEST(CardRequests, ARefusedRequestStoresNothing)
{
    struct Case {
        const char* what;
        // Each case breaks one condition and keeps the others valid, so the refusal has a single
        // cause. Port 0x20 gives slot 2 and 0xFFFFFFE0 gives -32 / 16 = -2, both outside 0 to 1.
        u32 routine, port, sector, state;
    } const cases[] = {
        {"sector 1025", kRead, 0x10, 1025, 1},
        {"a negative sector", kWrite, 0x10, 0xFFFFFFFF, 1},
        {"a busy slot", kWrite, 0x10, 3, 2},
        {"a busy slot, status", kStatus, 0x10, 0, 4},
        {"a port beyond the slots", kRead, 0x20, 3, 1},
        {"a port below the slots", kStatus, 0xFFFFFFE0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            idle_slots(m);
            m.cpu.write8(kState + 1, static_cast<u8>(c.state));
            // Counted after the set-up and just before the call, so a difference can only come
            // from the refused request.
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(c.routine, {c.port, c.sector, 0x80040000}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.stores().size(), before);
        });
    }
}

TEST(CardRequests, AWriteAndAStatusRequestFillTheSlotTheirWay)
{
    expect_lockstep([](BiosMachine& m) {
        idle_slots(m);
        ASSERT_TRUE(m.call(kWrite, {0x01, 77, 0x80050000}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kStep), 0x2F44u);
        EXPECT_EQ(m.read32(kSector), 77u);
        EXPECT_EQ(m.read8(kState), 4u);
        // Made non-zero again, so that the zero read below is the status request's own doing and
        // not left from the write.
        m.cpu.write32(kCounter, 9);
        // The sector 55 and the buffer are passed on purpose: a status request ignores both and
        // stores 0 in their place.
        ASSERT_TRUE(m.call(kStatus, {0x11, 55, 0x80050000}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kCounter), 0u);
        EXPECT_EQ(m.read32(kPort + 4), 0x11u);
        EXPECT_EQ(m.read32(kBuffer + 4), 0u);
        EXPECT_EQ(m.read32(kStep + 4), 0x330Cu);
        EXPECT_EQ(m.read32(kSector + 4), 0u);
        EXPECT_EQ(m.read8(kState + 1), 0u) << "the slot takes nothing more until the driver frees it";
        // State 0 is not idle: the same slot refuses a read that is valid in every other respect.
        ASSERT_TRUE(m.call(kRead, {0x11, 1, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // This word holds the slot number. Slot 0 still has port 0x01, so the answer 0x11 shows
        // that the number was used.
        m.cpu.write32(0x4C54, 1);
        ASSERT_TRUE(m.call(kLastPort));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x11u) << "the port of the slot reported last";
    });
}

TEST(CardRequests, EachFlagSetterStoresItsWordAndLeavesItsRegisters)
{
    struct Case {
        // v0 is left with the upper half of the address. Store offsets are signed 16-bit, so
        // 0xAEF4 is reached as 0x10000 - 0x510C, while 0x4C44 fits from 0. v1 holds the stored 1;
        // the setter that stores 0 leaves v1 alone.
        u32 routine, word, value, v0, v1;
    } const cases[] = {
        {0xBFC07704, 0xAEF4, 1, 0x10000, 1},      {0xBFC07714, 0xAEF0, 1, 0x10000, 1},
        {0xBFC07724, 0xAEEC, 1, 0x10000, 1},      {0xBFC07734, 0xAEE8, 1, 0x10000, 1},
        {0xBFC07744, 0xAEE8, 0, 0x10000, 0x5555}, {0xBFC07750, 0x4C44, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        expect_lockstep([&c](BiosMachine& m) {
            m.cpu.write32(c.word, 0x7777);
            m.cpu.gpr[kV1] = 0x5555;
            ASSERT_TRUE(m.call(c.routine));
            EXPECT_EQ(m.read32(c.word), c.value);
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kV1], c.v1);
        });
    }
}

// B0 0x20 stands in through the table: the reset's four calls in order, the last a tail call that
// returns to the reset's caller.
TEST(CardStatusReset, ClearsTheFiveWordsAndAcknowledgesTheFourCardEvents)
{
    expect_lockstep([](BiosMachine& m) {
        stand_in_acknowledge(m);
        for (u32 w : kCardWords)
            m.cpu.write32(w, 0xFFFF);
        ASSERT_TRUE(m.call(kReset));
        for (u32 w : kCardWords)
            EXPECT_EQ(m.read32(w), 0u) << std::hex << w;
        const auto& calls = m.calls(kAcknowledge);
        // Fatal, because the loop below indexes four calls.
        ASSERT_EQ(calls.size(), 4u);
        const u32 specifiers[] = {0x0004, 0x8000, 0x2000, 0x0100};
        const u32 returns[] = {0xBFC075C0, 0xBFC075D0, 0xBFC075E0, BiosMachine::kReturn};
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(calls[i].gpr[kA0], 0xF4000001u);
            EXPECT_EQ(calls[i].gpr[kA1], specifiers[i]);
            EXPECT_EQ(calls[i].gpr[kRa], returns[i]);
        }
        EXPECT_EQ(m.cpu.gpr[kV0], 0x42u);
        EXPECT_EQ(m.cpu.gpr[29], BiosMachine::kStack);
    });
}

// Which word a wait reports, with the place its reset returns to (the ra of the reset's last event
// call, a tail call): the flag word before any status word, the status words in order, and every wait
// leaving all five words clear behind it.
TEST(CardWaits, EachWaitReportsTheFirstWordSetAndConsumesTheOutcome)
{
    struct Case {
        const char* what;
        u32 wait;
        std::vector<int> set;  // indexes into kCardWords
        // The five-way wait gives the word's index: 0 for the flag, n + 1 for status n. The
        // two-way wait gives 1 for the flag and 0 for a status word. The return address tells the
        // flag path from the status path inside each wait.
        u32 v0, reset_return;
    } const cases[] = {
        {"flag and status 2, five", kWaitFive, {0, 3}, 0, 0xBFC076AC},
        {"flag and status 2, two", kWaitTwo, {0, 3}, 1, 0xBFC0762C},
        {"status 3 only, five", kWaitFive, {4}, 4, 0xBFC076DC},
        {"status 3 only, two", kWaitTwo, {4}, 0, 0xBFC07660},
        {"status 0 and 3, five", kWaitFive, {1, 4}, 1, 0xBFC076DC},
        {"status 1 only, five", kWaitFive, {2}, 2, 0xBFC076DC},
        {"status 0 only, two", kWaitTwo, {1}, 0, 0xBFC07660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            stand_in_acknowledge(m);
            for (int i : c.set)
                m.cpu.write32(kCardWords[i], 0x8001);
            // s0 belongs to the caller, so the wait has to give this value back even though it
            // calls the reset.
            m.cpu.gpr[kS0] = 0x5A5A;
            ASSERT_TRUE(m.call(c.wait));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            for (u32 w : kCardWords)
                EXPECT_EQ(m.read32(w), 0u) << std::hex << w;
            const auto& calls = m.calls(kAcknowledge);
            ASSERT_EQ(calls.size(), 4u) << "one reset";
            EXPECT_EQ(calls[3].gpr[kRa], c.reset_return);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5Au);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// With no outcome recorded a wait keeps polling: no reset, no return, and no running on into the ROM
// words that follow the second wait.
TEST(CardWaits, WithNothingRecordedAWaitKeepsPolling)
{
    for (u32 wait : {kWaitTwo, kWaitFive}) {
        SCOPED_TRACE(wait);
        expect_lockstep([wait](BiosMachine& m) {
            stand_in_acknowledge(m);
            // The run starts at the wait itself, so the stack and return address are set by hand.
            // A wait that returned would go to kReturn.
            m.cpu.gpr[kSp] = BiosMachine::kStack;
            m.cpu.gpr[kRa] = BiosMachine::kReturn;
            ASSERT_TRUE(m.run_for(wait, 30000)) << "still polling";
            // A reset would make four calls here, so an empty list shows that no outcome was
            // consumed.
            EXPECT_TRUE(m.calls(kAcknowledge).empty());
        });
    }
}

}  // namespace KV_TEST_FILE

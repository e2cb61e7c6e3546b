// The memory-card requests in the serial driver's two slots, the flag setters, and the card status
// reset with its four event calls, compiled and interpreted alike.
#include <gtest/gtest.h>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"

namespace {

// Entry points in the BIOS ROM, called directly by address. The read, write and status requests
// take the port, the sector and the buffer in that order.
constexpr u32 kRead = 0xBFC07760, kWrite = 0xBFC07808, kStatus = 0xBFC078B0, kLastPort = 0xBFC07944;
constexpr u32 kReset = 0xBFC07578;
// The sector, port, step and buffer words come in pairs, one word per slot, so slot 1's copy is 4
// bytes further on. The counter is a single word, and the state is one byte per slot.
constexpr u32 kSector = 0x4C08, kPort = 0x4C10, kStep = 0x4C18, kBuffer = 0x4C28, kCounter = 0x4C48;
constexpr u32 kState = 0x4C4C;
enum { kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kRa = 31 };

// State 1 is the value in which a slot takes a request. The counter starts at 9 because an
// accepted request sets it to 0, which could not be seen if it were 0 already.
void idle_slots(BiosMachine& m)
{
    m.cpu.write8(kState, 1);
    m.cpu.write8(kState + 1, 1);
    m.cpu.write32(kCounter, 9);
}

TEST(CardRequests, APortSelectsItsSlotRoundingTowardZero)
{
    // The slot is the port divided by 16 as a signed number. 0x1F gives 1, and 0xFFFFFFFF is -1,
    // which gives 0 when rounded toward zero; an arithmetic shift right by 4 would give -1
    // instead.
    struct Case {
        u32 port, slot;
    } const cases[] = {{0x0F, 0}, {0x10, 1}, {0x1F, 1}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        expect_lockstep([&c](BiosMachine& m) {
            idle_slots(m);
            ASSERT_TRUE(m.call(kRead, {c.port, 1024, 0x80040000}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "sector 1024 is taken";
            const u32 s = 4 * c.slot;
            EXPECT_EQ(m.read32(kCounter), 0u);
            EXPECT_EQ(m.read32(kPort + s), c.port);
            EXPECT_EQ(m.read32(kBuffer + s), 0x80040000u);
            EXPECT_EQ(m.read32(kStep + s), 0x2B5Cu);
            EXPECT_EQ(m.read32(kSector + s), 1024u);
            // A read leaves its slot in state 2, while a write leaves 4, so the state tells which
            // kind of request is pending.
            EXPECT_EQ(m.read8(kState + c.slot), 2u);
            EXPECT_EQ(m.read8(kState + (1 - c.slot)), 1u) << "the other slot is left alone";
        });
    }
}

TEST(CardRequests, ARefusedRequestStoresNothing)
{
    // Each row breaks one condition and keeps the others valid. Sector 0xFFFFFFFF is -1 and would
    // slip past a signed upper bound alone. Port 0x20 selects slot 2 and 0xFFFFFFE0, which is -32,
    // selects slot -2; both slots are idle there, so the port is the reason for the refusal.
    struct Case {
        const char* what;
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
            // Counted after the set-up, so the comparison covers the stores of the call alone.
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
        // Made nonzero again so that the status request's own clearing of the counter shows.
        m.cpu.write32(kCounter, 9);
        // The sector and the buffer passed here are nonzero on purpose: a status request ignores
        // both and leaves 0 in the slot's two words.
        ASSERT_TRUE(m.call(kStatus, {0x11, 55, 0x80050000}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kCounter), 0u);
        EXPECT_EQ(m.read32(kPort + 4), 0x11u);
        EXPECT_EQ(m.read32(kBuffer + 4), 0u);
        EXPECT_EQ(m.read32(kStep + 4), 0x330Cu);
        EXPECT_EQ(m.read32(kSector + 4), 0u);
        EXPECT_EQ(m.read8(kState + 1), 0u) << "the slot takes nothing more until the driver frees it";
        // Port 0x11 and sector 1 are both valid, so the refusal comes from state 0 alone.
        ASSERT_TRUE(m.call(kRead, {0x11, 1, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // The word at 0x4C54 holds a slot number. With 1 there, the routine returns slot 1's port
        // word, which the status request set to 0x11.
        m.cpu.write32(0x4C54, 1);
        ASSERT_TRUE(m.call(kLastPort));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x11u) << "the port of the slot reported last";
    });
}

TEST(CardRequests, EachFlagSetterStoresItsWordAndLeavesItsRegisters)
{
    // The v0 column is the upper half of the address: a store's 16-bit offset is signed, so 0xAEF4
    // is reached as 0x10000 - 0x510C, while 0x4C44 needs an upper half of 0. The clearing routine
    // stores the zero register, so v1 keeps the 0x5555 set before the call.
    struct Case {
        u32 routine, word, value, v0, v1;
    } const cases[] = {
        {0xBFC07704, 0xAEF4, 1, 0x10000, 1}, {0xBFC07714, 0xAEF0, 1, 0x10000, 1},
        {0xBFC07724, 0xAEEC, 1, 0x10000, 1}, {0xBFC07734, 0xAEE8, 1, 0x10000, 1},
        {0xBFC07744, 0xAEE8, 0, 0x10000, 0x5555}, {0xBFC07750, 0x4C44, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        expect_lockstep([&c](BiosMachine& m) {
            // 0x7777 is neither of the values stored, so a missing store shows for the clearing
            // routine too.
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
    constexpr u32 kAcknowledge = 0x80060000;
    expect_lockstep([](BiosMachine& m) {
        KernelLayout::place(m);
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x20, kAcknowledge);
        m.stand_in(kAcknowledge, 0x42);
        for (u32 w : {0x4C00u, 0xAE9Cu, 0xAEA0u, 0xAEA4u, 0xAEA8u})
            m.cpu.write32(w, 0xFFFF);
        ASSERT_TRUE(m.call(kReset));
        for (u32 w : {0x4C00u, 0xAE9Cu, 0xAEA0u, 0xAEA4u, 0xAEA8u})
            EXPECT_EQ(m.read32(w), 0u) << std::hex << w;
        const auto& calls = m.calls(kAcknowledge);
        ASSERT_EQ(calls.size(), 4u);
        const u32 specifiers[] = {0x0004, 0x8000, 0x2000, 0x0100};
        // The first three addresses lie inside the reset, 16 bytes apart.
        const u32 returns[] = {0xBFC075C0, 0xBFC075D0, 0xBFC075E0, BiosMachine::kReturn};
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(calls[i].gpr[kA0], 0xF4000001u);
            EXPECT_EQ(calls[i].gpr[kA1], specifiers[i]);
            EXPECT_EQ(calls[i].gpr[kRa], returns[i]);
        }
        // The reset sets no result of its own: v0 is what the last acknowledge call returned.
        EXPECT_EQ(m.cpu.gpr[kV0], 0x42u);
        // Register 29 is the stack pointer. It has to be back at its starting value although the
        // last call does not return into the reset.
        EXPECT_EQ(m.cpu.gpr[29], BiosMachine::kStack);
    });
}

}  // namespace

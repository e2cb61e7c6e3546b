// The event table and its services, called through their B0 slots in lockstep with the interpreter:
// the table's set-up from the kernel heap, handles in order and reused, enable, delivery, test and
// wait, the refusal of a handle past the table, and on the real root counters a wait that only an
// interrupt handler ends.
#include <gtest/gtest.h>

#include <vector>

#include "execution/interrupt_check.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kBuild = 0xBFC05578;
constexpr u32 kOpen = 0x08, kClose = 0x09, kWait = 0x0A, kTest = 0x0B, kEnable = 0x0C, kDisable = 0x0D;
constexpr u32 kDeliver = 0x07;
constexpr u32 kHeap = 0x80040000, kHeapSize = 0x8000;
constexpr u32 kClass = 0xF0000009, kSpec = 0x20;

// A B0 call as a program makes it: t1 := the number, a call of the vector.
u32 b0(BiosMachine& m, u32 number, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kT1] = number;
    EXPECT_TRUE(m.call(kernel::B0_VECTOR, args)) << "B0 0x" << std::hex << number << " returned";
    return m.cpu.gpr[kV0];
}

u32 status(BiosMachine& m, u32 n) { return m.read32(L::event(n) + kernel::EVENT_STATUS); }

// The kernel heap set up on a region full of 0xA5, the print replaced (its calls recorded).
void heap(BiosMachine& m)
{
    L::place(m);
    m.replace(kernel::FORMAT_PRINT);
    for (u32 i = 0; i < kHeapSize; i += 4)
        m.cpu.write32(kHeap + i, 0xA5A5A5A5);
    ASSERT_TRUE(m.call(kernel::HEAP0_SET_UP, {kHeap, kHeapSize}));
}

TEST(Events, TheBuildAllocatesCountTimes28BytesAndFreesEveryBlock)
{
    expect_lockstep([](BiosMachine& m) {
        heap(m);
        ASSERT_TRUE(m.call(kBuild, {4}));
        EXPECT_EQ(m.cpu.gpr[kV0], 112u);
        EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 112u);
        const u32 table = m.read32(kernel::DIR_EVENTS);
        EXPECT_GE(table, kHeap);
        EXPECT_LT(table, kHeap + kHeapSize);
        for (u32 off = 0; off < 112; off += 4)
            EXPECT_EQ(m.read32(table + off), off % 28 == 4 ? 0u : 0xA5A5A5A5u) << "offset " << off;
        ASSERT_EQ(m.calls(kernel::FORMAT_PRINT).size(), 1u);
        EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA0], 0xBFC09810u);
        EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA1], 4u) << "the count";
        EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kRa], 0xBFC05594u);
    });
}

TEST(Events, AFailedAllocationLeavesTheDirectoryAndACountOfZeroOpensNothing)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 3);
        m.replace(kernel::FORMAT_PRINT);
        m.replace(kernel::HEAP0_ALLOCATE, 0);
        ASSERT_TRUE(m.call(kBuild, {4}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kernel::DIR_EVENTS), L::kEvents);
        EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 3u * 28);
    });
    expect_lockstep([](BiosMachine& m) {
        heap(m);
        ASSERT_TRUE(m.call(kBuild, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_NE(m.read32(kernel::DIR_EVENTS), 0u) << "the allocator gave a block for 0 bytes";
        EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 0u);
        EXPECT_EQ(b0(m, kOpen, {kClass, kSpec, 0x2000, 0}), 0xFFFFFFFFu);
    });
}

TEST(Events, OpensGiveHandlesInOrderUntilTheTableIsFullAndAClosedBlockIsReused)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 4);
        std::vector<u32> handles;
        for (u32 i = 0; i < 5; i++)
            handles.push_back(b0(m, kOpen, {kClass + i, kSpec, 0x2000, 0x80030000 + i}));
        EXPECT_EQ(handles, (std::vector<u32>{0xF1000000, 0xF1000001, 0xF1000002, 0xF1000003, 0xFFFFFFFF}));
        const u32 e = L::event(2);
        EXPECT_EQ(m.read32(e + kernel::EVENT_CLASS), kClass + 2);
        EXPECT_EQ(m.read32(e + kernel::EVENT_STATUS), 0x1000u) << "opened disabled";
        EXPECT_EQ(m.read32(e + kernel::EVENT_SPECIFIER), kSpec);
        EXPECT_EQ(m.read32(e + kernel::EVENT_MODE), 0x2000u);
        EXPECT_EQ(m.read32(e + kernel::EVENT_HANDLER), 0x80030002u);
        EXPECT_EQ(b0(m, kClose, {0xF1000001}), 1u);
        EXPECT_EQ(status(m, 1), 0u);
        EXPECT_EQ(m.read32(L::event(1) + kernel::EVENT_CLASS), kClass + 1) << "the other words stay";
        EXPECT_EQ(b0(m, kOpen, {kClass, kSpec, 0x2000, 0}), 0xF1000001u);
        EXPECT_EQ(b0(m, kTest, {0xF1000001}), 0u) << "a fresh event is not delivered";
        EXPECT_EQ(b0(m, kWait, {0xF1000001}), 0u) << "nor waitable before it is enabled";
    });
}

TEST(Events, AnEnabledEventIsDeliveredTestedOnceAndEnabledAgain)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 2);
        const u32 h = b0(m, kOpen, {kClass, kSpec, 0x2000, 0});
        EXPECT_EQ(b0(m, kEnable, {h}), 1u);
        EXPECT_EQ(status(m, 0), 0x2000u);
        b0(m, kDeliver, {kClass, kSpec + 1});
        EXPECT_EQ(b0(m, kTest, {h}), 0u) << "another specifier";
        b0(m, kDeliver, {kClass, kSpec});
        EXPECT_EQ(status(m, 0), 0x4000u);
        EXPECT_EQ(b0(m, kTest, {0x00000000}), 1u) << "the low half alone names the block";
        EXPECT_EQ(status(m, 0), 0x2000u);
        EXPECT_EQ(b0(m, kTest, {h}), 0u);
        b0(m, kDeliver, {kClass, kSpec});
        EXPECT_EQ(b0(m, kWait, {h}), 1u) << "delivered already: the wait returns at once";
        EXPECT_EQ(status(m, 0), 0x2000u);
        b0(m, kDeliver, {kClass, kSpec});
        EXPECT_EQ(b0(m, kEnable, {h}), 1u);
        EXPECT_EQ(b0(m, kTest, {h}), 0u) << "enabling a delivered event drops the delivery";
        EXPECT_EQ(b0(m, kDisable, {h}), 1u);
        EXPECT_EQ(status(m, 0), 0x1000u);
        EXPECT_EQ(b0(m, kWait, {h}), 0u) << "a disabled event is not waited for";
    });
}

TEST(Events, AHandlerEventCallsItsHandlerAndIsNeverMarked)
{
    constexpr u32 kHandler = 0x80022000;
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 2);
        m.stand_in(kHandler);
        const u32 none = b0(m, kOpen, {kClass, kSpec, 0x1000, 0});
        const u32 with = b0(m, kOpen, {kClass, kSpec, 0x1000, kHandler});
        b0(m, kEnable, {none});
        b0(m, kEnable, {with});
        b0(m, kDeliver, {kClass, kSpec});
        EXPECT_EQ(status(m, 0), 0x2000u) << "no handler: nothing happens";
        ASSERT_EQ(m.calls(kHandler).size(), 1u);
        EXPECT_EQ(m.calls(kHandler)[0].gpr[kA0], kClass);
        EXPECT_EQ(m.calls(kHandler)[0].gpr[kA1], kSpec);
        EXPECT_EQ(b0(m, kTest, {with}), 0u);
    });
}

TEST(Events, EnablingOrDisablingAFreeBlockLeavesItFree)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 4);
        for (u32 number : {kEnable, kDisable}) {
            EXPECT_EQ(b0(m, number, {0xF1000002}), 1u);
            EXPECT_EQ(status(m, 2), 0u);
        }
    });
}

// A handle whose index lies past the table (a failed open's -1 among them) is refused: enable, disable
// and close answer 1, test and wait 0, and nothing is read as a block or written, though the words
// where such a block would lie look like a delivered one. The last block in the table still serves.
TEST(Events, AHandlePastTheTableIsRefusedWithoutTouchingMemory)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 4);
        for (u32 index : {4u, 0xFFFFu})
            L::write_event(m, index, kClass, kernel::EVENT_DELIVERED, kSpec, 0x2000);
        for (u32 handle : {0xFFFFFFFFu, 0xF1000004u}) {
            SCOPED_TRACE(handle);
            const size_t stores = m.stores().size();
            for (u32 number : {kEnable, kDisable, kClose})
                EXPECT_EQ(b0(m, number, {handle}), 1u) << "B0 " << number;
            for (u32 number : {kTest, kWait})
                EXPECT_EQ(b0(m, number, {handle}), 0u) << "B0 " << number;
            EXPECT_EQ(m.stores().size(), stores) << "nothing written";
        }
        for (u32 index : {4u, 0xFFFFu})
            EXPECT_EQ(status(m, index), kernel::EVENT_DELIVERED) << index;
        L::write_event(m, 3, kClass, kernel::EVENT_DELIVERED, kSpec, 0x2000);
        EXPECT_EQ(b0(m, kTest, {0xF1000003}), 1u) << "the last block";
        EXPECT_EQ(status(m, 3), kernel::EVENT_ENABLED);
    });
}

// Timer 1's event on the real root counters: the wait polls until the counters' interrupt handler
// delivers it; the wait's delivery is consumed.
TEST(Events, AWaitEndsWhenTheRootCounterHandlerDeliversItsEvent)
{
    BiosMachine m;
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("kernel_guest", &image, &error)) << error;
    m.place_kernel();
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const u64 entries = exception_entries_total;
    ASSERT_TRUE(m.call(image.symbol("run_event_wait"), {}, 60000000));
    auto result = [&](u32 i) { return m.read32(image.symbol("wait_results") + 4 * i); };
    EXPECT_EQ(result(0), 0xF1000000u) << "the handle";
    EXPECT_EQ(result(1), 0u) << "not delivered before the timer ran";
    EXPECT_EQ(result(2), 1u) << "the wait ended delivered";
    EXPECT_EQ(result(3), 0u) << "the delivery was consumed";
    EXPECT_EQ(result(4), 0x2000u) << "the block enabled again";
    EXPECT_GE(exception_entries_total - entries, 1u) << "an interrupt came during the wait";
}

}  // namespace KV_TEST_FILE

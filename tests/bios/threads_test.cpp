// The process, thread and handler chain tables and the thread services in lockstep with the
// interpreter, called through their slots: the set-ups' sizes and marks, counts of 0 or less taken as
// 1, handles in order and reused, and on the kernel a change to a thread and back through the
// change-thread system call.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
// ROM addresses of the routines that tests call or replace directly, without going through a slot.
constexpr u32 kTables = 0xBFC06728, kHandlerTable = 0xBFC06A38, kZeroFill = 0xBFC06084;
constexpr u32 kOpen = 0x0E, kClose = 0x0F, kChange = 0x10;
constexpr u32 kHeap = 0x80040000, kHeapSize = 0x8000;
constexpr u32 kThreads = 0x80050000;  // four blocks laid out by the test

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion cannot be used in a function that
// returns a value; after a failure v0 is still returned.
u32 b0(BiosMachine& m, u32 number, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kT1] = number;
    EXPECT_TRUE(m.call(kernel::B0_VECTOR, args)) << "B0 0x" << std::hex << number << " returned";
    return m.cpu.gpr[kV0];
}

// Gives the table set-ups a working heap. The area is filled before the heap is set up, as the
// set-up may write its own words there, and the pattern later shows which words of an allocated
// block were left alone. The print is replaced so that its arguments can be examined.
void heap(BiosMachine& m)
{
    L::place(m);
    m.replace(kernel::FORMAT_PRINT);
    for (u32 i = 0; i < kHeapSize; i += 4)
        m.cpu.write32(kHeap + i, 0xA5A5A5A5);
    ASSERT_TRUE(m.call(kernel::HEAP0_SET_UP, {kHeap, kHeapSize}));
}

// The state is the first word of a block, and blocks follow one another at THREAD_SIZE bytes.
u32 thread_state(BiosMachine& m, u32 table, u32 n) { return m.read32(table + kernel::THREAD_SIZE * n); }

TEST(Threads, TheSetUpAllocatesBothTablesMarksTheBlocksAndMakesBlockZeroCurrent)
{
    struct Case {
        const char* what;
        u32 processes, threads, process_words, thread_blocks;
    } const cases[] = {
        {"1 process, 4 threads", 1, 4, 1, 4},
        {"counts of 0 are taken as 1", 0, 0, 1, 1},
        {"negative counts too", 0xFFFFFFFE, 0x80000000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            heap(m);
            ASSERT_TRUE(m.call(kTables, {c.processes, c.threads}));
            // The result is the sum of both tables: for 1 process and 4 threads, 4 bytes and four
            // blocks.
            const u32 size = c.process_words * 4 + c.thread_blocks * kernel::THREAD_SIZE;
            EXPECT_EQ(m.cpu.gpr[kV0], size);
            EXPECT_EQ(m.read32(kernel::DIR_PROCESS_BLOCK + 4), c.process_words * 4);
            EXPECT_EQ(m.read32(kernel::DIR_THREADS_SIZE), c.thread_blocks * kernel::THREAD_SIZE);
            const u32 process = m.read32(kernel::DIR_PROCESS_BLOCK), table = m.read32(kernel::DIR_THREADS);
            EXPECT_EQ(m.read32(process), table) << "process word 0 names block 0";
            EXPECT_EQ(thread_state(m, table, 0), 0x4000u);
            for (u32 n = 1; n < c.thread_blocks; n++)
                EXPECT_EQ(thread_state(m, table, n), 0x1000u) << n;
            // This depends on the pattern that heap() laid down: the set-up does not clear the
            // blocks, so whoever uses one must fill in its other words.
            EXPECT_EQ(m.read32(table + 4), 0xA5A5A5A5u) << "only the state words are written";
            ASSERT_EQ(m.calls(kernel::FORMAT_PRINT).size(), 1u);
            EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA0], 0xBFC09A78u);
            // The print gets the count before it is raised to 1, so 0 and 0x80000000 appear
            // unchanged.
            EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA1], c.threads) << "the count as given";
        });
    }
}

TEST(Threads, AFailedAllocationLeavesTheSizeWordsWrittenAndTheAddressesAsTheyWere)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.replace(kernel::FORMAT_PRINT);
        // Every allocation now answers 0, so no heap needs to be set up.
        m.replace(kernel::HEAP0_ALLOCATE, 0);
        ASSERT_TRUE(m.call(kTables, {1, 4}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // The size is stored before the allocation's answer is known, so after a failure the
        // directory holds a new size beside the old address that L::place put there.
        EXPECT_EQ(m.read32(kernel::DIR_PROCESS_BLOCK + 4), 4u);
        EXPECT_EQ(m.read32(kernel::DIR_PROCESS_BLOCK), L::kProcess);
        EXPECT_EQ(m.calls(kernel::HEAP0_ALLOCATE).size(), 1u) << "the thread table is not asked for";
    });
}

TEST(Threads, TheHandlerTableIs32ZeroBytesNamedInTheDirectory)
{
    expect_lockstep([](BiosMachine& m) {
        // With the fill replaced, the test checks the address and length handed to it rather than
        // the cleared bytes.
        m.replace(kZeroFill);
        heap(m);
        ASSERT_TRUE(m.call(kHandlerTable));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x100u);
        EXPECT_EQ(m.read32(kernel::DIR_HANDLER_SLOTS + 4), 32u);
        const u32 table = m.read32(kernel::DIR_HANDLER_SLOTS);
        ASSERT_EQ(m.calls(kZeroFill).size(), 1u);
        EXPECT_EQ(m.calls(kZeroFill)[0].gpr[kA0], table);
        EXPECT_EQ(m.calls(kZeroFill)[0].gpr[kA1], 32u);
        // The return address lies 0x2C past the start of the routine, which ties the call to this
        // routine and not to another user of the fill.
        EXPECT_EQ(m.calls(kZeroFill)[0].gpr[kRa], 0xBFC06A64u);
    });
}

// Four blocks: 0 in use, 1-3 free.
void four_blocks(BiosMachine& m)
{
    L::place(m);
    m.cpu.write32(kernel::DIR_THREADS, kThreads);
    m.cpu.write32(kernel::DIR_THREADS_SIZE, 4 * kernel::THREAD_SIZE);
    for (u32 n = 0; n < 4; n++)
        m.cpu.write32(kThreads + kernel::THREAD_SIZE * n, n == 0 ? 0x4000 : 0x1000);
}

TEST(Threads, OpensGiveHandlesInOrderUntilNoBlockIsFreeAndAClosedBlockIsReused)
{
    expect_lockstep([](BiosMachine& m) {
        four_blocks(m);
        std::vector<u32> handles;
        // Each open gets a different entry address, stack and global pointer, so that a block
        // filled from the wrong call shows. Block 0 is in use, so three opens succeed and the
        // fourth answers 0xFFFFFFFF.
        for (u32 i = 0; i < 4; i++)
            handles.push_back(b0(m, kOpen, {0x80060000 + 16 * i, 0x801F0000 - 0x1000 * i, 0x80070000 + i}));
        EXPECT_EQ(handles, (std::vector<u32>{0xFF000001, 0xFF000002, 0xFF000003, 0xFFFFFFFF}));
        // Block 2 belongs to the second open, i = 1: entry 0x80060010, stack 0x801F0000 - 0x1000 =
        // 0x801EF000, which goes into both sp and fp, and global pointer 0x80070001.
        const u32 t = kThreads + kernel::THREAD_SIZE * 2;
        EXPECT_EQ(m.read32(t), 0x4000u);
        EXPECT_EQ(m.read32(t + 4), 0x1000u);
        EXPECT_EQ(m.read32(L::reg_word(t, kSp)), 0x801EF000u);
        EXPECT_EQ(m.read32(L::reg_word(t, kFp)), 0x801EF000u);
        EXPECT_EQ(m.read32(L::reg_word(t, kGp)), 0x80070001u);
        EXPECT_EQ(m.read32(t + kernel::THREAD_RESUME_PC), 0x80060010u);
        EXPECT_EQ(b0(m, kClose, {0x00000002}), 1u) << "the low half alone names the block";
        EXPECT_EQ(m.read32(t), 0x1000u);
        // Blocks 1 and 3 are still in use, so the closed block is the only one to be had and its
        // handle comes back unchanged.
        EXPECT_EQ(b0(m, kOpen, {0x80060100, 0x801E0000, 0}), 0xFF000002u);
        EXPECT_EQ(b0(m, kClose, {0xFF000002}), 1u);
        EXPECT_EQ(m.read32(t), 0x1000u);
    });
}

// Thread 1 opened through B0 0x0E; the program changes to it and back twice through B0 0x10.
TEST(Threads, AProgramChangesToAThreadAndBackEachGoingOnWhereItLeft)
{
    // This one runs on a single machine without the lockstep comparison, since the guest program
    // records its own results in RAM for the checks below.
    BiosMachine m;
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("kernel_guest", &image, &error)) << error;
    // The kernel and the program both have to be in RAM before the call, and the program's range
    // marked as code. The last argument of the call bounds the run, so a change that never comes
    // back fails the test instead of hanging it.
    m.place_kernel();
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    ASSERT_TRUE(m.call(image.symbol("run_thread_change"), {}, 20000000));
    auto word = [&](const char* symbol, u32 i) { return m.read32(image.symbol(symbol) + 4 * i); };
    EXPECT_EQ(word("thread_results", 0), 0xFF000001u) << "the handle";
    EXPECT_EQ(word("thread_note_count", 0), 5u);
    // The notes must read 1 to 5 in order. Going on at the wrong place after a change would
    // repeat, skip or reorder a step.
    for (u32 i = 0; i < 5; i++)
        EXPECT_EQ(word("thread_notes", i), i + 1) << "step " << i;
    // The two sides hold different values in s1, so a change that failed to save or restore the
    // registers would show one side's value in the other.
    EXPECT_EQ(word("thread_results", 1), 0x11110000u) << "the program's s1 kept";
    EXPECT_EQ(word("thread_results", 2), 0x22220000u) << "the thread's s1 kept";
    EXPECT_EQ(word("thread_results", 3), image.symbol("thread_stack_top")) << "the thread ran on its own stack";
}

}  // namespace KV_TEST_FILE

// The boot program's entry and main routine on the compiled text (and in lockstep with the interpreter):
// the clearing of the data area, the pointers and the kernel's heap, the resume points of the clearing
// loop, the guarded fall-through between the entry's functions, and the frame loop with the display
// double buffer. The routines they call that are not written yet are recording rows.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_codegen.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kHeap = 0x801D2344, kMain = 0x801CCDD8, kEntry = 0x801CCBB8;
constexpr u32 kAreaStart = 0x801E0128, kAreaEnd = 0x801FAD08, kReserve = 0x801DF92C;
constexpr u32 kIncomingRa = 0x80012340;

// The data area and the word after it hold a pattern, the stack reserve the value given.
void fill_area(u32 reserve)
{
    for (u32 a = kAreaStart; a <= kAreaEnd; a += 4)
        psx_write_word(a, 0xA5A5A5A5);
    psx_write_word(kReserve, reserve);
}

TEST(BootEntry, ClearsTheDataAreaSetsThePointersAndHandsTheFreeMemoryToTheHeap)
{
    struct Case {
        u32 reserve, free_size;
    } cases[] = {{0, 0x52F8}, {0x1000, 0x42F8}, {0x8000, 0xFFFFD2F8}};  // the last wraps
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reserve);
        GameMachine m;
        fill_area(c.reserve);
        m.replace(kHeap);  // a test of the caller: the heap call is recorded, the kernel not entered
        m.stop_at(kMain);
        m.cpu.gpr[kRa] = kIncomingRa;
        ASSERT_TRUE(m.run_from(kEntry));
        u32 nonzero = 0;
        for (u32 a = kAreaStart + 4; a < kAreaEnd; a += 4)
            nonzero += m.read32(a) != 0;
        EXPECT_EQ(nonzero, 0u) << "0x801E012C..0x801FAD04 cleared";
        EXPECT_EQ(m.read32(kAreaStart), kIncomingRa) << "the first word keeps the incoming ra";
        EXPECT_EQ(m.read32(kAreaEnd), 0xA5A5A5A5u) << "0x801FAD08 untouched";

        ASSERT_EQ(m.calls(kHeap).size(), 1u);
        const RowCall& heap = m.calls(kHeap)[0];
        EXPECT_EQ(heap.gpr[kA0], 0x801FAD0Cu);
        EXPECT_EQ(heap.gpr[kA1], c.free_size) << "memtop - reserve - 0x1FAD08";
        EXPECT_EQ(heap.gpr[kRa], 0x801CCC4Cu);
        for (const u32* regs : {heap.gpr, m.calls(kMain)[0].gpr}) {
            EXPECT_EQ(regs[kSp], 0x80200000u) << "0x80000000 | the memory top at 0x801CCC68";
            EXPECT_EQ(regs[kFp], 0x80200000u);
            EXPECT_EQ(regs[kGp], 0x801E0108u);
        }
        EXPECT_EQ(m.calls(kMain)[0].gpr[kRa], 0x801CCC60u) << "the main routine's return point";
    }
}

TEST(BootEntry, ItsResumePointsContinueInAndAfterTheClearingLoop)
{
    constexpr u32 kFrom = 0x801FAC00;
    for (u32 token : {0x801CCBC8u, 0x801CCBDCu}) {
        SCOPED_TRACE(token);
        GameMachine m;
        fill_area(0);
        m.stop_at(kHeap);
        m.cpu.gpr[kV0] = kFrom;
        m.cpu.gpr[kV1] = kAreaEnd;
        ASSERT_TRUE(m.run_from(token));
        ASSERT_EQ(m.calls(kHeap).size(), 1u) << "on to the heap call";
        EXPECT_EQ(m.read32(kFrom - 4), 0xA5A5A5A5u) << "nothing below the loop's v0 cleared";
        EXPECT_EQ(m.read32(kFrom), token == 0x801CCBC8 ? 0u : 0xA5A5A5A5u) << "the loop runs only when resumed in it";
        EXPECT_EQ(m.read32(kAreaEnd - 4), token == 0x801CCBC8 ? 0u : 0xA5A5A5A5u);
    }
}

TEST(BootEntry, FallsThroughByADirectCallOnlyWhileTheNextTextIsIntact)
{
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact);
        GameMachine m;
        fill_area(0);
        m.prepare();
        if (!intact)
            psx_write_word(0x801CCBEC, 0x00000021);  // a word of its own where the next function's nop was
        const u32 defer = g_psx_cyc_bb_defer;
        m.cpu.next_pc = 0;
        func_801CCBB8(&m.cpu);
        EXPECT_EQ(g_psx_cyc_bb_defer, defer) << "the chain leaves the count as it found it";
        if (intact) {
            EXPECT_EQ(m.cpu.next_pc, kHeap) << "the next function ran on to its call";
            EXPECT_EQ(m.cpu.gpr[kRa], 0x801CCC4Cu);
        } else {
            EXPECT_EQ(m.cpu.next_pc, 0x801CCBECu) << "the next entry is left to the dispatcher";
            EXPECT_EQ(m.cpu.gpr[kV0], 4u);
        }
    }
}

TEST(BootEntry, AMainRoutineThatReturnsRunsTheApplyOverAndOver)
{
    GameMachine m;
    fill_area(0);
    m.replace(kHeap);
    m.replace(kMain);
    m.replace(0x801D52B8);
    m.replace(0x801D5060);
    psx_write_word(0x801F91F8, 0x801F90E0);
    m.run_for(kEntry, 2000000);
    const size_t applies = m.calls(0x801D5060).size();
    EXPECT_GT(applies, 3u) << "the five words at 0x801CCC60 and the apply repeat without end";
    EXPECT_EQ(m.read32(0x801FAD00), applies) << "frame_counter raised once each time";
    EXPECT_EQ(m.calls(0x801D5060).back().gpr[kRa], 0x801CCD1Cu);
}

// The frame loop's rows: the set-up, the routines of the frame and the two after the loop.
struct FrameLoop {
    GameMachine& m;
    u32 steps = 0;
    u32 done_at;

    FrameLoop(GameMachine& machine, u32 done_at_step) : m(machine), done_at(done_at_step)
    {
        // The set-up and the closing return at once: the fixture gives the display state itself.
        m.replace(0x801CEE5C);
        m.replace(0x801CEED8);
        m.replace(0x801CE9E4, [this](CPUState&) {
            if (++steps == done_at)
                psx_write_word(0x801DE04C, 1);
            return 0u;
        });
        // The display setup, the apply, the list clear and the submission, tested on their own.
        for (u32 a : {0x801D52B8u, 0x801D5060u, 0x801D4EF4u, 0x801D4FECu})
            m.replace(a);
        m.replace(0x801DC3B4);  // the VSync wait and the GPU wait, which have their own tests
        m.replace(0x801D49EC);
        m.stop_at(0x801CEBC8);
    }
    // The display state the set-up leaves: set 0 current, no frame counted; the bytes the apply copies.
    void set_up(u32 index = 0)
    {
        psx_write_word(0x801F920C, index);
        psx_write_word(0x801F91F8, 0x801F90E0);
        psx_write_word(0x801F9214, 0x801F91D8);
        psx_write_word(0x801FAD00, 0);
        psx_write_word(0x801DE080, 0x00332211);
    }
    bool run()
    {
        m.cpu.gpr[kSp] = 0x801FFE00;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        return m.run_from(kMain);
    }
};

TEST(FrameLoop, RunsFlipStepCallsApplyAndDrawEachFrameUntilTheFlagIsSet)
{
    GameMachine m;
    FrameLoop loop(m, 3);
    loop.set_up();
    ASSERT_TRUE(loop.run());

    const std::vector<u32> frame = {0x1D4EF4, 0x1CE9E4, 0x1D49EC, 0x1DC3B4, 0x1D52B8, 0x1D5060, 0x1D4FEC};
    std::vector<u32> expected = {0x1CEE5C};
    for (int i = 0; i < 3; i++)
        expected.insert(expected.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), {0x1CEED8, 0x1CEBC8});
    EXPECT_EQ(m.row_order(), expected);

    const u32 lists[] = {0x801F91E8, 0x801F91D8, 0x801F91E8}, records[] = {0x801F9150, 0x801F90E0, 0x801F9150};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.calls(0x801D4EF4)[i].gpr[kA0], lists[i]) << "the flip hands on the new list";
        EXPECT_EQ(m.calls(0x801D4EF4)[i].gpr[kA1], 4u);
        EXPECT_EQ(m.calls(0x801D49EC)[i].gpr[kA0], 0u);
        EXPECT_EQ(m.calls(0x801DC3B4)[i].gpr[kA0], 0u);
        EXPECT_EQ(m.calls(0x801D52B8)[i].gpr[kA0], records[i] + 92) << "the record's second block";
        EXPECT_EQ(m.calls(0x801D5060)[i].gpr[kA0], records[i]) << "and its first";
        EXPECT_EQ(m.calls(0x801D4FEC)[i].gpr[kA0], lists[i] + 12) << "the draw from the list's last word";
    }
    EXPECT_EQ(m.read32(0x801FAD00), 3u) << "frame_counter";
    EXPECT_EQ(m.read32(0x801F920C), 1u);
    EXPECT_EQ(m.read32(0x801F91F8), 0x801F9150u);
    EXPECT_EQ(m.read32(0x801F9214), 0x801F91E8u);
    for (u32 record : {0x801F90E0u, 0x801F9150u})
        EXPECT_EQ(m.read32(record + 24) >> 8, 0x332211u) << "bytes +25..+27 of both records, from 0x801DE080";
}

TEST(FrameLoop, AFlagAlreadySetGivesOneFrameAndAnyNonzeroIndexFlipsToZero)
{
    GameMachine m;
    FrameLoop loop(m, 0);
    loop.set_up(5);
    psx_write_word(0x801DE04C, 1);
    ASSERT_TRUE(loop.run());
    EXPECT_EQ(m.calls(0x801CE9E4).size(), 1u) << "one frame";
    EXPECT_EQ(m.calls(0x801D4EF4)[0].gpr[kA0], 0x801F91D8u);
    EXPECT_EQ(m.read32(0x801F920C), 0u);
    EXPECT_EQ(m.read32(0x801F91F8), 0x801F90E0u);
    EXPECT_EQ(m.calls(0x801CEBC8).size(), 1u);
}

TEST(DisplayBuffer, TheApplyAddressesItsBytesByTheIndexAndItsCallsByThePointer)
{
    GameMachine m;
    m.replace(0x801D52B8);
    m.replace(0x801D5060);
    psx_write_word(0x801F920C, 5);
    psx_write_word(0x801F91F8, 0x801F90E0);
    psx_write_word(0x801FAD00, 7);
    psx_write_word(0x801DE080, 0x00332211);
    ASSERT_TRUE(m.call(0x801CCC74));
    ASSERT_TRUE(m.call(0x801CCC74));
    const u32 at = 0x801F90F9 + 112 * 5;
    EXPECT_EQ(m.read8(at), 0x11u);
    EXPECT_EQ(m.read8(at + 1), 0x22u);
    EXPECT_EQ(m.read8(at + 2), 0x33u);
    EXPECT_EQ(m.calls(0x801D5060)[0].gpr[kA0], 0x801F90E0u) << "the calls keep to the current pointer";
    EXPECT_EQ(m.read32(0x801FAD00), 9u) << "two applies count two frames";
}

TEST(FrameLoop, CompiledAndInterpretedAgreeInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        FrameLoop loop(m, 3);
        loop.set_up();
        loop.run();
    });
}

TEST(BootEntry, CompiledAndInterpretedAgreeInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        fill_area(0x1000);
        m.replace(kHeap);  // a test of the caller: the heap call is recorded, the kernel not entered
        m.stop_at(kMain);
        m.run_from(kEntry);
    });
}

}  // namespace KV_TEST_FILE

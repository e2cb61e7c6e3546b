// The boot shell's GPU driver on the console's real GPU, in lockstep with the interpreter: the words
// of the display set-up for both video standards, the screen clear with and without a buffer flip,
// the field wait against scripted status bits, and the vertex word's fields.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu_regs.h"
#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"
#include "support/io_read_recorder.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
constexpr u32 kGp0 = 0x1F801810, kGp1 = 0x1F801814, kGpuStat = 0x1F801814, kExpansionWord = 0x1F802080;
constexpr u32 kInitGpu = 0x80031694, kClearScreen = 0x8003144C, kWaitVsync = 0x800315A8;
constexpr u32 kSendVertex = 0x80031BDC;
constexpr u32 kService = 0xBFC7FF80;  // the routine the field wait calls: a row of the test's
constexpr u32 kPoint = 0x80060000;

std::vector<std::pair<u32, u32>> gpu_writes(const BiosMachine& m, size_t from)
{
    std::vector<std::pair<u32, u32>> out;
    for (size_t i = from; i < m.stores().size(); i++)
        if (m.stores()[i].address == kGp0 || m.stores()[i].address == kGp1)
            out.push_back({m.stores()[i].address, m.stores()[i].value});
    return out;
}

TEST(ShellGpu, TheDisplaySetUpWritesItsWordsForEitherStandard)
{
    struct Case {
        u32 a0, mode;
    };
    for (const Case c : {Case{0, 0x08000027}, Case{2, 0x0800002F}}) {
        SCOPED_TRACE(c.a0);
        expect_lockstep([c](BiosMachine& m) {
            S::place(m);
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(kInitGpu, {c.a0}));
            const std::vector<std::pair<u32, u32>> want = {{kGp1, 0},          {kGp1, c.mode},     {kGp1, 0x06C60260},
                                                           {kGp1, 0x0703FC10}, {kGp1, 0x05000800}, {kGp0, 0xE3000000},
                                                           {kGp0, 0xE4077E7F}, {kGp0, 0xE5000000}};
            EXPECT_EQ(gpu_writes(m, from), want);
        });
    }
}

TEST(ShellGpu, TheClearFillsTheScreenAndDropsTheColoursTopByte)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kClearScreen, {0, 0x12345678}));
        const std::vector<std::pair<u32, u32>> want = {{kGp0, 0x02345678}, {kGp0, 0}, {kGp0, 0x01E00280}};
        EXPECT_EQ(gpu_writes(m, from), want);
        EXPECT_EQ(m.read32(BiosMachine::kStack + 4), 0x12345678u) << "the colour kept in the caller's slot";
        EXPECT_EQ(m.read32(S::kBufferToggle), 0u) << "no flip";
    });
}

TEST(ShellGpu, AFlippingClearShowsOneHalfAndDrawsAndFillsTheOther)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kClearScreen, {1, 0x00010203}));
        // Buffer 1 (the bottom half) is drawn next; the top one is shown.
        std::vector<std::pair<u32, u32>> want = {{kGp1, 0x05000000}, {kGp0, 0xE303C000}, {kGp0, 0xE4077E7F},
                                                 {kGp0, 0xE5078000}, {kGp0, 0x02010203}, {kGp0, 0x00F00000},
                                                 {kGp0, 0x00F00280}};
        EXPECT_EQ(gpu_writes(m, from), want);
        EXPECT_EQ(m.read32(S::kBufferToggle), 1u);
        from = m.stores().size();
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kClearScreen, {1, 0x00010203}));
        want = {{kGp1, 0x0503C000}, {kGp0, 0xE3000000}, {kGp0, 0xE403BE7F}, {kGp0, 0xE5000000},
                {kGp0, 0x02010203}, {kGp0, 0x00000000}, {kGp0, 0x00F00280}};
        EXPECT_EQ(gpu_writes(m, from), want);
        EXPECT_EQ(m.read32(S::kBufferToggle), 0u);
    });
}

// The field wait against status bits the test sets: bit 31 (lcf) and bit 13 (interlace_field).
TEST(ShellGpu, TheFieldWaitAlternatesItsAwaitedStateAndServesEachMissedPoll)
{
    struct Case {
        const char* rule;
        u32 toggle;
        int bit31, bit13;
        size_t services;
        u32 toggle_after;
    };
    const Case cases[] = {
        {"toggle 0 and bit 31 set, bit 13 clear: at once", 0, 1, 0, 0, 1},
        {"toggle 1 and bit 31 clear, bit 13 set: at once", 1, 0, 1, 0, 0},
        {"toggle 1 and bit 31 set: served, then seen", 1, 1, 1, 1, 0},
        {"toggle 0 and bit 13 set: served, then seen", 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        expect_lockstep([&c](BiosMachine& m) {
            S::place(m);
            m.cpu.write32(S::kFieldToggle, c.toggle);
            lcf = c.bit31;
            interlace_field = c.bit13;
            gpu_status_changed();
            const u32 toggle = c.toggle;
            // The service turns the status into the awaited state, as the next field would.
            m.serve(kService, [toggle](CPUState&) {
                lcf = toggle ? 0 : 1;
                interlace_field = toggle ? 1 : 0;
                gpu_status_changed();
                return 0u;
            });
            m.cpu.gpr[16] = 0x5150;  // s0-s2 are kept
            io_read_recorder_start();
            const bool returned = m.call(kWaitVsync, {1, kService});
            const std::vector<IoRead> reads = io_read_recorder_stop();
            ASSERT_TRUE(returned);
            ASSERT_EQ(m.calls(kService).size(), c.services);
            // The expansion word (which answers 0: no host announces itself) is read once, before the
            // first poll, and the status once on every poll.
            std::vector<u32> want(1 + c.services + 1, kGpuStat);
            want[0] = kExpansionWord;
            EXPECT_EQ(io_read_addresses(reads), want);
            ASSERT_FALSE(reads.empty());
            EXPECT_EQ(reads[0].value, 0u);
            for (const IoRead& r : reads)
                EXPECT_EQ(r.size, 4u) << "whole words";
            if (c.services) {
                const RowCall& call = m.calls(kService)[0];
                EXPECT_EQ(call.gpr[kA0], c.bit13 ? 0x2000u : 0u) << "a0 = GPUSTAT AND 0x2000";
                EXPECT_EQ(call.gpr[5], kService) << "a1 = its own address";
            }
            EXPECT_EQ(m.read32(S::kFieldToggle), c.toggle_after);
            EXPECT_EQ(m.cpu.gpr[16], 0x5150u);
        });
    }
}

TEST(ShellGpu, AVertexWordHoldsWholePixelsFromTheCentreAndItsXFieldWraps)
{
    struct Case {
        s32 x, y;
        u32 word;
    };
    const Case cases[] = {
        {0, 0, 0x00F00140},
        {-320 << 17, -240 << 17, 0x00000000},
        {-330 << 17, 0, 0x00F0FFF6},
        {(1 << 17) - 1, -1, 0x00EF0140},  // below a pixel: toward minus infinity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        expect_lockstep([&c](BiosMachine& m) {
            S::place(m);
            m.cpu.write32(kPoint, static_cast<u32>(c.x));
            m.cpu.write32(kPoint + 4, static_cast<u32>(c.y));
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(kSendVertex, {kPoint}));
            const std::vector<std::pair<u32, u32>> want = {{kGp0, c.word}};
            EXPECT_EQ(gpu_writes(m, from), want);
        });
    }
}

}  // namespace KV_TEST_FILE

// The dim link on the compiled text (and in lockstep with the interpreter): the current buffer's dim
// tile linked with its drawing-mode packet before it, the countdown's step, restart and result, a
// countdown that has passed 0 falling on, and the two resume points.
#include <gtest/gtest.h>

#include <vector>

#include "screen_packets.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using namespace screen;

constexpr u32 kDimLink = 0x801CE02C;

void dim_scenario(GameMachine& m, u32 b, u32 countdown)
{
    mark_tags();
    use_buffer(b);
    psx_write_word(kDimCountdown, countdown);
    m.call(kDimLink);
}

struct Case {
    u32 countdown, after, v0;
};
const Case kCases[] = {
    {32, 31, 0}, {2, 1, 0}, {1, 32, 1}, {0, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 0xFFFFFFFE, 0}, {0x80000000, 0x7FFFFFFF, 0},
};

TEST(DimLink, LinksTheModeBeforeTheTileAndRestartsTheCountdownWhenItReachesZero)
{
    for (u32 b : {0u, 1u})
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "buffer " << b << ", countdown " << c.countdown);
            GameMachine m;
            dim_scenario(m, b, c.countdown);
            const u32 tile = kDimTile + 16 * b, mode = kDimMode + 12 * b;
            EXPECT_EQ(walk(m), (std::vector<u32>{mode, tile}));
            EXPECT_EQ(m.read32(tile), (marked(tile) & 0xFF000000) | (kOlder & 0xFFFFFF));
            EXPECT_EQ(m.read32(mode) >> 24, marked(mode) >> 24);
            EXPECT_EQ(m.read32(kList) >> 24, kListTop >> 24);
            EXPECT_EQ(m.read32(kDimTile + 16 * (1 - b)), marked(kDimTile + 16 * (1 - b))) << "the other buffer's";
            EXPECT_EQ(m.read32(kDimMode + 12 * (1 - b)), marked(kDimMode + 12 * (1 - b)));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kDimCountdown), c.after);
            EXPECT_EQ(m.cpu.gpr[kA0], c.countdown - 1) << "the stepped countdown";
        }
}

// The index is trusted: 2 takes the words past both records, entry_loader_result for the tile and a
// word of the loaded block's sections for the mode packet, and links them all the same.
TEST(DimLink, AnIndexOfTwoLinksTheWordsPastTheRecords)
{
    GameMachine m;
    psx_write_word(0x801F94F8, 0x03000000);
    psx_write_word(0x801F8E78, 0x02000000);
    use_buffer(2);
    psx_write_word(kDimCountdown, 5);
    m.call(kDimLink);
    EXPECT_EQ(walk(m), (std::vector<u32>{0x801F8E78, 0x801F94F8}));
    EXPECT_EQ(m.read32(0x801F94F8), 0x03000000 | (kOlder & 0xFFFFFF));
    EXPECT_EQ(m.read32(kDimCountdown), 4u);
}

// Starting from 32, one call in 32 returns 1.
TEST(DimLink, FromItsRestartValueEveryThirtySecondCallReturnsOne)
{
    GameMachine m;
    mark_tags();
    psx_write_word(kDimCountdown, 32);
    std::vector<u32> ones;
    for (u32 call = 1; call <= 64; call++) {
        use_buffer(call & 1);
        m.call(kDimLink);
        if (m.cpu.gpr[kV0] == 1)
            ones.push_back(call);
    }
    EXPECT_EQ(ones, (std::vector<u32>{32, 64}));
}

void resume_scenario(GameMachine& m, u32 token)
{
    psx_write_word(kDimCountdown, 7);
    resume_leaf(m, token);
}

TEST(DimLink, ItsResumePointsReturnZeroOrRestartTheCountdownAndReturnOne)
{
    for (u32 token : {0x801CE0F0u, 0x801CE0DCu}) {
        SCOPED_TRACE(token);
        GameMachine m;
        resume_scenario(m, token);
        const bool restart = token == 0x801CE0DC;
        EXPECT_EQ(m.row_order(), (std::vector<u32>{BiosMachine::kReturn & 0x1FFFFFFF}));
        EXPECT_EQ(m.cpu.gpr[kV0], restart ? 1u : 0u);
        EXPECT_EQ(m.read32(kDimCountdown), restart ? 32u : 7u);
    }
}

TEST(DimLink, CompiledAndInterpretedAgreeInLockstep)
{
    for (u32 b : {0u, 1u})
        for (const Case& c : kCases)
            expect_game_lockstep([&](GameMachine& m) { dim_scenario(m, b, c.countdown); });
    for (u32 token : {0x801CE0F0u, 0x801CE0DCu})
        expect_game_lockstep([token](GameMachine& m) { resume_scenario(m, token); });
}

}  // namespace KV_TEST_FILE

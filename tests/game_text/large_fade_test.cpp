// The large-picture fade on the compiled text (and in lockstep with the interpreter): the level each way
// down the counter, the counter's restart and result, the six sprites' one level and their links behind
// their page packets, and the seam at 0x801CDDD4, where the routine runs on natively when the next text is
// intact and through the dispatcher, with the same outcome, when it is not.
#include <gtest/gtest.h>

#include <vector>

#include "game_text_decls.h"
#include "screen_packets.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using namespace screen;

constexpr u32 kLargeFade = 0x801CDCC8, kSeam = 0x801CDDD4;

u32 sprite(u32 b, u32 k) { return block_of(b) + 172 + 20 * k; }
u32 page(u32 b, u32 k) { return block_of(b) + 292 + 8 * k; }

u8 before(u32 a) { return static_cast<u8>(a * 5 + 0x17); }

void fill_sprites(u32 b)
{
    for (u32 k = 0; k < 6; k++)
        for (u32 i = 4; i < 20; i++)
            psx_write_byte(sprite(b, k) + i, before(sprite(b, k) + i));
}

// The sprites' level (all six alike and nothing else of theirs changed, else a value no level takes).
u32 level(GameMachine& m, u32 b)
{
    const u8 l = m.read8(sprite(b, 0) + 4);
    for (u32 k = 0; k < 6; k++)
        for (u32 i = 4; i < 20; i++) {
            const u32 a = sprite(b, k) + i;
            if (m.read8(a) != (i < 7 ? l : before(a)))
                return 0xFFFF;
        }
    return l;
}

std::vector<u32> expected_list(u32 b)
{
    std::vector<u32> out;
    for (u32 k = 6; k-- > 0;)
        out.insert(out.end(), {page(b, k), sprite(b, k)});
    return out;
}

void prepare(u32 b, u32 counter)
{
    mark_tags();
    fill_sprites(b);
    use_buffer(b);
    psx_write_word(kLargeFadeCounter, counter);
}

void fade_scenario(GameMachine& m, u32 a0, u32 b, u32 counter)
{
    prepare(b, counter);
    m.call(kLargeFade, {a0});
}

struct Case {
    u32 counter, in, out, v0, after;
};
const Case kCases[] = {
    {17, 0, 128, 0, 16}, {16, 8, 120, 0, 15}, {9, 64, 64, 0, 8},
    {1, 128, 0, 0, 0},   {0, 128, 0, 1, 17},  {40, 0, 128, 0, 39},
};

TEST(LargeFade, GivesTheSixSpritesOneLevelFromTheCounterAndLinksThemBehindTheirPages)
{
    for (const Case& c : kCases)
        for (u32 a0 : {0u, 1u})
            for (u32 b : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "counter " << c.counter << ", a0 " << a0 << ", buffer " << b);
                GameMachine m;
                fade_scenario(m, a0, b, c.counter);
                EXPECT_EQ(level(m, b), a0 == 0 ? c.in : c.out);
                EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
                EXPECT_EQ(m.read32(kLargeFadeCounter), c.after);
                EXPECT_EQ(walk(m), expected_list(b));
                EXPECT_EQ(m.read32(sprite(b, 0)), (marked(sprite(b, 0)) & 0xFF000000) | (kOlder & 0xFFFFFF));
                for (u32 p : expected_list(b))
                    EXPECT_EQ(m.read32(p) >> 24, marked(p) >> 24) << "count bytes kept";
                EXPECT_EQ(m.read32(kList) >> 24, kListTop >> 24);
            }
}

TEST(LargeFade, ACounterOfZeroIsStoredAsMinusOneThenRestartedAtSeventeen)
{
    for (u32 counter : {0u, 1u}) {
        GameMachine m;
        fade_scenario(m, 0, 0, counter);
        std::vector<u32> written;
        for (const StoreRecord& s : m.stores())
            if ((s.address | 0x80000000) == kLargeFadeCounter)
                written.push_back(s.value);
        EXPECT_EQ(written, counter == 0 ? (std::vector<u32>{0xFFFFFFFF, 17}) : (std::vector<u32>{0}));
        EXPECT_EQ(m.cpu.gpr[kV0], counter == 0 ? 1u : 0u);
        EXPECT_EQ(m.cpu.gpr[kA3], sprite(0, 5)) << "the return's registers";
        EXPECT_EQ(m.cpu.gpr[kT1], page(0, 5));
        EXPECT_EQ(m.cpu.gpr[kA0], page(0, 5) & 0xFFFFFF);
        EXPECT_EQ(m.cpu.gpr[kA2], kList);
    }
}

// The head called as a host function, the word at the seam intact or not: intact, the second half runs
// on natively; otherwise the next-PC word names the seam, D2's blue byte is still to come,
// and the dispatcher going on from there with the same registers gives the same outcome.
TEST(LargeFade, AtTheSeamTheGuardEitherRunsTheSecondHalfOnOrLeavesItToTheDispatcher)
{
    GameMachine intact;
    fade_scenario(intact, 1, 1, 9);
    ASSERT_EQ(level(intact, 1), 64u);

    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        GameMachine m;
        m.prepare();
        prepare(1, 9);
        const u32 seam_word = psx_read_word(kSeam);
        if (refused)
            psx_write_word(kSeam, 0);
        m.cpu.gpr[kA0] = 1;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.cpu.next_pc = 0;
        func_801CDCC8(&m.cpu);
        if (!refused) {
            // Run on natively to the counter's branch, whose jump to the return leaves through the
            // dispatcher.
            EXPECT_EQ(m.cpu.next_pc, 0x801CE024u);
            EXPECT_EQ(m.read32(kLargeFadeCounter), 8u);
            EXPECT_EQ(walk(m), expected_list(1));
            continue;
        }
        ASSERT_EQ(m.cpu.next_pc, kSeam);
        const u32 d2 = sprite(1, 1);
        EXPECT_EQ(m.cpu.gpr[kA3], d2);
        EXPECT_EQ(m.cpu.gpr[kT1], page(1, 1));
        EXPECT_EQ(m.cpu.gpr[kT0], 64u);
        EXPECT_EQ(m.cpu.gpr[kA0], 0x00FFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kA1], 0xFF000000u);
        EXPECT_EQ(m.cpu.gpr[kA2], kList);
        EXPECT_EQ(m.cpu.gpr[kV0], m.read32(kList)) << "the list word just written";
        EXPECT_EQ(m.cpu.gpr[kV1], page(1, 0) & 0xFFFFFF);
        EXPECT_EQ(walk(m), (std::vector<u32>{page(1, 0), sprite(1, 0)}));
        EXPECT_EQ(m.read8(d2 + 4), 64u);
        EXPECT_EQ(m.read8(d2 + 5), 64u);
        EXPECT_EQ(m.read8(d2 + 6), before(d2 + 6)) << "D2's blue is the second half's";

        psx_write_word(kSeam, seam_word);
        ASSERT_TRUE(m.run_from(kSeam));
        EXPECT_EQ(level(m, 1), 64u);
        EXPECT_EQ(walk(m), expected_list(1));
        EXPECT_EQ(m.read32(kLargeFadeCounter), 8u);
        for (u32 a = block_of(1); a < block_of(1) + kBlockSize; a += 4)
            ASSERT_EQ(m.read32(a), intact.read32(a)) << std::hex << a << " as the native run left it";
        EXPECT_EQ(m.cpu.gpr[kV0], intact.cpu.gpr[kV0]);
    }
}

// The second half's resume points: at 0x801CE00C it returns 0 at once, at 0x801CE014 it restarts the
// counter and returns 1, whatever v1 holds.
void resume_scenario(GameMachine& m, u32 token)
{
    psx_write_word(kLargeFadeCounter, 5);
    m.cpu.gpr[kV1] = 0x1234;
    resume_leaf(m, token);
}

TEST(LargeFade, TheSecondHalfsResumePointsReturnAtOnceOrAfterTheRestart)
{
    for (u32 token : {0x801CE00Cu, 0x801CE014u}) {
        SCOPED_TRACE(token);
        GameMachine m;
        resume_scenario(m, token);
        const bool restart = token == 0x801CE014;
        EXPECT_EQ(m.row_order(), (std::vector<u32>{BiosMachine::kReturn & 0x1FFFFFFF}));
        EXPECT_EQ(m.cpu.gpr[kV0], restart ? 1u : 0u);
        EXPECT_EQ(m.read32(kLargeFadeCounter), restart ? 17u : 5u);
    }
}

TEST(LargeFade, CompiledAndInterpretedAgreeInLockstep)
{
    for (const Case& c : kCases)
        for (u32 a0 : {0u, 1u})
            expect_game_lockstep([&](GameMachine& m) { fade_scenario(m, a0, a0, c.counter); });
    for (u32 token : {0x801CE00Cu, 0x801CE014u})
        expect_game_lockstep([token](GameMachine& m) { resume_scenario(m, token); });
}

}  // namespace KV_TEST_FILE

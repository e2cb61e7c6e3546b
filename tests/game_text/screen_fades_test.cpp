// The picture fade step on the compiled text (and in lockstep with the interpreter): a whole fade each
// way from the counter's restart value, the level of out-of-range counters, the three sprites' one level
// and their links behind their page packets on every call, in either buffer.
#include <gtest/gtest.h>

#include <vector>

#include "screen_packets.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using namespace screen;

constexpr u32 kFade = 0x801CD510;

// The level the sprites were given (all three alike, else a value no level takes).
u32 level(GameMachine& m, u32 b)
{
    const u32 base = block_of(b);
    const u8 l = m.read8(base + 4);
    for (u32 k = 0; k < 3; k++)
        for (u32 c = 4; c < 7; c++)
            if (m.read8(base + 20 * k + c) != l)
                return 0xFFFF;
    return l;
}

// The list head, then T3, A3, T2, A2, T1, A1, then what it led to before; every count byte kept.
void expect_linked(GameMachine& m, u32 b)
{
    const u32 base = block_of(b);
    const std::vector<u32> want = {base + 76, base + 40, base + 68, base + 20, base + 60, base};
    EXPECT_EQ(walk(m), want);
    EXPECT_EQ(m.read32(base) & 0xFFFFFF, kOlder & 0xFFFFFF) << "A1 leads to the older contents";
    EXPECT_EQ(m.read32(kList) & 0xFF000000, kListTop);
    for (u32 p : want)
        EXPECT_EQ(m.read32(p) >> 24, 0x10u + (p & 0x7F)) << std::hex << p << "'s count byte";
}

void fade_call(GameMachine& m, u32 a0, u32 b)
{
    use_buffer(b);
    m.call(kFade, {a0});
}

TEST(PictureFade, AFadeRunsEighteenCallsFromTheRestartValueEachWay)
{
    for (u32 a0 : {0u, 1u}) {
        SCOPED_TRACE(a0);
        GameMachine m;
        mark_tags();
        psx_write_word(kFadeCounter, 17);
        for (u32 call = 1; call <= 18; call++) {
            SCOPED_TRACE(call);
            fade_call(m, a0, 0);
            const u32 up = call <= 17 ? 8 * (call - 1) : 128;
            EXPECT_EQ(level(m, 0), a0 == 0 ? up : 128 - up);
            EXPECT_EQ(m.cpu.gpr[kV0], call == 18 ? 1u : 0u);
            EXPECT_EQ(m.read32(kFadeCounter), call == 18 ? 17u : 17 - call);
            expect_linked(m, 0);
        }
    }
}

TEST(PictureFade, AnyCounterGivesALevelClampedToTheRange)
{
    struct Case {
        u32 counter, a0, level, v0, after;
    } cases[] = {
        {17, 0, 0, 0, 16}, {17, 1, 128, 0, 16}, {40, 0, 0, 0, 39},           {40, 1, 128, 0, 39},
        {9, 1, 64, 0, 8},  {1, 0, 128, 0, 0},   {0xFFFFFFFB, 0, 128, 1, 17}, {0xFFFFFFFB, 1, 0, 1, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << " " << c.a0);
        GameMachine m;
        mark_tags();
        psx_write_word(kFadeCounter, c.counter);
        fade_call(m, c.a0, 1);
        EXPECT_EQ(level(m, 1), c.level);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.read32(kFadeCounter), c.after);
        expect_linked(m, 1);
        for (u32 off : {0u, 20u, 40u, 60u, 68u, 76u})
            EXPECT_EQ(m.read32(block_of(0) + off), marked(block_of(0) + off)) << "buffer 0's packets untouched";
    }
}

TEST(PictureFade, WritesOnlyTheColoursTheTagsTheListHeadAndTheCounter)
{
    GameMachine m;
    mark_tags();
    psx_write_word(kFadeCounter, 5);
    use_buffer(1);
    const size_t from = m.stores().size();
    m.call(kFade, {0});
    const u32 base = block_of(1);
    for (size_t i = from; i < m.stores().size(); i++) {
        const u32 a = m.stores()[i].address | 0x80000000;
        const bool colour = a < base + 60 && (a - base) % 20 >= 4 && (a - base) % 20 < 7;
        const bool tag =
            a == base || a == base + 20 || a == base + 40 || a == base + 60 || a == base + 68 || a == base + 76;
        EXPECT_TRUE(colour || tag || a == kList || a == kFadeCounter) << std::hex << a;
    }
}

TEST(PictureFade, CompiledAndInterpretedAgreeInLockstep)
{
    for (u32 counter : {17u, 1u, 0u, 40u, 0xFFFFFFFBu})
        for (u32 a0 : {0u, 1u})
            for (u32 b : {0u, 1u})
                expect_game_lockstep([=](GameMachine& m) {
                    mark_tags();
                    psx_write_word(kFadeCounter, counter);
                    fade_call(m, a0, b);
                });
}

}  // namespace KV_TEST_FILE

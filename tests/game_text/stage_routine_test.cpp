// The stage routine on the compiled text (and in lockstep with the interpreter): bar C1 linked first
// whatever the stage; the bar stage's width, place and grey down its timer, the banner stage's bar grey
// and banner height, the timer's restart moving the stage on, the end of the sequence and the stages past
// it; the banner fade with its grey, its fixed places and its result, and its two resume points.
#include <gtest/gtest.h>

#include <vector>

#include "screen_packets.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using namespace screen;

constexpr u32 kStageRoutine = 0x801CD720, kBannerFade = 0x801CDB18;

struct Packets {
    u32 c1, c2, b1, b2, k1, k2;
    explicit Packets(u32 b)
    {
        // The packets sit back to back from offset 84: b1 and b2 take 20 bytes each, k1 and k2
        // take 8, and c1 takes 16 before c2. All the offsets must follow the block's layout, since
        // every expected address in the tests comes from here.
        const u32 base = block_of(b);
        c1 = base + 140, c2 = base + 156, b1 = base + 84, b2 = base + 104, k1 = base + 124, k2 = base + 132;
    }
};

// Returns the shared level when the three colour bytes match. Unequal bytes give 0xFFFF, which no
// byte can hold, so a tinted packet fails every comparison with an expected grey.
u32 grey(GameMachine& m, u32 packet)
{
    const u8 r = m.read8(packet + 4);
    return m.read8(packet + 5) == r && m.read8(packet + 6) == r ? r : 0xFFFF;
}
// Reads a little-endian halfword byte by byte; the shift binds tighter than the or.
u32 half(GameMachine& m, u32 a) { return m.read8(a) | m.read8(a + 1) << 8; }

// The banners' places and the bar's width and x hold values no call leaves, so a place left alone shows.
void place_stale_fields(u32 b)
{
    const Packets p(b);
    // The word at +8 packs y above x, so both coordinates start out wrong. The top byte of the
    // word at +4 is the command, 0x64 here, and has to survive a rewrite of the grey.
    for (u32 s : {p.b1, p.b2})
        psx_write_word(s + 8, 0x03330444), psx_write_word(s + 4, 0x64111111);
    psx_write_word(p.c2 + 8, 0x00FF0555);
    psx_write_word(p.c2 + 12, 0x00030777);
    psx_write_word(p.c2 + 4, 0x60222222);
}

// Everything is staged before the call: tags marked, stale fields laid in buffer b, that buffer
// selected, then stage and timer written. A nonzero a0 takes the banner fade instead of the
// stages.
void stage_call(GameMachine& m, u32 a0, u32 b, u32 stage, u32 timer)
{
    mark_tags();
    place_stale_fields(b);
    use_buffer(b);
    psx_write_word(kStage, stage);
    psx_write_word(kStageTimer, timer);
    m.call(kStageRoutine, {a0});
}

// The stores to an address and size, in order.
std::vector<u32> stores_to(GameMachine& m, u32 address, u8 size)
{
    std::vector<u32> out;
    // Setting the top bit lets a record logged without it match the 0x80000000-based packet
    // address. The size must match too, so a word store over the same place is not counted.
    for (const StoreRecord& s : m.stores())
        if ((s.address | 0x80000000) == address && s.size == size)
            out.push_back(s.value);
    return out;
}

struct BarCase {
    u32 timer, width, x, colour;
};
// With t running from 0 to 128, the width is 480t/128 rounded down, x is (640 - width)/2 and the
// colour is 2t capped at 255. At timer 34, t is 4: width 15, x 312, colour 8. Timers 1 and 0 both
// give the full bar.
const BarCase kBar[] = {{35, 0, 320, 0},   {34, 15, 312, 8},  {18, 240, 200, 128},
                        {2, 468, 86, 250}, {1, 480, 80, 255}, {0, 480, 80, 255}};

TEST(StageRoutine, TheBarStageGrowsTheBarFromTheMiddleAndBrightensIt)
{
    for (u32 b : {0u, 1u})
        for (const BarCase& c : kBar) {
            SCOPED_TRACE(testing::Message() << "buffer " << b << ", timer " << c.timer);
            GameMachine m;
            stage_call(m, 0, b, 0, c.timer);
            const Packets p(b);
            EXPECT_EQ(half(m, p.c2 + 12), c.width);
            EXPECT_EQ(half(m, p.c2 + 8), c.x);
            EXPECT_EQ(grey(m, p.c2), c.colour);
            // Recovers t from the colour. The capped 255 stands for 256, and halving it would give
            // 127 instead of 128.
            const u32 t = c.colour == 255 ? 128 : c.colour / 2;
            EXPECT_EQ(stores_to(m, p.c2 + 12, 2), (std::vector<u32>{3 * t, c.width})) << "3t, then the width";
            EXPECT_EQ(half(m, p.c2 + 10), 0x00FFu) << "y is the set-up's";
            // The walk meets the newest packet first, so c1 in last place means it was linked
            // before c2.
            EXPECT_EQ(walk(m), (std::vector<u32>{p.c2, p.c1}));
            // Linking replaces only the low 24 bits of the tag, here with the older list entry,
            // and keeps the top byte.
            EXPECT_EQ(m.read32(p.c1), (marked(p.c1) & 0xFF000000) | (kOlder & 0xFFFFFF));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.read32(kStageTimer), c.timer == 0 ? 35u : c.timer - 1);
            EXPECT_EQ(m.read32(kStage), c.timer == 0 ? 1u : 0u) << "the stage moves on when the timer restarts";
            EXPECT_EQ(m.read32(p.b1), marked(p.b1)) << "no banner";
        }
}

struct BannerCase {
    u32 timer, bar, y;
};
// Here t falls from 128 to 0: the bar's grey is 2t capped at 255, and y is 225 plus
// 234375t/1,000,000 rounded down. At timer 34, t is 124, so the grey is 248 and y is 225 + 29 =
// 254.
const BannerCase kBanner[] = {{35, 255, 255}, {34, 248, 254}, {18, 128, 240}, {2, 6, 225}, {1, 0, 225}, {0, 0, 225}};

TEST(StageRoutine, TheBannerStageFadesTheBarOutAndRaisesTheBanners)
{
    for (const BannerCase& c : kBanner) {
        SCOPED_TRACE(c.timer);
        GameMachine m;
        stage_call(m, 0, 1, 1, c.timer);
        const Packets p(1);
        EXPECT_EQ(grey(m, p.c2), c.bar);
        EXPECT_EQ(m.read32(p.c2 + 8), 0x00FF0555u) << "the bar's place left as it was";
        for (u32 s : {p.b1, p.b2}) {
            EXPECT_EQ(grey(m, s), 128u);
            EXPECT_EQ(half(m, s + 10), c.y);
            EXPECT_EQ(m.read8(s + 7), 0x64u) << "the command byte kept";
        }
        EXPECT_EQ(half(m, p.b1 + 8), 80u);
        EXPECT_EQ(half(m, p.b2 + 8), 336u);
        // Read backwards, this is the linking order: c1, c2, then each banner followed by its k
        // packet.
        EXPECT_EQ(walk(m), (std::vector<u32>{p.k2, p.b2, p.k1, p.b1, p.c2, p.c1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kStageTimer), c.timer == 0 ? 35u : c.timer - 1);
        EXPECT_EQ(m.read32(kStage), c.timer == 0 ? 2u : 1u);
        // The height's division by 1,000,000 as the multiply by 0x431BDE83, its product left in hi:lo.
        const u32 t = c.bar == 255 ? 128 : c.bar / 2;
        // Widened before the multiply, because t = 128 already gives 30,000,000 and the product
        // needs 64 bits. The high word is the quotient scaled by 2^18, so shifting it right by 18
        // gives 30.
        const s64 product = static_cast<s64>(234375 * t) * 0x431BDE83;
        EXPECT_EQ(m.cpu.hi, static_cast<u32>(product >> 32));
        EXPECT_EQ(m.cpu.lo, static_cast<u32>(product));
        EXPECT_EQ(m.cpu.gpr[kT5], m.cpu.hi);
    }
}

TEST(StageRoutine, LinksC1FirstAndEndsOrLeavesTheSequenceByItsStage)
{
    // Stage 2 returns 1 and goes back to stage 0. Later stages and negative ones return 0 and stay
    // put; the two signed extremes pin down how the stage is compared.
    struct Case {
        u32 stage, v0, stage_after;
    } cases[] = {
        {2, 1, 0}, {3, 0, 3}, {0x7FFFFFFF, 0, 0x7FFFFFFF}, {0xFFFFFFFF, 0, 0xFFFFFFFF}, {0x80000000, 0, 0x80000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        GameMachine m;
        stage_call(m, 0, 0, c.stage, 20);
        const Packets p(0);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.read32(kStage), c.stage_after);
        EXPECT_EQ(m.read32(kStageTimer), 20u) << "the timer keeps its value";
        EXPECT_EQ(walk(m), (std::vector<u32>{p.c1}));
        EXPECT_EQ(m.read32(p.c2), marked(p.c2));
        EXPECT_EQ(m.read32(p.c2 + 4), 0x60222222u);
    }
}

TEST(StageRoutine, WithA0SetTheHeadWritesNothingAndGoesToTheBannerFade)
{
    GameMachine m;
    mark_tags();
    use_buffer(0);
    // Stopping at the fade's entry keeps it from running, so the registers are seen just as the
    // head leaves them.
    m.stop_at(kBannerFade);
    m.cpu.gpr[kV0] = 0x12345678;
    // Counted after the set-up, so only a store made by the call itself can change the total.
    const size_t before = m.stores().size();
    m.call(kStageRoutine, {1});
    ASSERT_EQ(m.calls(kBannerFade).size(), 1u);
    // The seeded v0 has already been replaced by the upper half of 0x78787879, the multiplier the
    // fade divides with.
    EXPECT_EQ(m.calls(kBannerFade)[0].gpr[kV0], 0x78780000u);
    EXPECT_EQ(m.calls(kBannerFade)[0].gpr[kA0], 1u);
    EXPECT_EQ(m.stores().size(), before);
}

struct FadeCase {
    u32 timer, level, v0, after;
};
// The level is (timer - 1) * 128 / 34 rounded down: timer 34 gives 4224 / 34 = 124. At timer 0 the
// dividend is negative and the level is held at 0; only that row returns 1 and restarts the timer
// at 35.
const FadeCase kFade[] = {{35, 128, 0, 34}, {34, 124, 0, 33}, {18, 64, 0, 17}, {1, 0, 0, 0}, {0, 0, 1, 35}};

TEST(StageRoutine, TheBannerFadeDimsTheBannersAtRestAndReturnsOneWhenItsTimerRestarts)
{
    for (const FadeCase& c : kFade) {
        SCOPED_TRACE(c.timer);
        GameMachine m;
        // Stage 7 lies past the sequence, which shows that the fade runs whatever the stage holds.
        stage_call(m, 1, 1, 7, c.timer);
        const Packets p(1);
        for (u32 s : {p.b1, p.b2}) {
            EXPECT_EQ(grey(m, s), c.level);
            EXPECT_EQ(half(m, s + 10), 225u) << "rewritten whatever was there";
        }
        EXPECT_EQ(half(m, p.b1 + 8), 80u);
        EXPECT_EQ(half(m, p.b2 + 8), 336u);
        EXPECT_EQ(walk(m), (std::vector<u32>{p.k2, p.b2, p.k1, p.b1}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.read32(kStageTimer), c.after);
        EXPECT_EQ(m.read32(kStage), 7u) << "the stage is not the fade's";
        for (u32 t : {p.c1, p.c2})
            EXPECT_EQ(m.read32(t), marked(t)) << "no bar";
        EXPECT_EQ(m.read32(p.c2 + 4), 0x60222222u);
        EXPECT_EQ(m.cpu.gpr[kA3], 225u);
        EXPECT_EQ(m.cpu.gpr[kT0], p.b2);
        EXPECT_EQ(m.cpu.gpr[kT1], c.level);
        EXPECT_EQ(m.cpu.gpr[kT2], p.k2);
        EXPECT_EQ(m.cpu.gpr[kA1], kList);
        // At timer 0 this wraps to 0xFFFFFFFF, although memory already holds 35.
        EXPECT_EQ(m.cpu.gpr[kV1], c.timer - 1) << "the value written before any restart";
        // x / 34 as the multiply by 0x78787879: hi:lo keep the product, t5 its high word.
        const s64 product = static_cast<s64>(static_cast<s32>((c.timer - 1) << 7)) * 0x78787879;
        EXPECT_EQ(m.cpu.hi, static_cast<u32>(product >> 32));
        EXPECT_EQ(m.cpu.lo, static_cast<u32>(product));
        EXPECT_EQ(m.cpu.gpr[kT5], m.cpu.hi);
    }
}

// The fade's resume points: at 0x801CDCBC it returns 0 at once; at 0x801CDCA8 it restarts the timer and
// returns 1.
void resume_scenario(GameMachine& m, u32 token)
{
    // Neither 9 nor the 0x777 in v0 is a possible result, so a timer left alone and a v0 written
    // by the code both show.
    psx_write_word(kStageTimer, 9);
    m.cpu.gpr[kV0] = 0x777;
    resume_leaf(m, token);
}

TEST(StageRoutine, TheBannerFadesResumePointsReturnAtOnceOrAfterTheRestart)
{
    for (u32 token : {0x801CDCBCu, 0x801CDCA8u}) {
        SCOPED_TRACE(token);
        GameMachine m;
        resume_scenario(m, token);
        EXPECT_EQ(m.row_order(), (std::vector<u32>{BiosMachine::kReturn & 0x1FFFFFFF}));
        const bool restart = token == 0x801CDCA8;
        EXPECT_EQ(m.cpu.gpr[kV0], restart ? 1u : 0u);
        EXPECT_EQ(m.read32(kStageTimer), restart ? 35u : 9u);
        // The restart's single store is the timer; the immediate return writes nothing.
        EXPECT_EQ(m.stores().size(), restart ? 1u : 0u);
    }
}

TEST(StageRoutine, CompiledAndInterpretedAgreeInLockstep)
{
    for (u32 b : {0u, 1u})
        for (const BarCase& c : kBar) {
            // Only the timer is taken from each row. The six values are the banner stage's too and
            // include all the fade's, so one table drives all three paths in both buffers.
            expect_game_lockstep([&](GameMachine& m) { stage_call(m, 0, b, 0, c.timer); });
            expect_game_lockstep([&](GameMachine& m) { stage_call(m, 0, b, 1, c.timer); });
            expect_game_lockstep([&](GameMachine& m) { stage_call(m, 1, b, 0, c.timer); });
        }
    // These stages ignore the timer, so one value is enough: the end of the sequence, one past it
    // and a negative one.
    for (u32 stage : {2u, 3u, 0xFFFFFFFFu})
        expect_game_lockstep([stage](GameMachine& m) { stage_call(m, 0, 0, stage, 20); });
    for (u32 token : {0x801CDCBCu, 0x801CDCA8u})
        expect_game_lockstep([token](GameMachine& m) { resume_scenario(m, token); });
}

}  // namespace KV_TEST_FILE

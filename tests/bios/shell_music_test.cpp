// The boot shell's music player on small modules the tests build: the row player (cells, positions,
// jumps, breaks, delays), its row effects and the per-tick effects, against the project's SPU, in
// lockstep with the interpreter. A module is loaded without an upload (its samples count for the table
// only), so that a row's work is all that runs.
#include <gtest/gtest.h>

#include <vector>

#include "psx_memory_map.h"
#include "shell_layout.h"
#include "spu/spu.h"
#include "support/bios_lockstep.h"
#include "support/child_run.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace shell;

constexpr u32 kModule = 0x80100000;

u32 pitch(int period) { return static_cast<u32>((7093789 / (2 * period)) * 4096 / 44100) & 0xFFFF; }
u32 level(u32 volume) { return (0x6000 * (volume << 8)) >> 16; }  // a voice volume as the SPU receives it

// A module of `patterns` empty patterns played in order, with two samples: 1 with volume 64 and
// finetune 0, 2 with volume 20 and finetune 2, 64 bytes each.
TestModule module(u32 patterns = 1, u32 channels = 4)
{
    TestModule t;
    t.channels = channels;
    if (channels != 4)
        t.signature = "HM" + std::to_string(channels / 10) + std::to_string(channels % 10);
    t.order.clear();
    for (u32 i = 0; i < patterns; i++)
        t.order.push_back(static_cast<u8>(t.add_pattern()));
    t.samples = {{std::vector<u8>(64, 0), 0, 64}, {std::vector<u8>(64, 0), 2, 20}};
    return t;
}

void load(BiosMachine& m, const TestModule& t)
{
    m.cpu.write32(0x1F801814, 0x08000000);  // NTSC, whatever an earlier test left
    place_module(m, t, kModule);
    ASSERT_TRUE(m.call(MUSIC_LOAD_MODULE, {kModule, 0xFFFFFFFF}, 40000000));
}

// `n` calls of the player's tick.
void ticks(BiosMachine& m, u32 n)
{
    for (u32 i = 0; i < n; i++)
        ASSERT_TRUE(m.call(MUSIC_TICK, {}, 4000000));
}

// The key-on writes, low and high halves in order.
std::vector<u32> key_ons(BiosMachine& m, size_t from = 0)
{
    std::vector<u32> out;
    for (size_t i = from; i < m.stores().size(); i++)
        if (((m.stores()[i].address & 0x1FFFFFFF) | 2) == SPU_KEY_ON + 2 && m.stores()[i].size == 2)
            out.push_back(m.stores()[i].value & 0xFFFF);
    return out;
}

// ---- the row --------------------------------------------------------------------------------------

// The first tick after the load plays row 0: each channel's sample (volume, start), note (index,
// key-on, period, pitch) as its cell says.
TEST(ShellMusicRows, TheFirstRowStartsTheNotes)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        t.at(0, 0, 0) = {1, 428};        // volume 64 plays as 63
        t.at(0, 0, 1) = {2, 428, 7, 0};  // effect 7: the volume is not sent
        t.at(0, 0, 2) = {2, 0};          // a sample without a note
        t.at(0, 0, 3) = {0, 999};        // a note without a sample, matching no period
        load(m, t);
        m.cpu.write8(record(3) + 8, 1);  // the channel's previous sample: 2
        const size_t from = m.stores().size();
        ticks(m, 1);
        EXPECT_EQ(m.read32(ROW), 1u);
        EXPECT_EQ(m.read32(TICK), 0u);
        EXPECT_EQ(m.read8(record(0) + 7), 63);
        EXPECT_EQ(spu_read(voice(0)), level(63));
        EXPECT_EQ(spu_read(voice(0) + 6), 0x1010u / 8) << "the sample's address in 8-byte units";
        EXPECT_EQ(read16(m, record(0)), 12u) << "428 is note 12";
        EXPECT_EQ(read16(m, record(0) + 2), 428u);
        EXPECT_EQ(spu_read(voice(0) + 4), 769u);
        EXPECT_EQ(m.read8(record(1) + 7), 20);
        EXPECT_EQ(spu_read(voice(1)), 0u) << "effect 7 keeps the voice volume";
        EXPECT_EQ(read16(m, record(1)), 2u * 36 + 12) << "sample 2's finetune row";
        EXPECT_EQ(read16(m, record(1) + 2), 422u) << "the period from finetune 2's row";
        EXPECT_EQ(spu_read(voice(2) + 6), (0x1010u + 64) / 8);
        EXPECT_EQ(read16(m, record(2) + 2), 0u) << "no note: no period";
        EXPECT_EQ(read16(m, record(3)), 2u * 36 - 1) << "no match: -1 in the previous sample's row";
        EXPECT_EQ(spu_read(voice(3) + 6), 0u) << "no sample: the start address stays";
        EXPECT_EQ(key_ons(m, from), (std::vector<u32>{1, 0, 2, 0, 8, 0})) << "channels 0, 1 and 3";
    });
}

// With speed 0 every call plays a row; a pattern delay holds the row for that many further periods
// while the per-tick effects keep running.
TEST(ShellMusicRows, SpeedZeroAndThePatternDelay)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        t.at(0, 1, 0) = {0, 0, 0xE, 0xE2};  // row 1: hold for 2 more row periods
        t.at(0, 1, 1) = {0, 0, 0xA, 0x01};  // and slide channel 1 down each tick
        load(m, t);
        m.cpu.write32(SPEED, 0);
        m.cpu.write8(record(1) + 7, 40);
        ticks(m, 1);
        EXPECT_EQ(m.read32(ROW), 1u);
        ticks(m, 1);  // plays row 1, which sets the delay
        EXPECT_EQ(m.read32(ROW), 2u);
        EXPECT_EQ(m.read8(DELAY), 2);
        ticks(m, 2);
        EXPECT_EQ(m.read32(ROW), 2u) << "held";
        EXPECT_EQ(m.read8(DELAY), 0);
        EXPECT_EQ(m.read8(record(1) + 7), 38) << "the slide ran at both held ticks";
        ticks(m, 1);
        EXPECT_EQ(m.read32(ROW), 3u);
    });
}

struct PositionCase {
    const char* name;
    u32 length;                               // positions (one pattern each)
    u32 position, row;                        // where the row is played from
    std::vector<std::pair<u32, Cell>> cells;  // (channel, cell) on that row
    u32 want_position, want_row;
};

// Row 63, jumps and breaks: where play goes on after a row.
TEST(ShellMusicRows, RowEndsJumpsAndBreaks)
{
    const PositionCase cases[] = {
        {"row 63", 3, 1, 63, {}, 2, 0},
        {"past the last position", 2, 1, 63, {}, 0, 0},
        {"jump", 3, 0, 5, {{0, {0, 0, 0xB, 2}}}, 2, 0},
        {"jump past the end", 2, 0, 5, {{0, {0, 0, 0xB, 2}}}, 0, 0},
        {"the first jump wins", 4, 0, 5, {{0, {0, 0, 0xB, 3}}, {2, {0, 0, 0xB, 1}}}, 3, 0},
        {"break 1F", 3, 0, 9, {{1, {0, 0, 0xD, 0x1F}}}, 1, 25},
        {"break 5F", 3, 0, 9, {{1, {0, 0, 0xD, 0x5F}}}, 1, 0},
        {"the first break wins", 3, 0, 9, {{0, {0, 0, 0xD, 0x12}}, {3, {0, 0, 0xD, 0x30}}}, 1, 12},
        {"break after the last", 2, 1, 9, {{1, {0, 0, 0xD, 0x04}}}, 0, 4},
        {"jump and break", 4, 0, 9, {{0, {0, 0, 0xB, 1}}, {1, {0, 0, 0xD, 0x07}}}, 2, 7},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_lockstep([&c](BiosMachine& m) {
            TestModule t = module(c.length);
            for (const auto& cell : c.cells)
                t.at(c.position, c.row, cell.first) = cell.second;
            load(m, t);
            m.cpu.write32(POSITION, c.position);
            m.cpu.write32(PATTERN, c.position);
            m.cpu.write32(ROW, c.row);
            ticks(m, 7);  // plays the row, then the next one, which starts where it says
            EXPECT_EQ(m.read32(ROW_CELLS), kModule + 1084 + 1024 * c.want_position + 16 * c.want_row);
            EXPECT_EQ(m.read32(POSITION), c.want_position);
            EXPECT_EQ(m.read32(PATTERN), c.want_position);
            EXPECT_EQ(m.read32(ROW), c.want_row + 1);
            EXPECT_EQ(m.read32(JUMP_PENDING) | m.read32(BREAK_PENDING), 0u);
        });
    }
}

// A channel count above 24 is not limited: channel 24's voice block is the SPU's registers behind the
// voices.
TEST(ShellMusicRows, ChannelTwentyFourReachesTheRegistersBehindTheVoices)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module(1, 25);
        t.at(0, 0, 24) = {0, 0, 0xC, 0x20};
        load(m, t);
        const size_t from = m.stores().size();
        ticks(m, 1);
        EXPECT_EQ(m.read8(record(24) + 7), 0x20);
        bool main_volume = false;
        for (size_t i = from; i < m.stores().size(); i++)
            main_volume |= (m.stores()[i].address & 0x1FFFFFFF) == 0x1F801D80 && m.stores()[i].value == level(0x20);
        EXPECT_TRUE(main_volume) << "voice 24's volume is the main volume register";
    });
}

// ---- row effects ----------------------------------------------------------------------------------

struct RowEffectCase {
    const char* name;
    Cell cell;                                // on channel 1, row 0
    std::vector<std::pair<u32, u32>> before;  // record 1 bytes (offset, value) set before the row
    std::vector<std::pair<u32, u32>> want;    // record 1 bytes after it
    std::vector<std::pair<u32, u32>> words;   // player words after it
};

TEST(ShellMusicRowEffects, EachEffectAtItsRow)
{
    const RowEffectCase cases[] = {
        {"300 keeps the speed",
         {0, 428, 3, 0},
         {{6, 9}, {4, 0x11}, {5, 0x01}, {2, 0x55}, {3, 1}},
         {{6, 9}, {4, 0xAC}, {5, 0x01}, {2, 0x55}},
         {}},
        {"3xx without a note keeps the target", {0, 0, 3, 5}, {{4, 0x11}, {5, 0x01}}, {{6, 5}, {4, 0x11}, {5, 1}}, {}},
        {"4x0 keeps the depth", {0, 0, 4, 0x30}, {{11, 0x52}}, {{11, 0x53}}, {}},
        {"40y keeps the speed, and 4xy gives the depth x", {0, 0, 4, 0x26}, {{11, 0x51}}, {{11, 0x22}}, {}},
        {"7xy", {0, 0, 7, 0x26}, {{12, 0x51}}, {{12, 0x62}}, {}},
        {"900 keeps the offset", {0, 0, 9, 0}, {{14, 0x80}}, {{14, 0x80}}, {}},
        {"another effect clears it", {0, 0, 0xC, 9}, {{14, 0x80}}, {{14, 0}}, {}},
        {"9xx", {0, 0, 9, 3}, {}, {{14, 0x80}, {15, 1}}, {}},
        {"C40", {0, 0, 0xC, 0x40}, {}, {{7, 64}}, {}},
        {"C41", {0, 0, 0xC, 0x41}, {}, {{7, 63}}, {}},
        {"F00", {0, 0, 0xF, 0}, {}, {}, {{SPEED, 6}, {TEMPO, 125}}},
        {"F1F", {0, 0, 0xF, 0x1F}, {}, {}, {{SPEED, 31}, {TEMPO, 125}}},
        {"F20", {0, 0, 0xF, 0x20}, {}, {}, {{SPEED, 6}, {TEMPO, 32}, {TICK_INTERVAL, 1229}}},
        {"E0x", {0, 0, 0xE, 0x05}, {{13, 0x21}}, {{13, 0x21}}, {}},
        {"E1y", {0, 0, 0xE, 0x14}, {{2, 0xAC}, {3, 1}}, {{2, 0xA8}, {3, 1}}, {}},
        {"E2y", {0, 0, 0xE, 0x24}, {{2, 0xAC}, {3, 1}}, {{2, 0xB0}, {3, 1}}, {}},
        {"E4y", {0, 0, 0xE, 0x43}, {{13, 0x21}}, {{13, 0x23}}, {}},
        {"E7y", {0, 0, 0xE, 0x73}, {{13, 0x21}}, {{13, 0x31}}, {}},
        {"EAy", {0, 0, 0xE, 0xA4}, {{7, 60}}, {{7, 63}}, {}},
        {"EBy", {0, 0, 0xE, 0xB5}, {{7, 3}}, {{7, 0}}, {}},
        {"EEy", {0, 0, 0xE, 0xE3}, {}, {}, {{DELAY, 3}}},
        {"EFx", {0, 0, 0xE, 0xF5}, {{7, 9}}, {{7, 9}}, {{DELAY, 0}}},
    };
    for (const RowEffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_lockstep([&c](BiosMachine& m) {
            TestModule t = module();
            t.at(0, 0, 1) = c.cell;
            load(m, t);
            for (const auto& b : c.before)
                m.cpu.write8(record(1) + b.first, static_cast<u8>(b.second));
            ticks(m, 1);
            for (const auto& w : c.want)
                EXPECT_EQ(m.read8(record(1) + w.first), w.second) << "+" << w.first;
            for (const auto& w : c.words)
                EXPECT_EQ(w.first == DELAY ? m.read8(DELAY) : m.read32(w.first), w.second) << std::hex << w.first;
        });
    }
}

// The volume and pitch effects send what they store.
TEST(ShellMusicRowEffects, VolumeAndFinePitchReachTheVoice)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        t.at(0, 0, 0) = {0, 0, 0xC, 0x41};
        t.at(0, 0, 1) = {0, 0, 0xE, 0x14};
        t.at(0, 0, 2) = {0, 0, 0xE, 0xB5};
        load(m, t);
        m.cpu.write16(record(1) + 2, 428);
        m.cpu.write8(record(2) + 7, 33);
        ticks(m, 1);
        EXPECT_EQ(spu_read(voice(0)), level(63));
        EXPECT_EQ(spu_read(voice(0) + 2), level(63));
        EXPECT_EQ(spu_read(voice(1) + 4), pitch(424));
        EXPECT_EQ(spu_read(voice(2)), level(28));
    });
}

// E5 sets the finetune of the cell's sample, or of the first sample when the cell names none.
TEST(ShellMusicRowEffects, FinetuneChangesTheSampleTable)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        t.at(0, 0, 0) = {2, 0, 0xE, 0x57};
        t.at(0, 1, 0) = {0, 0, 0xE, 0x5B};
        load(m, t);
        ticks(m, 1);
        EXPECT_EQ(m.read8(SAMPLES + 4 + 2), 7) << "sample 2";
        ticks(m, 6);
        EXPECT_EQ(m.read8(SAMPLES + 2), 11) << "no sample: entry 0";
    });
}

// E6 sets the row word to the loop row word, which only the loader writes: the loop restarts at row
// 1. The counter takes y and counts down to 0, then play goes on.
TEST(ShellMusicRowEffects, ThePatternLoopRestartsAtRowOne)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        t.at(0, 3, 2) = {0, 0, 0xE, 0x62};
        load(m, t);
        m.cpu.write32(SPEED, 1);
        std::vector<u32> rows;
        for (int i = 0; i < 9; i++) {
            ticks(m, 1);
            rows.push_back(m.read32(ROW));
        }
        EXPECT_EQ(rows, (std::vector<u32>{1, 2, 3, 1, 2, 3, 1, 2, 3})) << "each row the row after the one played";
        ticks(m, 1);
        EXPECT_EQ(m.read32(ROW), 4u) << "the third E6 ends the loop";
        EXPECT_EQ(m.read32(LOOP_COUNTER), 0u);
    });
}

// ---- per-tick effects -----------------------------------------------------------------------------

struct TickCase {
    const char* name;
    u32 channel;
    Cell cell;
    u32 tick;
    std::vector<std::pair<u32, u32>> before;  // (record offset, byte)
    std::vector<std::pair<u32, u32>> want;    // (record offset, byte) after the pass
    u32 pitch;                                // the voice's pitch after it, 0 for untouched
    u32 volume;                               // the voice's left volume after it, ~0u for untouched
};

// One pass of the per-tick effects over row 0, the channel's record set up by the test.
TEST(ShellMusicTicks, EachEffectBetweenTheRows)
{
    const u32 kNone = ~0u;
    const TickCase cases[] = {
        {"arpeggio 0 leaves the pitch", 0, {0, 0, 0, 0}, 1, {{2, 0xAC}, {3, 1}}, {}, 0, kNone},
        {"arpeggio x", 0, {0, 0, 0, 0x47}, 1, {{0, 12}, {2, 0xAC}, {3, 1}}, {{2, 0xAC}}, pitch(340), kNone},
        {"arpeggio y", 0, {0, 0, 0, 0x47}, 2, {{0, 12}, {2, 0xAC}, {3, 1}}, {}, pitch(286), kNone},
        {"arpeggio on a multiple of 3", 0, {0, 0, 0, 0x47}, 0x103, {{0, 12}, {2, 0xAC}, {3, 1}}, {}, 769, kNone},
        {"portamento up clamps at 108", 1, {0, 0, 1, 20}, 1, {{2, 120}}, {{2, 108}, {3, 0}}, pitch(108), kNone},
        {"portamento down clamps at 907",
         1,
         {0, 0, 2, 20},
         1,
         {{2, 0x84}, {3, 3}},
         {{2, 0x8B}, {3, 3}},
         pitch(907),
         kNone},
        {"tone portamento stops on the target",
         2,
         {0, 0, 3, 0},
         1,
         {{2, 0xA4}, {3, 1}, {4, 0xAC}, {5, 1}, {6, 16}},
         {{2, 0xAC}, {3, 1}},
         769,
         kNone},
        {"tone portamento down",
         2,
         {0, 0, 3, 0},
         1,
         {{2, 0xBC}, {3, 1}, {4, 0xAC}, {5, 1}, {6, 4}},
         {{2, 0xB8}},
         pitch(440),
         kNone},
        {"vibrato",
         3,
         {0, 0, 4, 0},
         1,
         {{2, 0xAC}, {3, 1}, {9, 8}, {11, 0x44}},
         {{2, 0xAC}, {9, 12}},
         pitch(433),
         kNone},
        {"vibrato square, below 0",
         3,
         {0, 0, 4, 0},
         1,
         {{2, 0xAC}, {3, 1}, {9, 0xF0}, {11, 0x28}, {13, 2}},
         {{9, 0xF8}},
         pitch(428 - 3),
         kNone},
        {"volume slide 0x10 on 20", 1, {0, 0, 0xA, 0x10}, 1, {{7, 20}}, {{7, 4}}, 0, level(4)},
        {"volume slide 0x11 on 62", 1, {0, 0, 0xA, 0x11}, 1, {{7, 62}}, {{7, 63}}, 0, level(63)},
        {"volume slide 0x05 on 3", 1, {0, 0, 0xA, 0x05}, 1, {{7, 3}}, {{7, 0}}, 0, level(0)},
        {"slide and tone portamento",
         2,
         {0, 0, 5, 0x20},
         1,
         {{7, 10}, {2, 0xA4}, {3, 1}, {4, 0xAC}, {5, 1}, {6, 2}},
         {{7, 12}, {2, 0xA6}},
         pitch(422),
         level(12)},
        {"slide and vibrato",
         3,
         {0, 0, 6, 0x02},
         1,
         {{7, 10}, {2, 0xAC}, {3, 1}, {9, 8}, {11, 0x44}},
         {{7, 8}, {9, 12}},
         pitch(433),
         level(8)},
        {"tremolo follows channel 0's record",
         2,
         {0, 0, 7, 0},
         1,
         {{7, 32}, {10, 0}, {12, 0x02}, {13, 0x40}},
         {{7, 32}, {10, 2}},
         0,
         level(43)},
        {"note cut on its tick", 1, {0, 0, 0xE, 0xC2}, 2, {{7, 30}}, {{7, 0}}, 0, 0},
        {"note cut before", 1, {0, 0, 0xE, 0xC2}, 1, {{7, 30}}, {{7, 30}}, 0, kNone},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_lockstep([&c](BiosMachine& m) {
            TestModule t = module();
            t.at(0, 0, c.channel) = c.cell;
            load(m, t);
            m.cpu.write8(record(0) + 10, 8);  // channel 0's tremolo position (sine 180), waveform 0
            for (const auto& b : c.before)
                m.cpu.write8(record(c.channel) + b.first, static_cast<u8>(b.second));
            m.cpu.write32(TICK, c.tick);
            ASSERT_TRUE(m.call(MUSIC_TICK_EFFECTS, {}, 4000000));
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            for (const auto& w : c.want)
                EXPECT_EQ(m.read8(record(c.channel) + w.first), w.second) << "+" << w.first;
            EXPECT_EQ(spu_read(voice(c.channel) + 4), c.pitch);
            if (c.volume != kNone)
                EXPECT_EQ(spu_read(voice(c.channel)), c.volume);
            else
                EXPECT_EQ(spu_read(voice(c.channel)), 0u);
            EXPECT_EQ(m.read8(record(0) + 10), 8) << "channel 0's position stays";
        });
    }
}

// E9y keys the voice on again every y ticks, and nothing else; a row of effect F only passes the
// channels without a frame.
TEST(ShellMusicTicks, RetriggerKeysOnEveryYTicks)
{
    for (u32 tick : {3u, 4u}) {
        SCOPED_TRACE(tick);
        expect_lockstep([tick](BiosMachine& m) {
            TestModule t = module();
            t.at(0, 0, 0) = {0, 0, 0xF, 0};
            t.at(0, 0, 2) = {0, 0, 0xE, 0x93};
            t.at(0, 0, 3) = {0, 0, 0xF, 0};
            load(m, t);
            m.cpu.write32(TICK, tick);
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(MUSIC_TICK_EFFECTS, {}, 4000000));
            EXPECT_EQ(key_ons(m, from), tick == 3 ? (std::vector<u32>{4, 0}) : std::vector<u32>{});
        });
    }
}

// A row with effect F on every channel never touches the stack.
TEST(ShellMusicTicks, AllSpeedEffectsNeedNoFrame)
{
    expect_lockstep([](BiosMachine& m) {
        TestModule t = module();
        for (u32 c = 0; c < 4; c++)
            t.at(0, 0, c) = {0, 0, 0xF, 1};
        load(m, t);
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(MUSIC_TICK_EFFECTS, {}, 4000000));
        EXPECT_EQ(m.stores().size(), from) << "no store at all";
    });
}

// A period of 0 at a pitch conversion, a retrigger every 0 ticks: the divide guards stop the program.
TEST(ShellMusicTicks, TheDivideGuardsStopAtTheirBreak)
{
    struct Case {
        const char* name;
        Cell cell;
        bool row;  // a row (else a tick pass)
        const char* at;
    };
    const Case cases[] = {
        {"3xx on a channel without a period", {0, 428, 3, 1}, true, "PC=0x800337A8"},
        {"tone portamento at period 0", {0, 0, 3, 1}, false, "PC=0x80032D58"},
        {"E90", {0, 0, 0xE, 0x90}, false, "PC=0x80033020"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = run_in_child(
            [&c] {
                BiosMachine m;
                TestModule t = module();
                t.at(0, 0, 0) = c.cell;
                load(m, t);
                if (c.row)
                    m.call(MUSIC_TICK, {}, 4000000);
                else
                    m.call(MUSIC_TICK_EFFECTS, {}, 4000000);
                return 0;
            },
            dir.path());
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE((r.out + r.err).find(std::string("BREAK @ ") + c.at), std::string::npos) << r.out << r.err;
    }
}

// The tick-effect table's words are guest addresses that the dispatcher looks up like any jump: on a
// test image whose word for effect 1 names an address where no function starts and no RAM code lies,
// the pass ends in the unknown-dispatch report naming it, never in a host pointer of its own. (The
// same place in the RAM form lies in the shell's copied code, which the interpreter runs instead.)
TEST(ShellMusicTicks, ATableWordWithoutAFunctionEndsInTheUnknownDispatchReport)
{
    constexpr u32 kTickEffectTable = 0x8004372C;
    struct Case {
        u32 word;
        const char* named;
    } const cases[] = {
        {0xBFC0D0B0, "addr=0xBFC0D0B0 phys=0x1FC0D0B0"},  // the ROM form of a place inside the arpeggio
        {0x80060000, "addr=0x80060000 phys=0x00060000"},  // RAM that holds no code
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        BiosModule patched = shipped_bios();
        psx_store_le32(patched.image.data() + (rom(kTickEffectTable + 4) & 0x7FFFF), c.word);
        const ChildResult r = run_in_child(
            [&patched] {
                BiosMachine m(patched);
                TestModule t = module();
                t.at(0, 0, 0) = {0, 0, 1, 20};  // portamento up: effect 1
                load(m, t);
                m.call(MUSIC_TICK_EFFECTS, {}, 4000000);
                return 0;
            },
            dir.path(), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}
}  // namespace KV_TEST_FILE

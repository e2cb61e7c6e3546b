// The CD audio level on the compiled text, in lockstep with the interpreter: one table of levels and the
// mixing records they give in either output mode, through set level, volume apply and the ramp step's
// direct path; the ramp's steps; the output mode's change heard only by a stream in play; mute and apply;
// the order of a record's bytes; and the pending level's clamp. The drive library's mixer write is not
// written yet and is a row that keeps each record it is handed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kOutputModeSet = 0x801CFEE4, kLevelSet = 0x801CFF30, kRampStep = 0x801D0040, kVolumeApply = 0x801D0358,
              kPendingLevelSet = 0x801D04A0;
constexpr u32 kMixer = 0x801D959C, kMixerDone = 0x801CEC7C;
constexpr u32 kGpValue = 0x801E0108, kOutputMode = 0x801E0108, kKind = 0x801E012C, kState = 0x801E0130,
              kLevel = 0x801E0160, kPendingLevel = 0x801E0164;
constexpr u32 kStereo = 0, kMono = 1;

using Record = std::array<u8, 4>;

// The mixer write as a row: each record it is handed, with its address, answering 1.
struct Mixer {
    std::vector<Record> records;
    std::vector<u32> addresses;
    explicit Mixer(GameMachine& m)
    {
        m.replace(kMixer, [this](CPUState& cpu) {
            const u32 a = cpu.gpr[kA0];
            records.push_back({cpu.read8(a), cpu.read8(a + 1), cpu.read8(a + 2), cpu.read8(a + 3)});
            addresses.push_back(a);
            return 1u;
        });
    }
};

// The empty routine told of the mixer's use, replaced to record its calls; like it, the row leaves v0.
void keep_v0(GameMachine& m, u32 address)
{
    m.replace(address, [](CPUState& cpu) { return cpu.gpr[kV0]; });
}

u32 half(GameMachine& m, u32 address) { return m.read32(address) & 0xFFFF; }

void set_words(u32 mode, u32 level)
{
    psx_write_word(kOutputMode, mode);  // the half-word at gp+0 and the word's other half
    psx_write_word(kLevel, level | 0xABCD0000);
    psx_write_word(kPendingLevel, 0x5555);
}

bool call(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kGp] = kGpValue;
    return m.call(entry, args);
}

// A level and what it becomes, in each routine that builds a record from a requested level.
struct LevelCase {
    const char* name;
    u32 mode, request;
    u32 stored;
    Record record;
};

const LevelCase kLevelCases[] = {
    {"0x1000 stereo", kStereo, 0x1000, 0x1000, {255, 0, 255, 0}},
    {"0x1000 mono", kMono, 0x1000, 0x1000, {127, 127, 127, 127}},
    {"0x800 stereo", kStereo, 0x800, 0x800, {127, 0, 127, 0}},
    {"0x800 mono", kMono, 0x800, 0x800, {63, 63, 63, 63}},
    {"0 stereo", kStereo, 0, 0, {0, 0, 0, 0}},
    {"0x2000 is 0x1000", kStereo, 0x2000, 0x1000, {255, 0, 255, 0}},
    {"-1 is 0", kStereo, 0xFFFFFFFF, 0, {0, 0, 0, 0}},
    {"0x10010: its low half, V = 0", kStereo, 0x10010, 0x10, {0, 0, 0, 0}},
    {"0x10010 mono", kMono, 0x10010, 0x10, {0, 0, 0, 0}},
    {"0x7FFF is 0x1000", kMono, 0x7FFF, 0x1000, {127, 127, 127, 127}},
    {"0x8000 is negative", kStereo, 0x8000, 0, {0, 0, 0, 0}},
    {"mode 0xFFFF is stereo", 0xFFFF, 0x1000, 0x1000, {255, 0, 255, 0}},
    {"mode 0x10001 is mono by its half", 0x10001, 0x1000, 0x1000, {127, 127, 127, 127}},
};

TEST(CdVolume, SetLevelStoresTheClampedLevelAndWritesItsRecord)
{
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Mixer mixer(m);
            set_words(c.mode, 0x0123);
            ASSERT_TRUE(call(m, kLevelSet, {c.request}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the mixer's answer";
            EXPECT_EQ(m.read32(kLevel), 0xABCD0000 | c.stored) << "a half-word";
            ASSERT_EQ(mixer.records.size(), 1u);
            EXPECT_EQ(mixer.records[0], c.record);
            EXPECT_EQ(mixer.addresses[0], BiosMachine::kStack - 32 + 16);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Volume apply with 0 takes the kept level (its half-word, signed) through the same clamp and record;
// the ramp step's direct path does so with a target within one step.
TEST(CdVolume, ApplyAndTheRampsDirectPathBuildTheSameRecords)
{
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Mixer mixer(m);
            keep_v0(m, kMixerDone);
            set_words(c.mode, c.request & 0xFFFF);
            ASSERT_TRUE(call(m, kVolumeApply, {0}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(half(m, kLevel), c.stored);
            ASSERT_EQ(mixer.records.size(), 1u);
            EXPECT_EQ(mixer.records[0], c.record);
            EXPECT_EQ(mixer.addresses[0], BiosMachine::kStack - 40 + 24);
            ASSERT_EQ(m.calls(kMixerDone).size(), 1u);
            EXPECT_EQ(m.calls(kMixerDone)[0].gpr[kA0], 1u);
            EXPECT_GT(m.calls(kMixerDone)[0].cycle, m.calls(kMixer)[0].cycle) << "told after the write";

            set_words(c.mode, 0x0800);
            ASSERT_TRUE(call(m, kRampStep, {c.request, 0x7FFF}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the target set at once";
            EXPECT_EQ(half(m, kLevel), c.stored);
            ASSERT_EQ(mixer.records.size(), 2u);
            EXPECT_EQ(mixer.records[1], c.record);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The ramp: a step a call toward the target, the last step set directly.
TEST(CdVolume, TheRampStepsTowardItsTarget)
{
    struct Case {
        const char* name;
        u32 mode, from, target, step, calls;
        std::vector<u32> levels, answers;  // after each call
    } cases[] = {
        {"0x1000 to 0 by 0x100",
         kStereo,
         0x1000,
         0,
         0x100,
         16,
         {0xF00, 0xE00, 0xD00, 0xC00, 0xB00, 0xA00, 0x900, 0x800, 0x700, 0x600, 0x500, 0x400, 0x300, 0x200, 0x100, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"0 to 0x300 by 0x100, mono", kMono, 0, 0x300, 0x100, 3, {0x100, 0x200, 0x300}, {0, 0, 1}},
        {"step 0 never moves", kStereo, 0x800, 0, 0, 3, {0x800, 0x800, 0x800}, {0, 0, 0}},
        {"a target above 0x1000", kStereo, 0x1000, 0x3000, 0x100, 3, {0x1000, 0x1000, 0x1000}, {0, 0, 0}},
        {"a step past 0 stops at 0", kStereo, 0x80, 0xFF00, 0x100, 2, {0, 0}, {0, 1}},
        {"within one step", kStereo, 0x850, 0x800, 0x100, 1, {0x800}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Mixer mixer(m);
            set_words(c.mode, c.from);
            std::vector<u32> levels, answers;
            for (u32 i = 0; i < c.calls; i++) {
                ASSERT_TRUE(call(m, kRampStep, {c.target, c.step}));
                levels.push_back(half(m, kLevel));
                answers.push_back(m.cpu.gpr[kV0]);
                const u8 v = static_cast<u8>(levels.back() * 255 >> (c.mode == kMono ? 13 : 12));
                const Record expected = c.mode == kMono ? Record{v, v, v, v} : Record{v, 0, v, 0};
                ASSERT_EQ(mixer.records.size(), i + 1);
                EXPECT_EQ(mixer.records[i], expected) << "call " << i;
            }
            EXPECT_EQ(levels, c.levels);
            EXPECT_EQ(answers, c.answers);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Set output mode stores the mode's half; only a stream in play hears it at once, at the kept level.
TEST(CdVolume, TheOutputModeIsHeardByAStreamInPlay)
{
    struct Case {
        const char* name;
        u32 kind, state, a0;
        bool written;
        Record record;
    } cases[] = {
        {"a stream playing, mono", 1, 5, 0x00020001, true, {63, 63, 63, 63}},
        {"a stream playing, stereo", 1, 5, 0x0000, true, {127, 0, 127, 0}},
        {"a stream not in play", 1, 4, 0x0001, false, {}},
        {"a data load", 0, 5, 0x0001, false, {}},
        {"nothing in progress", 0, 0, 0x0001, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Mixer mixer(m);
            set_words(0x5A5A5A5A, 0x0800);
            psx_write_word(kKind, c.kind);
            psx_write_word(kState, c.state);
            ASSERT_TRUE(call(m, kOutputModeSet, {c.a0}));
            EXPECT_EQ(m.read32(kOutputMode), 0x5A5A0000 | (c.a0 & 0xFFFF)) << "the mode's half-word";
            ASSERT_EQ(mixer.records.size(), c.written ? 1u : 0u);
            if (c.written) {
                EXPECT_EQ(mixer.records[0], c.record);
            }
            EXPECT_EQ(half(m, kLevel), 0x800u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Mute writes zeros and keeps the level; the apply after it writes the kept level's record. Each record's
// bytes are stored in order, byte 3 last.
TEST(CdVolume, MuteThenApplyBringsTheLevelBack)
{
    for (u32 mode : {kStereo, kMono}) {
        SCOPED_TRACE(mode);
        expect_game_lockstep([mode](GameMachine& m) {
            Mixer mixer(m);
            keep_v0(m, kMixerDone);
            set_words(mode, 0x1000);
            ASSERT_TRUE(call(m, kVolumeApply, {1}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            const size_t first = m.stores().size();
            ASSERT_TRUE(call(m, kVolumeApply, {0}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(half(m, kLevel), 0x1000u) << "the level kept";
            ASSERT_EQ(mixer.records.size(), 2u);
            EXPECT_EQ(mixer.records[0], (Record{0, 0, 0, 0}));
            EXPECT_EQ(mixer.addresses[0], BiosMachine::kStack - 40 + 16) << "the mute record";
            const Record kept = mode == kMono ? Record{127, 127, 127, 127} : Record{255, 0, 255, 0};
            EXPECT_EQ(mixer.records[1], kept);
            ASSERT_EQ(m.calls(kMixerDone).size(), 2u);
            EXPECT_EQ(m.calls(kMixerDone)[0].gpr[kA0], 0u) << "mute tells it first";
            EXPECT_LT(m.calls(kMixerDone)[0].cycle, m.calls(kMixer)[0].cycle);
            std::vector<u32> order;
            const u32 record = mixer.addresses[1];
            for (size_t i = first; i < m.stores().size(); i++)
                if (m.stores()[i].address - record < 4)
                    order.push_back(m.stores()[i].address - record);
            EXPECT_EQ(order, (std::vector<u32>{0, 1, 2, 3}));
        });
    }
}

// The pending level: the argument's low half, signed; above 4096 and negative both give 4096.
TEST(CdVolume, ThePendingLevelIsClampedToFull)
{
    struct Case {
        u32 a0, stored;
    } cases[] = {{5000, 4096}, {0xFFFF, 4096}, {0x8000, 4096},   {0x10000, 0},        {4096, 4096},
                 {4097, 4096}, {0, 0},         {0x0FFF, 0x0FFF}, {0x12340800, 0x0800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a0);
        expect_game_lockstep([&c](GameMachine& m) {
            set_words(0, 0x0123);
            psx_write_word(kPendingLevel, 0x77775555);
            ASSERT_TRUE(call(m, kPendingLevelSet, {c.a0}));
            EXPECT_EQ(m.read32(kPendingLevel), 0x77770000 | c.stored);
            EXPECT_EQ(half(m, kLevel), 0x0123u) << "the level in use untouched";
        });
    }
}

}  // namespace KV_TEST_FILE

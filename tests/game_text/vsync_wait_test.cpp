// The vertical-sync wait and its count wait on the compiled text, in lockstep with the interpreter too:
// the reading modes (the count, the lines since the last waiting call) that change no cell, the count
// wait's budget and its time-out (the text printed, both kernel settings reset), a wait that then still
// finishes, and the native shortcut for the count against the compiled path. The print and the B0 0x5B
// stub are not written yet and are rows; the waits against the emulated video timing are in
// pad_devices_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/bus.h"
#include "execution/vsync_shortcut.h"
#include "psx_memory_map.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "support/io_read_recorder.h"

namespace KV_TEST_FILE {

constexpr u32 kVsync = 0x801DC3B4, kCountWait = 0x801DC4FC;
constexpr u32 kPrintPlain = 0x801D3594, kVblankAck = 0x801D2454;
constexpr u32 kCount = 0x801DF8F8, kLastCounter = 0x801DE834, kLastCount = 0x801DE838;
constexpr u32 kGpustatCell = 0x801DE82C, kCounterCell = 0x801DE830, kText = 0x801CCAC0;
// RAM words the test points the register cells at, so that any GPUSTAT and counter value can be shown.
constexpr u32 kFakeGpustat = 0x801DE110, kFakeCounter = 0x801DE114;

void fake_registers(u32 gpustat, u32 counter)
{
    psx_write_word(kGpustatCell, kFakeGpustat);
    psx_write_word(kCounterCell, kFakeCounter);
    psx_write_word(kFakeGpustat, gpustat);
    psx_write_word(kFakeCounter, counter);
}

// The print and B0 0x5B are rows; `at_second_ack` runs at B0 0x5B's second call (the second time-out).
void rows(GameMachine& m, std::function<void()> at_second_ack = nullptr)
{
    m.replace(kPrintPlain);
    m.replace(kVblankAck, [&m, at_second_ack](CPUState&) {
        if (at_second_ack && m.calls(kVblankAck).size() == 2)
            at_second_ack();
        return 0u;
    });
    m.serve(0xC0, [](CPUState& cpu) { return 0xC0C00000 | cpu.gpr[9]; });
}

// The reading modes: the count for a0 < 0, the lines since the last waiting call for 1 (modulo 65536);
// neither waits nor writes a cell.
struct ReadCase {
    const char* name;
    u32 a0, counter, last_counter, v0;
};
const ReadCase kReadCases[] = {
    {"a0 = -1: the count", 0xFFFFFFFF, 0x1234, 0x1000, 77},
    {"a0 = -5: the count", 0xFFFFFFFB, 0x1234, 0x1000, 77},
    {"a0 = 1: the lines since", 1, 0x1234, 0x1000, 0x234},
    {"a0 = 1: across the wrap", 1, 0x0010, 0xFFF0, 0x20},
};

void read_scenario(GameMachine& m, const ReadCase& c)
{
    rows(m);
    fake_registers(0, c.counter);
    psx_write_word(kCount, 77);
    psx_write_word(kLastCounter, c.last_counter);
    psx_write_word(kLastCount, 70);
    m.cpu.gpr[kS0] = 0x5A000000;
    m.cpu.gpr[kS1] = 0x5A000001;
    m.call(kVsync, {c.a0});
}

TEST(VsyncWait, TheReadingModesReturnAtOnceAndChangeNoCell)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        read_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.read32(kLastCounter), c.last_counter);
        EXPECT_EQ(m.read32(kLastCount), 70u);
        EXPECT_EQ(m.stores().size(), 3u) << "the frame's ra, s1 and s0 only";
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5A000001u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_TRUE(m.calls(kPrintPlain).empty());
        EXPECT_TRUE(m.calls(0xC0).empty());
    }
    GameMachine m;
    EXPECT_EQ(m.read32(kGpustatCell), 0x1F801814u) << "GPUSTAT's address in the image";
    EXPECT_EQ(m.read32(kCounterCell), 0x1F801110u) << "root counter 1's";
}

// The count wait alone: a count at or past the target returns 0 at once; below it, a multiplier of 0
// times out at once, and with n the budget is n * 32768 passes; a time-out prints the text and resets
// both kernel settings, returning C0 0x0A's answer.
struct CountCase {
    const char* name;
    u32 count, target, multiplier;
    bool times_out;
};
const CountCase kCountCases[] = {
    {"reached", 10, 10, 1, false},
    {"passed", 11, 10, 0, false},
    {"signed: -1 is below 0", 0xFFFFFFFF, 0, 0, true},
    {"below, no budget", 9, 10, 0, true},
    {"below, one unit", 9, 10, 1, true},
};

void count_scenario(GameMachine& m, const CountCase& c)
{
    rows(m);
    psx_write_word(kCount, c.count);
    m.call(kCountWait, {c.target, c.multiplier}, 50000000);
}

TEST(VsyncWait, TheCountWaitEndsAtTheTargetOrTimesOutAfterItsBudget)
{
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        count_scenario(m, c);
        ASSERT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        if (!c.times_out) {
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_TRUE(m.calls(kPrintPlain).empty());
            continue;
        }
        ASSERT_EQ(m.calls(kPrintPlain).size(), 1u);
        EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kText);
        EXPECT_EQ(guest_text(m.cpu, kText), "VSync: timeout\n");
        ASSERT_EQ(m.calls(kVblankAck).size(), 1u);
        EXPECT_EQ(m.calls(kVblankAck)[0].gpr[kA0], 0u);
        ASSERT_EQ(m.calls(0xC0).size(), 1u);
        EXPECT_EQ(m.calls(0xC0)[0].gpr[9], 0x0Au);
        EXPECT_EQ(m.calls(0xC0)[0].gpr[kA0], 3u);
        EXPECT_EQ(m.calls(0xC0)[0].gpr[kA1], 0u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0xC0C0000Au) << "C0 0x0A's answer";
        // The budget word ends at -1 after n * 32768 + 1 decrements.
        EXPECT_EQ(m.read32(BiosMachine::kStack - 32 + 16), 0xFFFFFFFFu);
    }
}

// A waiting call whose count never rises: both waits time out (a0 = 0 at once; a0 = 3 after 65536
// passes, then the one more VBlank after 32768), and the call still finishes, keeping the counter and the
// count and returning the lines sampled on entry.
struct WaitCase {
    const char* name;
    u32 a0, gpustat;
};
const WaitCase kWaitCases[] = {
    {"a0 = 0, count set back", 0, 0},
    {"a0 = 3", 3, 0},
    {"a0 = 0, interlaced, field changes", 0, 0x00400000},
};

void wait_scenario(GameMachine& m, const WaitCase& c)
{
    // Interlaced, the field flag changes during the second time-out.
    rows(m, [&c] {
        if (c.gpustat)
            psx_write_word(kFakeGpustat, c.gpustat | 0x80000000);
    });
    fake_registers(c.gpustat, 0x0300);
    psx_write_word(kCount, 5);
    psx_write_word(kLastCount, 8);  // set back below the saved count
    psx_write_word(kLastCounter, 0x0100);
    m.call(kVsync, {c.a0}, 100000000);
}

TEST(VsyncWait, AWaitThatNeverSeesTheCountRiseTimesOutAndStillFinishes)
{
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        wait_scenario(m, c);
        ASSERT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.calls(kPrintPlain).size(), 2u) << "both waits timed out";
        EXPECT_EQ(m.calls(0xC0).size(), 2u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x200u) << "the lines sampled on entry";
        EXPECT_EQ(m.read32(kLastCount), 5u) << "the count kept";
        EXPECT_EQ(m.read32(kLastCounter), 0x0300u) << "the counter kept";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// How many queries the shortcut has completed so far.
unsigned long long shortcut_handled()
{
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    unsigned long long n = 0;
    const char* p = std::strstr(json, "\"handled\":");
    if (p)
        std::sscanf(p + 10, "%llu", &n);
    return n;
}

// Through the cells as the image holds them, the count read reads GPUSTAT and then root counter 1, each
// once, and no other register.
TEST(VsyncWait, TheCountReadReadsGpustatAndCounterOneOnceEach)
{
    GameMachine m;
    rows(m);
    psx_write_word(kCount, 77);
    io_read_recorder_start();
    const bool returned = m.call(kVsync, {0xFFFFFFFF});
    const std::vector<IoRead> reads = io_read_recorder_stop();
    ASSERT_TRUE(returned);
    EXPECT_EQ(m.cpu.gpr[kV0], 77u);
    EXPECT_EQ(io_read_addresses(reads), (std::vector<u32>{0x1F801814, 0x1F801110}));
}

// The shortcut completes a count query with the compiled path's result, registers and frame stores.
TEST(VsyncWait, TheNativeShortcutForTheCountEqualsTheCompiledPath)
{
    struct Run {
        u32 v0, s0, s1, ra, sp;
        std::vector<u32> frame;
    };
    auto run = [](bool shortcut) {
        GameMachine m;
        psx_write_word(kCount, 4321);
        m.cpu.gpr[kS0] = 0x5A000000;
        m.cpu.gpr[kS1] = 0x5A000001;
        if (shortcut)
            psx_vsync_query_hle_configure(kVsync, kCount, kGpustatCell, kCounterCell, kLastCounter);
        const unsigned long long before = shortcut_handled();
        m.call(kVsync, {0xFFFFFFFF});
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        EXPECT_EQ(shortcut_handled() - before, shortcut ? 1u : 0u) << "taken only when armed";
        Run r{m.cpu.gpr[kV0], m.cpu.gpr[kS0], m.cpu.gpr[kS1], m.cpu.gpr[kRa], m.cpu.gpr[kSp], {}};
        for (u32 a = BiosMachine::kStack - 32; a < BiosMachine::kStack; a += 4)
            r.frame.push_back(m.read32(a));
        r.frame.push_back(m.read32(kLastCounter));
        r.frame.push_back(m.read32(kLastCount));
        return r;
    };
    const Run compiled = run(false), native = run(true);
    EXPECT_EQ(native.v0, 4321u);
    EXPECT_EQ(native.v0, compiled.v0);
    EXPECT_EQ(native.s0, compiled.s0);
    EXPECT_EQ(native.s1, compiled.s1);
    EXPECT_EQ(native.ra, compiled.ra);
    EXPECT_EQ(native.sp, compiled.sp);
    EXPECT_EQ(native.frame, compiled.frame);
}

TEST(VsyncWait, CompiledAndInterpretedAgreeInLockstep)
{
    for (const ReadCase& c : kReadCases)
        expect_game_lockstep([&c](GameMachine& m) { read_scenario(m, c); });
    for (const CountCase& c : kCountCases)
        if (c.multiplier == 0)
            expect_game_lockstep([&c](GameMachine& m) { count_scenario(m, c); });
    expect_game_lockstep([](GameMachine& m) { wait_scenario(m, kWaitCases[0]); });
}

}  // namespace KV_TEST_FILE

// The self-check's settings, its window start, a save request that abandons a window being recorded, and
// the random input that stops while a window replays. Each case runs in a child of its own, since the
// self-check keeps its phase for the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/host_polls.h"
#include "devices/pads.h"
#include "execution/fntrace.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/states/savestate.h"
#include "frontend/states/selfcheck.h"
#include "osd_run_out.h"
#include "support/busy_console.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kBios = 0xB105C4EC, kEntry = 0x80010000;

u32 fake_ticks() { return 1000; }
void resume_fn(CPUState* cpu) { cpu->next_pc = 0; }

class SelfCheck : public testing::Test {
protected:
    // A console the self-check can take images of, with save states configured.
    void boot()
    {
        host_ticks_set_source(fake_ticks);
        frontend_register_console_hooks();
        console.boot(dir);
        backend.add(0x1FC00100, resume_fn);  // a ROM address the window image may resume at
        backend.activate();
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_configure(dir.file("states").c_str(), kBios, kEntry, "scph1001", 0);
    }
    // The toasts run out on the test's clock, and the host's clock is back for the tests after.
    void TearDown() override
    {
        host_osd_run_out();
        host_ticks_set_source(nullptr);
    }
    // Frame ends until the phase query says a window is being prepared.
    static int frames_until_armed(int limit)
    {
        for (int f = 1; f <= limit; f++) {
            psx_selfcheck_finish_frame(0);
            if (psx_selfcheck_defer_present())
                return f;
        }
        return -1;
    }
    TempDir dir;
    BusyConsole console;
    TestBackend backend;
};

TEST_F(SelfCheck, SettingsAreClampedAndWithoutTheSwitchNothingRuns)
{
    ChildResult off = run_in_fresh_child(
        [this] {
            boot();
            psx_selfcheck_init(&console.cpu, kBios, kEntry);
            return psx_selfcheck_enabled();
        },
        "", {"PSX_RB_SELFCHECK=0"});
    EXPECT_EQ(off.exit_code, 0);
    EXPECT_EQ(off.err.find("selfcheck"), std::string::npos);

    struct Case {
        std::vector<std::string> env;
        const char* line;
    } cases[] = {
        {{"PSX_RB_SELFCHECK=1"},
         "kivrel: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430\n"},
        {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=2", "PSX_RB_SELFCHECK_INTERVAL=5", "PSX_RB_SELFCHECK_PRIME=9",
          "PSX_RB_SELFCHECK_MASH_RATE=0", "PSX_RB_SELFCHECK_MASH_SEED=0"},
         "interval=120 span=4 fault=0 prime=4 mash=0 rate=1 seed=1\n"},
        {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=500", "PSX_RB_SELFCHECK_INTERVAL=2000000",
          "PSX_RB_SELFCHECK_FAULT=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=300"},
         "interval=1000000 span=120 fault=1 prime=1 mash=1 rate=100"},
    };
    for (const Case& c : cases) {
        ChildResult r = run_in_fresh_child(
            [this] {
                boot();
                psx_selfcheck_init(&console.cpu, kBios, kEntry);
                return psx_selfcheck_enabled();
            },
            "", c.env);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
}

TEST_F(SelfCheck, TheFirstWindowWaitsForFrame900AndTheGameStart)
{
    ChildResult r = run_in_fresh_child(
        [this] {
            boot();
            psx_selfcheck_init(&console.cpu, kBios, kEntry);
            if (frames_until_armed(1000) != -1)
                return 10;  // the game has not started: no window
            fntrace_mark_game_started(&console.cpu);
            return frames_until_armed(1000) == 0 ? 11 : 0;
        },
        "", {"PSX_RB_SELFCHECK=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(SelfCheck, ASaveRequestWhileRecordingAbandonsTheWindow)
{
    ChildResult r = run_in_fresh_child(
        [this] {
            boot();
            psx_selfcheck_init(&console.cpu, kBios, kEntry);
            fntrace_mark_game_started(&console.cpu);
            if (frames_until_armed(1000) != 900)
                return 10;
            psx_selfcheck_poll(&console.cpu, 0xBFC00100);  // a safe point: the window image is taken
            if (!psx_selfcheck_input_locked())
                return 11;
            psx_selfcheck_note_pad(0, 0xFFEF, 128, 128, 128, 128, 1);
            psx_selfcheck_finish_frame(0);
            if (!savestate_request_save(1))
                return 12;
            psx_selfcheck_finish_frame(0);
            return psx_selfcheck_input_locked() ? 13 : 0;
        },
        "", {"PSX_RB_SELFCHECK=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 snap boundary=900 pc=0xbfc00100 bytes="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 aborted (user savestate during record)\n"), std::string::npos)
        << r.err;
}

TEST_F(SelfCheck, WithoutASafePointTheWindowIsGivenUpAfterTenFrames)
{
    ChildResult r = run_in_fresh_child(
        [this] {
            boot();
            psx_selfcheck_init(&console.cpu, kBios, kEntry);
            fntrace_mark_game_started(&console.cpu);
            frames_until_armed(1000);
            console.cpu.next_pc = console.cpu.gpr[31] = 0;
            psx_selfcheck_poll(&console.cpu, 0x00000002);  // no candidate is a PC an image may resume at
            for (int f = 0; f < 11; f++)
                psx_selfcheck_finish_frame(0);
            return psx_selfcheck_defer_present();
        },
        "", {"PSX_RB_SELFCHECK=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 aborted (no BB-edge save opportunity)\n"), std::string::npos)
        << r.err;
}

TEST_F(SelfCheck, MashingPressesButtonsWhileRecordingAndNotWhileReplaying)
{
    ChildResult r = run_in_fresh_child(
        [this] {
            boot();
            psx_selfcheck_init(&console.cpu, kBios, kEntry);
            PsxNetPad pad{0xFFFF, {128, 128, 128, 128}, 0, 0};
            int pressed = 0;
            for (int f = 0; f < 200; f++) {
                if (!psx_selfcheck_mash_override(&pad))
                    return 10;
                pressed += pad.buttons != 0xFFFF;
                psx_selfcheck_finish_frame(0);
            }
            if (pressed < 50)
                return 11;  // most draws press something at the default rate
            fntrace_mark_game_started(&console.cpu);
            frames_until_armed(1000);
            psx_selfcheck_poll(&console.cpu, 0xBFC00100);
            for (u32 f = 0; f < 4; f++)
                psx_selfcheck_finish_frame(0);
            if (!psx_selfcheck_replay_input())
                return 12;  // the window was recorded: its replay waits for a load
            return psx_selfcheck_mash_override(&pad) ? 13 : 0;
        },
        "", {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_SPAN=4"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace KV_TEST_FILE

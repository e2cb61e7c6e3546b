#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/host_services.h"
#include "framegen/video_telemetry.h"
#include "frontend/audio/audio_output.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/states/savestate.h"
#include "gpu/vblank.h"
#include "host_window_env.h"
#include "osd_run_out.h"

namespace {

// An input sink that records the keys it sees and releases the host pause on 'p'.
std::vector<SDL_Keycode> s_seen_keys;
int release_on_p(const void* event, void*)
{
    const SDL_Event* e = static_cast<const SDL_Event*>(event);
    if (e->type != SDL_KEYDOWN)
        return 0;
    s_seen_keys.push_back(e->key.keysym.sym);
    if (e->key.keysym.sym == SDLK_p)
        psx_host_pause_pop();
    return 1;
}

class PauseLoops : public testing::Test {
protected:
    void SetUp() override
    {
        if (!host_window_env_start())
            GTEST_SKIP() << "no SDL video driver";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_seen_keys.clear();
        // These tests are about the loops, not the wall clock: no pacing, also after a display probe. The
        // video standard an earlier test left is taken in first, so that no VBlank here paces to it.
        sync_guest_cadence_to_video_standard();
        g_guest_frame_period_ms = g_frame_period_ms = 0;
    }
    void TearDown() override
    {
        psx_host_set_input_sink(nullptr, nullptr);
        while (psx_host_pause_depth() > 0)
            psx_host_pause_pop();
        gpu_set_vblank_callback(nullptr);
        host_window_env_close();
        savestate_menu_open = false;
        savestate_menu_slot = 0;
        savestate_menu_open_key = 0;
        // The input guard the pause's end raised holds the pads for 610 ms: a test after this one, within
        // them, would lose its input to it.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
        // The menu's close toasts: running out in a later test's loop, it would draw there once more.
        host_osd_run_out();
    }
};

TEST_F(PauseLoops, HostPauseHoldsTheFrameUntilReleasedDrainingEventsAndThenResumes)
{
    GpuPorts gpu;
    gpu.boot();
    show_test_display(gpu, false);
    ASSERT_TRUE(host_window_open("pause test", 640, 480, PSX_SDL_WINDOW_HIDDEN)) << host_window_error();
    gpu_set_vblank_callback(sdl_vblank_present);
    gpu_vblank_tick();  // one normal frame, so that the pause has a picture to hold
    ASSERT_EQ(s_sw_hold_valid, 1);

    psx_host_set_input_sink(release_on_p, nullptr);
    ASSERT_EQ(psx_host_pause_push("test"), 1);
    push_key(SDLK_a, true);
    push_key(SDLK_b, true);
    s_frame_pacer.deadline = 12345;  // the loop's exit resets the pacer
    g_savestate_input_guard_min_until = 0;

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        released.store(true);
        push_key(SDLK_p, true);
    });
    const u64 frame = s_frame_count;
    gpu_vblank_tick();
    const bool returned_after_release = released.load();
    releaser.join();

    EXPECT_TRUE(returned_after_release) << "the frame did not wait for the pause to be released";
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(s_frame_count, frame + 1) << "the paused VBlank is one frame, not many";
    EXPECT_EQ(s_seen_keys, (std::vector<SDL_Keycode>{SDLK_a, SDLK_b, SDLK_p})) << "events are drained in order";
    EXPECT_EQ(queued_events(), 0);
    EXPECT_EQ(s_frame_pacer.deadline, 0u) << "the pause's exit resets the pacer";
    EXPECT_NE(g_savestate_input_guard_min_until, 0u) << "the input guard shields the guest after the pause";
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
    EXPECT_EQ(s_sw_hold_valid, 1) << "the frame went on to its own present after the pause";
}

TEST_F(PauseLoops, HeadlessPauseRunsWithoutEvents)
{
    video_state().headless = 1;
    ASSERT_EQ(psx_host_pause_push("test"), 1);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        psx_host_pause_pop();
    });
    VblankOutcome outcome;
    sdl_vblank_present_body(&outcome);
    releaser.join();
    video_state().headless = 0;
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(outcome.skipped, 1u);
}

TEST_F(PauseLoops, WindowCloseEndsTheProgramCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host_window_env_start();
            push_quit();
            drain_host_events();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            host_window_env_start();
            psx_host_pause_push("test");
            push_quit();
            host_pause_loop();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            host_window_env_start();
            savestate_menu_open = true;
            push_quit();
            savestate_menu_host_pause_loop();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PauseLoops, EventDrainReturnsTrueWhenTheQueueIsEmpty)
{
    push_key(SDLK_a, true);
    push_key(SDLK_a, false);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(queued_events(), 0);
}

TEST_F(PauseLoops, SaveStateMenuKeysSelectStepAndWrapSlots)
{
    struct Case {
        const char* what;
        int start;
        std::vector<SDL_Keycode> keys;
        int slot;
    } cases[] = {
        {"digits pick slots 0..8", 0, {SDLK_5}, 4},
        {"0 is slot 9, - slot 10, = slot 11", 0, {SDLK_0}, 9},
        {"minus", 0, {SDLK_MINUS}, 10},
        {"equals", 0, {SDLK_EQUALS}, 11},
        {"11 + 1 wraps to 0", 11, {SDLK_RIGHT}, 0},
        {"0 - 1 wraps to 11", 0, {SDLK_LEFT}, 11},
        {"down and up step too", 3, {SDLK_DOWN, SDLK_DOWN, SDLK_UP}, 4},
    };
    for (const Case& c : cases) {
        savestate_menu_slot = c.start;
        savestate_menu_toggle(0);
        ASSERT_TRUE(savestate_menu_open);
        for (SDL_Keycode k : c.keys) {
            push_key(k, true);
            push_key(k, false);
        }
        push_key(SDLK_ESCAPE, true);
        savestate_menu_host_pause_loop();
        EXPECT_FALSE(savestate_menu_open) << c.what;
        EXPECT_EQ(savestate_menu_slot, c.slot) << c.what;
    }
}

TEST_F(PauseLoops, HeldKeyStepsOnceAndTheOpeningKeyMustBeReleasedFirst)
{
    // Opened by Escape: the still-held Escape and its repeats do not close the menu; key repeats of
    // Right step nothing; after Escape is released, pressing it again closes.
    savestate_menu_slot = 2;
    savestate_menu_toggle(SDLK_ESCAPE);
    push_key(SDLK_ESCAPE, true, 0, true);
    push_key(SDLK_RIGHT, true);
    push_key(SDLK_RIGHT, true, 0, true);
    push_key(SDLK_RIGHT, true, 0, true);
    push_key(SDLK_ESCAPE, false);
    push_key(SDLK_ESCAPE, true);
    savestate_menu_host_pause_loop();
    EXPECT_FALSE(savestate_menu_open);
    EXPECT_EQ(savestate_menu_slot, 3);
    EXPECT_EQ(savestate_menu_open_key, 0);
}

// The save-state menu holds the game paused: its loop draws the panel over the held picture once, then
// only when the panel changes, and sleeps between.
TEST_F(PauseLoops, SaveStateMenuDrawsOnlyWhenItsPanelChanges)
{
    GpuPorts gpu;
    gpu.boot();
    show_test_display(gpu, false);
    ASSERT_TRUE(host_window_open("menu test", 640, 480, PSX_SDL_WINDOW_HIDDEN)) << host_window_error();
    gpu_set_vblank_callback(sdl_vblank_present);
    gpu_vblank_tick();
    ASSERT_EQ(s_sw_hold_valid, 1);
    const auto presents = [] {
        VideoTelemetrySnapshot t{};
        psx_video_telemetry_snapshot(&t);
        return t.presents;
    };
    savestate_menu_slot = 0;
    savestate_menu_toggle(0);
    const u64 before = presents();
    u64 opened = 0, idle = 0, stepped = 0;
    std::thread player([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        opened = presents();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some 35 rounds of the loop
        idle = presents();
        push_key(SDLK_RIGHT, true);
        push_key(SDLK_RIGHT, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stepped = presents();
        push_key(SDLK_ESCAPE, true);
    });
    savestate_menu_host_pause_loop();
    player.join();
    EXPECT_EQ(opened, before + 1) << "the panel is drawn when the menu opens";
    EXPECT_EQ(idle, opened) << "nothing changed: nothing drawn";
    EXPECT_EQ(stepped, idle + 1) << "the next slot is drawn once";
    EXPECT_EQ(savestate_menu_slot, 1);
}

TEST_F(PauseLoops, SessionResetClearsThePresentationState)
{
    s_sw_hold_valid = 1;
    s_frame_pacer.deadline = 99;
    s_turbo_present_skip = 2;
    sdl_audio_fadein_left = 100;
    present_session_reset();
    EXPECT_EQ(s_sw_hold_valid, 0);
    EXPECT_EQ(s_frame_pacer.deadline, 0u);
    EXPECT_EQ(s_turbo_present_skip, 0u);
    EXPECT_EQ(sdl_audio_fadein_left, 0u);
}

TEST_F(PauseLoops, HostPauseIsRefusedOnlyDuringNetplay) { EXPECT_EQ(host_pause_refuse_netplay("overlay"), 0); }

}  // namespace

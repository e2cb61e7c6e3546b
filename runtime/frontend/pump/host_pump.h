// The per-VBlank host pump: everything the host does between two emulated frames, in a fixed order, on
// the emulation thread. The GPU's VBlank tick calls sdl_vblank_present (registered by the session set-up
// with gpu_set_vblank_callback); when it returns, the guest continues.
//
// Order of one frame: frame stamp, the texture-pack calls other threads queued, local mouse, stack
// profile, overlay capture and code provider, disc tray, the game menu (headless), pad shortcut claims,
// host events with hotkeys and the pause and menu loops, pad sampling, rumble, load acceleration with the
// audio step, mod frame hooks, the adaptive display aspect, the widescreen projection, fast forward,
// present skipping, wall-clock pacing with the late input re-sample, and the present.
#pragma once

#include <atomic>

#include "core/frame_count.h"  // the pump counts the frames
#include "frontend/pump/frame_pacer.h"
#include "psx_types.h"

// What one frame of the pump came to.
struct VblankOutcome {
    u32 netplay_active;
    u32 skipped;  // the frame ended without a present (headless, fast forward, load or movie skipping)
    i32 barrier_slot;
};

extern FramePacer s_frame_pacer;
extern u32 s_turbo_present_skip;  // fast forward's present counter

extern u32 s_presentation_fast_forward;  // 1 while the frame runs accelerated

// Rumble: the VBlank count and a mod's host rumble request.
extern u32 g_rumble_vblank;
struct ModRumbleRequest {
    i32 on;
    i32 strength;  // large-motor value 0..255
    i32 pending;
    u32 stamp;  // g_rumble_vblank of the request
};
extern ModRumbleRequest g_mod_rumble;

// The emulation thread's stack use, sampled once per VBlank; every 128th frame goes into a ring that the
// debug server reads from its own thread (relaxed atomics: a reader may see a record mid-update).
struct StackProfileEntry {
    std::atomic<u32> frame;
    std::atomic<u32> kb;
};
extern u32 g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
extern StackProfileEntry g_stack_prof[512];
extern std::atomic<u32> g_stack_prof_seq;

// The VBlank callback.
void sdl_vblank_present();
// The pump proper; sdl_vblank_present's body, callable on its own by tests.
void sdl_vblank_present_body(VblankOutcome* outcome);
// Whether the pump paces this frame on the wall clock.
bool present_should_wall_pace();
// Whether live host input may reach the game this frame.
bool local_mouse_live();

// The aspect the adaptive view gives a window of w x h (both positive) with the limit num:den (a
// non-positive limit is no limit).
void adaptive_view_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

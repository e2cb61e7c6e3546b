// The records and entry points through which mods draw extra views of the running game: a render pass's
// request, the draw callbacks, the stereo pair entries and their statistics. A boundary format with
// separately built plug-ins: the offsets are binding.
#pragma once

#include <stddef.h>

#include "psx_types.h"

struct CPUState;

// A pass's request: the phase of a plain pass (16.16 fraction of the interval, 1..65535; for a stereo
// pair the game's frame period in VBlanks, 1..8) and the pass rectangle in VRAM pixels.
struct PSXRenderPassRequest {
    u32 struct_size;  // at least 16
    u32 alpha_q16;
    u16 x, y, w, h;
};
static_assert(sizeof(PSXRenderPassRequest) == 16, "render pass request");
static_assert(offsetof(PSXRenderPassRequest, x) == 8, "render pass request");

// Runs guest code for the pass (normally with psx_mod_run_guest_span); non-zero when it drew what it
// wanted. The argument is the phase, or the eye (0 left, 1 right) of a stereo pair.
typedef int (*PsxRenderPassCallback)(CPUState* cpu, void* user, u32 argument);

// The stereo pairs' statistics, as render_stereo_get_stats copies them.
struct RenderStereoStats {
    u64 attempts, pairs, refused, failed, shed;
    u64 last_pair_id, last_guest_cycle;
    u64 eye_cycles[2];
    u64 eye_hashes[2];  // 0 without verification
    i32 eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    i32 last_eye;  // -1 before the first eye
    const char* last_failure;
    u64 last_failed_attempt, retained_pair_id;
    i32 last_failed_eye;
    const char* last_failed_reason;
    u64 shed_streak, shed_streak_max;
    u32 shed_streak_ms;
    u64 stale_frames;
    u64 budget_resets;
    double budget_ms;
    u32 budget_source;  // 0 computed, 1 set by a mod, 2 the environment
    u64 last_pair_age_ms;
    i32 shedding;
    u64 checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};
static_assert(sizeof(RenderStereoStats) == 272, "stereo statistics");
static_assert(offsetof(RenderStereoStats, eye_view) == 88, "stereo statistics");
static_assert(offsetof(RenderStereoStats, last_failure) == 136, "stereo statistics");
static_assert(offsetof(RenderStereoStats, budget_ms) == 216, "stereo statistics");
static_assert(offsetof(RenderStereoStats, checkpoint_saves) == 248, "stereo statistics");

// Renders both eyes of the current frame from one checkpoint and publishes them as a pair; 1 when
// published.
int psx_mod_render_stereo(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                          void* user);
// Renders both eyes and reads them back as one w x 2h RGBA image (left above right); 1 when both were
// read. `bytes` must hold at least w x h x 8.
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                                     void* left, void* right, u8* output, u32 bytes);
// 6 while a pair is in flight, else the stereo eyes' render-pass status (0 ready).
int psx_mod_render_stereo_status();
void render_stereo_get_stats(RenderStereoStats* out);
// 0 keeps published pairs off screen, 1 shows them side by side; other values change nothing (0).
int psx_mod_set_stereo_presentation(int mode);
// A pair budget of ms when 0 < ms < 1000, else none; returns its argument.
double psx_mod_stereo_set_budget_ms(double ms);
// Forgets the shedding policy's average and streak and the mod's budget.
void psx_mod_stereo_reset_budget();
// Allows plain passes and stereo pairs during netplay; returns 1.
int psx_mod_set_render_pass_netplay(int on);

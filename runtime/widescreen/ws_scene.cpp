/*
 * Decides frame by frame whether the picture is shown native 4:3 or widened. Drawing and GTE
 * activity leave frame stamps behind, and the decision compares them with the current frame number
 * to see what is recent. gpu_ws_present_native_43 puts the sources in priority order, asks
 * ws_game_mode whether this is gameplay, and smooths the answer through the two-dimensional latch
 * and the retained-scene hold. Asking therefore updates that shared state, also when the question
 * comes through ws_native_wide_active.
 */
#include "widescreen/ws_scene.h"

#include <cstdlib>

#include "core/env.h"
#include "devices/mdec.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"

// At frame 0 a stamp of -1000 is 1000 frames old, beyond the widest window used here (46), so
// nothing counts as recent at start.
i32 ws_last_3d_stamp = -1000;
i32 ws_last_ovh_stamp = -1000;
i32 ws_sust_ovh_stamp = -1000;
i32 ws_ovh_frame = -1;
i32 ws_ovh_count = 0;
i32 ws_ovh_prev = 0;
i32 ws_last_tag_stamp = -1000;
i32 ws_gte_frame = -1, ws_gte_count = 0, ws_gte_prev_verts = 0;
i32 ws_last_gte_stamp = -1000, ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;

static const u64* s_frame_counter = nullptr;

static WsScenePredicate s_ws_world_scene_predicate = nullptr;
static WsScenePredicate s_ws_retained_scene_predicate = nullptr;
static WsScenePredicate s_ws_native_scene_predicate = nullptr;

// The retained-scene hold: a decision kept while a mod says one retained scene goes on.
static struct {
    // held means nothing until valid is set. key is the display origin the latch was taken at.
    i32 valid, held, latched, key;
} s_ws_scene_hold = {0, 1, 0, 0};

// The two-dimensional scene latch: a wide hold that overhanging frames set and that outlives them by a
// few frames, so a scene does not flip to 4:3 on one quiet frame.
static struct {
    i32 last_frame, wide_since, valid, wide_hold;
} ws_scene_latch = {};

// Wider than a frame number, so -1 can match no frame and forces a fresh look.
static s64 s_ws_fmv_frame_cache = -1;
static i32 s_ws_fmv_cached = 0;
// -1 means the environment has not been read yet; after that the answer is kept.
static i32 s_force_full = -1;
static i32 s_force_2d = -1;

namespace {

// Frames differ modulo 2^32; a stamp is recent when the unsigned difference is small.
inline u32 since(u32 frame, i32 stamp) { return frame - static_cast<u32>(stamp); }

// Set when the value's first character is "1".
bool env_one(const char* name)
{
    const char* v = psx_env_value(name);
    return v && v[0] == '1';
}

bool force_full()
{
    if (s_force_full < 0)
        s_force_full = env_one("PSX_WS_FORCE_FULLSCREEN") || env_one("PSX_WS_FORCE_3D") || env_one("PSX_WS_FORCE_2D");
    return s_force_full != 0;
}

// Evaluated once per frame: a movie that starts after the first call is noticed on the next frame.
int fmv_now(u32 frame)
{
    if (s_ws_fmv_frame_cache != static_cast<s64>(frame)) {
        s_ws_fmv_frame_cache = frame;
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        s_ws_fmv_cached = info.depth24 ? 1 : (mdec_recently_active(30) ? 1 : 0);
    }
    return s_ws_fmv_cached;
}

bool split_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

bool gameplay_word_matches()
{
    const u32 word = ws_guest_read32(ws_gameplay_state_addr);
    for (int i = 0; i < ws_gameplay_state_value_count; ++i)
        if (ws_gameplay_state_values[i] == word)
            return true;
    return false;
}

// 1 = present native 4:3.
int scene_is_2d(u32 frame, bool overhang_recent, bool world3d_recent)
{
    // The signed difference tells a counter that went back from one that wrapped: 500 to 200 gives
    // -300 and drops the hold, while 0xFFFFFFFF to 0 gives +1 and keeps it.
    if (ws_scene_latch.valid && static_cast<s32>(frame - static_cast<u32>(ws_scene_latch.last_frame)) < 0)
        ws_scene_latch.wide_hold = 0;
    ws_scene_latch.valid = 1;
    ws_scene_latch.last_frame = static_cast<i32>(frame);
    if (overhang_recent) {
        ws_scene_latch.wide_hold = 1;
        ws_scene_latch.wide_since = static_cast<i32>(frame);
    } else if (ws_scene_latch.wide_hold && world3d_recent) {
        // World 3D only prolongs a hold that overhang has opened; by itself it never widens the
        // scene.
        ws_scene_latch.wide_since = static_cast<i32>(frame);
    } else if (!ws_scene_latch.wide_hold) {
        return 1;
    }
    // wide_since is the last refresh, not the start of the hold. Refreshed last at frame 106, the
    // scene stays wide through 112 and turns 4:3 at 113.
    if (since(frame, ws_scene_latch.wide_since) < 7)
        return 0;
    ws_scene_latch.wide_hold = 0;
    return 1;
}

}  // namespace

void gpu_ws_set_frame_counter(const u64* counter) { s_frame_counter = counter; }
u32 ws_frame() { return s_frame_counter ? static_cast<u32>(*s_frame_counter) : 0; }

int ws_full_2d_mode()
{
    if (s_force_2d < 0)
        s_force_2d = env_one("PSX_WS_FORCE_2D") ? 1 : 0;
    return s_force_2d || ws_full_2d ? 1 : 0;
}

int ws_game_mode()
{
    const u32 frame = ws_frame();
    if (ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate())
        return 1;
    if (ws_local_viewport_cfg && ws_local_viewport_native && split_recent() && ws_local_viewport_gate_passes())
        return 1;
    if (force_full())
        return 1;
    // A configured gameplay word is final: on a mismatch the 2D option, GTE activity and sprite
    // tags below are not consulted.
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0)
        return gameplay_word_matches() ? 1 : 0;
    if (ws_full_2d_mode())
        return 1;
    if (ws_gte_game_mode_cfg && since(frame, ws_last_gte_stamp) < 46)
        return 1;
    return since(frame, ws_last_tag_stamp) < 3 ? 1 : 0;
}

int gpu_ws_present_native_43()
{
    if (ws_mode == 0)
        return 0;
    if (s_ws_native_scene_predicate && s_ws_native_scene_predicate())
        return 1;
    const u32 frame = ws_frame();
    // Forced widescreen still yields to movies, and it bypasses the latch and the hold.
    if (force_full())
        return fmv_now(frame);
    int decision;
    if (ws_game_mode()) {
        if (ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate())
            decision = 0;
        else if (ws_local_viewport_cfg && ws_local_viewport_native && split_recent() && ws_local_viewport_gate_passes())
            decision = 0;
        else if (ws_full_2d_mode() || ws_gte_game_mode_cfg)
            decision = 0;
        else if (ws_bd_veto_active()) {
            // Clearing the hold means fresh overhang is needed to widen again once the veto ends.
            ws_scene_latch.wide_hold = 0;
            decision = 1;
        } else {
            decision = scene_is_2d(frame, since(frame, ws_sust_ovh_stamp) < 7, since(frame, ws_last_world3d_stamp) < 3);
        }
    } else {
        ws_scene_latch.wide_hold = 0;
        decision = 1;
    }
    if (ws_mode != 2 || !s_ws_retained_scene_predicate)
        return decision == 1 ? 1 : fmv_now(frame);

    const int fmv = fmv_now(frame);
    const int r = s_ws_retained_scene_predicate();
    // A movie ends the latch, so an answer of 2 afterwards cannot revive the earlier scene; it
    // needs a new 1.
    if (fmv) {
        s_ws_scene_hold.valid = 1;
        s_ws_scene_hold.held = 1;
        s_ws_scene_hold.latched = 0;
        return 1;
    }
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // Packs the display origin into one number: x 320, y 240 gives 246080.
    const i32 key = info.y * 1024 + info.x;
    // An answer of 2 counts only while latched at the same origin. If the origin moves, the latch
    // is dropped below and the current decision applies.
    if ((r == 2 && s_ws_scene_hold.latched && s_ws_scene_hold.key == key) || r == 1) {
        if (r == 1) {
            s_ws_scene_hold.key = key;
            s_ws_scene_hold.latched = 1;
        }
        // The retained scene inherits the decision of the frame before it, even where this frame's
        // own evidence disagrees.
        if (s_ws_scene_hold.valid)
            return s_ws_scene_hold.held;
        s_ws_scene_hold.valid = 1;
        s_ws_scene_hold.held = decision;
        return decision;
    }
    s_ws_scene_hold.latched = 0;
    s_ws_scene_hold.valid = 1;
    // Recorded on ordinary frames too, since this is what a retained scene starting next will
    // inherit.
    s_ws_scene_hold.held = decision;
    return decision;
}

int ws_native_wide_active() { return ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0; }

void psx_ws_note_gte_project(int vertices)
{
    const u32 frame = ws_frame();
    if (ws_gte_frame != static_cast<i32>(frame)) {
        // The finished count is passed on only if it belongs to the directly preceding frame;
        // after a gap it becomes 0.
        ws_gte_prev_verts = static_cast<u32>(ws_gte_frame) + 1 == frame ? ws_gte_count : 0;
        ws_gte_frame = static_cast<i32>(frame);
        ws_gte_count = 0;
    }
    ws_gte_count += vertices;
    if (ws_gte_game_mode_cfg && ws_gte_count >= 3)
        ws_last_gte_stamp = static_cast<i32>(frame);
    // Runs once per frame, when the count reaches 48, for example with the 16th triple. The
    // previous stamp must be compared before it is overwritten: reaching 48 in frames 10 and 11
    // sets the sustained stamp to 11.
    if (ws_gte_count >= 48 && ws_last_world3d_stamp != static_cast<i32>(frame)) {
        if (ws_last_world3d_stamp == static_cast<i32>(frame - 1))
            ws_sust_world3d_stamp = static_cast<i32>(frame);
        ws_last_world3d_stamp = static_cast<i32>(frame);
    }
}

void psx_mod_set_world_scene_predicate(WsScenePredicate fn) { s_ws_world_scene_predicate = fn; }

void psx_mod_set_retained_scene_predicate(WsScenePredicate fn)
{
    s_ws_retained_scene_predicate = fn;
    s_ws_scene_hold = {0, 1, 0, 0};
}

void gpu_ws_set_native_scene_predicate(WsScenePredicate fn) { s_ws_native_scene_predicate = fn; }

void ws_scene_reset_frame_state(u32 frame)
{
    // Relative to the current frame, so the stamps are 1000 frames old whatever the counter reads.
    // The tag and GTE stamps are left alone.
    const i32 never = static_cast<i32>(frame) - 1000;
    ws_last_3d_stamp = never;
    ws_last_ovh_stamp = never;
    ws_sust_ovh_stamp = never;
    ws_ovh_frame = -1;
    ws_ovh_count = 0;
    ws_ovh_prev = 0;
}

void ws_scene_reset_hold()
{
    s_ws_fmv_frame_cache = -1;
    s_ws_scene_hold = {0, 1, 0, 0};
    ws_scene_latch = {};
}

void ws_scene_forget_environment() { s_force_full = s_force_2d = -1; }

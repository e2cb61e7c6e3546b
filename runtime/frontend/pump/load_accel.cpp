#include "frontend/pump/load_accel.h"

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "devices/mdec.h"
#include "devices/pads.h"
#include "execution/fntrace.h"
#include "frontend/audio/audio_step.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/frame_pacer.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/pump_telemetry.h"
#include "frontend/states/selfcheck.h"
#include "mods/mod_activation.h"
#include "netplay/netplay.h"
#include "platform/clock.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

u64 g_turbo_loads_frames = 0;

namespace {

constexpr u32 kLoadRunCap = 0x100000;

u32 s_load_run = 0;
u32 s_release_run = 0;
u32 s_load_present_skip = 0;
LoadTransition s_load_transitions[kLoadTransitionRing];
u64 s_load_transition_total = 0;
int s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;

u32 s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;
u32 s_fmv_skip_present_skip = 0;
bool s_fmv_frame = false;

void load_transition_note(bool read, bool loading, bool turbo)
{
    if (read == s_prev_read && loading == s_prev_load && turbo == s_prev_turbo)
        return;
    s_prev_read = read;
    s_prev_load = loading;
    s_prev_turbo = turbo;
    LoadTransition& t = s_load_transitions[s_load_transition_total % kLoadTransitionRing];
    t = LoadTransition{};
    t.frame = static_cast<u32>(s_frame_count);
    t.ms = static_cast<u32>(psx_sdl_ticks_ms());
    t.run = static_cast<u16>(loading ? (s_load_run > 0xFFFF ? 0xFFFF : s_load_run) : 0);
    t.data_read = read;
    t.loading = loading;
    t.accelerated = turbo;
    s_load_transition_total++;
}

bool load_acceleration_step(bool loading)
{
    if (loading) {
        const bool was_long = s_load_run > 2;
        if (s_load_run < kLoadRunCap)
            s_load_run++;
        const bool turbo = was_long || s_load_run >= kLoadRunCap || s_release_run > 0;
        if (turbo)
            s_release_run = static_cast<u32>(g_turbo_load_release_frames > 0 ? g_turbo_load_release_frames : 0);
        return turbo;
    }
    s_load_run = 0;
    if (s_release_run > 0) {
        s_release_run--;
        return true;
    }
    return false;
}

// The movie skip: true when this frame skips. The hold outlives short gaps between decoded frames.
bool fmv_skip_step(const LoadAccelInputs& in)
{
    const bool xa = in.xa_active != 0;
    if (in.mdec_decodes != s_fmv_skip_last_mdec && (xa || video_state().fmv_skip_no_xa))
        s_fmv_skip_hold = xa ? 4 : video_state().fmv_skip_no_xa_hold;
    else if (s_fmv_skip_hold > 0)
        s_fmv_skip_hold--;
    s_fmv_skip_last_mdec = in.mdec_decodes;
    if (s_fmv_skip_hold <= 0 || !(xa || video_state().fmv_skip_no_xa))
        return false;
    if (video_state().fmv_skip_total_table) {
        const u32 movie = psx_read_byte(static_cast<u32>(video_state().fmv_skip_movie_id));
        psx_host_write_half(static_cast<u32>(video_state().fmv_skip_total_table) + 2 * movie,
                            static_cast<u16>(video_state().fmv_skip_end_total));
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);  // Start held, active low
    }
    return true;
}

}  // namespace

int load_accel_frame(const LoadAccelInputs& in)
{
    const bool replaying = in.netplay || in.resimulating;
    const bool loading = in.game_started && in.load_in_progress;
    bool turbo = false;
    if (g_turbo_loads_enabled && !replaying) {
        turbo = load_acceleration_step(loading);
    } else {
        s_load_run = 0;
        s_release_run = 0;
    }
    turbo = turbo || in.boot_turbo;
    load_transition_note(in.data_read_active != 0, loading, turbo);

    s_fmv_frame = video_state().auto_skip_fmv && !replaying && fmv_skip_step(in);
    if (!replaying) {
        audio_trace_note_frame(static_cast<u32>(s_frame_count));
        audio_step_frame(turbo, s_fmv_frame);
    }
    s_presentation_fast_forward = (turbo || s_fmv_frame) ? 1 : 0;
    return turbo ? 1 : 0;
}

int sdl_audio_update()
{
    const bool replaying = psx_netplay_active() || psx_selfcheck_resim_active();
    if (!replaying)
        cdrom_savestate_boost_vblank();
    LoadAccelInputs in{};
    in.game_started = fntrace_is_game_started();
    in.load_in_progress = cdrom_load_in_progress() || cdrom_savestate_cd_wait_active();
    in.data_read_active = cdrom_data_read_active();
    in.boot_turbo = 0;  // the high-level BIOS boots at the normal pace in this build
    in.mdec_decodes = mdec_get_decode_count();
    in.xa_active = cdrom_xa_stream_active();
    in.netplay = psx_netplay_active();
    in.resimulating = psx_selfcheck_resim_active() ? 1 : 0;
    return load_accel_frame(in);
}

bool load_accel_present_skip(int turbo, bool* paced)
{
    if (paced)
        *paced = false;
    if (turbo) {
        g_turbo_loads_frames++;
        if (g_turbo_load_wall_multiplier >= 2 && g_frame_period_ms > 0) {
            const u64 t0 = platform_monotonic_ns();
            frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
            pump_note_pacer_wait(platform_monotonic_ns() - t0);
            if (paced)
                *paced = true;
        }
        s_load_present_skip = (s_load_present_skip + 1) % 30;
        return s_load_present_skip != 0;
    }
    if (s_fmv_frame) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        return s_fmv_skip_present_skip != 0;
    }
    return false;
}

bool load_accel_fmv_skipping() { return s_fmv_frame; }

u64 load_transition_total() { return s_load_transition_total; }

int load_transition_get(u64 seq, LoadTransition* out)
{
    if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > kLoadTransitionRing)
        return 0;
    *out = s_load_transitions[seq % kLoadTransitionRing];
    return 1;
}

void load_accel_reset()
{
    s_load_run = s_release_run = s_load_present_skip = 0;
    s_load_transition_total = 0;
    s_prev_read = s_prev_load = s_prev_turbo = -1;
    s_fmv_skip_last_mdec = 0;
    s_fmv_skip_hold = 0;
    s_fmv_skip_present_skip = 0;
    s_fmv_frame = false;
    g_turbo_loads_frames = 0;
    audio_step_reset();
}

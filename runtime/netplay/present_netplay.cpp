#include "netplay/present_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "gpu/renderer_present.h"
#include "netplay/netplay.h"
#include "netplay/netplay_host.h"
#include "netplay/netplay_rollback.h"
#include "widescreen/ws_config.h"

namespace {

constexpr u32 kGapSamples = 128;
constexpr u32 kCatchupMinRemaining = 24;
constexpr u64 kCatchupIntervalMs = 150;

u32 s_present_gaps_ms[kGapSamples];
u32 s_present_gaps_n = 0;
u64 s_last_present_ms = 0;

u64 s_hold_last_ms = 0;
u64 s_catchup_last_ms = 0;
u32 s_catchup_logged_tick = 0;

int s_fmv_present_div = -1;
int s_netplay_depth24_present_skip = 0;

// 0 is kept for "never", so a stamp of 0 is stored as 1.
u64 stamp(u64 ms) { return ms ? ms : 1; }

void sample_gap(u64 now)
{
    if (s_last_present_ms && s_last_present_ms <= now && s_present_gaps_n < kGapSamples)
        s_present_gaps_ms[s_present_gaps_n++] = static_cast<u32>(now - s_last_present_ms);
    s_last_present_ms = stamp(now);
}

bool split_conditions()
{
    const int port = psx_netplay_local_port();
    return g_netplay_local_viewport == 1 && psx_netplay_active() && gpu_last_frame_vertical_split_screen() &&
           (port == 0 || port == 1);
}

}  // namespace

bool netplay_game_local_view(const GpuDisplayInfo* info, i32* x, i32* y, i32* w, i32* h)
{
    *x = *y = *w = *h = 0;
    if (!info || info->depth24 || info->blanked || info->width <= 0 || info->height <= 0)
        return false;
    return psx_netplay_local_view(x, y, w, h) != 0 && *w > 0 && *h > 0;
}

int netplay_local_viewport_slot() { return split_conditions() ? psx_netplay_local_port() : -1; }

int crop_present_to_netplay_local_viewport(u32* pixels, int* width, int rows)
{
    if (!split_conditions() || !pixels || !width || rows <= 0 || *width <= 1)
        return 0;
    const int w = *width, half = w / 2;
    const int start = psx_netplay_local_port() == 1 ? w - half : 0;
    for (int r = 0; r < rows; ++r)
        std::memmove(pixels + static_cast<size_t>(r) * half, pixels + static_cast<size_t>(r) * w + start,
                     static_cast<size_t>(half) * sizeof(u32));
    *width = half;
    return 1;
}

void netplay_hold_last_present_tick()
{
    int interval = static_cast<int>(netplay_host_frame_period_ms() + 0.5);
    interval = interval < 8 ? 8 : interval > 33 ? 33 : interval;
    const int presenter = netplay_host_presenter();
    if (presenter == NETPLAY_PRESENTER_GL)
        g_renderer_present->set_interpolation_suspended(1);
    const u64 now = netplay_host_ticks_ms();
    if (s_hold_last_ms && now - s_hold_last_ms < static_cast<u64>(interval))
        return;
    if (presenter == NETPLAY_PRESENTER_GL) {
        if (!g_renderer_present->present_hold_last())
            return;
    } else if (presenter == NETPLAY_PRESENTER_VULKAN) {
        return;
    } else if (!netplay_host_sw_present_hold_last()) {
        return;
    }
    if (psx_netplay_active())
        sample_gap(now);
    s_hold_last_ms = stamp(now);
}

bool netplay_replay_catchup_should_live_present(u32 remaining)
{
    if (remaining <= kCatchupMinRemaining)
        return false;
    const u64 now = netplay_host_ticks_ms();
    if (s_catchup_last_ms && now - s_catchup_last_ms < kCatchupIntervalMs)
        return false;
    s_catchup_last_ms = stamp(now);
    const u32 tick = psx_netplay_sim_tick();
    if (tick != s_catchup_logged_tick) {
        std::fprintf(stderr, "kivrel: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, tick,
                     psx_netplay_rb_episode_target());
        std::fflush(stderr);
        s_catchup_logged_tick = tick;
    }
    return true;
}

void netplay_note_present()
{
    if (!psx_netplay_active() || !netplay_timing_enabled())
        return;
    sample_gap(netplay_host_ticks_ms());
}

int netplay_fmv_present_div_parse(const char* text)
{
    if (!text || text[0] < '0' || text[0] > '9')
        return 2;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return *end == 0 && v >= 1 && v <= 8 ? static_cast<int>(v) : 2;
}

bool netplay_fmv_present_skip(bool fmv_frame)
{
    if (!fmv_frame) {
        s_netplay_depth24_present_skip = 0;
        return false;
    }
    if (s_fmv_present_div < 0)
        s_fmv_present_div = netplay_fmv_present_div_parse(psx_env_value("PSX_NET_FMV_PRESENT_DIV"));
    if (s_fmv_present_div < 2) {
        s_netplay_depth24_present_skip = 0;
        return false;
    }
    if (s_netplay_depth24_present_skip > 0) {
        --s_netplay_depth24_present_skip;
        return true;
    }
    s_netplay_depth24_present_skip = s_fmv_present_div - 1;
    return false;
}

bool netplay_timing_enabled()
{
    static int on = -1;
    if (on < 0)
        on = psx_env_on("PSX_NETPLAY_TIMING") ? 1 : 0;
    return on == 1;
}

u32 netplay_take_present_gaps(u32* out, u32 max)
{
    const u32 n = s_present_gaps_n < max ? s_present_gaps_n : max;
    if (out)
        std::memcpy(out, s_present_gaps_ms, n * sizeof(u32));
    s_present_gaps_n = 0;
    return n;
}

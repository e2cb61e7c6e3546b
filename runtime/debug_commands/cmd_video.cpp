// The host video configuration while the game runs: the resolution, scaling and window report, a live
// change of the internal resolution and supersampling (saved to the user's settings like a change in
// the menu), the display timing, and the dynamic-resolution controller with a check that stepping the
// internal scale leaves the emulated VRAM as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host_video_settings.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/present/dynres.h"
#include "frontend/present/video_settings.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_present.h"

namespace {

// Any backend kind other than the OpenGL and Vulkan ones reads as "software", so a kind added
// later shows up under that name until it gets a case here.
const char* backend_name()
{
    const int kind = gr_backend();
    return kind == GR_OPENGL ? "opengl" : kind == GR_VULKAN ? "vulkan" : "software";
}

// A pure report that changes no setting. The numbers come from several independent sources (the
// video settings, the renderer's scale record, the GPU display area and the dynamic-resolution
// summary), and the locals start at zero, so a field its source leaves alone goes out as 0.
void handle_video_info(int id, const char*)
{
    i32 preset = 0, reference = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, draw_w = 0, draw_h = 0;
    psx_video_resolution_info(&preset, &reference, &requested, &hidpi, &win_w, &win_h, &draw_w, &draw_h);
    GlScaleInfo gl{};
    // The result does double duty: it is sent as "gl", and when it is 0 the reply gives
    // alloc_scale as 0 whatever the record holds.
    const int gl_ok = g_renderer_diag->scale_info(&gl);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int scale = gr_scale();
    i32 dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    // A scale below 2 counts as 1, so the product never falls below the native height. A 240-line
    // display gives 240 at scale 0 or 1 and 960 at scale 4.
    const u32 lines = static_cast<u32>(info.height) * static_cast<u32>(scale < 2 ? 1 : scale);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, gl_ok ? gl.alloc_scale : 0, backend_name(), preset, reference, requested, scale,
        gr_texture_filter(), lines, gl_ok, gl.gl_max_dim, gl.maximum, g_renderer_present->get_swap_interval(),
        gl.clamp_reason, gl.alloc_retries, gl.budget_mib, gl.fb_w, gl.fb_h, hidpi, win_w, win_h, draw_w, draw_h,
        static_cast<u32>(info.x), static_cast<u32>(info.y), static_cast<u32>(info.width), static_cast<u32>(info.height),
        gl.surface_scale, gl.hiw, gl.tile_x, gl.tile_w, gl.tile_fb_w, gl.tile_fb_h, gl.hiw_grows, gl.hiw_tiles,
        gl.hiw_mib);
}

// The value that stands for an argument not given.
constexpr long kAbsent = -1000000;

// Zero and negatives below -2 are refused. The value 1 is a mode of its own (native), while from 2
// upward the number is a count of lines, hence the separate tests.
bool internal_resolution_valid(long v) { return v == 1 || v == -1 || v == -2 || (v >= 2 && v <= 8640); }

// Both arguments are checked before anything is changed, so a request with one good and one bad
// value leaves the settings untouched. Either argument may be left out, but not both.
void handle_video_set(int id, const char* request)
{
    // The default for a missing argument has to lie outside both accepted ranges, because -1 and
    // -2 are real resolutions and could not mark absence.
    const long resolution = json_get_int(request, "internal_resolution", kAbsent);
    const long supersample = json_get_int(request, "supersample", kAbsent);
    if (resolution == kAbsent && supersample == kAbsent) {
        send_error(id, "video_set needs internal_resolution and/or supersample");
        return;
    }
    if (resolution != kAbsent && !internal_resolution_valid(resolution)) {
        send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
        return;
    }
    // The factor is in thousandths, so 1000 is 1x, 1500 is 1.5x and 4000 is the 4x limit.
    if (supersample != kAbsent && (supersample < 1000 || supersample > 4000)) {
        send_error(id, "invalid supersample (1000..4000 thousandths)");
        return;
    }
    // The edit starts from a copy of the current settings, so an argument not given, and every
    // other field of the structure, goes back with the value it had.
    PsxHostVideoSettings settings{};
    psx_video_current(&settings);
    if (resolution != kAbsent)
        settings.internal_resolution = static_cast<u32>(static_cast<i32>(resolution));
    // The range check above has already ruled out negatives, so this conversion keeps the number
    // as it is. The resolution goes through i32 instead, since -1 and -2 must keep their bit
    // patterns: -1 is stored as 0xFFFFFFFF and the reply's cast to i32 turns it back into -1.
    if (supersample != kAbsent)
        settings.supersampling_milli = static_cast<u32>(supersample);
    const u32 restart = psx_video_apply_live(&settings);
    // Read after the apply call, so the reply can set the requested pair beside the applied pair
    // and a tool can see where they differ.
    i32 lines = 0, ss = 0, live = 0, failed = 0;
    psx_video_resolution_applied(&lines, &ss, &live, &failed);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,\"restart_pending\":%d}",
        id, restart, static_cast<i32>(settings.internal_resolution), static_cast<i32>(settings.supersampling_milli),
        lines, ss, live, failed);
}

void handle_display_timing(int id, const char*)
{
    // The buffer is static, so calls share it and the handler relies on running one call at a
    // time.
    static char s_text[4096];
    // The writer's return value is not used as an index directly: reply_text_end turns it, with
    // the buffer size, into the place of the terminator. The text holds bare members, and the
    // reply below supplies the braces around them.
    s_text[reply_text_end(psx_display_timing_json(s_text, sizeof s_text), sizeof s_text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, s_text);
}

void handle_dynres(int id, const char*)
{
    char text[2048];
    text[reply_text_end(psx_dynres_status_json(text, sizeof text), sizeof text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

// A missing scale reads as -1 and is refused like any negative one. Scale 0 is a valid request
// that releases the forced level and is reported as "forced":0.
void handle_dynres_force(int id, const char* request)
{
    const long scale = json_get_int(request, "scale", -1);
    if (scale < 0) {
        send_error(id, "need scale (0 releases)");
        return;
    }
    // The clamp brings the long into int range before the cast. The level in the reply is what the
    // controller returned, which need not equal the scale asked for; a negative return is its
    // refusal.
    const int level = psx_dynres_force(static_cast<int>(reply_clamp(scale, 0, 1 << 20)));
    if (level < 0) {
        send_error(id, "dynamic resolution is not on");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// 64-bit FNV-1a over VRAM row by row, each pixel's low byte then its high byte, from the seed the frame
// fingerprints start from.
u64 vram_hash()
{
    u64 h = 0x14650FB0739D0383ull;
    // The row-by-row order is part of the result, since FNV-1a depends on the order of its bytes.
    // The area is 1024 by 512 pixels, so one hash takes 524288 peeks and 1048576 rounds.
    for (u32 y = 0; y < 512; ++y)
        for (u32 x = 0; x < 1024; ++x) {
            const u16 p = gpu_vram_peek(x, y);
            // The multiplication wraps modulo 2^64, as FNV expects of an unsigned type. A pixel
            // 0x7C1F feeds 0x1F here and 0x7C on the next line.
            h = (h ^ (p & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ (p >> 8)) * 0x100000001B3ull;
        }
    return h;
}

// Every hash the check compares is taken through here, with the sync first, so the baseline and
// the later hashes are read under the same conditions.
u64 synced_vram_hash()
{
    g_renderer_coherence->sync_cpu();
    return vram_hash();
}

// Walks the internal scale through the levels in "seq" and hashes VRAM after each step against a
// baseline taken before the first. It then steps back to the starting level and checks once more,
// so the emulated picture is tested on the return path too.
void handle_dynres_check(int id, const char* request)
{
    constexpr size_t kStepsText = 3936;
    char seq[256];
    if (!json_get_str(request, "seq", seq, sizeof seq)) {
        send_error(id, "need seq");
        return;
    }
    GlDynresStats stats{};
    g_renderer_dynres->dynres_stats(&stats);
    // With a ceiling of 1 or less there is no second level to step to, so the check stops before
    // hashing anything.
    if (stats.ceiling <= 1) {
        send_error(id, "runtime scale steps are not available");
        return;
    }
    // Saved now because the loop overwrites stats after every step; the way back at the end needs
    // the original level.
    const int remembered = stats.level;
    const u64 first = synced_vram_hash();
    int mismatches = 0;
    std::string steps;
    // The list is cut in place: each comma becomes a terminator and the next token starts after
    // it. "2,4,1" yields 2, 4 and 1, and the last token has no comma, which sets token to null.
    // The loop also ends once the steps text reaches its limit, so the tail of a long list may not
    // run.
    for (char* token = seq; token && steps.size() < kStepsText;) {
        char* comma = std::strchr(token, ',');
        if (comma)
            *comma = '\0';
        // Text that is no number becomes 0 and is still passed on as a level; "ok" in the entry
        // carries the renderer's answer to it.
        const int level = std::atoi(token);
        const int ok = g_renderer_dynres->step_internal_scale_now(level);
        g_renderer_dynres->dynres_stats(&stats);
        // Compared with the baseline and not with the previous step, so a change that persists
        // counts again at each later step.
        const bool same = synced_vram_hash() == first;
        mismatches += same ? 0 : 1;
        reply_appendf(&steps, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                      steps.empty() ? "" : ",", level, ok, stats.level, same ? 1 : 0, stats.last_ms, stats.last_rects);
        token = comma ? comma + 1 : nullptr;
    }
    // The return step has no entry in "steps", yet a difference after it is counted, so
    // "mismatches" can be one more than the entries with "same":0.
    g_renderer_dynres->step_internal_scale_now(remembered);
    if (synced_vram_hash() != first)
        ++mismatches;
    // The hash travels as a string of 16 hexadecimal digits because many JSON readers hold numbers
    // as doubles, which cannot carry all 64 bits exactly.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}", id,
        static_cast<unsigned long long>(first), mismatches, remembered, steps.c_str());
}

// A new command needs its handler above and a row here, ahead of the null pair that ends the
// table; that pair spares a reader a separate count.
const DebugCommand s_video_commands[] = {
    {"video_info", handle_video_info},
    {"video_set", handle_video_set},
    {"display_timing", handle_display_timing},
    {"dynres", handle_dynres},
    {"dynres_force", handle_dynres_force},
    {"dynres_check", handle_dynres_check},
    {nullptr, nullptr},
};

}  // namespace

// The table sits in the unnamed namespace, so this function is its way out to other code. It has
// static storage, so the pointer stays valid for the whole run.
const DebugCommand* cmd_video_commands() { return s_video_commands; }

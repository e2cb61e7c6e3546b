// The renderers as a tool watches and steers them: the OpenGL renderer's coherence and present rings,
// the front end's present ring, the GPU timeline and the frame trace; the frame timings, the batch flush
// sites and the interpolation state; and the rendering switches and post effects, none of which is saved.
// The renderer's getters and setters park the render thread themselves, so no GL call runs here.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "framegen/frame_trace.h"
#include "framegen/gpu_timeline.h"
#include "frontend/present/present_ring.h"
#include "frontend/pump/host_ticks.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_postfx_preset.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_shading.h"
#include "renderer_gl/gl_wide.h"
#include "startup/video_globals.h"

namespace {

using ull = unsigned long long;

// ---- rings ----

template <size_t N>
const char* name_of(const char* const (&names)[N], unsigned code)
{
    return code < N && names[code] ? names[code] : "?";
}

// The first sequence number of a walk over the newest n of total entries.
u64 ring_first(u64 total, long n) { return total > static_cast<u64>(n) ? total - static_cast<u64>(n) : 0; }

// Whether a ring walk may add another entry: the entries written after the reply's head stay below the
// command's length limit, and the first always goes in (a limit of n x 64 - 64 is 0 for one entry, which
// would answer a request for the newest entry with none).
bool ring_room(const std::string& reply, size_t head, size_t limit, bool first)
{
    return first || reply.size() - head < limit;
}

void handle_gl_coh_ring(int id, const char* request)
{
    static const char* const kKinds[] = {nullptr, "flush",  "fill",    "copy_src", "copy", "draw",
                                         "pack",  "ensure", "present", "upload",   "peek", "diff"};
    const long n = reply_clamp(json_get_int(request, "n", 200), 1, 8192);
    const long frame_min = json_get_int(request, "frame_min", -1);
    const size_t limit = static_cast<size_t>(n) * 64 - 64;
    const u64 total = gl_renderer_coh_total();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull{total});
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        GlCohEntry e{};
        if (!gl_renderer_coh_get(seq, &e))
            continue;
        if (frame_min >= 0 && e.frame < static_cast<u64>(frame_min))
            continue;
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", ull{seq}, e.frame,
                      name_of(kKinds, e.kind), e.x0, e.y0, e.x1, e.y1);
        first = false;
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_gl_present_ring(int id, const char* request)
{
    static const char* const kPaths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const long n = reply_clamp(json_get_int(request, "n", 300), 1, 4096);
    const size_t limit = static_cast<size_t>(n) * 112 - 64;
    const u64 total = gl_renderer_pres_total();
    std::string reply;
    // The records carry the window layer's ticks, which the front end's tick counter reads too.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, ull{total},
                  host_ticks_ms());
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        PresentRecord r{};
        if (!gl_renderer_pres_get(seq, &r))
            continue;
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                      first ? "" : ",", ull{seq}, r.frame, name_of(kPaths, r.path), r.ticks, r.x, r.y, r.w, r.h, r.dx,
                      r.dy, r.dw, r.dh, r.probe_r, r.probe_g, r.probe_b, r.gl_error, r.source_r, r.source_g, r.source_b,
                      r.source_valid);
        first = false;
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_present_ring(int id, const char* request)
{
    static const char* const kKinds[] = {"blank", "native43", "wide", "canonical"};
    const long n = reply_clamp(json_get_int(request, "n", 300), 1, 4096);
    const size_t limit = static_cast<size_t>(n) * 128 - 32;
    const u64 total = present_ring_total();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull{total});
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        PresentRingRecord r{};
        if (!present_ring_get(seq, &r))
            continue;
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", first ? "" : ",", ull{seq},
                      r.frame, name_of(kKinds, r.kind), r.presented_width, r.display_width, r.presented_height,
                      r.ws_game_mode, r.ws_native_43, r.fallback, static_cast<long>(r.since_tag), r.margin,
                      r.gte_prev_verts, r.ovh_prev, r.saw_3d ? 1u : 0u);
        first = false;
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_gpu_timeline(int id, const char* request)
{
    static const char* const kKinds[] = {nullptr,  "vblank",  "disp_start",   "draw_area",    "ll_start",
                                         "ll_end", "present", "present_skip", "disp_capture", "fill"};
    constexpr int kMaxShown = 4096;
    constexpr size_t kTextLimit = 327807;
    const u64 total = gpu_timeline_total();
    const u64 oldest = total > kGpuTimelineKept ? total - kGpuTimelineKept : 0;
    GpuTimelineEvent newest{}, first_kept{};
    const bool any = total > 0 && gpu_timeline_get(total - 1, &newest);
    if (any)
        gpu_timeline_get(oldest, &first_kept);
    const long to = json_get_int(request, "to", any ? static_cast<long>(newest.frame) : 0);
    long from = json_get_int(request, "from", to - 7);
    if (from < 0)
        from = 0;
    if (to < from) {
        send_error(id, "to < from");
        return;
    }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, ull{total},
                  any ? first_kept.frame : 0u, any ? newest.frame : 0u);
    int shown = 0;
    for (u64 seq = oldest; seq < total && shown < kMaxShown && reply.size() <= kTextLimit; ++seq) {
        GpuTimelineEvent e{};
        if (!gpu_timeline_get(seq, &e))
            continue;
        // Frames compare as signed numbers, so a wrapped frame counter reads as before frame 0.
        const long frame = static_cast<i32>(e.frame);
        if (frame < from || frame > to)
            continue;
        reply_appendf(&reply, "%s[%llu,%llu,%u,\"%s\",%u,%u]", shown ? "," : "", ull{seq}, ull{e.cycle}, e.frame,
                      name_of(kKinds, e.kind), static_cast<u32>(e.value), static_cast<u32>(e.value2));
        ++shown;
    }
    reply_appendf(&reply, "],\"truncated\":%s}", shown == kMaxShown ? "true" : "false");
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_frame_trace(int id, const char* request)
{
    long max = json_get_int(request, "max", 240);
    if (max < 0)
        max = 0;
    char format[16] = "json";
    json_get_str(request, "format", format, sizeof format);
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto export_to = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const s64 length = export_to(nullptr, 0, static_cast<int>(max));
    if (length <= 0) {
        send_error(id, "frame trace export failed");
        return;
    }
    std::unique_ptr<char[]> trace(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!trace) {
        send_error(id, "out of memory");
        return;
    }
    export_to(trace.get(), length + 1, static_cast<int>(max));
    // The format is echoed as the client wrote it, so it is escaped like any text of a reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                          "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), ull{psx_frame_trace_committed()},
                          ull{psx_frame_trace_dropped()}, ull{psx_frame_trace_missing()},
                          reply_escape_cut(format, 96, false).c_str(), static_cast<int>(max), trace.get());
}

// ---- reports ----

// The aggregate's values in record order.
enum PerfField {
    PF_FRAMES,
    PF_TOTAL_AVG,
    PF_TOTAL_MAX,
    PF_EMU_CPU_AVG,
    PF_PRESENT_WALL_AVG,
    PF_SCENE_GPU_AVG,
    PF_SCENE_GPU_MAX,
    PF_PRESENT_GPU_AVG,
    PF_PRESENT_GPU_MAX,
    PF_PRIMS_AVG,
    PF_MIRROR_GPU_AVG,
    PF_MIRROR_GPU_MAX,
    PF_MIRROR_PASSES_AVG,
    PF_CPU_FLUSH_AVG,
    PF_CPU_WIDE_AVG,
    PF_BATCHES_AVG,
    PF_WIDE_SETS_AVG,
    PF_FBO_CREATES_AVG,
};

double perf_value(const GlPerfAggregate& a, PerfField f) { return static_cast<double>(a.values[f]); }

double per_unit_us(double ms, double units) { return units > 0.0 ? 1000.0 * ms / units : 0.0; }

void handle_frame_perf(int id, const char*)
{
    GlPerfAggregate all{}, wide{}, narrow{};
    const i32 samples = gl_renderer_perf_aggregate(-1, &all);
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &narrow);
    if (samples <= 0) {
        send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    double tex_fraction = 0.0;
    gl_renderer_perf_prim_split(&tex_fraction);
    u64 batch[9] = {};
    gl_renderer_batch_diag(batch);
    auto v = [](const GlPerfAggregate& a, PerfField f) { return perf_value(a, f); };
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
                  "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],\"all\":{",
                  id, samples, static_cast<int>(v(wide, PF_FRAMES)), static_cast<int>(v(narrow, PF_FRAMES)),
                  tex_fraction, gl_renderer_get_ws_ablate(), ull{batch[0]}, ull{batch[1]}, ull{batch[2]}, ull{batch[3]},
                  ull{batch[4]}, ull{batch[5]}, ull{batch[6]}, ull{batch[7]}, ull{batch[8]});
    reply_appendf(&reply,
                  "\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
                  "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},\"wide_16_9\":{",
                  v(all, PF_TOTAL_AVG), v(all, PF_TOTAL_MAX), v(all, PF_EMU_CPU_AVG), v(all, PF_PRESENT_WALL_AVG),
                  v(all, PF_SCENE_GPU_AVG), v(all, PF_SCENE_GPU_MAX), v(all, PF_PRESENT_GPU_AVG),
                  v(all, PF_PRESENT_GPU_MAX), v(all, PF_PRIMS_AVG));
    const double canon = v(wide, PF_SCENE_GPU_AVG) - v(wide, PF_MIRROR_GPU_AVG);
    reply_appendf(&reply,
                  "\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
                  "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,"
                  "\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
                  "\"a4_3\":{",
                  static_cast<int>(v(wide, PF_FRAMES)), v(wide, PF_TOTAL_AVG), v(wide, PF_EMU_CPU_AVG),
                  v(wide, PF_SCENE_GPU_AVG), v(wide, PF_SCENE_GPU_MAX), v(wide, PF_PRESENT_GPU_AVG),
                  v(wide, PF_PRIMS_AVG), per_unit_us(v(wide, PF_SCENE_GPU_AVG), v(wide, PF_PRIMS_AVG)),
                  v(wide, PF_MIRROR_GPU_AVG), v(wide, PF_MIRROR_GPU_MAX), canon > 0.0 ? canon : 0.0,
                  v(wide, PF_MIRROR_PASSES_AVG), per_unit_us(v(wide, PF_MIRROR_GPU_AVG), v(wide, PF_MIRROR_PASSES_AVG)),
                  v(wide, PF_CPU_FLUSH_AVG), v(wide, PF_CPU_WIDE_AVG), v(wide, PF_BATCHES_AVG),
                  v(wide, PF_WIDE_SETS_AVG), v(wide, PF_FBO_CREATES_AVG));
    reply_appendf(&reply,
                  "\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                  static_cast<int>(v(narrow, PF_FRAMES)), v(narrow, PF_TOTAL_AVG), v(narrow, PF_EMU_CPU_AVG),
                  v(narrow, PF_SCENE_GPU_AVG), v(narrow, PF_SCENE_GPU_MAX), v(narrow, PF_PRESENT_GPU_AVG),
                  v(narrow, PF_PRIMS_AVG), per_unit_us(v(narrow, PF_SCENE_GPU_AVG), v(narrow, PF_PRIMS_AVG)),
                  v(narrow, PF_CPU_FLUSH_AVG), v(narrow, PF_BATCHES_AVG));
    debug_server_send_line(reply.c_str());
}

void handle_batch_sites(int id, const char*)
{
    constexpr int kSites = 128;
    constexpr size_t kTextLimit = 8127;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true", id);
    for (int flat = 0; flat < 2; ++flat) {
        int sites[kSites] = {};
        u64 counts[kSites] = {};
        const int n = gl_renderer_batch_sites(flat, sites, counts, kSites);
        reply_appendf(&reply, ",\"%s\":[", flat ? "flat" : "tex");
        for (int i = 0; i < n && reply.size() <= kTextLimit; ++i)
            reply_appendf(&reply, "%s[%d,%llu]", i ? "," : "", sites[i], ull{counts[i]});
        reply += "]";
    }
    reply += "}";
    debug_server_send_line(reply.c_str());
}

void handle_gl_interp(int id, const char*)
{
    int enabled = 0, suspended = 0, history = 0, source = 0;
    double host_hz = 0.0, target_hz = 0.0;
    u64 swaps = 0, captures = 0, duplicates = 0;
    u32 flip_period = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, ull{swaps}, source ? "flip" : "vblank",
                          flip_period, ull{captures}, ull{duplicates});
}

// ---- switches ----

// The switch argument: its value when present and 0 or more, else -1 (which only reports).
long switch_value(const char* request, const char* key) { return json_get_int(request, key, -1); }

void handle_post_aa(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        gl_renderer_set_post_aa(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), ull{gl_renderer_post_aa_passes()}, gl_renderer_post_aa_gpu_us());
}

void handle_fmv_chroma(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        gl_renderer_set_fmv_chroma_smoothing(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          ull{gl_renderer_fmv_chroma_frames()});
}

void handle_accurate_blending(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        gl_renderer_set_accurate_blending(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void handle_texture_filter(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        gr_set_texture_filter(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void handle_dithering(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        gl_renderer_set_dithering(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void handle_gl_ws_ablate(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        gl_renderer_set_ws_ablate(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void handle_gl_wide_fast(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        gl_renderer_set_wide_fast(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void handle_gl_texwin_batch(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        gl_renderer_set_texture_window_batching(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_texture_window_batching());
}

void handle_texture_lod(int id, const char* request)
{
    const long mode = json_get_int(request, "mode", -1);
    const long aniso = json_get_int(request, "aniso", -1);
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? static_cast<int>(mode != 0) : gl_renderer_texture_lod(),
                                    aniso >= 0 ? static_cast<int>(reply_clamp(aniso, 0, 1L << 30))
                                               : gl_renderer_anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

// The chain a client may load: a built-in preset, the one the game configuration named, or a bare name
// in the debug folder. Any other path is refused, so the renderer's loader never reads (and reports
// parse errors of) a file the client picked elsewhere.
bool post_shader_allowed(const char* path, std::string* resolved)
{
    if (!*path || gl_pfx_builtin_preset(path) || (!g_video_post_shader.empty() && g_video_post_shader == path)) {
        *resolved = path;
        return true;
    }
    std::string error;
    return debug_output_path(path, resolved, &error);
}

void handle_post_shader(int id, const char* request)
{
    char path[512];
    if (json_get_str(request, "path", path, sizeof path)) {
        std::string resolved;
        if (!post_shader_allowed(path, &resolved)) {
            send_error(id, "bad path");
            return;
        }
        gl_renderer_set_post_shader(resolved.c_str());
    }
    char report[1536];
    if (!gl_renderer_post_shader_debug(report, sizeof report) || !report[0]) {
        send_error(id, "post shader diagnostics exceed response capacity");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(), report);
}

// A decimal argument: the member's number, -1 when it is absent and 0 when it is no number.
float decimal_argument(const char* request, const char* key)
{
    char text[64];
    if (!json_get_str(request, key, text, sizeof text))
        return -1.0f;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? 0.0f : static_cast<float>(value);
}

void handle_bloom(int id, const char* request)
{
    const float strength = decimal_argument(request, "strength");
    const float threshold = decimal_argument(request, "threshold");
    const long time = json_get_int(request, "time", -1);
    BloomDebugInfo info{};
    gl_renderer_bloom_debug(strength, threshold, static_cast<float>(time), &info);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
                          "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, static_cast<double>(info.strength), static_cast<double>(info.threshold), ull{info.runs},
                          ull{info.timed_runs}, info.mean_us, ull{info.timed_generated_runs}, info.generated_mean_us,
                          ull{info.reused});
}

const DebugCommand s_renderer_commands[] = {
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"gpu_timeline", handle_gpu_timeline},
    {"frame_trace", handle_frame_trace},
    {"frame_perf", handle_frame_perf},
    {"batch_sites", handle_batch_sites},
    {"gl_interp", handle_gl_interp},
    {"post_aa", handle_post_aa},
    {"post_shader", handle_post_shader},
    {"fmv_chroma", handle_fmv_chroma},
    {"texture_lod", handle_texture_lod},
    {"accurate_blending", handle_accurate_blending},
    {"texture_filter", handle_texture_filter},
    {"bloom", handle_bloom},
    {"dithering", handle_dithering},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_texwin_batch", handle_gl_texwin_batch},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_renderer_commands() { return s_renderer_commands; }

// How the picture reaches the screen: the geometry coprocessor's widescreen squash, the display aspect,
// the window's size, the scanlines and the present cadence, the capture mark and the presented-image
// ring, the render thread and frame generation, and the netplay session. Every change lasts for the
// session only; nothing here writes the settings file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/frame_count.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/png_writer.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/gte_extensions.h"
#include "framegen/gpu_timeline.h"
#include "framegen/video_telemetry.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/present/mod_presentation.h"
#include "gpu/gpu_diag.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "netplay/netplay.h"
#include "platform/json_escape.h"
#include "psx_mod_plugin.h"

namespace {

// Both terms must be positive. An absent term reads as -1, so a request that leaves one out is
// refused before the setter runs.
void handle_ws_aspect(int id, const char* request)
{
    const long num = json_get_int(request, "num", -1);
    const long den = json_get_int(request, "den", -1);
    if (num <= 0 || den <= 0) {
        send_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld}", id, num, den);
}

void handle_display_aspect(int id, const char* request)
{
    const long num = json_get_int(request, "num", -1);
    const long den = json_get_int(request, "den", -1);
    // Any nonzero number turns adaptive on and an absent member counts as off, so nothing carries
    // over from an earlier request.
    const int adaptive = json_get_int(request, "adaptive", 0) != 0 ? 1 : 0;
    // The terms are not checked here: the handler relies on the setter's result. An absent term
    // stays -1 and the cast makes it 4294967295, far outside the 1 to 99 that the refusal names.
    if (!psx_debug_display_aspect(static_cast<u32>(num), static_cast<u32>(den), adaptive)) {
        send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_window_size(int id, const char* request)
{
    const long w = json_get_int(request, "w", -1);
    const long h = json_get_int(request, "h", -1);
    // The limits are tested first and the || chain stops at the first failure, so the size
    // function is called with values from 64 to 16384 or not at all. Its own refusal ends in the
    // same error, which is why that text also asks for a window.
    if (w < 64 || w > 16384 || h < 64 || h > 16384 ||
        !psx_debug_window_size(static_cast<int>(w), static_cast<int>(h))) {
        send_error(id, "need a window and 64<=w,h<=16384");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%ld,\"h\":%ld}", id, w, h);
}

// Merges the request into the current scanline state: a member that is absent or out of range
// keeps its present value. With neither member given, the current state is written back unchanged
// and reported.
void handle_scanline(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    const long pct = json_get_int(request, "pct", -1);
    float strength = 0;
    const int current = psx_video_get_scanlines(&strength);
    const int next_on = on < 0 ? current : on != 0 ? 1 : 0;
    // A percentage outside 0 to 100 is ignored, not clamped: 150 keeps the present strength, while
    // 40 becomes 0.40.
    const float next_strength = pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength;
    psx_video_set_scanlines(next_on, next_strength);
    float after = 0;
    // The state is read back after the change, so the reply shows what the video layer holds now
    // and not what the client asked for.
    const int now_on = psx_video_get_scanlines(&after);
    // Adding a half rounds to the nearest whole percent before the cast cuts the fraction: a
    // strength of 0.376 gives 38.1 and is reported as 38, not 37.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now_on,
                          static_cast<int>(after * 100.0f + 0.5f));
}

void handle_perf(int id, const char* request)
{
    char text[512] = {};
    const int window_ms = static_cast<int>(json_get_int(request, "window_ms", 0));
    const int reset = json_get_int(request, "reset", 0) != 0 ? 1 : 0;
    // The getter's return value is turned into an index within the buffer, and the terminator
    // written there bounds what %s reads below.
    text[reply_text_end(psx_video_telemetry_cadence_json(window_ms, reset, text, sizeof text), sizeof text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

using ull = unsigned long long;

// Each of the three operations answers with the same report, gathered after the operation has run,
// so a mark or a release already shows in its own reply.
void handle_capture_mark(int id, const char* request)
{
    // The initial text stands for a request without an op, which then only reports.
    char op[16] = "status";
    json_get_str(request, "op", op, sizeof op);
    // The copy into a std::string makes the comparisons below compare text; on the char array, ==
    // would compare addresses.
    const std::string which = op;
    if (which == "mark") {
        debug_server_capture_mark();
    } else if (which == "release") {
        debug_server_capture_release();
    } else if (which != "status") {
        send_error(id, "op must be status|mark|release");
        return;
    }
    u32 gp0_lo = 0, gp0_hi = 0;
    gpu_gp0_ring_frame_span(&gp0_lo, &gp0_hi);
    // The sync has to stay ahead of the first ring lookup, so that the slots are walked after the
    // render thread has reached this point.
    g_renderer_coherence->render_thread_sync("display_ring");
    // The display ring's 64 slots hold the newest frames, each at its number modulo the ring.
    u32 lo = 0xFFFFFFFFu, hi = 0;
    // The test keeps the unsigned subtraction from wrapping while fewer frames than slots have
    // been counted. At frame 100 with 64 slots the walk runs from 36 to 100 inclusive; 36 and 100
    // share a slot, since both leave 36 modulo 64.
    const u64 first = s_frame_count >= kDisplayRingSlots ? s_frame_count - kDisplayRingSlots : 0;
    for (u64 frame = first; frame <= s_frame_count; ++frame) {
        const DisplayRingSlot* slot = debug_display_ring_get(frame);
        if (slot && slot->valid) {
            // The slot's own frame number sets the bounds, not the loop's, so the range describes
            // what the slots really hold.
            lo = slot->frame < lo ? slot->frame : lo;
            hi = slot->frame > hi ? slot->frame : hi;
        }
    }
    // An untouched sentinel means that no valid slot was found; the range is then given as [0,0],
    // because hi started at 0.
    if (lo == 0xFFFFFFFFu)
        lo = 0;
    const CaptureMark* m = debug_capture_mark_state();
    std::string path;
    // A path may hold backslashes or quotes, which would break the reply's JSON if they were
    // copied as they are.
    json_escape_append(&path, m->wide_path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
        "\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
        id, m->frozen ? 1 : 0, ull{m->frame}, ull{m->count}, path.c_str(), m->wide_ok, lo, hi, gp0_lo, gp0_hi,
        ull{s_frame_count});
}

void handle_resident_status(int id, const char*)
{
    // The packs' list grows with the packs: buffers of 4 KiB up to 4 MiB are tried until it fits.
    std::string text;
    // Each round quadruples the size, so six are tried: 4096, 16384, 65536, 262144, 1048576 and
    // 4194304 bytes.
    for (size_t size = 4096; size <= (4u << 20); size *= 4) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            // A failed allocation ends the search and falls through to the error reply, so the
            // exception does not leave the handler.
            break;
        }
        if (psx_resident_status_json(text.data(), static_cast<u32>(size))) {
            text.resize(std::strlen(text.c_str()));
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, text.c_str());
            return;
        }
    }
    send_error(id, "resident status too large");
}

// Answers with the events of a frame range, trying larger buffers as the status handler does, but
// from 64 KiB to 16 MiB in five sizes.
void handle_resident_events(int id, const char* request)
{
    char given[32];
    const long count = json_get_int(request, "count", 4096);
    // Reading the member as text serves as a presence test: an absent count means 4096, but a
    // count the client did write must be positive.
    if (json_get_str(request, "count", given, sizeof given) && count <= 0) {
        send_error(id, "count must be positive");
        return;
    }
    const long lo = json_get_int(request, "frame_lo", 0);
    const long hi = json_get_int(request, "frame_hi", -1);
    const u64 frame_lo = lo < 0 ? 0 : static_cast<u64>(lo);
    // A negative or absent upper bound becomes the largest 64-bit number, so the range is open at
    // the top.
    const u64 frame_hi = hi < 0 ? ~0ull : static_cast<u64>(hi);
    std::string text;
    for (size_t size = 65536; size <= (16u << 20); size *= 4) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            break;
        }
        if (psx_resident_events_json(text.data(), static_cast<u32>(size), frame_lo, frame_hi,
                                     static_cast<u32>(count))) {
            // The string was filled with zero bytes up to its full size, so without this trim
            // empty() below would be false even when the getter wrote nothing. The + 1 skips the
            // getter's opening brace, and its closing brace ends the reply.
            text.resize(std::strlen(text.c_str()));
            // The getter's members continue the reply object.
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s", id, text.empty() ? "}" : text.c_str() + 1);
            return;
        }
    }
    send_error(id, "resident events too large");
}

// A client that asks for the presented pictures keeps the presents reading them back for this long
// after its last ask; a server no client asks costs the presents nothing.
constexpr u32 kThumbnailLeaseMs = 60000;

void handle_present_image_ring_stats(int id, const char*)
{
    // Each call renews the lease, so a client that polls more often than once a minute keeps the
    // pictures coming.
    present_image_ring_keep_history_for(kThumbnailLeaseMs);
    g_renderer_coherence->render_thread_sync("present_image_ring");
    u32 oldest = 0, newest = 0, count = 0, seq_lo = 0, seq_hi = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&seq_lo, &seq_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
                          id, oldest, newest, static_cast<int>(count), seq_lo, seq_hi, present_image_ring_frozen(),
                          kPresentImageRingSlots, kPresentImageRingHeight);
}

// Writes one presented picture as a PNG. It can be picked by frame or by sequence, and the
// sequence wins when both are given.
void handle_present_image_ring_get(int id, const char* request)
{
    // The lease is renewed before the arguments are checked, so a refused request counts as an ask
    // too.
    present_image_ring_keep_history_for(kThumbnailLeaseMs);
    const long frame = json_get_int(request, "frame", -1);
    const long sequence = json_get_int(request, "sequence", -1);
    char name[512];
    if ((frame < 0 && sequence < 0) || !json_get_str(request, "path", name, sizeof name)) {
        send_error(id, "need frame or sequence and path");
        return;
    }
    // The file goes only into the debug folder, under a bare name.
    std::string path, error;
    if (!debug_output_path(name, &path, &error)) {
        send_error(id, error.c_str());
        return;
    }
    g_renderer_coherence->render_thread_sync("present_image_ring");
    u8* rgb = nullptr;
    int width = 0, height = 0;
    // Holds the requested frame for a lookup by frame. A lookup by sequence gets this variable's
    // address to fill in the picture's frame, which the reply then names.
    u32 image_frame = static_cast<u32>(frame);
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb(static_cast<int>(sequence), &rgb, &width,
                                                                          &height, &image_frame)
                                    : present_image_ring_get_rgb(static_cast<int>(frame), &rgb, &width, &height);
    if (!found || !rgb) {
        // The pixels belong to this handler once a lookup returns. free accepts a null pointer, so
        // this line serves both the lookup that found nothing and the one that gave no pixels.
        std::free(rgb);
        send_error(id, "image not in presented-image ring");
        return;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && png_write_rgb(file, rgb, static_cast<u32>(width), static_cast<u32>(height));
    if (file && std::fclose(file) != 0)
        std::remove(path.c_str());
    // The pixels are released before the result is tested, so the failing path below frees them as
    // well.
    std::free(rgb);
    if (!written) {
        send_error(id, "png write failed");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%ld,\"width\":%d,\"height\":%d}", id,
                          image_frame, sequence >= 0 ? sequence : -1, width, height);
}

// A renderer report of members, or `fallback` when it wrote none.
template <typename Getter>
void send_report(int id, Getter getter, const char* fallback)
{
    char text[4096] = {};
    const int n = getter(text, static_cast<int>(sizeof text));
    text[reply_text_end(n, sizeof text)] = '\0';
    // The fallback also stands in when the getter returns a positive count but the text is empty.
    // Some member must follow the comma after "ok", or the reply would not be valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, n > 0 && text[0] ? text : fallback);
}

void handle_render_thread(int id, const char*)
{
    send_report(
        id, [](char* b, int n) { return g_renderer_diag->render_thread_json(b, n); }, "\"active\":0");
}

void handle_frame_gen(int id, const char*)
{
    send_report(
        id, [](char* b, int n) { return g_renderer_diag->frame_gen_json(b, n); }, "\"enabled\":0");
}

void handle_netplay_status(int id, const char*)
{
    // The texts and numbers start empty or at zero, so a value that the two calls below leave
    // alone is still defined when it is printed.
    char architecture[32] = "", stall[64] = "";
    int max_players = 0, players = 0, tick = 0, remote_lead = 0;
    psx_netplay_diag_snapshot(architecture, sizeof architecture, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &remote_lead);
    std::string arch_text, stall_text;
    json_escape_append(&arch_text, architecture);
    json_escape_append(&stall_text, stall);
    // The session keeps no desync tick or hashes apart from its flag.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                          "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                          "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                          id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(),
                          arch_text.c_str(), max_players, players, static_cast<u32>(tick),
                          psx_netplay_resolved_through(), stall_text.c_str(), remote_lead, psx_netplay_input_desync(),
                          0u, 0u, 0u);
}

// The pair of nulls marks the end, as the table carries no count; new commands go above it.
const DebugCommand s_present_commands[] = {
    {"resident_status", handle_resident_status},
    {"resident_events", handle_resident_events},
    {"capture_mark", handle_capture_mark},
    {"present_image_ring_stats", handle_present_image_ring_stats},
    {"present_image_ring_get", handle_present_image_ring_get},
    {"render_thread", handle_render_thread},
    {"frame_gen", handle_frame_gen},
    {"netplay_status", handle_netplay_status},
    {"ws_aspect", handle_ws_aspect},
    {"display_aspect", handle_display_aspect},
    {"window_size", handle_window_size},
    {"scanline", handle_scanline},
    {"perf", handle_perf},
    {nullptr, nullptr},
};

}  // namespace

// The table is static, so the pointer stays good for the whole run and the caller has nothing to
// free.
const DebugCommand* cmd_present_commands() { return s_present_commands; }

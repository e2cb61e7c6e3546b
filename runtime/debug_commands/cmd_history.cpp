// The frame recorder read back: the history of the last 36,000 frames (one record in full, a row a frame
// over a range, the first failed verification, bytes of a recorded memory window), the memory windows the
// recorder copies, and the display ring's stored frames as a PNG picture or a raw VRAM dump. Files go to
// the debug folder under a bare name and replace their target whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/png_writer.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "gpu/renderer_coherence.h"
#include "platform/atomic_file.h"
#include "platform/json_escape.h"

namespace {

using ull = unsigned long long;

constexpr long kRangeFrames = 200;
constexpr u32 kWindowBytes = 128;

ull history_oldest(ull count) { return count > kFrameHistory ? count - kFrameHistory : 0; }

void handle_history(int id, const char*)
{
    const ull count = debug_frame_history_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id, count,
                          history_oldest(count), count ? count - 1 : 0);
}

// The record of `frame` when the slot still holds that frame, else null.
const DebugFrameRecord* held_record(long frame)
{
    const DebugFrameRecord* r = frame >= 0 ? debug_frame_history_slot(static_cast<u64>(frame)) : nullptr;
    return r && r->frame == static_cast<u32>(frame) ? r : nullptr;
}

void handle_get_frame(int id, const char* request)
{
    const long frame = json_get_int(request, "frame", -1);
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    const DebugFrameRecord* r = debug_frame_history_slot(static_cast<u64>(frame));
    if (!r) {
        send_error(id, "frame not in buffer");
        return;
    }
    if (r->frame != static_cast<u32>(frame)) {
        send_error(id, "frame record mismatch");
        return;
    }
    char name[sizeof r->last_function + 1] = {};
    std::memcpy(name, r->last_function, sizeof r->last_function);
    std::string escaped;
    json_escape_append(&escaped, name);
    std::string reply;
    if (!reply_reserve(&reply, 8192)) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                  "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                  "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                  "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                  "\"last_func\":\"%s\",\"gpr\":[",
                  id, r->frame, r->verify_pass, r->diff_count, r->status, r->cause, r->epc, r->i_stat, r->i_mask,
                  r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->display_off, r->pad_buttons, r->sio_stat, r->sio_ctrl,
                  r->dispatch_count, ull{r->total_dispatches}, escaped.c_str());
    for (int i = 0; i < 32; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The bounds of a range walk; false after answering.
bool range_arguments(int id, const char* request, long* start, long* end)
{
    *start = json_get_int(request, "start", -1);
    *end = json_get_int(request, "end", -1);
    if (*end < 0 || *start < 0) {
        send_error(id, "missing start/end");
        return false;
    }
    if (*end - *start >= kRangeFrames) {
        send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

void handle_frame_range(int id, const char* request)
{
    long start = 0, end = 0;
    if (!range_arguments(id, request, &start, &end))
        return;
    std::string reply;
    if (!reply_reserve(&reply, 51456)) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    for (long i = 0; i <= end - start; ++i) {  // counted: a range that ends at LONG_MAX cannot overflow
        const long f = start + i;
        const char* comma = i ? "," : "";
        if (const DebugFrameRecord* r = held_record(f))
            reply_appendf(&reply,
                          "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                          comma, r->frame, r->verify_pass, r->status, r->i_stat, r->pad_buttons);
        else
            reply_appendf(&reply, "%s{\"frame\":%ld,\"available\":false}", comma, f);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_frame_timeseries(int id, const char* request)
{
    long start = 0, end = 0;
    if (!range_arguments(id, request, &start, &end))
        return;
    std::string reply;
    if (!reply_reserve(&reply, 64256)) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    for (long i = 0; i <= end - start; ++i) {  // counted: a range that ends at LONG_MAX cannot overflow
        const long f = start + i;
        const char* comma = i ? "," : "";
        if (const DebugFrameRecord* r = held_record(f))
            reply_appendf(
                &reply,
                "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                "\"dc\":%u}",
                comma, r->frame, r->verify_pass, r->status, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
        else
            reply_appendf(&reply, "%snull", comma);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_first_failure(int id, const char*)
{
    const ull count = debug_frame_history_count();
    for (ull f = history_oldest(count); f < count; ++f) {
        const DebugFrameRecord* r = debug_frame_history_slot(f);
        if (r && r->frame == static_cast<u32>(f) && r->verify_pass == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                  r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_read_frame_ram(int id, const char* request)
{
    const long frame = json_get_int(request, "frame", -1);
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    if (!debug_frame_history_allocated()) {
        send_error(id, "ring buffer not allocated");
        return;
    }
    u32 addr = 0;
    if (!json_get_addr(request, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    const u32 len = static_cast<u32>(reply_clamp(json_get_int(request, "len", 1), 1, kWindowBytes));
    const DebugFrameRecord* r = debug_frame_history_slot(static_cast<u64>(frame));
    if (!r) {
        send_error(id, "frame not in buffer");
        return;
    }
    for (int slot = 0; slot < kDebugSnapshotSlots; ++slot) {
        const u32 base = r->snapshot_addrs[slot];
        // In 64 bits, so that a window near the top of the address space cannot wrap into the request.
        if (base == 0 || base > addr || u64{addr} + len > u64{base} + kWindowBytes)
            continue;
        std::string hex;
        reply_append_hex(&hex, r->snapshot[slot] + (addr - base), len, false);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"%s\"}", id,
                              frame, addr, len, hex.c_str());
        return;
    }
    send_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(int id, const char* request)
{
    const long slot = json_get_int(request, "slot", -1);
    if (slot < 0 || slot >= kDebugSnapshotSlots) {
        send_error(id, "invalid slot (0-3)");
        return;
    }
    u32 addr = 0;
    if (!json_get_addr(request, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    g_debug_watch_tables.snapshot_addrs[slot] = addr;
    g_debug_watch_tables.snapshot_active[slot] = addr != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%ld,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char*)
{
    const DebugWatchTables& t = g_debug_watch_tables;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,\"addr\":"
        "\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\","
        "\"active\":%d}]}",
        id, t.snapshot_addrs[0], t.snapshot_active[0] ? 1 : 0, t.snapshot_addrs[1], t.snapshot_active[1] ? 1 : 0,
        t.snapshot_addrs[2], t.snapshot_active[2] ? 1 : 0, t.snapshot_addrs[3], t.snapshot_active[3] ? 1 : 0);
}

// The arguments and slot of a display-ring read: the frame, the file in the debug folder (its echo
// escaped) and the slot that holds the frame; null after answering.
const DisplayRingSlot* ring_request(int id, const char* request, long* frame, std::string* path, std::string* echo)
{
    g_renderer_coherence->render_thread_sync("display_ring");
    *frame = json_get_int(request, "frame", -1);
    if (*frame < 0) {
        send_error(id, "missing frame");
        return nullptr;
    }
    char name[512];
    if (!json_get_str(request, "path", name, sizeof name)) {
        send_error(id, "missing path");
        return nullptr;
    }
    std::string error;
    if (!debug_output_path(name, path, &error)) {
        send_error(id, error.c_str());
        return nullptr;
    }
    json_escape_append(echo, name);
    if (!debug_display_ring_block()) {
        send_error(id, "display ring not started");
        return nullptr;
    }
    const DisplayRingSlot* slot = debug_display_ring_get(static_cast<u64>(*frame));
    if (!slot || !slot->valid || slot->frame != static_cast<u32>(*frame)) {
        send_error(id, "frame not in display ring");
        return nullptr;
    }
    return slot;
}

void handle_display_ring_get(int id, const char* request)
{
    long frame = 0;
    std::string path, echo;
    const DisplayRingSlot* slot = ring_request(id, request, &frame, &path, &echo);
    if (!slot)
        return;
    const u32 w = static_cast<u32>(reply_clamp(slot->info.width, 0, 640));
    const u32 h = static_cast<u32>(reply_clamp(slot->info.height, 0, 512));
    std::vector<u8> rgb;
    std::vector<u16> image;
    try {
        rgb.resize(size_t{w} * h * 3);
        image.resize(kDisplayRingImage / 2);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    debug_display_ring_image(slot, reinterpret_cast<u8*>(image.data()));
    const u16* vram = image.data();
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u8* px = &rgb[(size_t{y} * w + x) * 3];
            gpu_display_pixel_rgb_in(vram, &slot->info, static_cast<int>(x), static_cast<int>(y), &px[0], &px[1],
                                     &px[2]);
        }
    std::string error;
    if (!png_save_rgb(path, rgb.data(), w, h, &error)) {
        send_error(id, "png encode failed");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id, frame,
        echo.c_str(), w, h, slot->info.depth24 ? 1 : 0);
}

void handle_display_ring_aux(int id, const char* request)
{
    long frame = 0;
    std::string path, echo;
    const DisplayRingSlot* slot = ring_request(id, request, &frame, &path, &echo);
    if (!slot)
        return;
    std::vector<u8> image;
    try {
        image.resize(kDisplayRingImage);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    // VRAM as it lies in memory: 1024 x 512 little-endian words, row by row.
    debug_display_ring_image(slot, image.data());
    if (!psx::atomic_write_file(path, image.data(), kDisplayRingImage)) {
        send_error(id, "cannot open file");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"%s\",\"vram_words\":%u}", id, frame,
                          echo.c_str(), kDisplayRingImage / 2);
}

void handle_display_ring_stats(int id, const char*)
{
    g_renderer_coherence->render_thread_sync("display_ring");
    int valid = 0;
    u32 oldest = 0xFFFFFFFFu, newest = 0;
    if (debug_display_ring_block()) {
        // Each slot holds the frame of its number modulo the ring; the newest frames fill the ring.
        const u64 now = frame_count_read();
        const u64 first = now >= kDisplayRingSlots ? now - kDisplayRingSlots : 0;
        for (u64 f = first; f <= now; ++f) {
            const DisplayRingSlot* slot = debug_display_ring_get(f);
            if (!slot || !slot->valid)
                continue;
            ++valid;
            oldest = slot->frame < oldest ? slot->frame : oldest;
            newest = slot->frame > newest ? slot->frame : newest;
        }
    }
    if (!valid)
        oldest = 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
        kDisplayRingSlots, valid, oldest, newest);
}

const DebugCommand s_history_commands[] = {
    {"history", handle_history},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {"first_failure", handle_first_failure},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {"get_snapshots", handle_get_snapshots},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_history_commands() { return s_history_commands; }

#include "debug/frame_recorder.h"
#include "debug/debug_service_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/bus.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/service_debug.h"
#include "debug/png_writer.h"
#include "devices/pads.h"
#include "devices/sio.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_regs.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "renderer_gl/gl_controls.h"

DebugReadRecording g_debug_read_recording;
DebugWatchTables g_debug_watch_tables;

namespace {

constexpr u64 kFingerprintStart[9] = {
    0x14650FB0739D0383ull, 0x14650FB0739D0383ull, 0, 0, 0x14650FB0739D0383ull, 0, 0x14650FB0739D0383ull, 0, 0};

DebugFrameRecord* s_frame_history = nullptr;
u64 s_history_count = 0;
int s_fmv_quiet = 0;
int s_fmv_quiet_switch = -1;     // PSX_DEBUG_FMV_QUIET, read at first use
int s_display_ring_switch = -1;  // PSX_DISPLAY_RING, read at first use
DisplayRingSlot s_disp_ring[kDisplayRingSlots];
u8* s_disp_ring_px = nullptr;
u64 s_fp[9] = {kFingerprintStart[0], kFingerprintStart[1], kFingerprintStart[2],
               kFingerprintStart[3], kFingerprintStart[4], kFingerprintStart[5],
               kFingerprintStart[6], kFingerprintStart[7], kFingerprintStart[8]};
FingerprintEntry* s_fp_ring = nullptr;
u32 s_fp_head = 0;
u64 s_fp_total = 0;
bool s_fp_reset_on_load = false;
ReadRecord* s_rec_buf = nullptr;
CaptureMark s_capture = {};

// A switch that is on unless its variable is set and starts with "0".
int switch_on(const char* name)
{
    const char* v = psx_env_value(name);
    return v && v[0] == '0' ? 0 : 1;
}

void record_history(u64 frame, const CPUState& cpu)
{
    DebugFrameRecord& r = s_frame_history[frame % kFrameHistory];
    std::memset(&r, 0, sizeof r);
    r.frame = static_cast<u32>(frame);
    r.verify_pass = -1;
    std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.status = cpu.cop0[PSX_COP0_SR];
    r.cause = cpu.cop0[PSX_COP0_CAUSE];
    r.epc = cpu.cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    r.disp_x = static_cast<u16>(info.x);
    r.disp_y = static_cast<u16>(info.y);
    r.disp_w = static_cast<u16>(info.width);
    r.disp_h = static_cast<u16>(info.height);
    r.display_off = info.blanked ? 1 : 0;
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = frame;
    std::snprintf(r.last_function, sizeof r.last_function, "%s", "(no tracking)");
    for (int i = 0; i < kDebugSnapshotSlots; ++i) {
        const u32 address = g_debug_watch_tables.snapshot_addrs[i];
        r.snapshot_addrs[i] = address;
        if (g_debug_watch_tables.snapshot_active[i] && address)
            for (u32 b = 0; b < 128; ++b)
                r.snapshot[i][b] = psx_read_byte(address + b);
    }
}

void record_display(u64 frame)
{
    if (s_display_ring_switch < 0)
        s_display_ring_switch = switch_on("PSX_DISPLAY_RING");
    if (!s_display_ring_switch || s_capture.frozen)
        return;
    if (!s_disp_ring_px) {
        s_disp_ring_px = static_cast<u8*>(std::malloc(static_cast<size_t>(kDisplayRingSlots) * kDisplayRingImage));
        if (!s_disp_ring_px)
            return;  // tried again next frame
        for (u32 i = 0; i < kDisplayRingSlots; ++i)
            s_disp_ring[i].image = s_disp_ring_px + static_cast<size_t>(i) * kDisplayRingImage;
    }
    DisplayRingSlot& slot = s_disp_ring[frame % kDisplayRingSlots];
    slot.frame = static_cast<u32>(frame);
    slot.valid = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.blanked || info.width <= 0 || info.height <= 0)
        return;
    g_debug_service_calls.gpu_timeline_note(8, 0, static_cast<u32>(info.y) << 16 | static_cast<u32>(info.x & 0xFFFF));
    slot.info = info;
    if (info.depth24 || !g_renderer->fbo_peek_deferred(0, 0, 1024, 512))
        std::memcpy(slot.image, gpu_get_vram(), kDisplayRingImage);
    slot.valid = 1;
}

void record_fingerprint(u64 frame)
{
    FingerprintEntry& e = s_fp_ring[s_fp_head];
    e.frame = static_cast<u32>(frame);
    std::memcpy(e.words, s_fp, sizeof e.words);
    e.cycles = psx_get_cycle_count();
    s_fp_head = (s_fp_head + 1) % kFingerprintRing;
    ++s_fp_total;
}

}  // namespace

void debug_frame_history_allocate()
{
    // Both are backed at once (32 MiB and 2.8 MiB), so that the session's memory does not grow for the ten
    // minutes they take to fill.
    if (!s_frame_history) {
        s_frame_history = static_cast<DebugFrameRecord*>(std::calloc(kFrameHistory, sizeof(DebugFrameRecord)));
        if (s_frame_history)
            platform_populate_pages(s_frame_history, kFrameHistory * sizeof(DebugFrameRecord));
    }
    if (!s_fp_ring) {
        s_fp_ring = static_cast<FingerprintEntry*>(std::calloc(kFingerprintRing, sizeof(FingerprintEntry)));
        if (s_fp_ring)
            platform_populate_pages(s_fp_ring, kFingerprintRing * sizeof(FingerprintEntry));
    }
    s_history_count = 0;
}

void debug_server_record_frame()
{
    // Every frame advances the counter exactly once, recorded or not: the devices, the renderers and
    // the reports read it as the frame number.
    const u64 ended = s_frame_count;
    if (!s_fmv_quiet && s_frame_history && debug_cpu_ptr) {
        record_history(ended, *debug_cpu_ptr);
        record_display(ended);
    }
    frame_count_advance();
    s_history_count = s_frame_count;
    if (!s_fmv_quiet && s_fp_ring && debug_cpu_ptr && s_frame_history)
        record_fingerprint(s_frame_count);
}

int debug_server_set_fmv_quiet(int playing)
{
    if (s_fmv_quiet_switch < 0)
        s_fmv_quiet_switch = switch_on("PSX_DEBUG_FMV_QUIET");
    s_fmv_quiet = playing && s_fmv_quiet_switch ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet() { return s_fmv_quiet ? 1 : 0; }
int debug_server_check_watchpoints() { return s_fmv_quiet; }

void debug_fingerprint_reset_on_load() { s_fp_reset_on_load = true; }

void debug_server_note_savestate_loaded()
{
    if (!s_fp_reset_on_load)
        return;
    s_fp_reset_on_load = false;
    std::memcpy(s_fp, kFingerprintStart, sizeof s_fp);
    s_fp_head = 0;
    s_fp_total = 0;
}

void debug_server_trace_ram_read_watch(u32 offset, u32 value)
{
    DebugReadRecording& r = g_debug_read_recording;
    if (offset < r.rwatch_lo || offset >= r.rwatch_hi || r.rec_frame < 0 ||
        static_cast<u64>(r.rec_frame) != s_frame_count)
        return;
    if (!s_rec_buf)
        s_rec_buf = static_cast<ReadRecord*>(std::calloc(kReadRecords, sizeof(ReadRecord)));
    if (!s_rec_buf || r.rec_count >= kReadRecords) {
        ++r.rec_overflow;
        return;
    }
    s_rec_buf[r.rec_count++] = ReadRecord{4, offset, value, 0, 0, psx_get_cycle_count()};
}

void debug_server_capture_mark()
{
    if (s_capture.frozen)
        return;
    s_capture.frame = s_frame_count;
    ++s_capture.count;
    std::snprintf(s_capture.wide_path, sizeof s_capture.wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_capture.frame));
    s_capture.wide_ok = write_wide_png(s_capture.wide_path, nullptr, nullptr) ? 0 : 1;
    s_capture.frozen = true;
    gpu_gp0_ring_set_frozen(1);
    g_renderer->render_thread_sync("capture_mark");
    g_debug_service_calls.present_image_ring_set_frozen(1);
    g_debug_service_calls.gpu_timeline_set_frozen(1);
}

void debug_server_capture_release()
{
    s_capture.frozen = false;
    gpu_gp0_ring_set_frozen(0);
    g_debug_service_calls.present_image_ring_set_frozen(0);
    g_debug_service_calls.gpu_timeline_set_frozen(0);
}

const DebugFrameRecord* debug_frame_history_get(u64 frame)
{
    if (!s_frame_history || frame >= s_history_count)
        return nullptr;
    const DebugFrameRecord& r = s_frame_history[frame % kFrameHistory];
    return r.frame == static_cast<u32>(frame) && r.verify_pass == -1 ? &r : nullptr;
}

u64 debug_frame_history_count() { return s_history_count; }
bool debug_frame_history_allocated() { return s_frame_history != nullptr; }

const DebugFrameRecord* debug_frame_history_slot(u64 frame)
{
    const u64 oldest = s_history_count > kFrameHistory ? s_history_count - kFrameHistory : 0;
    if (!s_frame_history || frame >= s_history_count || frame < oldest)
        return nullptr;
    return &s_frame_history[frame % kFrameHistory];
}

const DisplayRingSlot* debug_display_ring_get(u64 frame)
{
    if (!s_disp_ring_px)
        return nullptr;
    const DisplayRingSlot& slot = s_disp_ring[frame % kDisplayRingSlots];
    return slot.frame == static_cast<u32>(frame) ? &slot : nullptr;
}

const u8* debug_display_ring_block() { return s_disp_ring_px; }
u64 debug_fingerprint_total() { return s_fp_total; }

const FingerprintEntry* debug_fingerprint_get(u32 index)
{
    return s_fp_ring && index < kFingerprintRing ? &s_fp_ring[index] : nullptr;
}

const ReadRecord* debug_read_records() { return s_rec_buf; }
const CaptureMark* debug_capture_mark_state() { return &s_capture; }

void debug_record_frame_reads(s64 frame)
{
    g_debug_read_recording.rec_frame = frame;
    g_debug_read_recording.rec_count = 0;
    g_debug_read_recording.rec_overflow = 0;
}

void debug_read_watch_set(u32 lo, u32 hi)
{
    g_debug_read_recording.rwatch_lo = lo;
    g_debug_read_recording.rwatch_hi = hi;
    core_service_set_ram_read_watch(hi > lo ? 1 : 0);
}

void debug_watch_tables_clear() { std::memset(&g_debug_watch_tables, 0, sizeof g_debug_watch_tables); }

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
#include "gpu/renderer_coherence.h"
#include "platform/published_copy.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

DebugReadRecording g_debug_read_recording;
DebugWatchTables g_debug_watch_tables;

namespace {

constexpr u64 kFingerprintStart[9] = {
    0x14650FB0739D0383ull, 0x14650FB0739D0383ull, 0, 0, 0x14650FB0739D0383ull, 0, 0x14650FB0739D0383ull, 0, 0};

DebugFrameRecord* s_frame_history = nullptr;
u64 s_history_count = 0;
// Each history slot is rewritten under its own sequence count: the freeze dump copies records from the
// watchdog's thread while the emulation thread records frames (debug_frame_history_copy).
std::atomic<u32> s_history_seq[kFrameHistory];
static_assert(sizeof(DebugFrameRecord) % sizeof(u64) == 0 && alignof(DebugFrameRecord) == alignof(u64),
              "a history record is published word by word");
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
    DebugFrameRecord r;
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
    const u32 slot = static_cast<u32>(frame % kFrameHistory);
    published_words_store(&s_history_seq[slot], reinterpret_cast<published_word*>(&s_frame_history[slot]),
                          reinterpret_cast<const u64*>(&r), sizeof r / sizeof(u64));
}

// The tiles of the display ring's block: how many images hold each, and the ones no image holds.
constexpr u32 kTilePool = kDisplayRingSlots * kDisplayRingTiles;
constexpr u32 kTilesAcross = 1024 / kDisplayRingTileWidth;
constexpr u32 kTileRowBytes = kDisplayRingTileWidth * 2;
u8 s_tile_refs[kTilePool];
u16 s_tile_free[kTilePool];
u32 s_tile_free_count = 0;
int s_disp_ring_last = -1;        // the slot whose image was recorded last, -1 none
u16* s_disp_ring_peek = nullptr;  // where the renderer's read-backs are collected

u8* tile_at(u16 tile) { return s_disp_ring_px + static_cast<size_t>(tile) * kDisplayRingTileBytes; }

// Where tile t starts in a 1024 x 512 image, whose rows are 2,048 bytes apart.
constexpr u32 kImageRowBytes = 1024 * 2;
size_t tile_offset(u32 t)
{
    return size_t{t / kTilesAcross} * kDisplayRingTileRows * kImageRowBytes + size_t{t % kTilesAcross} * kTileRowBytes;
}

bool tile_equal(const u8* image, u32 t, u16 tile)
{
    const u8* from = image + tile_offset(t);
    const u8* held = tile_at(tile);
    for (u32 row = 0; row < kDisplayRingTileRows; ++row)
        if (std::memcmp(from + row * kImageRowBytes, held + row * kTileRowBytes, kTileRowBytes) != 0)
            return false;
    return true;
}

void tile_copy(const u8* image, u32 t, u16 tile)
{
    const u8* from = image + tile_offset(t);
    u8* to = tile_at(tile);
    for (u32 row = 0; row < kDisplayRingTileRows; ++row)
        std::memcpy(to + row * kTileRowBytes, from + row * kImageRowBytes, kTileRowBytes);
}

// Drops one image's hold on a tile; a tile no image holds is free again.
void tile_release(u16 tile)
{
    if (--s_tile_refs[tile] == 0)
        s_tile_free[s_tile_free_count++] = tile;
}

void slot_release(u32 index)
{
    DisplayRingSlot& slot = s_disp_ring[index];
    if (slot.held)
        for (u16 tile : slot.tiles)
            tile_release(tile);
    slot.held = 0;
    if (s_disp_ring_last == static_cast<int>(index))
        s_disp_ring_last = -1;
}

// Makes `image` (1 MiB, laid out as VRAM) the slot's image: each tile equal to the one the image
// recorded last holds is shared, the others are copied. Before a copy the slot lets go of its old
// tile there: 64 slots hold at most the block's tiles, so once one hold is dropped a tile is free.
void slot_fill(u32 index, const u8* image)
{
    DisplayRingSlot& slot = s_disp_ring[index];
    const DisplayRingSlot* last = s_disp_ring_last >= 0 ? &s_disp_ring[s_disp_ring_last] : nullptr;
    for (u32 t = 0; t < kDisplayRingTiles; ++t) {
        const bool had = slot.held != 0;
        const u16 old = slot.tiles[t];
        if (last && tile_equal(image, t, last->tiles[t])) {
            ++s_tile_refs[last->tiles[t]];
            slot.tiles[t] = last->tiles[t];
            if (had)
                tile_release(old);
            continue;
        }
        if (had && s_tile_refs[old] == 1) {
            tile_copy(image, t, old);  // the slot's own tile: written where it lies
            continue;
        }
        if (had)
            tile_release(old);
        const u16 fresh = s_tile_free[--s_tile_free_count];
        s_tile_refs[fresh] = 1;
        tile_copy(image, t, fresh);
        slot.tiles[t] = fresh;
    }
    slot.held = 1;
    slot.valid = 1;
    s_disp_ring_last = static_cast<int>(index);
}

// The renderer's read-backs that have arrived since: each becomes its slot's image.
void collect_peeks()
{
    for (u32 i = 0; i < kDisplayRingSlots; ++i) {
        DisplayRingSlot& slot = s_disp_ring[i];
        if (!slot.peek)
            continue;
        if (!s_disp_ring_peek)
            s_disp_ring_peek = static_cast<u16*>(std::malloc(kDisplayRingImage));
        const int got = g_renderer_coherence->fbo_peek_collect(slot.peek, s_disp_ring_peek);  // spent unread without it
        if (got == 0)
            continue;  // not read yet
        slot.peek = 0;
        if (got == 1 && s_disp_ring_peek)
            slot_fill(i, reinterpret_cast<const u8*>(s_disp_ring_peek));
    }
}

bool display_ring_start()
{
    s_disp_ring_px = static_cast<u8*>(std::malloc(static_cast<size_t>(kTilePool) * kDisplayRingTileBytes));
    if (!s_disp_ring_px)
        return false;
    for (u32 i = 0; i < kTilePool; ++i)
        s_tile_free[i] = static_cast<u16>(kTilePool - 1 - i);
    s_tile_free_count = kTilePool;
    return true;
}

void record_display(u64 frame)
{
    if (s_display_ring_switch < 0)
        s_display_ring_switch = switch_on("PSX_DISPLAY_RING");
    if (!s_display_ring_switch || s_capture.frozen)
        return;
    if (!s_disp_ring_px && !display_ring_start())
        return;  // tried again next frame
    collect_peeks();
    const u32 index = static_cast<u32>(frame % kDisplayRingSlots);
    DisplayRingSlot& slot = s_disp_ring[index];
    if (slot.peek) {
        g_renderer_coherence->fbo_peek_collect(slot.peek, nullptr);  // 64 frames late: spent unread
        slot.peek = 0;
    }
    slot.frame = static_cast<u32>(frame);
    slot.valid = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.blanked || info.width <= 0 || info.height <= 0) {
        slot_release(index);
        return;
    }
    g_debug_service_calls.gpu_timeline_note(8, 0, static_cast<u32>(info.y) << 16 | static_cast<u32>(info.x & 0xFFFF));
    slot.info = info;
    // The OpenGL renderer holds the truth on the card: its read-back lands a little later and becomes
    // the image then; a renderer that declines leaves the VRAM array the truth.
    if (!info.depth24 && (slot.peek = g_renderer_coherence->fbo_peek_deferred(0, 0, 1024, 512)) != 0)
        return;
    slot_fill(index, reinterpret_cast<const u8*>(gpu_get_vram()));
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
        auto* history = static_cast<DebugFrameRecord*>(std::calloc(kFrameHistory, sizeof(DebugFrameRecord)));
        if (history)
            platform_populate_pages(history, kFrameHistory * sizeof(DebugFrameRecord));
        __atomic_store_n(&s_frame_history, history, __ATOMIC_RELEASE);
    }
    if (!s_fp_ring) {
        s_fp_ring = static_cast<FingerprintEntry*>(std::calloc(kFingerprintRing, sizeof(FingerprintEntry)));
        if (s_fp_ring)
            platform_populate_pages(s_fp_ring, kFingerprintRing * sizeof(FingerprintEntry));
    }
    __atomic_store_n(&s_history_count, 0, __ATOMIC_RELEASE);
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
    __atomic_store_n(&s_history_count, s_frame_count, __ATOMIC_RELEASE);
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
    g_renderer_coherence->render_thread_sync("capture_mark");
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

bool debug_frame_history_copy(u64 frame, DebugFrameRecord* out)
{
    DebugFrameRecord* history = __atomic_load_n(&s_frame_history, __ATOMIC_ACQUIRE);
    if (!history || frame >= debug_frame_history_count())
        return false;
    const u32 slot = static_cast<u32>(frame % kFrameHistory);
    // A slot rewritten during the copy now holds a later frame: no retry would find this one.
    if (!published_words_load(&s_history_seq[slot], reinterpret_cast<const published_word*>(&history[slot]),
                              reinterpret_cast<u64*>(out), sizeof *out / sizeof(u64)))
        return false;
    return out->frame == static_cast<u32>(frame) && out->verify_pass == -1;
}

u64 debug_frame_history_count() { return __atomic_load_n(&s_history_count, __ATOMIC_ACQUIRE); }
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
    collect_peeks();
    const DisplayRingSlot& slot = s_disp_ring[frame % kDisplayRingSlots];
    return slot.frame == static_cast<u32>(frame) ? &slot : nullptr;
}

const u8* debug_display_ring_block() { return s_disp_ring_px; }

void debug_display_ring_image(const DisplayRingSlot* slot, u8* out)
{
    for (u32 t = 0; t < kDisplayRingTiles; ++t) {
        u8* to = out + tile_offset(t);
        const u8* from = slot->held ? tile_at(slot->tiles[t]) : nullptr;
        for (u32 row = 0; row < kDisplayRingTileRows; ++row) {
            if (from)
                std::memcpy(to + row * kImageRowBytes, from + row * kTileRowBytes, kTileRowBytes);
            else
                std::memset(to + row * kImageRowBytes, 0, kTileRowBytes);
        }
    }
}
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

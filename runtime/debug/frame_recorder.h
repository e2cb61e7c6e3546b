// The per-frame records of the debug server: the frame counter's advance, a history of the CPU and
// interrupt state of the last 36,000 frames, a ring of 64 displayed VRAM images, a ring of per-frame
// fingerprints, the recorder of guest RAM reads during one chosen frame, the watch and snapshot tables,
// the movie-quiet switch and the capture mark. The history and the rings exist only once the server has
// started; without it a frame only advances the counter.
#pragma once

#include "gpu/gpu_display.h"
#include "psx_types.h"

constexpr u32 kFrameHistory = 36000;
constexpr u32 kDisplayRingSlots = 64;
constexpr u32 kDisplayRingImage = 1u << 20;  // one 1024 x 512 VRAM image
// A slot's image is 256 tiles of 128 x 16 pixels (4 KiB each). A tile that did not change since the
// image recorded before it is shared with that image rather than copied, so a frame costs a
// comparison of VRAM and a copy of the tiles that changed. The tiles live in one block of 64 MiB,
// allocated on first use and never grown: 64 slots of 256 tiles can never hold more. With the OpenGL
// renderer one more 1 MiB buffer takes its read-backs.
constexpr u32 kDisplayRingTileWidth = 128;
constexpr u32 kDisplayRingTileRows = 16;
constexpr u32 kDisplayRingTileBytes = kDisplayRingTileWidth * kDisplayRingTileRows * 2;
constexpr u32 kDisplayRingTiles = kDisplayRingImage / kDisplayRingTileBytes;
constexpr u32 kFingerprintRing = 32768;
constexpr u32 kReadRecords = 400000;
constexpr int kDebugWatchSlots = 8;
constexpr int kDebugSnapshotSlots = 4;

struct DebugFrameRecord {
    u32 frame;        // the frame counter's low word when recorded
    i32 verify_pass;  // -1: not verified
    i32 diff_count;
    u32 gpr[32];
    u32 hi, lo;
    u32 status, cause, epc;
    u32 i_stat, i_mask;
    u16 disp_x, disp_y, disp_w, disp_h;
    u8 display_off;
    u16 pad_buttons, sio_stat, sio_ctrl;
    u32 dispatch_count;
    u64 total_dispatches;
    u8 reserved[32];
    char last_function[32];
    u32 snapshot_addrs[kDebugSnapshotSlots];
    u8 snapshot[kDebugSnapshotSlots][128];
    u8 tail[128];
};

struct DisplayRingSlot {
    u32 frame;
    u8 valid;
    GpuDisplayInfo info;
    u16 tiles[kDisplayRingTiles];  // the image: one tile of the block per tile of VRAM, row by row
    u8 held;                       // the tiles are the slot's (taken from the block)
    u64 peek;                      // the renderer's read-back still to collect, 0 none
};

struct FingerprintEntry {
    u32 frame;
    u64 words[9];  // wr, pc, wc, ws, mmio, mc, sp, sc, qc
    u64 cycles;
};

struct ReadRecord {
    u8 kind;  // 4: a read
    u32 address, value, pc, ra;
    u64 cycle;
};

struct DebugReadRecording {
    s64 rec_frame = -1;  // the frame whose RAM reads are recorded, negative off
    u32 rec_count = 0;
    u32 rec_overflow = 0;
    u32 rwatch_lo = 0, rwatch_hi = 0;  // offsets in main RAM of the read watch: [lo, hi)
};

struct DebugWatchSlot {
    u32 address;  // as given, not masked
    u8 armed_byte;
    u32 active;
};

struct DebugWatchTables {
    DebugWatchSlot watchpoints[kDebugWatchSlots];
    u32 snapshot_addrs[kDebugSnapshotSlots];
    u32 snapshot_active[kDebugSnapshotSlots];
};

struct CaptureMark {
    bool frozen;
    u64 frame;
    u64 count;
    char wide_path[512];
    int wide_ok;
};

extern DebugReadRecording g_debug_read_recording;
extern DebugWatchTables g_debug_watch_tables;

// Called once per VBlank by the host pump: records the frame that has just ended (with the server, and
// unless a movie keeps it quiet) and advances the frame counter by one.
void debug_server_record_frame();
// A movie starts (nonzero) or ends: while one plays only the counter moves, unless PSX_DEBUG_FMV_QUIET
// starts with "0". Returns the new state.
int debug_server_set_fmv_quiet(int playing);
int debug_server_fmv_quiet();
int debug_server_check_watchpoints();  // the movie-quiet state
// A save state was loaded: resets the fingerprints when the fingerprint command asked for it.
void debug_server_note_savestate_loaded();
void debug_fingerprint_reset_on_load();  // the fingerprint command's request
// The bus's word read while the read watch is armed: recorded when it lies in the watch and the frame is
// the recorded one.
void debug_server_trace_ram_read_watch(u32 offset, u32 value);
// Saves the wide picture of this frame as "capture_mark_<frame>_wide.png" and freezes the rendering
// traces for inspection; a second mark while frozen does nothing.
void debug_server_capture_mark();
// Lets go of the mark (held or not): the rendering traces record again, and the next mark is a new one.
void debug_server_capture_release();

// Allocates the history (start-up, once the server listens).
void debug_frame_history_allocate();
// The record of `frame` while the history holds it, else null ("not held"). On the emulation thread.
const DebugFrameRecord* debug_frame_history_get(u64 frame);
// The same record copied whole into `out`, from any thread (the freeze dump's); false when not held or
// when it was overwritten during the copy.
bool debug_frame_history_copy(u64 frame, DebugFrameRecord* out);
u64 debug_frame_history_count();
// Whether the history was made (start-up, once the server listens).
bool debug_frame_history_allocated();
// The record in `frame`'s slot while the history's window holds that frame number (the newest 36,000
// recorded), whatever frame the record itself holds, so a reader can tell an overwritten slot; null
// without the history or outside the window.
const DebugFrameRecord* debug_frame_history_slot(u64 frame);
// The display ring's slot for `frame` while it holds it, else null; the image block (null until used).
const DisplayRingSlot* debug_display_ring_get(u64 frame);
const u8* debug_display_ring_block();
// Puts the slot's whole VRAM image (kDisplayRingImage bytes, as VRAM lies in memory) into `out`.
void debug_display_ring_image(const DisplayRingSlot* slot, u8* out);
// The fingerprint ring: its entries ever written and one by index (null when out of the ring).
u64 debug_fingerprint_total();
const FingerprintEntry* debug_fingerprint_get(u32 index);
// The recorded reads (count in g_debug_read_recording).
const ReadRecord* debug_read_records();
const CaptureMark* debug_capture_mark_state();

// Records the RAM reads of `frame` from its start (negative switches it off).
void debug_record_frame_reads(s64 frame);
// Stores the read watch's bounds; it is switched on only when `hi` is above `lo`.
void debug_read_watch_set(u32 lo, u32 hi);
// Empties the watch slots and the snapshot table.
void debug_watch_tables_clear();

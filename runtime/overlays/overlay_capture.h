// Capture of game code the disc loads into RAM (overlays), so that the overlay compile command can turn it
// into modules: every block the CD-ROM DMA writes once the game has started is kept, and before a transfer
// overwrites pages on which code ran, a snapshot of RAM and of the interpreter's bitmaps is taken and
// committed to the capture file (overlay_capture_file.h) on the "overlay-preserve-write" thread, so the
// outgoing overlay is not lost. Nothing is captured until capture is on and the first CD-ROM transfer after
// the game's start has arrived.
#pragma once

#include <memory>

#include "psx_types.h"

// Configuration (the start-up worker; tests). The path: null or empty selects "overlay_captures.json"; one
// of 768 bytes or more is refused with a message and the old path kept (0). Otherwise the preserve writer
// starts and the result is 1.
int overlay_capture_set_path(const char* path);
// "<folder>/overlay_captures.json" ("." for null), cut to 767 characters; 1 when the preserve writer runs.
int overlay_capture_set_out_dir(const char* folder);
int overlay_capture_init(const char* folder);
void overlay_capture_set_enabled(int enabled);
// Forgets every kept block, the started latch and the status counts (tests; the capture stays as set).
void overlay_capture_reset();
// 1 once the first CD-ROM transfer after the game's start has arrived with capture on.
int overlay_capture_started();
// The blocks kept (at most OVERLAY_CAPTURE_MAX_ENTRIES, one per load address).
int overlay_capture_count();
enum : int { OVERLAY_CAPTURE_MAX_ENTRIES = 4096 };

// The CD-ROM DMA hooks (devices/dma.cpp, through the console's service table), on the emulation thread.
// Before CD-ROM data overwrites the RAM range (offsets into RAM): evidence of the outgoing code is kept.
void overlay_capture_before_dma(u32 ram_address, u32 length);
// The range was filled from the disc; `host` points at its bytes in RAM. The overlay loader's cache check
// (overlay_loader_check_cache) hears of every block that is new or changed.
void overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host);

// The CRC-32 of [offset, offset + size) rebuilt from the kept blocks alone (zeros elsewhere; later blocks
// over earlier ones); 0 when the buffer cannot be had.
u32 overlay_capture_get_region_crc(u32 offset, u32 size);

// Direct writes, from live RAM and bitmaps: the capture digest, or 0 before the first capture or when the
// commit failed. The whole RAM, reason "shutdown-or-manual":
u64 overlay_capture_write_json();
// The executed pages of [start, end) (grown by a page each way with `widen`):
u64 overlay_capture_write_current(const char* reason, u32 start, u32 end, int widen);
// Shutdown: waits until the preserve writer has committed (or given up on) every queued snapshot, and
// stops it. The next preservation starts it again.
void overlay_capture_wait_pending();

// RAM and the interpreter's bitmaps at one moment, for a commit off the emulation thread.
struct OverlayCaptureSnapshot {
    std::unique_ptr<u8[]> ram;                // the active RAM
    std::unique_ptr<u32[]> dispatch_entry;    // one bit per word of 8 MiB
    std::unique_ptr<u32[]> dispatch_segment;  // three such planes: KUSEG, KSEG0, KSEG1
    std::unique_ptr<u32[]> executed_pcs;      // one bit per word of 8 MiB
    std::unique_ptr<u32[]> executed_pages;    // the pages to write, one bit per 4 KiB page
    u32 page_words = 0;                       // 32-bit words of executed_pages
    u64 result = 0;                           // the digest of its commit; 0 while not committed
    u64 sequence = 0;
    u64 retry_frame = 0;  // the frame before which a failed periodic write is not retried
    u32 retry_count = 0;
    bool hold = false;  // an automatic capture: held in the capture file until a compile built it
};
// A snapshot whose pages are the executed pages of [start, end), widened; null when memory ran out.
std::unique_ptr<OverlayCaptureSnapshot> capture_snapshot_create(u32 start, u32 end);
// Commits a snapshot with `reason`; its digest, 0 on failure (also kept in `result`).
u64 capture_snapshot_commit(OverlayCaptureSnapshot* snapshot, const char* reason);
// Fills `out` (`words` words, cleared first) with the pages of [start, end) that hold an executed word in
// `executed_pcs`; with `widen` one more page each way, within RAM.
void capture_executed_pages(u32* out, u32 words, const u32* executed_pcs, u32 start, u32 end, int widen);
// The next number of the sequence that orders commits (from 1).
u64 overlay_capture_next_sequence();
// Starts the preserve writer when it is not running; 1 when it runs.
int preserve_writer_start();
// Hands a snapshot taken elsewhere to the preserve writer, started when needed; 0 when it could not be
// queued (the snapshot is then lost).
int overlay_capture_preserve(std::unique_ptr<OverlayCaptureSnapshot> snapshot);

// What became of outgoing code: snapshots the writer committed, commits that failed, snapshots written on
// the emulation thread because the queue was full (or the writer could not take them), and snapshots lost
// for good (a full queue whose oldest could not be written either, or the retries used up).
struct OverlayCaptureStatus {
    u64 preserved, failed_attempts, written_in_place, dropped, abandoned;
    u32 queued;
};
OverlayCaptureStatus overlay_capture_status();
enum : u32 {
    OVERLAY_PRESERVE_QUEUE_MAX = 4,    // snapshots waiting; each holds a copy of RAM and 1.25 MiB of bitmaps
    OVERLAY_PRESERVE_MAX_ATTEMPTS = 6  // failed commits before a snapshot is given up while running
};

// Tests hold the preserve writer (it takes no snapshot while held), to see the queue fill.
void overlay_capture_hold_writer(int hold);

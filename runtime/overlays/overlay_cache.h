// The overlay cache on disk and its index: for each tier ("gcc" then "tcc") the game's folder
// "<root>/<game>/<tier>/linux-x64/cg18_<hash>_gc<config>_f0" and its "seg-kuseg" and "seg-kseg1"
// folders hold modules named by region and CRC-32, each with its ".ranges" manifest; a ".resident"
// companion whose first 255 bytes say "kivrel bios resident shard v1" marks a shard loaded at start-up.
// The scan indexes every module without opening one; modules load when guest code reaches them.
#pragma once

#include <atomic>

#include "psx_types.h"

enum : i32 { OVERLAY_CACHE_IDX_CAP = 4096 };

struct OverlayCacheEntry {
    u32 region;   // first name field
    u32 crc;      // second name field
    u32 segment;  // from the folder
    u64 mtime;    // nanoseconds of the last write
    i32 functions;
    i32 indexed;  // lazy rows made for it
    u8 tier;
    u8 manifest_ok;
    u8 failed;  // a lazy load of it failed: not tried again
    i32 resident;
    i32 suppressed;       // refused for lack of candidate slots
    i32 loaded_snapshot;  // the cached "already loaded" answer
    i32 loaded_at;        // the loaded-path count it was worked out at (-1: none)
    char path[768];
};
extern OverlayCacheEntry g_overlay_cache_idx[OVERLAY_CACHE_IDX_CAP];
extern i32 g_overlay_cache_idx_count;

// The warm-up slot of each row: 0 none, 1 queued, 2 read, 3 claimed by a load, -1 failed.
extern std::atomic<int> g_overlay_image_warm_state[OVERLAY_CACHE_IDX_CAP];
extern std::atomic<int> g_overlay_image_warm_pending, g_overlay_image_warm_loaded;

// Rebuilds the cache index from the tree and the lazy index over it.
void scan_cache_dir();
void scan_tier_cache_dirs(const char* tier_name, u8 tier);
void scan_one_cache_dir(const char* folder, u8 tier);
// Logs when the tier's folder holds modules under another code-generation tag than this runtime reads.
void warn_on_cgtag_mismatch(const char* tier_name);
// 1 when the module's ".resident" companion marks it within its first 255 bytes.
int cache_path_is_bios_resident(const char* module_path);
// Loads the resident shards whose manifests are fully indexed; at start-up and on a rescan.
void load_bios_resident_shards();
// Rescans the tree and loads new resident shards; nothing while loading is frozen or netplay
// re-simulates.
void overlay_loader_rescan();
// Forgets the index (start-up and reset); the warm-up thread, when one runs, is waited for.
void overlay_cache_reset();
// The row holding `path`, or -1.
i32 overlay_cache_find(const char* path);
// Starts the thread that reads the small start-up shards' pages ahead of their loads (a switch turns
// it off); it opens no module.
void overlay_image_warm_start(u64 not_before_ms);
// Ends that thread, when one runs, and waits for it; the rows it had not read stay queued.
void overlay_image_warm_stop();
// A load takes over a row's slot: a queued slot is claimed so the thread leaves it.
void overlay_image_warm_claim(i32 row);
void overlay_image_warm_release(i32 row);

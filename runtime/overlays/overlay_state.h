// The state the overlay loader's files share: one record the folder owns, with the generations that key
// the dispatcher's miss cache, the loader's switches and its counters. Only the emulation thread writes
// it once start-up is over; the debug server may read it from its own thread without a promise of
// consistency.
#pragma once

#include "psx_types.h"

// Counted where they happen; the diagnostics read them.
struct OverlayLoaderCounters {
    u64 native_dispatches, interpreted_dispatches, native_calls;
    u64 would_run_native;  // a valid candidate that a switch or the native-block list kept from running
    u64 gen_fast_paths, rehashes, rehash_misses, revalidations, invalidations, stale_blocked;
    u64 self_mods, seg_alias_native, seg_alias_interpreted;
    u64 candidate_overflow, pair_aliases;
    u64 miss_cache_hits, lazy_load_attempts;
    u64 deep_write_checks;    // stores checked against every candidate of a page while nesting passed the stack
    u64 valid_count;          // candidates in the valid state
    u64 captured_blocks;      // blocks the overlay capture told the cache check of
    u64 dlls_loaded;          // module loads that registered a candidate
    u64 dlls_reloaded;        // of those, loads of a path loaded before in the session
    u64 no_manifest_exports;  // function exports that no manifest line names
};

struct OverlayLoaderState {
    bool active;  // set last by start-up; before it nothing dispatches, loads or rescans
    int load_freeze;
    int native_exec;  // 1 at start-up
    int perf_diag;    // the native hot table is kept
    char root[512];   // the cache root, the game id and the configuration hash start-up gave
    char game[64];
    u32 config_hash;
    u32 code_write_gen;  // advanced by every guest write to watched code; never 0
    u32 loader_gen;      // advanced by every load that returned non-zero, a rescan and a cleared miss cache
    u32 last_crc;        // the last CRC-32 any validation computed
    // Interrupt checks from native code, as the start-up switches set them.
    int irq_suppress;
    u32 irq_rate_limit;  // with irq_suppress: every N-th check proceeds (0 = none)
    u32 irq_budget;      // guest cycles between dispatch-return checks (0 = none)
    int irq_no_cdrom, irq_defer_cdrom, irq_post_pump;
    u64 irq_last_check_cycle;
    int shadow_diff;       // the shadow comparison is on (overlay_shadow.h)
    u32 shadow_diff_addr;  // 0, or the one entry to compare
    OverlayLoaderCounters counters;
};
extern OverlayLoaderState g_overlay_loader;

// Advances a generation, skipping 0; on a wrap the miss cache is cleared and the count starts at 1.
void overlay_loader_advance_code_write_gen();
void overlay_loader_advance_loader_gen();
// Forgets every recorded miss (the dispatcher's file owns the cache).
void overlay_miss_cache_clear();

// Formats the loader's last message (at most 255 characters), replacing the one before.
void loader_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// g_overlay_loader_live from the loader's state, wherever it changes: active with a candidate or a
// lazily indexed function to run.
void overlay_loader_refresh_live();

// What the overlay loader did, for the debug server, the front end's statistics and the crash trace:
// small getters over the loader's counters and state, and the few switches a tester may flip while the
// game runs. Outputs may be null. The getters take no lock; a reader on another thread may see values
// while the emulation thread updates them.
#pragma once

#include <cstddef>

#include "psx_types.h"

// Total, longest and last module load time, in microseconds.
void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us);
// The hot table's highest count and its address (the first slot wins a tie); then every count is zeroed.
// 0 when performance diagnostics are off.
u64 overlay_loader_take_hot_native(u32* address);
u64 overlay_loader_gen_fastpath();
u64 overlay_loader_candidate_overflow();    // candidates refused for lack of slots
u64 overlay_loader_pair_aliases();          // duplicate module pairs met
u64 overlay_loader_segment_alias_interp();  // KUSEG and KSEG1 calls interpreted
u64 overlay_loader_segment_native();        // KUSEG and KSEG1 calls run natively
i32 overlay_loader_lazy_manifest_count();
i32 overlay_loader_range_link_count();  // page links of candidate ranges in use
int overlay_loader_lazy_manifest_overflow();

struct OverlayLoaderStatus {
    int active;
    u64 valid_count;
    i32 recovered_count;  // regions lazy loads looked at
    u32 last_crc;
    int lazy_found_file;  // a lazy load found a module
};
// The status; the cache root and game id are copied into the buffers (at most size - 1 characters, always
// terminated), and the recovered regions into `regions` (at most `capacity`), with the number copied.
void overlay_loader_get_status(OverlayLoaderStatus* status, char* root, size_t root_size, char* game, size_t game_size,
                               u32* regions, i32 capacity, i32* copied);

// Interrupt checks from native code: switches suppression and its rate limit (every N-th check
// proceeds; 0 = none) and starts the call and suppressed counts again. Returns the new switch.
int overlay_loader_set_irq_suppress(int on, u32 rate_limit);
void overlay_loader_get_irq_suppress(int* on, u32* rate_limit, u64* suppressed);
// What the interrupt checks from native code met, one class per check. Suppressed checks returned at
// once; every other check went to the console's check, the same as the interpreter's, and is counted by
// the first case that held: made inside an open call unit, nothing pending (I_STAT & I_MASK is 0),
// masked by the status register (IEc or IM2 clear), pending but nothing delivered, or entered (an
// interrupt or a waiting thread switch was delivered). A thread switch waiting counts as pending. The
// sum is the number of checks since the loader was reset.
struct OverlayCiDiag {
    u64 unit, suppressed, none_pending, status_register, not_deliverable, entered;
};
void overlay_loader_get_ci_skip_diag(OverlayCiDiag* out);
// The nesting of overlay call units now (non-zero blocks snapshots).
i32 overlay_loader_call_unit_depth();

// Every candidate as a JSON array of {"addr","state","nranges","crc","live","match","val_gen","gen",
// "dll","diff_passes"}, written into the buffer (terminated) and the length returned. "live" is the CRC
// RAM holds over the ranges now (0 when a range lies outside RAM), "match" whether it equals "crc".
// Records stop while fewer than 160 bytes are left; a record that does not fit is left out whole.
size_t overlay_loader_dump_candidates(char* buffer, size_t size);

// The valid count, self-modifications, candidates, modules loaded, the last CRC a validation computed,
// rehashes and rehash misses, and the last CRC again; returns the last CRC.
u32 overlay_loader_get_reload_debug(u64* valid_count, u64* self_mods, i32* candidates, i32* dlls_loaded, u32* last_crc,
                                    u64* rehashes, u64* rehash_misses, u32* last_crc_again);

// The native-call ring as JSON: {"native_exec","calls_total","would_run","in_progress","recent"}, the
// recent calls newest first ({"addr","crc","frame","seq","returned"}), at most 16,383. Records stop while
// fewer than 140 bytes are left.
size_t overlay_loader_dump_native_ring(char* buffer, size_t size);
// The candidates at the address's low 29 bits, in chain order, as a JSON array of {"index","addr","seg",
// "state","nranges","crc","live","match","val_gen","gen","dll","diff_passes","device_touch"} ("device_touch"
// is the never-native flag). Records stop while fewer than 180 bytes are left.
size_t overlay_loader_dump_candidates_at(u32 address, char* buffer, size_t size);
// Whether the lazy index has been built since the loader's last reset (a scan of the cache builds it).
int overlay_loader_lazy_index_built();
// The lazy rows on the address's entry chain whose entry has its low 29 bits, as JSON:
// {"recovered_region","entries"} with {"li","ci","region","entry","file","funcs","indexed","loaded","crc","live",
// "match","contains"} each ("file" is the module's name after the last slash, "contains" whether the
// entry is the address or a range holds it). Records stop while fewer than 320 bytes are left.
size_t overlay_loader_dump_lazy_at(u32 address, char* buffer, size_t size);

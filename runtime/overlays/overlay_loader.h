// The overlay loader runs game code that the disc loads at run time natively, from overlay modules: shared
// objects the code generator's overlay form built on this machine from captured RAM code, kept in the
// overlay cache with their range manifests. A module is loaded only from the cache's private folders and
// only when it and its manifest hash to the digests recorded when it was published; a function runs only
// while RAM still holds the bytes it was compiled from. Everything else is left to the interpreter.
#pragma once

#include <cstddef>
#include <string>

#include "core/service_overlays.h"
#include "psx_types.h"

// The state the console tests for the loader is the console's (core/service_overlays.h): the live flag
// (g_overlay_loader_live), the running module's cycle flush (g_overlay_flush_pending_cycles) and the call
// units' nesting (g_call_unit_depth); the loader sets them through the console's setters.

struct CPUState;
struct OverlayCallbacks;

// Start-up: keeps the cache root, the game id and the code-generation configuration hash, creates the
// data-shard folder, fills the callback table, indexes the game's cache folders (loading only the
// resident shards), reads the PSX_NATIVE_BLOCK and PSX_OVERLAY_* switches and goes active. Every other
// module loads when guest code first reaches one of its functions while RAM holds its bytes. Start-up
// calls it from its overlay worker only.
void overlay_loader_init(const char* cache_root, const char* game_id, u32 config_hash);
// The console's boot reset clears RAM and every page watch, also those the loader set at start-up for the
// cached modules and loaded functions: this sets them again, so that the code they cover is looked up
// when it first runs and a write to it is noticed. Start-up calls it after the console's memory is set up.
void overlay_loader_rearm_after_boot();
// Forgets every module, candidate and index and goes inactive (modules stay mapped: code may still be on
// a stack).
void overlay_loader_reset();
// The session's end: the loader's own thread (the start-up shards' read-ahead), when one runs, is ended
// and waited for, so that none outlives the session. The modules and the index stay as they are.
void overlay_loader_shutdown();

// The architecture and ABI tag in cache paths ("linux-x64").
const char* overlay_loader_arch_abi();
// The code-generation hash this runtime was built with; cached compiled code must carry the same.
int overlay_loader_codegen_hash();
// The cache folder of one tier ("gcc" or "tcc") and segment (0, 0x80000000 or 0xA0000000) for the game:
// "<root>/<game>/<tier>/<tag>/cg18_<hash>_gc<config>_f0", with "/seg-kuseg" or "/seg-kseg1" for the
// segments other than KSEG0. Empty before overlay_loader_init.
std::string overlay_loader_cache_folder(const char* tier, u32 segment);
// 1 when `name` is "XXXXXXXX_YYYYYYYY.so" or "XXXXXXXX_YYYYYYYY_ZZZZZZZZ.so" (hex fields), with X and Y.
int psx_overlay_cache_name_parse(const char* name, u32* x, u32* y);
// 1 when the first 8 characters are hex digits, with their value.
int parse_hex8(const char* text, u32* value);
// Publication's last step: records the digests of a module and of its manifest beside them.
bool overlay_loader_record_module(const char* module_path, std::string* error);
// Loads one module of a cache folder: the number of functions registered; 0 on failure (with the reason
// in the last message); -1 when it is a validated copy of a module loaded already, whose functions then
// run from the first. Nothing is loaded, and nothing of it runs, unless every check passes.
int load_one_dll(const char* path);
// The loader's last message (at most 255 characters).
const char* overlay_loader_last_msg();

// Fills the runtime callback table that overlay and BIOS-module code receives, and returns it.
const OverlayCallbacks* overlay_loader_callbacks();

// Runs the RAM-resident function at `address` (an entry, or a resume point inside it) from a loaded
// module whose ranges still match RAM; non-zero when it did (next_pc says where to go on), 0 when the
// interpreter must run the code (next_pc is then as it was). The console asks only while
// g_overlay_loader_live is set (core_service_overlay_dispatch).
i32 overlay_loader_dispatch_full(CPUState* cpu, u32 address);
// Stands for overlay_loader_dispatch_full when the loader has no candidate, which then answers 0 at once.
inline i32 overlay_loader_dispatch(CPUState* cpu, u32 address)
{
    return g_overlay_loader_live ? overlay_loader_dispatch_full(cpu, address) : 0;
}
// The interpreter's call entry: non-zero when the callee ran natively (to its return, while every
// place it goes is native too).
i32 overlay_loader_call_native_full(CPUState* cpu, u32 target);
// The CRC-32 RAM holds now over the ranges of the loaded function whose ranges hold the address (the
// highest tier's), with 1 in `out`; 0, and 0 in `out`, when no loaded function covers it.
u32 psx_overlay_resident_crc_at(u32 physical_address, u32* out);
// Modules loaded, invalidations, function exports no manifest line names, native and interpreted
// dispatches, dispatches refused because RAM no longer held the bytes, the last store that blacklisted
// a running function (its PC, address and size), modules loaded again and revalidations. Outputs may be
// null.
void overlay_loader_get_counters(u64* dlls_loaded, u64* invalidations, u64* no_manifest_exports, u64* native,
                                 u64* interpreted, u64* stale_blocked, u32* self_mod_pc, u32* self_mod_address,
                                 u32* self_mod_size, u64* dlls_reloaded, u64* revalidations);
struct OverlayLoaderCounters;
const OverlayLoaderCounters& overlay_loader_counters();

// The guest address of the overlay function running natively now; 0 when none.
u32 overlay_loader_get_inprogress();
u32 overlay_loader_native_inprogress();

// The self-check freezes overlay loading for a window, so the code in RAM is the same in every replay.
void overlay_loader_set_load_freeze(int frozen);
int overlay_loader_load_frozen();
u32 overlay_loader_registered_count();  // candidates valid now (falls when one goes stale)
// The overlay capture kept a new or changed block the disc loaded at `offset` (RAM): the cache is not
// asked for it (modules are found when guest code reaches them); the block is only counted.
void overlay_loader_check_cache(u32 offset, u32 length, const u8* bytes);
// Forgets every recorded miss and the regions lazy loads recovered, so each is looked up again.
void overlay_loader_clear_lazy_miss();

// A guest store into watched code: recorded misses no longer stand.
void overlay_loader_note_code_write();
// A guest store into a watched page: a running function whose ranges it touches never runs natively again.
void overlay_loader_active_write_check(u32 offset, u32 len);
// An escape by long jump left module code: the running module's batched cycles are handed over, and a
// shadow comparison whose frames it abandons (one begun at or after the exception's jump point, or any
// for an escape into the scheduler) ends (overlay_shadow.cpp).
void overlay_loader_shadow_escape_fixup(u64 exception_epoch);
void overlay_loader_shadow_scheduler_escape_fixup();
// Before a guest thread switch: 1 while a native shadow replay runs, which then unwinds instead.
int overlay_loader_shadow_native_thread_switch_bail();

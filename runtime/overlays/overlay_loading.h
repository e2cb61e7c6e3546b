// Loading one overlay module and what the loader keeps of the modules it loaded: their paths, their
// cycle flushes and the validated pairs of module and manifest, so that one compiled twice under two
// names runs from the first.
#pragma once

#include <string>
#include <vector>

#include "overlays/overlay_manifest.h"
#include "psx_types.h"

enum : i32 { OVERLAY_LOADED_CAP = 4096 };

// The cycle flush of each owner index, null when the module registered nothing.
extern void (*g_overlay_dll_flush[OVERLAY_LOADED_CAP])();
// Modules loaded with at least one candidate: the owner index of the next.
extern i32 g_overlay_ndlls;

// The index of a loaded pair identical in tier, provenance, pair id and every record, or -1.
i32 loaded_pair_find(u8 tier, i32 provenance, u64 pair_id, const OverlayManifestFunction* records, i32 count);
// Remembers a validated pair (not one of provenance -1, an empty one, one past the table or a repeat).
void loaded_pair_commit(u8 tier, i32 provenance, u64 pair_id, const OverlayManifestFunction* records, i32 count);
// Once per ABI and folder: drops from the cache index every module that does not answer this ABI. Only
// modules whose bytes match their records are opened; an unrecorded one is reported and dropped unopened.
void abi_preflight_sweep(const char* folder);
// The manifest beside a module: its path with ".so" replaced by ".ranges".
std::string overlay_manifest_path_of(const std::string& module);
// Removes a module whose bytes differ from their record from the cache, with its manifest and both
// records, so that the next compile builds it again instead of skipping it; the text to add to the
// refusal ("" when nothing was removed).
std::string overlay_discard_module(const std::string& path);
// Says on stderr, and in the last message, that a module failed an integrity check and why.
void overlay_refuse_module(const std::string& path, const std::string& why);
// A record check's `why` ("has no recorded SHA-256", ...) with what follows from it for the module.
std::string overlay_record_problem(const std::string& why);
// 1 when a load of the path returned non-zero before.
int overlay_loader_path_loaded(const char* path);
i32 overlay_loaded_path_count();
// The tier a path's folders name: 2 under "gcc", 1 under "tcc", else 0.
u8 overlay_path_tier(const char* path);
// The segment a folder holds: "seg-kuseg" and "seg-kseg1" name theirs, every other folder KSEG0.
u32 overlay_folder_segment(const char* folder);
// A module prepared off the emulation thread: opened from the descriptor its digest was recorded from,
// with the bytes that were hashed and its manifest's.
struct OverlayPinnedModule {
    void* library;
    std::vector<unsigned char> bytes, manifest_bytes;
};
// load_one_dll for a pinned module, which it owns from then on (closed unless it is kept loaded).
int load_one_dll_pinned(const char* path, OverlayPinnedModule* pinned);
// Forgets every loaded module (they stay mapped: code may still be on a stack).
void overlay_loading_reset();
// Load times in microseconds.
void overlay_loader_load_times(u64* total, u64* max, u64* last);

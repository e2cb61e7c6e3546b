// BIOS modules: a retail BIOS image that is not compiled into the program is compiled on the user's
// machine into a shared object with its own back end, built with the overlay toolchain beside the
// executable and kept in a cache. A module's SHA-256 is recorded when it is built and checked before
// every load, and its cache folders are private to the user, so no other code is ever loaded from there.
#pragma once

#include <cstddef>
#include <string>

#include "psx_bios.h"

struct PsxKnownBiosImage {
    const char* id;     // the cache id, "SCPH1001"
    const char* label;  // the model, "SCPH-1001"
    u32 crc32;
    u32 size;
};
extern const PsxKnownBiosImage psx_known_bios_images[];
extern const int psx_known_bios_image_count;

// Progress of a build: fraction 0..1, or -1 to leave the bar where it is, with a text.
using PsxBiosModuleProgressFn = void (*)(void* context, float fraction, const char* text);
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* context);
// The text of the last note ("building ...", "loaded ...", "cached module ... rejected ...").
const char* psx_bios_module_last_message();

// 1 when the bundled back end is registered and a toolchain is beside `exe_dir`; 0 for a null or
// empty folder.
int psx_bios_module_supported(const char* exe_dir);
// The model of a known retail image of this CRC-32 and size, or null.
const char* psx_bios_module_known_id(u32 crc32, u32 size);
// "<root>/cache/bios/<tag>/bm3_1bf58ed4_f0/<id>_<CRC>.so"; 1 when it fits in `size` (1 to size - 1 chars).
int psx_bios_module_cache_path(const char* root, const char* cache_id, u32 crc32, char* out, size_t size);
// 1 when `bios_path` is a known retail image whose module is already in the folder's cache.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
// 1 when the module of `bios_path` failed to build with this build's toolchain, builder and profile, so
// that building it again will very likely fail the same way; a change of any of them, or of the image, or
// a build that succeeds forgets it.
int psx_bios_module_known_to_fail(const char* bios_path, const char* exe_dir);
// 1 when the toolchain beside `exe_dir` holds the profile of the known image `cache_id` ("SCPH1001"),
// without which no module of it can be built.
int psx_bios_module_has_profile(const char* exe_dir, const char* cache_id);
// Why no BIOS module can be built beside `exe_dir` ("python3 is not on PATH, ..."), or "" when one can.
std::string psx_bios_module_unsupported_reason(const char* exe_dir);
// The back end for a known retail image: a registered one, the cached module, or (with `allow_build`) a
// freshly built one. Null with a message in `message` (cut to `message_size`) when there is none.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build,
                                              char* message, size_t message_size);
// Checks the module file against its recorded SHA-256, loads it, checks its exports and registers its
// back end. Null with a message when any step fails; the module is then not left loaded.
const PsxBiosBackend* psx_bios_module_load(const char* dll_path, char* message, size_t message_size);
// Records the SHA-256 of the module at `dll_path` beside it, replacing the file atomically.
bool psx_bios_module_record_manifest(const char* dll_path, char* message, size_t message_size);

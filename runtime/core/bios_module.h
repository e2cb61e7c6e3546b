// BIOS modules: a retail BIOS image that is not compiled into the program can be compiled on the user's
// machine into a shared object with its own back end, built with the overlay toolchain beside the
// executable and kept in a cache.
// Stand-in until the BIOS-module builder lands: the known retail images are recognised, but no
// toolchain is ever found, so nothing is built or cached and only registered back ends are acquired.
#pragma once

#include <cstddef>

#include "psx_bios.h"

struct PsxKnownBiosImage {
    const char* id;
    const char* label;
    u32 crc32;
    u32 size;
};
extern const PsxKnownBiosImage psx_known_bios_images[];
extern const int psx_known_bios_image_count;

// 1 when modules can be built beside the executable folder `exe_dir`; a null or empty folder gives 0.
int psx_bios_module_supported(const char* exe_dir);
// The label of a known retail image of this CRC-32 and size, or null.
const char* psx_bios_module_known_id(u32 crc32, u32 size);
// 1 when `bios_path` is a known retail image whose module is already in the folder's cache.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
// The back end for a known retail image: a registered one, the cached module, or (with `allow_build`) a
// freshly built one. Null with a message in `message` (cut to `message_size`) when there is none.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build,
                                              char* message, size_t message_size);

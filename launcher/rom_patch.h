// Applying a user's ROM patch held in memory to a ROM image held in memory: IPS ("PATCH", 3-byte offsets),
// its 32-bit-offset form ("IPS32") and BPS ("BPS1"). Patches come from outside, so every read is checked
// against the patch's end and no output grows past `k_rom_patch_max_output`.
//
// For every applier: on success `*image` receives a buffer from malloc (the caller frees it with free) and
// `*image_size` its length; on failure the answer is false, nothing stays allocated and both outputs are
// left as they were. The source may be null only when its size is 0. `why`, when given, receives a short
// English reason on failure (a static text).
#pragma once

#include <cstddef>

#include "psx_types.h"

// Far above any cartridge: an image past it is refused before anything is allocated.
constexpr size_t k_rom_patch_max_output = size_t{64} << 20;

enum RomPatchFormat { ROM_PATCH_NONE = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

// The format the first bytes name; ROM_PATCH_NONE for a null buffer, fewer than 4 bytes or anything else.
int ips_detect_format(const u8* data, size_t size);

// "PATCH" and "IPS32" go to ips_apply, "BPS1" to bps_apply; anything else is refused.
bool rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image,
                     size_t* image_size, const char** why = nullptr);
bool ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image, size_t* image_size,
               const char** why = nullptr);
// The checksums of the source, the patch and the result are all checked.
bool bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image, size_t* image_size,
               const char** why = nullptr);

// One BPS variable-length number at `*position`, read below `limit`; advances `*position` on success.
// Values cover the whole 64-bit range; a longer or overflowing number is refused.
bool bps_read_number(const u8* patch, size_t limit, size_t* position, u64* value);

// What a mod plan adds to the mounted disc: a data extent appended after its end, replacement CD audio
// tracks, and sector patches. The disc interface (disc/mounted_disc.h) folds these in for the drive.
// While disc patches are off every query answers as if nothing were added. Extents and CD audio live in
// effective_disc.cpp, sector patches in disc_patch.cpp, the effective disc's files in disc_files.cpp.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

extern "C" {

u32 mod_runtime_disc_extent_start(void);  // 0: nothing appended
u32 mod_runtime_disc_sector_count(u32 disc_sector_count);
int mod_runtime_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length);  // 1 when served
// The committed plan's disc changes on one sector the drive read (raw: 2352 bytes, else 2048 user
// bytes), while disc patches are on; 1 when the plan was applied.
int mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes);
int mod_runtime_cdda_track_count(void);  // 0: no mod CD audio
u32 mod_runtime_cdda_track_start(int track);
// 1: audio copied; 2: read the disc sector *redirect_lba instead; 0: not served.
int mod_runtime_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba);
}

namespace KivrelV4 {
// The same whether disc patches are on or not, for the effective-disc file reads: writes behind their
// expected bytes, then overlays. False when nothing was applied: no plan, patching off after a guard
// failure, or a guard failure now (reported once, and the disc part of the plan stays off).
bool mod_patch_committed_disc_sector(u32 lba, int raw, u8* buffer, u32 size);
// A file of the effective disc as whole sectors (the last one complete), for the resident disc pack;
// `size_limit` 0 means no limit beyond the disc's. On failure `error` (when given) is the path, ": " and
// the reason ("no disc mounted", "cannot open disc", "not found on the disc", "unsupported size N",
// "unreadable sector N").
bool mod_runtime_read_disc_file_sectors(const std::string& path, u32 size_limit, std::vector<u8>* out, u32* lba,
                                        u32* size, std::string* error);
}  // namespace KivrelV4

// The drive in a save state, and the multi-disc roster with the disc swap the guest sees as a lid cycle.
#pragma once

#include "psx_types.h"

enum : u32 {
    CDROM_SNAPSHOT_BASE_BYTES = 4935,   // registers, FIFOs, read and audio state
    CDROM_SNAPSHOT_RING_BYTES = 23739,  // the base and the sector ring
    CDROM_SNAPSHOT_BYTES = 23744,       // the base, the ring and the Setloc block: what is written
    CDROM_ROSTER_MAX = 8,
    CDROM_ROSTER_PATH_MAX = 1023,
};

u32 cdrom_snapshot_bytes();
void cdrom_snapshot_write(u8* buffer);  // cdrom_snapshot_bytes() bytes
int cdrom_snapshot_validate(const u8* bytes, u32 size);
// Validates, then restores; dues are taken relative to the current cycle.
int cdrom_snapshot_read(const u8* bytes, u32 size);

// The discs of a multi-disc game; `selected` is the mounted one, 1-based (0 none).
void cdrom_disc_roster_set(const char* const* paths, i32 count, i32 selected);
i32 cdrom_disc_roster_count();
const char* cdrom_disc_roster_path(i32 n);  // null outside 1..count
i32 cdrom_disc_selected();
u32 cdrom_mounted_sector_count();
u32 cdrom_mounted_track_count();
// Swaps to roster disc n behind a lid cycle. The new image is opened first: when it cannot be opened
// nothing changes (the old disc stays in) and the result is 0.
int cdrom_disc_select(i32 n);
// Who hears of a swap: the save states name their slot files after the disc in the drive (its roster
// number, 0 for a single-disc game). The front end fills it; empty, a swap tells nobody.
struct CdromDiscSwapHooks {
    void (*disc_scope)(int disc);
};
void cdrom_set_disc_swap_hooks(const CdromDiscSwapHooks* hooks);  // null empties it

// The discs of a multi-disc game and the swap between them. To the guest a swap is a lid cycle: the lid
// opens (reads and play stop, the lid-open interrupt is raised), and closes again 2 seconds later with
// the other disc in the drive.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "cdrom/cdrom_snapshot.h"

namespace {

char s_disc_roster[CDROM_ROSTER_MAX][CDROM_ROSTER_PATH_MAX + 1];
i32 s_disc_roster_count = 0;
i32 s_disc_selected = 0;
CdromDiscSwapHooks s_swap_hooks{};

}  // namespace

void cdrom_disc_roster_set(const char* const* paths, i32 count, i32 selected)
{
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!paths || count <= 0)
        return;
    const i32 n = count < static_cast<i32>(CDROM_ROSTER_MAX) ? count : static_cast<i32>(CDROM_ROSTER_MAX);
    for (i32 i = 0; i < n; i++) {
        const char* p = paths[i];
        if (!p || std::strlen(p) > CDROM_ROSTER_PATH_MAX)
            continue;
        std::snprintf(s_disc_roster[s_disc_roster_count], sizeof s_disc_roster[0], "%s", p);
        s_disc_roster_count++;
    }
    if (selected >= 1 && selected <= s_disc_roster_count)
        s_disc_selected = selected;
}

i32 cdrom_disc_roster_count() { return s_disc_roster_count; }

const char* cdrom_disc_roster_path(i32 n)
{
    return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

i32 cdrom_disc_selected() { return s_disc_selected; }

u32 cdrom_mounted_sector_count() { return g_cdrom.iso_handle ? iso_sector_count(g_cdrom.iso_handle) : 0; }

u32 cdrom_mounted_track_count()
{
    return g_cdrom.iso_handle ? static_cast<u32>(iso_track_count(g_cdrom.iso_handle)) : 0;
}

int cdrom_disc_select(i32 n)
{
    const char* path = cdrom_disc_roster_path(n);
    if (!path || !path[0])
        return 0;
    // Opening first keeps the disc in the drive when the new image cannot be read: a swap that fails
    // must not leave the game without any disc.
    IsoHandle next = iso_open(path);
    if (!next) {
        std::fprintf(stderr, "kivrel: cdrom: disc %d cannot be opened (%s); the disc in the drive stays\n",
                     static_cast<int>(n), path);
        return 0;
    }
    debug_force_cd_reinsert();
    CdromDrive& d = g_cdrom;
    iso_close(d.iso_handle);
    d.iso_handle = next;
    clear_sector_buffer();
    d.last_sector_lba = -1;
    d.last_sector_size = 0;
    d.s_setloc_lba = -1;
    cdrom_warm_route_reset_matcher();
    s_disc_selected = n;
    trace_cdrom('M', n, 1, 0);
    if (s_swap_hooks.disc_scope)
        s_swap_hooks.disc_scope(s_disc_roster_count < 2 ? 0 : n);
    return 1;
}

void cdrom_set_disc_swap_hooks(const CdromDiscSwapHooks* hooks)
{
    s_swap_hooks = hooks ? *hooks : CdromDiscSwapHooks{};
}

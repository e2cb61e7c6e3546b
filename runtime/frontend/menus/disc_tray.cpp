/*
 * Takes disc requests from the menu, the hotkey and a mod through psx_disc_tray_cycle, which
 * carries out or refuses each one and logs it either way. The automatic poll puts a latch in
 * front, so a request repeated every VBlank reaches the drive once. Resetting the session clears
 * that latch but keeps the log and the hook.
 */
#include "frontend/menus/disc_tray.h"

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "frontend/input/host_actions.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate_menu.h"
#include "netplay/netplay.h"
#include "psx_cycles.h"

namespace {

PsxDiscTrayHostHook s_hook = nullptr;
void* s_hook_context = nullptr;
// The disc the automatic poll was last asked for; s_attempted tells whether it has been tried.
// Asking for a different number, 0 included, starts over.
i32 s_episode_disc = 0;
u8 s_attempted = 0;
DiscTrayLogEntry s_log[kDiscTrayLogSize];
u64 s_log_total = 0;

i32 roster_count() { return cdrom_disc_roster_count(); }

void log_entry(int origin, int requested, int before, int after, int result, int discarded)
{
    // Sequence 32 lands on index 0 again and overwrites the oldest entry.
    DiscTrayLogEntry& e = s_log[s_log_total % kDiscTrayLogSize];
    e = DiscTrayLogEntry{s_log_total, psx_cycle_count, origin, requested, before, after, result, discarded};
    s_log_total++;
}

int hotkey_reinsert() { return psx_disc_tray_cycle(0, DISC_TRAY_ORIGIN_HOTKEY_REINSERT); }

}  // namespace

void psx_disc_tray_reset_session()
{
    s_episode_disc = 0;
    s_attempted = 0;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context)
{
    s_hook = hook;
    s_hook_context = hook ? context : nullptr;
}

u32 psx_disc_tray_disc_count()
{
    const i32 n = roster_count();
    return n >= 2 ? static_cast<u32>(n) : 0;
}

u32 psx_disc_tray_mounted_disc() { return roster_count() >= 2 ? static_cast<u32>(cdrom_disc_selected()) : 0; }

const char* psx_disc_tray_disc_path(int disc) { return roster_count() >= 2 ? cdrom_disc_roster_path(disc) : nullptr; }

int psx_disc_tray_cycle(int disc, int origin)
{
    const i32 count = roster_count();
    const int before = count >= 2 ? cdrom_disc_selected() : 0;
    int after = before, result = DISC_TRAY_OK, discarded = 0;
    // Disc 0 passes this test, so a single-disc game can still have its disc reinserted.
    if (count < 2 && disc != 0) {
        result = DISC_TRAY_NO_ROSTER;
        after = 0;
    } else if (disc < 0 || disc > static_cast<int>(psx_disc_tray_disc_count())) {
        result = DISC_TRAY_OUT_OF_RANGE;
    } else if (psx_netplay_active()) {
        result = DISC_TRAY_NETPLAY;
    } else if (disc == 0) {
        debug_force_cd_reinsert();
    } else {
        // A swap that fails keeps the disc in the drive; the history is discarded all the same, as the
        // guest saw the lid open.
        const bool swapped = cdrom_disc_select(disc) != 0;
        // Read back from the drive, so the log shows what is really selected after a failure too.
        after = cdrom_disc_selected();
        // Selecting the disc that is already mounted keeps the history if it succeeds.
        if (disc != before || !swapped)
            discarded = static_cast<int>(psx_rewind_discard_history());
        if (!swapped) {
            result = DISC_TRAY_OPEN_FAILED;
        } else {
            psx_savestate_menu_note_slots_changed();
            if (disc != before && s_hook)
                s_hook(s_hook_context, disc, cdrom_disc_roster_path(disc));
        }
    }
    log_entry(origin, disc, before, after, result, discarded);
    return result;
}

int psx_disc_tray_auto_poll(int disc, int enabled)
{
    if (disc != s_episode_disc) {
        s_episode_disc = disc;
        s_attempted = 0;
    }
    // These cases leave the latch unset. A disc that is already mounted can therefore still be
    // tried once if another one replaces it while the request stands.
    if (disc <= 0 || !enabled || s_attempted || (roster_count() >= 2 && disc == cdrom_disc_selected()))
        return -1;
    // Set before the call, so a swap that fails is not repeated on the next VBlank.
    s_attempted = 1;
    return psx_disc_tray_cycle(disc, DISC_TRAY_ORIGIN_AUTO);
}

const char* psx_disc_tray_result_name(int code)
{
    static const char* const k_names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code <= 4 ? k_names[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int code)
{
    static const char* const k_names[] = {"menu",           "hotkey_reinsert", "debug_select",
                                          "debug_reinsert", "debug_menu",      "auto"};
    // Origins start at 1, hence the shift by one; the names must stay in the order of the enum.
    return code >= 1 && code <= 6 ? k_names[code - 1] : "unknown";
}

u64 psx_disc_tray_log(const DiscTrayLogEntry** ring)
{
    if (ring)
        *ring = s_log;
    return s_log_total;
}

void disc_tray_register_host_actions()
{
    // The whole table is read, changed in one entry and set back, which keeps the actions others
    // have registered.
    PsxHostActions a = psx_host_actions();
    a.disc_cycle = hotkey_reinsert;
    psx_host_actions_set(&a);
}

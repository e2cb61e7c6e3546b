// The disc tray: the one door for changing the disc of a multi-disc game while it runs. A request is
// checked, the drive swaps the disc behind a lid cycle, the rewind history is discarded, the save-state
// menu and a host hook hear of it, and a log entry is written. A single-disc game has no tray (0 discs).
#pragma once

#include "psx_types.h"

using PsxDiscTrayHostHook = void (*)(void* context, int disc_number, const char* path);

enum : int {
    DISC_TRAY_OK = 0,
    DISC_TRAY_NO_ROSTER = 1,
    DISC_TRAY_OUT_OF_RANGE = 2,
    DISC_TRAY_NETPLAY = 3,
    DISC_TRAY_OPEN_FAILED = 4,
};
enum : int {
    DISC_TRAY_ORIGIN_MENU = 1,
    DISC_TRAY_ORIGIN_HOTKEY_REINSERT = 2,
    DISC_TRAY_ORIGIN_DEBUG_SELECT = 3,
    DISC_TRAY_ORIGIN_DEBUG_REINSERT = 4,
    DISC_TRAY_ORIGIN_DEBUG_MENU = 5,
    DISC_TRAY_ORIGIN_AUTO = 6,
};

struct DiscTrayLogEntry {
    u64 sequence;
    u64 cycle;
    i32 origin;
    i32 requested;
    i32 before, after;
    i32 result;
    i32 discarded;  // rewind snapshots discarded
};
constexpr int kDiscTrayLogSize = 32;

// Clears the automatic request state (start of a session).
void psx_disc_tray_reset_session();
// A null hook clears both.
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
u32 psx_disc_tray_disc_count();    // 0 unless the roster holds 2 or more discs
u32 psx_disc_tray_mounted_disc();  // 1-based; 0 without a roster of 2 or more
const char* psx_disc_tray_disc_path(int disc);
// Disc 0 asks for a reinsert of the disc in the drive. Returns a DISC_TRAY_ result.
int psx_disc_tray_cycle(int disc, int origin);
// The disc a mod asks for, polled each VBlank: each asked-for disc is tried once; -1 when nothing was
// tried, else the result.
int psx_disc_tray_auto_poll(int disc, int enabled);
const char* psx_disc_tray_result_name(int code);  // "unknown" for any other code
const char* psx_disc_tray_origin_name(int code);
// The ring of the last 32 entries (entry i at index sequence % 32) and the count ever written.
u64 psx_disc_tray_log(const DiscTrayLogEntry** ring);
// Puts the hotkey's reinsert into the host-actions table.
void disc_tray_register_host_actions();

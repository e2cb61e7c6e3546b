// The room's seat tables: one row a seat with its drag handle, name, status, latency and kick button;
// members are moved by dragging a row onto another, and the second player may bring a memory card. Also
// the read-only fields the room shows addresses in, and the picker for the player's copy of the game.
#pragma once

#include <cstddef>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;
struct LobbySnapshot;

// One table's seats: the members and occupied flags from the snapshot, the slot of its first seat and the
// prefix of its seat labels ("P" gives "P1", "P2", ...).
struct LobbySeatGroup {
    const TrenloLauncherCLobbyMember* members;
    const u8* occupied;
    i32 seats;
    i32 first_slot;
    bool spectator;
    const char* prefix;
};

// What every seat table of one frame shares.
struct LobbySeatTables {
    const LauncherTheme* theme;
    const LobbySeatGroup* groups;
    int group_count;
    LauncherModel* model;
    const TrenloLauncherCNetplayCallbacks* table;
    const LobbySnapshot* snapshot;
    float line_height;
};

// Draws rows `first_row` .. `end_row` - 1 of group `group` as the table `id`, under `title` when given.
void draw_lobby_seats(const LobbySeatTables& tables, const char* title, const char* id, int group, int first_row,
                      int end_row);
// Whether the row of `slot` in `group` can be dragged by this player.
bool np_lobby_row_draggable(const LobbySeatTables& tables, int group, int row);
// A member dragged from `source_slot` dropped on row `target_row` of `target_group`: asks the table to move,
// seat or swap, or writes why not into the status line.
void np_lobby_drop(const LobbySeatTables& tables, i32 source_slot, int target_group, int target_row);
// Null when this player may kick the member of that row (the kick button shows), else the tooltip of the
// disabled box.
const char* np_lobby_kick_refusal(const LobbySeatTables& tables, int group, int row);
// Whether the row carries the second player's memory-card toggle.
bool np_lobby_has_card_toggle(const LobbySeatTables& tables, int group, int row);
// Whether this player's memory card of slot 1 can be brought: the slot is on and its card not found
// unreadable.
bool np_local_card_usable(const LauncherModel* model);
// Whether the launcher runs the game of the "psx" profile.
bool np_profile_is_psx(const LauncherModel* model);

// A field whose text can be selected and copied but not edited.
void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& theme);
// Opens the picker for the player's copy of the game.
void lobby_pick_game_rom(LauncherModel* model);

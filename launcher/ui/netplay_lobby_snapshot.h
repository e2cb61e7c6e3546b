// One frame's view of the netplay room: who sits in which seat, who is not ready or still has files to
// select, and which files this player lacks, read once per frame from the game's netplay table and the mod
// provider. Every slot is optional; texts from the table are cut to their fields.
#pragma once

#include <string>
#include <vector>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;

inline constexpr int k_lobby_player_seats = 8, k_lobby_spectator_seats = 4;

struct LobbySnapshot {
    TrenloLauncherCLobbyMember players[k_lobby_player_seats];        // by slot
    u8 player_occupied[k_lobby_player_seats];                        // the member has a name
    TrenloLauncherCLobbyMember spectators[k_lobby_spectator_seats];  // by slot minus the spectator base
    u8 spectator_occupied[k_lobby_spectator_seats];
    i32 player_seats;     // 2..8
    i32 spectator_seats;  // 0..4
    i32 spectator_base;   // the slot of the first spectator seat
    i32 seated;           // occupied player seats among the shown ones
    i32 not_ready_count;
    char not_ready_names[160];  // joined with ", "
    i32 needs_files_count;
    char needs_files_text[256];  // "<name> (<labels>)" joined with ", "
    i32 local_missing_count;
    char local_missing_labels[160];
    u8 local_cannot_launch;
    u8 local_is_host;
    u8 large_room;  // a room of more than three whose consoles are linked two by two
};

// A file the lobby's mods need that this player has not selected.
struct LobbyMissingFile {
    std::string package_id, feature_id, package_name;
    TrenloLauncherCModResource resource;
};

// Fills `out` (zeroed first) from the table; with a null table only the seat counts and the local flags.
void np_lobby_snapshot(LauncherModel* model, const TrenloLauncherCNetplayCallbacks* table, LobbySnapshot* out);
// The labels of the required files of a member's files text, each once, joined with ", ": a feature without
// required resources (or without a mod provider) is named by its feature id.
std::string lobby_files_labels(const LauncherModel* model, const char* files);
// The required resources of the room's enabled packages whose files are not there, each label once.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* model,
                                                        const TrenloLauncherCNetplayCallbacks* table);

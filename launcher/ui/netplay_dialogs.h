// The netplay dialogs and footers: hosting, joining and matchmaking, the room's settings, seat swaps, the game
// file and the mod set a room needs, and the footer rows of the lobby browser and the lobby that start those
// dialogs and the match. They act only through the game's netplay table, the mod provider and the model; the
// draw entries are in dialogs.h and views.h. Launcher window thread only.
#pragma once

#include "psx_types.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherThemeColor;
struct LobbySnapshot;

// The match settings a room commits: input delay 2..20 frames, input prediction 2..16 frames.
i32 np_clamp_input_delay(i32 frames);
i32 np_clamp_prediction(i32 frames);
// The input delay a match starts with when the highest latency among the other players is `latency_ms`:
// with rollback a few frames that grow with distance, without it enough frames to cover the round trip.
i32 np_auto_input_delay(i32 latency_ms, bool rollback);
// The prediction an input delay asks for (four frames more, 6 below 3), before the room's cap of 16.
i32 np_auto_prediction(i32 input_delay);

// The host's PLAY in the lobby: rollback, the delay and prediction from the players' latencies unless set by
// hand, the start flag, and the start itself; the outcome goes to the status line.
void np_start_match(LauncherModel* model);
// The browser footer's "Host Lobby": checks the disc and the player's name (opening the name prompt), connects
// to the lobby server for an online room, and opens the "Host Lobby" dialog.
void np_host_lobby_action(LauncherModel* model);
// The browser footer's automatch button: leaves the queue while queued (`automatch_state` 1), lets the player
// choose among two or more queues, else joins the server's default queue.
void np_automatch_action(LauncherModel* model, i32 automatch_state);

// A line of text in a theme colour, as it stands (no translation), and the same wrapped at `wrap` pixels from
// the cursor (0: the window's edge).
void np_text_colored(const LauncherThemeColor& colour, const char* text);
void np_text_wrapped(const LauncherThemeColor& colour, const char* text, float wrap);

// Opens the modal dialog `title` on a frame in which `open` holds and it is not open yet, centred on the main
// viewport when it appears, and closes it once `open` no longer holds; `width` above 0 fixes its width, else it
// sizes to its contents; a non-null `close` gives it a close button that clears that flag. True while it is
// drawn: the caller ends it with ImGui::EndPopup.
bool np_dialog_begin(const char* title, bool open, float width, bool* close);

// The five dialogs of a netplay room, drawn by the lobby view after its panels over the frame's room snapshot.
void draw_lobby_dialogs(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snapshot);
// What the room's dialogs remember of a room ("Later" on the game-file prompt, the public address): the
// player left it.
void np_lobby_dialogs_forget_room(LauncherModel* model);
// The digest the trusted mod catalogue gives a package version (hex), or null when it knows none; null when
// no catalogue is known, as in this build. A package fetched from a room's host whose digest differs is
// refused before the player is asked.
extern const char* (*g_np_catalogue_sha256)(const char* package_id, const char* version);

// The netplay operations the launcher's netplay pages share: host addresses, the lobby list, joining, the
// back end's errors as texts for the user, and handing an agreed match to the game. They talk only to the
// game's netplay table, report through the model's netplay fields (`np_status` above all) and return
// nothing. Each does nothing without live netplay and a table (the lobby list's refresh still resets the
// selection); a slot the table leaves empty is not offered and never called. Launcher window thread only.
#pragma once

struct LauncherModel;
struct TrenloLauncherCNetplayCallbacks;

// The game's netplay table while netplay is live, else null.
const TrenloLauncherCNetplayCallbacks* np_live_table(const LauncherModel* model);
// Lists this machine's host addresses (at most 8, each once), else its LAN address as "Local network";
// the shown and chosen address becomes the choice when still listed, else the first ("Unavailable" shown
// when none, the choice kept). A changed choice is saved with the network settings.
void np_refresh_host_ip(LauncherModel* model);
// Asks for the lobby list: on the LAN in LAN mode, else through the lobby server (np_connect_and_list).
// The selection is reset either way.
void np_refresh_lobby_list(LauncherModel* model);
// Announces the player's name, connects when not connected or connecting, and asks for the lobby list.
void np_connect_and_list(LauncherModel* model);
// Joins the selected lobby, or opens the password dialog when it needs one.
void np_join_selected(LauncherModel* model);
// Turns the back end's last error code into a text for the user (the status line, or the note of the
// dialog the error concerns) and clears it.
void np_ingest_last_error(LauncherModel* model, const TrenloLauncherCNetplayCallbacks* table);
// Takes a match the back end agreed: refused without a verified disc, kept pending while the lobby's mods
// cannot be applied, else copied into the settings and handed to the game by playing.
void np_try_launch(LauncherModel* model);

// The netplay pages' address settings, kept in a small text file under the working folder: three lines
// "lobby_url=", "preferred_ip=" and "preferred_port=", each with its value.
#pragma once

#include <cstdio>

struct LauncherModel;

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// Writes the model's lobby address, preferred address (the detected host address when none is preferred) and
// preferred port, replacing the file in one step; a value is cut at a line break so that it stays one line.
// Nothing happens for a null model; a failure leaves the previous file as it was.
void np_save_network_settings(const LauncherModel* model);
// Reads the file the save writes, once per process from the lobby browser: "lobby_url" sets the lobby's
// address, "preferred_ip" the shown and the chosen host address, "preferred_port" the port, each only with a
// value, cut to its field; other lines are passed over, and a line longer than 319 characters is read to
// its first 319. Anything at the path but a regular file is never waited on. False when nothing was read.
bool np_load_network_settings(LauncherModel* model);
// The same reading from an open stream (the fuzz target's entry).
void np_read_network_settings(LauncherModel* model, FILE* stream);

// The netplay pages' address settings, kept in a small text file under the working folder: three lines
// "lobby_url=", "preferred_ip=" and "preferred_port=", each with its value.
#pragma once

struct LauncherModel;

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// Writes the model's lobby address, preferred address (the detected host address when none is preferred) and
// preferred port, replacing the file in one step; a value is cut at a line break so that it stays one line.
// Nothing happens for a null model; a failure leaves the previous file as it was.
void np_save_network_settings(const LauncherModel* model);

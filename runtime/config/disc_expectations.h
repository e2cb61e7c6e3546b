// What the game's configuration and the launcher expect of a disc, set by start-up as the program's entry
// reads them and read by its disc checks and by a netplay session's: the boot serial and the netplay
// fingerprint per disc, the netplay policy, and the launcher's game id and image CRC-32.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "disc/disc_identity.h"
#include "psx_types.h"

// Per-disc expectations from game.toml, keyed by a disc image's upper-cased file stem: the boot serial,
// and the disc fingerprint a netplay session requires.
extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
extern KivrelV4::NetplayDiscExpect g_netplay_disc_expect;
// What the launcher and the disc checks expect of the disc: the game id and the image CRC-32.
extern std::string g_lnch_expected_serial;
extern u32 g_lnch_expected_crc;
extern bool g_lnch_has_crc;

// The file name without its last extension, ASCII letters upper-cased ("disc 2.CUE" -> "DISC 2").
std::string disc_stem_key(const std::filesystem::path& path);

// The game ID a disc must carry: its entry in the per-disc table when game.toml lists serials per disc
// (empty when the disc has none), otherwise `default_serial`.
std::string expected_serial_for_disc(const std::filesystem::path& disc, const std::string& default_serial);

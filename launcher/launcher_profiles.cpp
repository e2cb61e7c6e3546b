// The consoles the launcher knows. Only the first is this game's; the others matter to other console builds
// and carry what the start-up repair reads of them.
#include "launcher/launcher_model.h"

namespace {

// Keeps a constant table with one row per console and finds a row by id or by platform name,
// ignoring ASCII case. The small arrays ahead of the table hold what its rows point to: buttons,
// file patterns and grid orders. A platform lookup tries the rows' own names first, then the
// aliases, whose ids lead through the id lookup back to the same table. All of it is constant
// static data, so a returned pointer stays valid for the whole run and is never freed.
const LauncherButton s_psx_buttons[] = {
    {"Up", 0},
    {"Down", 1},
    {"Left", 2},
    {"Right", 3},
    {"Triangle", 4},
    {"Circle", 5},
    {"Cross", 6},
    {"Square", 7},
    {"L1", 8},
    {"L2", 9},
    {"R1", 10},
    {"R2", 11},
    {"L3", 12},
    {"R3", 13},
    {"Start", 14},
    {"Select", 15},
    {"L-Stick Up", 16},
    {"L-Stick Down", 17},
    {"L-Stick Left", 18},
    {"L-Stick Right", 19},
    {"R-Stick Up", 20},
    {"R-Stick Down", 21},
    {"R-Stick Left", 22},
    {"R-Stick Right", 23},
};

// Every kind the disc readers take: cue sheets, CHD, and raw images under their usual names.
const char* const s_psx_patterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
// Patterns can overlap between consoles: "*.bin" is also in the disc, Genesis, Game Boy Advance
// and Virtual Boy lists, so an extension alone does not identify a console.
const char* const s_snes_patterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const s_n64_patterns[] = {"*.z64", "*.n64", "*.v64"};
const char* const s_genesis_patterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const s_gba_patterns[] = {"*.gba", "*.agb", "*.bin"};
const char* const s_nes_patterns[] = {"*.nes"};
// Shared by the "gbc" and "gb" rows; a change here reaches both pickers.
const char* const s_gb_patterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const s_nds_patterns[] = {"*.nds", "*.srl"};
const char* const s_vb_patterns[] = {"*.vb", "*.vboy", "*.bin"};

// The generic binding table's fixed layouts, each column top to bottom.
const i32 s_snes_grid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Three columns of six: 4 5 6 7 0 1, then 2 3 14 15 16 17, then 10 11 12 13 8 9. Column 1, row 2
// (both from 0) is entry 1 * 6 + 2 = 8, which is button 14. The length must stay columns times
// rows, here 18, as the row gives those numbers separately.
const i32 s_n64_grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Fills two neighbouring fields, the pattern pointer and its count, so the count follows the
// array. It needs a real array: with a pointer, sizeof would measure the pointer instead.
#define KV_PATTERNS(list) list, static_cast<i32>(sizeof(list) / sizeof(list[0]))

// Rows are filled by position, so their values must follow the field order of
// LauncherSystemProfile. A field added in the middle shifts the later values, and a literal 0 can
// still compile as a null pointer. Button counts and grid sizes are plain numbers to keep in step
// with their arrays by hand. In the first row, hotkey mask 0x2C391 has bits 0, 4, 7, 8, 9, 14, 15
// and 17 set, so eight hotkeys are shown.
const LauncherSystemProfile s_profiles[] = {
    {"psx",
     "PLAYSTATION",
     nullptr,
     "Disc",
     s_psx_buttons,
     24,
     "pad.tga",
     "pad_analog.tga",
     "pad_digital.tga",
     8,
     nullptr,
     0,
     0,
     0,
     1,
     KV_PATTERNS(s_psx_patterns),
     "PlayStation disc (.cue .bin .img .iso .car .chd)",
     "brand_psx.tga",
     nullptr,
     1,
     0x2C391u,
     2,
     0,
     nullptr,
     0,
     0},
    {"snes",
     "SUPER NINTENDO",
     nullptr,
     "ROM",
     nullptr,
     12,
     "pad.tga",
     nullptr,
     nullptr,
     2,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_snes_patterns),
     "SNES ROM (.sfc .smc .fig .swc)",
     nullptr,
     nullptr,
     0,
     0,
     1,
     1,
     s_snes_grid,
     3,
     4},
    {"n64",
     "NINTENDO 64",
     nullptr,
     "ROM",
     nullptr,
     18,
     "pad_n64.tga",
     nullptr,
     nullptr,
     4,
     nullptr,
     0,
     1,
     0,
     0,
     KV_PATTERNS(s_n64_patterns),
     "N64 ROM (.z64 .n64 .v64)",
     "",
     "wordmark_n64.tga",
     0,
     0,
     1,
     1,
     s_n64_grid,
     3,
     6},
    {"genesis",
     "SEGA GENESIS",
     nullptr,
     "ROM",
     nullptr,
     12,
     "pad_genesis.tga",
     nullptr,
     nullptr,
     4,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_genesis_patterns),
     "Sega Genesis ROM (.bin/.md/.gen/.smd)",
     "brand_genesis.tga",
     nullptr,
     0,
     0,
     1,
     1,
     nullptr,
     0,
     0},
    {"gba",
     "GAME BOY ADVANCE",
     nullptr,
     "ROM",
     nullptr,
     10,
     "pad_gba.tga",
     nullptr,
     nullptr,
     1,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_gba_patterns),
     "Game Boy Advance ROM (.gba)",
     nullptr,
     nullptr,
     0,
     0,
     0,
     0,
     nullptr,
     0,
     0},
    {"nes",
     "NINTENDO ENTERTAINMENT SYSTEM",
     nullptr,
     "ROM",
     nullptr,
     8,
     "pad_nes.tga",
     nullptr,
     nullptr,
     4,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_nes_patterns),
     "NES ROM (.nes)",
     "brand_nes.tga",
     nullptr,
     0,
     0,
     0,
     0,
     nullptr,
     0,
     0},
    {"gbc",
     "GAME BOY COLOR",
     nullptr,
     "ROM",
     nullptr,
     8,
     "pad_gbc.tga",
     nullptr,
     nullptr,
     1,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_gb_patterns),
     "Game Boy Color ROM (.gbc/.gb)",
     "brand_gbc.tga",
     nullptr,
     0,
     0,
     2,
     0,
     nullptr,
     0,
     0},
    {"gb",
     "GAME BOY",
     nullptr,
     "ROM",
     nullptr,
     8,
     "pad_gb.tga",
     nullptr,
     nullptr,
     1,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_gb_patterns),
     "Game Boy ROM (.gb/.gbc)",
     "brand_gb.tga",
     nullptr,
     0,
     0,
     2,
     0,
     nullptr,
     0,
     0},
    {"nds",
     "NINTENDO DS",
     nullptr,
     "ROM",
     nullptr,
     12,
     "pad_nds.tga",
     nullptr,
     nullptr,
     1,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_nds_patterns),
     "Nintendo DS ROM (.nds .srl)",
     "brand_nds.tga",
     nullptr,
     0,
     0,
     0,
     0,
     nullptr,
     0,
     0},
    {"smsgg", "MASTER SYSTEM", nullptr, "ROM",   nullptr, 12,      "pad.tga", nullptr, nullptr, 2, nullptr, 0, 0, 0,
     0,       nullptr,         0,       nullptr, nullptr, nullptr, 0,         0,       0,       0, nullptr, 0, 0},
    {"vb",
     "VIRTUAL BOY",
     nullptr,
     "ROM",
     nullptr,
     14,
     "pad.tga",
     nullptr,
     nullptr,
     4,
     nullptr,
     0,
     0,
     0,
     0,
     KV_PATTERNS(s_vb_patterns),
     "Virtual Boy ROM (.vb .vboy .bin)",
     nullptr,
     nullptr,
     0,
     0,
     1,
     1,
     nullptr,
     0,
     0},
};

#undef KV_PATTERNS

// Names that select a profile besides each profile's own platform name.
struct ProfileAlias {
    // Compared as a whole name, so "NINTENDO" does not catch "NINTENDO 64".
    const char* name;
    // Must equal the id of a row in s_profiles; otherwise the alias resolves to null.
    const char* id;
};
// Read only after no row's own platform name matched, so an alias cannot override one.
const ProfileAlias s_aliases[] = {
    {"GENESIS", "genesis"},
    {"NINTENDO", "nes"},
    {"FAMICOM", "nes"},
    {"FAMICOM DISK SYSTEM", "nes"},
};

// ASCII only: the launcher sets the user's locale at start-up, and a locale's own case rules (a dotless i)
// must not change which profile a platform name selects.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool lps_streq_ci(const char* a, const char* b)
{
    // Two absent strings are unequal too, so a lookup with a null name matches no row.
    if (!a || !b)
        return false;
    // Testing only `a` for its end is enough: if `b` ends first, its terminator differs from the
    // current character and stops the loop.
    while (*a && ascii_lower(*a) == ascii_lower(*b))
        ++a, ++b;
    // Equal only if both strings ended together: "gb" against "gbc" stops at the terminator and
    // 'c', giving false. Two empty strings are equal.
    return ascii_lower(*a) == ascii_lower(*b);
}

const LauncherSystemProfile* launcher_profile_by_id(const char* id)
{
    // Ids are unique in the table, so row order does not affect the result.
    for (const LauncherSystemProfile& p : s_profiles)
        if (lps_streq_ci(p.id, id))
            return &p;
    return nullptr;
}

const LauncherSystemProfile* launcher_profile_by_platform(const char* platform_name)
{
    for (const LauncherSystemProfile& p : s_profiles)
        if (lps_streq_ci(p.platform_name, platform_name))
            return &p;
    // For example, "Famicom" matches no row's platform name, then matches the alias "FAMICOM" and
    // returns the "nes" row.
    for (const ProfileAlias& a : s_aliases)
        if (lps_streq_ci(a.name, platform_name))
            return launcher_profile_by_id(a.id);
    return nullptr;
}

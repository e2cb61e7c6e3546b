// Instruction site tables: game instructions whose behaviour the interpreter adjusts as they run.
// A draw-distance clamp site limits a register just before its instruction; an immediate patch site
// replaces the instruction's 16-bit immediate by a value that one of 64 selectors picks.
#pragma once

#include "psx_types.h"

struct DrawDistanceClampSite {
    u32 address;   // physical once installed
    u32 expected;  // the instruction word the site applies to
    u32 reg;       // 1..31
    i32 max;       // the register is lowered to this (signed)
};

constexpr int kModImmediateMaxValues = 15;
struct ModImmediateSite {
    u32 address;  // physical once installed
    u32 expected;
    u32 group;                           // selector index, 0..63
    u32 value_count;                     // 1..15
    u16 values[kModImmediateMaxValues];  // the immediate for selector values 1..value_count
};

// Both flags are 0 unless a site exists and its switch or a selector is on; the interpreter tests them
// before any lookup.
extern int g_psx_draw_distance_clamp;
extern int g_psx_draw_distance_clamp_live;
extern int g_psx_mod_immediate_live;

// Copies, masks to physical and sorts the sites (at most 256; more are reported and cut). Returns the
// number kept.
int psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count();
// The site at `pc`'s physical address whose expected word is `word`, or null.
const DrawDistanceClampSite* psx_draw_distance_clamp_find(u32 pc, u32 word);
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled();

// Keeps sites with a group below 64 and 1..15 values (at most 4096 considered), sorted by physical
// address then expected word. Returns the number kept.
int psx_mod_immediate_set_sites(const ModImmediateSite* sites, int count);
int psx_mod_immediate_site_count();
// The word to execute at `pc`: `word` with its immediate replaced when a site and its selector say so.
u32 psx_mod_immediate_patch(u32 pc, u32 word);

// Selectors live for one session. A netplay session refuses non-zero selectors, and a refused one makes
// the session invalid; selectors can change only between the activation calls.
void psx_mod_immediate_reset();
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation();
void psx_mod_immediate_end_activation();
int psx_mod_set_immediate_selector(u32 group, u32 value);
u32 psx_mod_immediate_select(u32 group);
u32 psx_mod_immediate_selector(u32 group);
int psx_mod_immediate_session_valid();

// The game options' initialising stores (game_options.toml's store sites): a store at one of these
// addresses stores the value the options' store hook answers (the mods' slot of the service table).
// The flag is 0 while no site is declared.
extern int g_psx_game_option_store_live;
// Copies, masks to physical and sorts the sites (at most 32; 0 entries are skipped). Null clears.
void psx_game_option_set_store_sites(const u32* sites, int count);
bool psx_game_option_store_site(u32 pc);

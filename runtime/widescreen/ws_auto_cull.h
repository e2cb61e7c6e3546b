// Automatic cull detection and the backdrop value hooks. The detectors recognise a screen-edge cull by
// its shape in a function body (a compare with a screen-width constant beside one with a height
// constant, or a BLTZ on the sum of two coordinates before such a compare), so the interpreter widens it
// as if it had been listed. The backdrop hooks rescale a backdrop's stored X about the screen centre at
// listed store sites and push the values the interpreter's backdrop classifier finds outward, with a
// diagnostic ring of every evaluation.
#pragma once

#include <cstddef>

#include "psx_types.h"

// Up to 8 constants each; a null list or a non-positive count leaves that list as it is.
void gpu_ws_set_cull_imms(const u32* widths, int width_count, const u32* heights, int height_count);
int psx_ws_is_cull_w_imm(u32 value);
int psx_ws_auto_cull_on();

// 1 when the body holds both a width and a height compare (SLTI or SLTIU).
int psx_ws_func_has_screen_cull(const u32* words, int count);
// 1 when the BLTZ at words[index] is a screen cull.
int psx_ws_cull_bltz_at(const u32* words, int count, int index);

// Backdrop store sites (up to 16) and the widened X stored there.
void psx_ws_set_backdrop_sites(const u32* addresses, int count);
int psx_ws_is_backdrop_site(u32 address);
int psx_ws_backdrop_sites_configured();
u32 psx_ws_backdrop_x(u32 x);

// Automatic backdrop on, native-wide mode and not native 4:3.
int psx_ws_backdrop_preload();
// Set by the interpreter before psx_ws_backdrop_value when it records the evaluation itself; the call
// reads and clears it.
extern i32 g_ws_bd_from_interp;
u32 psx_ws_backdrop_value(u32 value, int right, s32 extent);
void psx_ws_backdrop_ring_note(u32 pc, u32 kind, u32 width, u32 original, u32 final_value, u32 extent, u32 camera,
                               u32 count, u32 base, u32 display_list);
// The ring as JSON members (the caller adds the braces); returns the length written.
int psx_ws_backdrop_ring_json(char* buffer, size_t size);

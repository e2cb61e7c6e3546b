// The pieces of the live video settings that the session build uses: reading supersampling texts, the
// internal-resolution scale for a display, the session's starting resolution and the window's first
// size. Display sizes are passed in by the caller that owns the window (0: unknown).
// Stand-in until the live video settings land: these session-start pieces are complete; changing the
// settings live, the plug-in requests and the look appliers are not built yet.
#pragma once

#include "psx_types.h"

// "1.5" 1500, "2x" 2000, "1.2345" 1234; 0 outside 1000..4000 or for anything else.
i32 psx_ss_parse_milli(const char* text);
// The display label of an internal-resolution code ("Native", "720p" ... "Match display", "Auto"); null
// for a plain line count.
const char* psx_ir_label_for(i32 code);
// The integer render scale for resolution code `r` (lines, 1 native, -1 match the display, -2 automatic).
i32 psx_resolve_internal_scale_ss_cap(i32 r, i32 ref_lines, i32 display_lines, i32 max_scale, i32 ss_milli,
                                      i32 match_cap);
// g_video_scale for the current code and a display of `display_lines`; a code of 0 leaves it.
void apply_internal_resolution(i32 display_lines, i32 primary_display_lines);
// g_video_ss_milli, or 1000 when the display is at least g_video_ss_disable_at_lines high.
i32 display_supersample(i32 display_lines);
// The session starts from the game's own resolution and scale.
void session_internal_resolution();
// The window's first size for the aspect num:den within a usable display area (0 x 0: unknown).
void clamp_window_aspect(i32* width, i32* height, i32 num, i32 den, i32 usable_w, i32 usable_h);

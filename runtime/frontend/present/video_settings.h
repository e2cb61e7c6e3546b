// The session's video settings while the game runs: one record of them for the in-game menu and the debug
// server, changing them live (fullscreen, frame generation, the internal resolution and supersampling;
// the renderer and the thread options are reported as needing a restart), the internal-resolution and
// supersample texts and scale, and the first window's size.
#pragma once

#include "core/host_services.h"
#include "frontend/present/video_state.h"
#include "psx_types.h"

struct SDL_Window;

// The window's fullscreen mode and the windowed geometry saved when it left windowed mode.
struct PsxWindowFullscreen {
    i32 mode;  // 0 windowed, 1 borderless over the display, 2 exclusive
    i32 x, y, w, h;
    i32 was_maximized, bordered, resizable, cursor_visible;
};

// The record of the settings in force. The first call of a session records it as the baseline that
// restart needs are measured against.
void psx_video_current(PsxHostVideoSettings* out);
// Applies what can change live, saves the choice to settings.toml and returns the restart bits: 1 the
// renderer, 2 the scale or a resolution not applied, 4 a thread option, 8 netplay kept a change back.
u32 psx_video_apply_live(const PsxHostVideoSettings* requested);
// The internal resolution and supersample actually applied, and whether the renderer changes its scale
// live and whether the last live change failed; null outputs are skipped. Safe from any thread.
void psx_video_resolution_applied(i32* lines, i32* ss_milli, i32* live_capable, i32* live_failed);
// The session's baseline record; `out` is left as it is before the first report.
void psx_video_baseline(PsxHostVideoSettings* out);
// Forgets the baseline (a new session records its own).
void psx_video_reset_session();

// Switches the window's mode; 0 on success, -1 (mode unchanged) when SDL refuses or the mode is not 0..2.
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* saved, int mode);
// The hotkey's switch: windowed when full screen now, else the configured mode (borderless when none);
// 1 now full screen, 0 now windowed, -1 failed.
int psx_window_fullscreen_toggle();
// The session's window starts in `mode` from a fresh record of its windowed geometry (0 leaves it windowed):
// 0 on success, -1 when SDL refuses.
int psx_window_fullscreen_start(int mode);
// The session window's mode now (0 windowed, 1 borderless, 2 exclusive), and its switch to `mode` as
// psx_window_fullscreen_set.
int psx_window_fullscreen_mode();
int psx_window_fullscreen_switch(int mode);

// Puts the fullscreen and scanline switches and the fast-forward speed into the host-actions table.
void video_settings_register_host_actions();

// Changes the internal resolution live (lines or preset, dynamic resolution wanted, supersample or 0 to
// keep it); true when the renderer took it.
bool video_resolution_apply_live(i32 lines, i32 dynamic, i32 ss_milli);

// "1.5" 1500, "2x" 2000, "1.2345" 1234; 0 outside 1000..4000 or for anything else.
i32 psx_ss_parse_milli(const char* text);
// The display label of an internal-resolution code ("Native", "720p" ... "Match display", "Auto"); null
// for a plain line count.
const char* psx_ir_label_for(i32 code);
// The integer render scale for resolution code `r` (lines, 1 native, -1 match the display, -2 automatic).
i32 psx_resolve_internal_scale_ss_cap(i32 r, i32 ref_lines, i32 display_lines, i32 max_scale, i32 ss_milli,
                                      i32 match_cap);
// video_state().video_scale for the current code and a display of `display_lines`; a code of 0 leaves it.
void apply_internal_resolution(i32 display_lines);
// video_ss_milli, or 1000 when the window's display (else the primary one) is at least
// video_ss_disable_at_lines high.
i32 display_supersample(SDL_Window* window);
// Pixel height of the window's display (else the primary one; 0 when none), capped by
// video_match_max_lines when that is positive.
i32 match_display_px_h(SDL_Window* window);
// The session starts from the resolution a plug-in asks for, else the game's own, at the game's scale.
void session_internal_resolution();
// The player's own rewind choice, from settings.toml and the launcher: off at 50 and 15 until start-up
// sets it.
struct RewindChoice {
    i32 enabled = 0;
    i32 depth = 50;     // snapshots kept
    i32 interval = 15;  // frames between snapshots
};
RewindChoice& player_rewind_choice();
// Rewind as the session sets it up: on while the rewind plug-in asks for it, with its depth and interval,
// else the player's choice. Start-up hands it to rewind.
RewindChoice& session_rewind_in_force();
// The session's look, audio quality and rewind: the game's own with the plug-ins' requests over them.
void session_host_look();
// A plug-in changed its look or its resolution while the game runs: the requests apply at once. The
// resolution is refused (0) in netplay or when the renderer cannot change its scale live.
int host_look_apply_live();
int host_resolution_apply_live();
// Registers the two appliers with the plug-in requests.
void video_settings_register_enh_appliers();
// The window's first size for the aspect num:den within a usable display area (0 x 0: unknown).
void clamp_window_aspect(i32* width, i32* height, i32 num, i32 den, i32 usable_w, i32 usable_h);

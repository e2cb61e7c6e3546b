// Small host-side services shared by the runtime and the front end: the clock and sleeps, fibers, the
// pause-reason stack, the overlay and HUD draw callbacks, the input sink, video-settings comparison,
// argument quoting and relaunch, game-mode detection and the in-game menu registry.
#pragma once

#include <cstddef>

#include "core/host_video_settings.h"
#include "psx_types.h"

struct PlatformFiber;

// Time.
u64 psx_host_mono_ms();
void psx_host_sleep_micros(u32 us);
void psx_host_sleep_ms(u32 ms);  // clamped to 1,000,000 ms

// Fibers (the guest thread scheduler and the exception escape use them).
PlatformFiber* psx_fiber_convert_thread();
PlatformFiber* psx_fiber_current();
PlatformFiber* psx_fiber_create(size_t stack_size, void (*start)(void*), void* parameter);
void psx_fiber_switch(PlatformFiber* fiber);
void psx_fiber_destroy(PlatformFiber* fiber);

// Pause stack: at most eight reasons, popped in reverse order.
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop();
int psx_host_pause_depth();
const char* psx_host_pause_reason();
void psx_host_pause_set_refuse_probe(int (*probe)(const char* reason));

// Draw callbacks run on the presenting thread; replacing one waits for the draws in flight.
typedef void (*PsxHostDrawFn)(int width, int height, void* ctx);
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx);
int psx_host_overlay_has_draw();
void psx_host_overlay_draw(int width, int height);
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx);
void psx_host_hud_draw(int width, int height);

// Input sink: a host menu or overlay that consumes events before the game sees them.
typedef int (*PsxHostInputSinkFn)(const void* event, void* ctx);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx);
int psx_host_input_sink_dispatch(const void* event);
void psx_host_set_ui_capture(int capture);
int psx_host_ui_capture_active();

// Video settings: which differences apply live and which need a restart.
u32 psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
u32 psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
u32 psx_host_video_restart_bits_backend(const PsxHostVideoSettings* active, const PsxHostVideoSettings* requested,
                                        int live_resolution);

// One argument quoted for the Windows command-line parser; returns the full length (null out: measure).
size_t psx_win_cmdline_quote(const char* arg, char* out, size_t capacity);
// All arguments quoted and joined by spaces, newly allocated (free it); null when out of memory.
char* psx_win_cmdline_join(int argc, char** argv);
// Starts the program again with the same arguments in place of this process; returns only on failure.
void psx_relaunch_self(int argc, char** argv);

// Full-screen "game mode" decision.
struct PsxGameModeEnv {
    const char* psx_game_mode;
    const char* xdg_current_desktop;
    const char* gamescope_wayland_display;
    const char* steam_gamepad_ui;
    i32 choice;  // -1 none, 0 --no-game-mode, 1 --game-mode
};
int psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason);

// The in-game menu provider (its first u32 is its version) and the disc operations.
int psx_menu_set_provider(const void* provider);
const void* psx_menu_provider();
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops();

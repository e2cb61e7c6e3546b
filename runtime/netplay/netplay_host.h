// What netplay asks of the front end above it, as one table that the front end fills when the session is
// built: the ticks, pacing period and presenter of the present rules, and the events, pads, cadence, display
// aspect and Start-button traces of the session's start barrier. An empty slot does nothing and answers 0,
// so netplay runs the same under a test with no front end.
#pragma once

#include "devices/pads.h"  // PsxNetPad
#include "psx_types.h"

// Which path presents a session's pictures.
enum NetplayPresenter : int {
    NETPLAY_PRESENTER_SOFTWARE = 0,
    NETPLAY_PRESENTER_GL = 1,
    NETPLAY_PRESENTER_VULKAN = 2,
};

// How the player ended the start barrier's wait.
enum NetplayHostStop : int {
    NETPLAY_HOST_STOP_NONE = 0,
    NETPLAY_HOST_STOP_WINDOW_CLOSED = 1,
    NETPLAY_HOST_STOP_ESCAPE = 2,
};

struct NetplayHost {
    u64 (*ticks_ms)();              // the front end's millisecond ticks
    double (*frame_period_ms)();    // the pacing period
    int (*presenter)();             // NetplayPresenter
    int (*sw_present_hold_last)();  // shows the software path's last picture again; 0 when it had none
    void (*pump_events)();
    void (*flush_quit_events)();
    void (*update_gamepads)();
    // Drains the host's events while the barrier waits; gamepads come and go as in play. A NetplayHostStop.
    int (*barrier_events)();
    void (*sample_local_pad)(PsxNetPad* pad);
    void (*apply_present_cadence)();
    void (*apply_local_viewport_aspect)(bool netplay);
    // The Start-button traces of the front end's start diagnostics: one bisect line, whether the spin lines
    // are on, and whether a tester switched the admit wait's gamepad update off.
    void (*start_trace)(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                        int resim);
    int (*start_trace_spin)();
    int (*admit_skips_gamepad_update)();
    // The start barrier turns the session's movie skip off: peers must play every movie alike.
    void (*movie_skip_off)();
};

// Replaces the table (null empties it).
void netplay_set_host(const NetplayHost* host);

// Calls through the table.
u64 netplay_host_ticks_ms();
double netplay_host_frame_period_ms();
int netplay_host_presenter();
int netplay_host_sw_present_hold_last();
void netplay_host_pump_events();
void netplay_host_flush_quit_events();
void netplay_host_update_gamepads();
int netplay_host_barrier_events();
void netplay_host_sample_local_pad(PsxNetPad* pad);
void netplay_host_apply_present_cadence();
void netplay_host_apply_local_viewport_aspect(bool netplay);
void netplay_host_start_trace(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                              int resim);
int netplay_host_start_trace_spin();
int netplay_host_admit_skips_gamepad_update();
void netplay_host_movie_skip_off();

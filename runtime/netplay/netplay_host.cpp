/*
 * Keeps one process-wide table of front-end callbacks and sends netplay's requests through it.
 * Each forwarding function tests its own slot on every call, so a table may be partly filled and
 * may be replaced between calls.
 */
#include "netplay/netplay_host.h"

static NetplayHost s_host{};

// The table is copied, so the caller's struct may go away afterwards, while the functions it
// points to must stay callable. The whole table is replaced: a slot left null in the new one does
// not keep its earlier callback.
void netplay_set_host(const NetplayHost* host) { s_host = host ? *host : NetplayHost{}; }

u64 netplay_host_ticks_ms() { return s_host.ticks_ms ? s_host.ticks_ms() : 0; }
double netplay_host_frame_period_ms() { return s_host.frame_period_ms ? s_host.frame_period_ms() : 0.0; }
int netplay_host_presenter() { return s_host.presenter ? s_host.presenter() : NETPLAY_PRESENTER_SOFTWARE; }
int netplay_host_sw_present_hold_last() { return s_host.sw_present_hold_last ? s_host.sw_present_hold_last() : 0; }

void netplay_host_pump_events()
{
    if (s_host.pump_events)
        s_host.pump_events();
}

void netplay_host_flush_quit_events()
{
    if (s_host.flush_quit_events)
        s_host.flush_quit_events();
}

void netplay_host_update_gamepads()
{
    if (s_host.update_gamepads)
        s_host.update_gamepads();
}

int netplay_host_barrier_events() { return s_host.barrier_events ? s_host.barrier_events() : NETPLAY_HOST_STOP_NONE; }

// With an empty slot `pad` is left untouched, so the caller must give it a sensible value
// beforehand.
void netplay_host_sample_local_pad(PsxNetPad* pad)
{
    if (s_host.sample_local_pad)
        s_host.sample_local_pad(pad);
}

void netplay_host_apply_present_cadence()
{
    if (s_host.apply_present_cadence)
        s_host.apply_present_cadence();
}

void netplay_host_apply_local_viewport_aspect(bool netplay)
{
    if (s_host.apply_local_viewport_aspect)
        s_host.apply_local_viewport_aspect(netplay);
}

void netplay_host_start_trace(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                              int resim)
{
    if (s_host.start_trace)
        s_host.start_trace(path, sim, sdl, cap, deb, sio, latch, tip_hold, resim);
}

int netplay_host_start_trace_spin() { return s_host.start_trace_spin ? s_host.start_trace_spin() : 0; }

int netplay_host_admit_skips_gamepad_update()
{
    return s_host.admit_skips_gamepad_update ? s_host.admit_skips_gamepad_update() : 0;
}

void netplay_host_movie_skip_off()
{
    if (s_host.movie_skip_off)
        s_host.movie_skip_off();
}

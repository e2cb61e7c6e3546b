// The host pump's frame-level diagnostics, each switched on by an environment variable or a hotkey and
// run at a fixed point of the pump on the emulation thread: the FPS readout (window title, on-screen
// status, a "[FPS]" line), the periodic frame report (PSX_FRAME_REPORT_MS), and the runtime performance
// diagnostics with their cadence line and benchmark window (PSX_RUNTIME_PERF_DIAG, _MS, PSX_BENCH_WINDOW).
// Times are monotonic nanoseconds.
#pragma once

#include "psx_types.h"

// The pump's diagnostics step, once per VBlank: the readiness receipt, the frame report, the runtime
// performance diagnostics and the FPS readout (not while a netplay load barrier holds), in that order.
void pump_diagnostics_tick();

// ---- FPS readout ----
// On from the start when PSX_FPS_TELEMETRY is set, non-empty and does not start with "0".
bool fps_telemetry_enabled();
// The host key's toggle: the readout flips; switching it off gives the window its own title back.
void fps_telemetry_toggle();
// Puts the toggle into the host actions table.
void fps_telemetry_register_host_action();
// One readout step at `now_ns`: the first active frame marks the start, and once a second has passed the
// title, the status line and the "[FPS]" line are written and the mark moves on.
void fps_telemetry_step(u64 now_ns);

// Netplay admission totals the "[FPS]" line reports (filled by the netplay admission code).
extern u64 s_np_timing_frames, s_np_admit_ticks, s_np_guest_ticks;

// ---- frame report ----
// The interval a PSX_FRAME_REPORT_MS text gives (atoi); 0 (off) below 1.
int frame_report_interval_parse(const char* text);
void frame_report_tick();
extern u64 g_frame_report_wait_ticks;  // what the pacer slept, for the frame report

// ---- runtime performance diagnostics ----
// PSX_RUNTIME_PERF_DIAG_MS: a whole base-10 number, clamped to 250..600,000; false for anything else.
bool runtime_perf_interval_parse(const char* text, u32* ms);
// PSX_BENCH_WINDOW "start:end": unsigned decimals, start >= 1, end > start.
bool bench_window_parse(const char* text, u64* start, u64* end);
void runtime_perf_diag_tick();

struct RuntimePerfTotals {
    u64 guest_work, pacer, autocapture, provider_poll;  // nanoseconds
};
struct RuntimePerf {
    bool initialised;
    bool enabled;
    u32 interval_ms;
    u64 last_pump_end;
    RuntimePerfTotals totals;
    bool bench_set, bench_started, bench_finished;
    u64 bench_start, bench_end;
};
extern RuntimePerf g_runtime_perf;

// The pump's measurements: the end of the pump (the guest's work runs from there to the next pump), a
// pacer sleep, and the overlay capture (1) and code provider poll (2) spans.
void runtime_perf_frame_end();
void pump_note_pacer_wait(u64 ns);
void runtime_perf_note_span(int span, u64 ns);

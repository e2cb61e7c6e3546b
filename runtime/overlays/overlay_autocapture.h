// Automatic capture: code that keeps running in the interpreter is snapshotted and handed to the code
// provider without waiting for the next disc load. The host pump ticks it once a frame
// (overlay_autocapture_tick, pump_hooks.h); the start-up worker switches it on once autocompile has a
// command, and shutdown ends it. Everything but the writer thread runs on the emulation thread; the
// getters are read by the debug server from its own thread without locks.
#pragma once

#include "psx_types.h"

struct PsxCodeProvider;

void overlay_autocapture_set_enabled(int enabled);
// A committed capture the provider has not had yet (the one a session left, found at the next start):
// its digest is handed over at the first tick, as a snapshot's is, so that what no compile built yet
// is built now. Called before the emulation thread ticks.
void overlay_autocapture_offer(u64 digest);
// Waits for a commit in progress. A snapshot that was never committed goes to the preserve writer, so
// overlay_capture_wait_pending (overlay_capture.h), the next shutdown step, still writes it.
void overlay_autocapture_shutdown();

// One tick with the given provider, frame and time in milliseconds; overlay_autocapture_tick passes the
// active provider, the VBlank count and the monotonic clock.
void overlay_autocapture_tick_at(const PsxCodeProvider* provider, u64 frame, u64 now_ms);
// Takes a snapshot of all RAM and starts the "overlay-capture-write" thread on it; 0 when the snapshot
// or the thread could not be had.
int autocap_write_start();
// Offers the pending capture's digest to the provider (at `frame`, at the time of the last tick).
void autocap_provider_request_try(const PsxCodeProvider* provider, u64 frame);
// The game ended on its own and the provider is idle: the last sample, so that code that ran since the
// last one is compiled in this session rather than the next. A commit in progress is joined and one that
// failed is tried again at once; then the next capture is handed over as a tick hands it over: the one
// waiting for the provider, else a snapshot of what the interpreter ran since the last sample, committed
// on this thread when the work passes the tick's thresholds (no interval, cool-down or disc load puts it
// off now). 1 when the provider started a compile of it; call again once that compile has ended, until 0.
int overlay_autocapture_game_ended(const PsxCodeProvider* provider, u64 frame);

// Each output may be null.
void overlay_autocapture_get_status(int* enabled, u32* triggers, u64* last_dispatch_delta);
u64 overlay_autocapture_last_insns_delta();
// The backoff multiplier (1 to 64) and the requests found futile: the same capture with the same
// number of valid candidates as at the last accepted request.
void overlay_autocapture_get_futility(u32* multiplier, u32* futile);
// Why the last tick stopped: "none" (it sampled), "write-join", "write-retry", "provider-pending",
// "disabled", "write-busy" or "interval".
const char* overlay_autocapture_gate_name();
// Milliseconds since the last sample (0 before the first, or when the clock reads earlier).
u64 overlay_autocapture_ms_since_sample();
// The capture's started latch, the write state (0 idle, 1 committing, 2 done and waiting to be joined),
// whether a snapshot waits with its failed commits, and whether a digest waits for the provider with its
// failed hand-overs.
void overlay_autocapture_get_gates(int* started, int* write_state, int* job_pending, u32* job_retries,
                                   int* provider_pending, u32* provider_attempts);

// Tests: blocks while a commit is in progress; forgets all state (joining the writer first).
void overlay_autocapture_wait_writer();
void overlay_autocapture_reset();

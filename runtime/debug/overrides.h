// What a debugger forces on the console: the pads (a held button word a port, a timed route of button
// words for port 1, the analog axes and triggers, a host-side pad layer, the pad type and presence), the
// turbo flag, and two watches on dispatches into RAM code: the cycle watch, which times the guest between
// an anchor address and an end address (or notes each pass of the anchor), and the dirty-RAM break, a
// one-shot catch of the first dispatch into an address range. Start-up arms some of them from the
// environment; the input and run-control commands set them through the setters below. All of it lives on
// the emulation thread.
#pragma once

#include "psx_types.h"

struct CPUState;

// Set when the debug server starts (debug_server_init): from then on the front end's pad sampling asks
// the queries below once a frame and port, and the pump adds the turbo flag to fast forward.
extern int g_debug_overrides_live;

// ---- Queries of the pad sampling ----

// The button word (active low) to report for port 1 this frame, or -1 for none. Each call consumes one
// frame of the route or of a timed override, so the last frame of a timed override still reports it.
int debug_server_get_input_override();
int debug_server_get_input_override_port2();  // the same for port 2, which has no route
// When the axis override is on, stores the four axis bytes (left X in the low byte, then left Y, right X,
// right Y) and returns 1; else 0.
int debug_server_get_axis_override(u32* axes);
int debug_server_get_trigger_override(i32* left, i32* right);
// When the host pad layer is on, fills the pointers given (any may be null) and returns 1; else 0.
int debug_server_get_host_pad(u16* buttons, u32* axes, u8* left_trigger, u8* right_trigger);
int debug_server_get_pad_type_override();                    // 0, 1 or 2, -1 automatic
int debug_server_get_pad_connected_override(unsigned port);  // 1, 0, -1 automatic (and for ports above 1)
int debug_server_turbo_enabled();

// ---- Setters of the input commands ----

constexpr int kDebugInputRouteSteps = 4096;

// A held button word for port index 0 or 1 (-1 releases it) for `frames` frames (0: until changed).
void debug_server_set_input_override(unsigned port, i32 buttons, i32 frames);
void debug_server_input_route_clear();
// Adds a step: its button word for `frames` frames (0 holds the step until the route is cleared). False
// when the route is full.
bool debug_server_input_route_append(u32 frames, u16 buttons);
// Plays the route from its first step once the frame counter reaches `start_frame`; false when it is
// empty.
bool debug_server_input_route_start(u64 start_frame);
// Stops playback: the step index stays unless `rewind`, which also moves it back to the first step.
void debug_server_input_route_stop(bool rewind = false);

// What the input commands report: every pad field as it stands (-1 where it overrides nothing).
struct DebugInputOverrideStatus {
    i32 buttons, frames;        // port 1
    i32 buttons_p2, frames_p2;  // port 2
    i32 pad_type;
    i32 connected[2];
    i32 axis_on;
    u32 axes;  // left X in the low byte, then left Y, right X, right Y
    i32 trigger_on, trigger_lt, trigger_rt;
    i32 host_layer;
    u16 host_buttons;
    u32 host_axes;
    u8 host_lt, host_rt;
};
void debug_server_input_override_status(DebugInputOverrideStatus* out);

struct DebugInputRouteStatus {
    int active;
    u32 steps, index, remaining;
    u64 start_frame;
};
void debug_server_input_route_status(DebugInputRouteStatus* out);
void debug_server_set_axis_override(int on, u32 axes);
void debug_server_set_trigger_override(int on, i32 left, i32 right);
void debug_server_set_host_pad(int on, u16 buttons, u32 axes, u8 left_trigger, u8 right_trigger);
void debug_server_set_pad_type_override(i32 type);                       // 0..2, -1 automatic; others ignored
void debug_server_set_pad_connected_override(unsigned port, i32 state);  // 1, 0, -1; other ports ignored
void debug_server_set_turbo(int on);

// Holds player 1 at rest from the first frame on: no button, every axis centred, and the pad type given
// (0, 1 or 2).
void debug_override_cold_boot_pad(i32 pad_type);

// ---- Cycle watch and dirty-RAM break ----

constexpr int kCycleWatchRing = 1024;

struct CycleWatchHit {
    u32 index;
    u32 phys;
    u64 cycles;  // the guest cycle of a point hit, or the cycles from anchor to end of a region
};

// Disarms, stores the anchor and end (raw and physical; an end of 0 watches the anchor alone) and the
// limit (1..1,024), clears the hits and the ring, and arms.
void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits);
void cycle_watch_disarm();
// Disarms and forgets the anchor, the end and the hits; the limit stays.
void cycle_watch_clear();

struct CycleWatchStatus {
    int armed;
    u32 anchor_raw, end_raw, anchor_phys, end_phys;
    int in_region;
    u32 max_hits, hits;
};
void cycle_watch_status(CycleWatchStatus* out);
// Hit `i` (0 .. hits - 1) into `out`; false past the hits recorded.
bool cycle_watch_hit(u32 i, CycleWatchHit* out);

// Arms the one-shot break on the first dispatch into [low, high), forgetting the last catch (its address,
// registers and frame); the hit count stays.
void debug_server_dirty_break_arm(u32 low, u32 high);
void debug_server_dirty_break_disarm();

struct DirtyBreakStatus {
    int active;
    u32 low, high;
    u64 hits;
    // The last break: its address, the caller's registers and the low 32 bits of the frame counter.
    u32 target, ra, a0, a1, a2, a3, sp, frame;
};
void debug_server_dirty_break_status(DirtyBreakStatus* out);

// One dispatch into RAM code at `address` (`cpu` may be null): feeds the cycle watch and fires the break
// when it is armed and the address is in its range; 1 when it fired. The break records the dispatch and
// disarms; it does not hold the guest, since nothing could let it go on.
int debug_server_dirty_break_maybe_pause(u32 address, CPUState* cpu);

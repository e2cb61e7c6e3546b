/*
 * Keeps the pad values and dispatch watches that a debugger forces on the console, as static
 * variables that setters overwrite and queries report. The button queries also count frames down,
 * so an extra call in a frame shortens a timed override or a route. For port 1 a playing route
 * wins over the held word. Dispatches enter through debug_server_dirty_break_maybe_pause, which
 * feeds the cycle watch before it tests the dirty-RAM break. A change to either watch's armed flag
 * has to reach publish_watch_flag, or the dispatch path keeps acting on the old state. Nothing is
 * locked, so one thread must make all the calls.
 */
#include "debug/overrides.h"

#include <cstring>

#include "core/frame_count.h"
#include "core/service_debug.h"
#include "debug/debug_server.h"
#include "psx_cpu.h"
#include "psx_cycles.h"

int g_debug_overrides_live = 0;

namespace {

struct RouteStep {
    u32 frames;  // 0 holds the step
    u16 buttons;
};

// Pad overrides.
i32 s_input_override = -1;  // port 1's word, -1 none
i32 s_input_frames = 0;     // frames left, 0 no limit
i32 s_input_override_p2 = -1;
i32 s_input_frames_p2 = 0;
bool s_input_route_active = false;
// Equals the step count once the last step has run out, so it must be tested before it indexes the
// route.
u32 s_input_route_index = 0;
i32 s_input_route_count = 0;
u64 s_input_route_start_frame = 0;
u32 s_input_route_remaining = 0;  // frames left in the current step, 0 hold it
RouteStep s_input_route[kDebugInputRouteSteps];
i32 s_axis_override = 0;
u32 s_axis_st = 0x80808080;
i32 s_trigger_override = 0;
i32 s_trigger_lt = 0, s_trigger_rt = 0;
bool s_host_layer = false;
// Button words are active low: all ones means that nothing is pressed.
u16 s_host_buttons = 0xFFFF;
u32 s_host_axes = 0x80808080;
u8 s_host_lt = 0, s_host_rt = 0;
i32 s_pad_type_override = -1;
i32 s_pad_connected_override[2] = {-1, -1};
i32 s_turbo_enabled = 0;

// Cycle watch.
i32 s_cyc_watch_armed = 0;
u32 s_cyc_watch_anchor_raw = 0, s_cyc_watch_end_raw = 0;
u32 s_cyc_watch_anchor_phys = 0, s_cyc_watch_end_phys = 0;  // an end of 0 watches the anchor alone
bool s_cyc_watch_in_region = false;
u64 s_cyc_watch_region_start = 0;
u32 s_cyc_watch_max_hits = 16;
u32 s_cyc_watch_hits = 0;
// The last dispatch seen: the dispatcher and the interpreter may both report one dispatch.
u32 s_cyc_watch_last_phys = 0xFFFFFFFF;
u64 s_cyc_watch_last_cycle = ~0ull;
CycleWatchHit s_cyc_watch_ring[kCycleWatchRing];

// Dirty-RAM break.
i32 s_dirty_break_active = 0;
u32 s_dirty_break_lo = 0, s_dirty_break_hi = 0;  // [low, high)
u64 s_dirty_break_hits = 0;
u32 s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;
u32 s_dirty_break_a0 = 0, s_dirty_break_a1 = 0, s_dirty_break_a2 = 0, s_dirty_break_a3 = 0;

// Keeps the low 29 bits, so that the cached and uncached views of one address compare equal:
// 0x80044580 and 0xA0044580 both become 0x00044580.
constexpr u32 kPhysMask = 0x1FFFFFFF;

// The dispatch path tests one flag of the console's; it is set while either watch wants dispatches.
void publish_watch_flag() { core_service_set_dispatch_watch((s_cyc_watch_armed || s_dirty_break_active) ? 1 : 0); }

// Takes the word before counting down, so the last frame still gets it. With 2 frames left, two
// calls return the word and the third returns -1. A count of 0 is never decremented, which is what
// makes it unlimited.
int timed_word(i32* word, i32* frames)
{
    const i32 taken = *word;
    if (taken >= 0 && *frames > 0 && --*frames == 0)
        *word = -1;
    return taken;
}

// Has no bounds test of its own: callers must come here only while the hits are below the limit,
// which cycle_watch_arm keeps within the ring.
void cycle_watch_record(u32 phys, u64 cycles)
{
    s_cyc_watch_ring[s_cyc_watch_hits] = CycleWatchHit{s_cyc_watch_hits, phys, cycles};
    ++s_cyc_watch_hits;
}

// Clears the armed flag itself when the limit is reached but does not publish that; the caller
// compares the flag afterwards.
void cycle_watch_feed(u32 address)
{
    const u32 phys = address & kPhysMask;
    const u64 now = psx_get_cycle_count();
    // A repeat counts as the same dispatch only if the cycle matches too, so a loop that returns
    // to the anchor at a later cycle is still noted.
    if (phys == s_cyc_watch_last_phys && now == s_cyc_watch_last_cycle)
        return;
    s_cyc_watch_last_phys = phys;
    s_cyc_watch_last_cycle = now;
    // The masked end decides the mode. Here each pass of the anchor is a hit that carries the
    // absolute cycle count.
    if (s_cyc_watch_end_phys == 0) {
        if (phys == s_cyc_watch_anchor_phys && s_cyc_watch_hits < s_cyc_watch_max_hits)
            cycle_watch_record(phys, now);
        if (s_cyc_watch_hits >= s_cyc_watch_max_hits)
            s_cyc_watch_armed = 0;
        return;
    }
    if (!s_cyc_watch_in_region) {
        // Once a region is open, further passes of the anchor are ignored, so the time runs from
        // the first pass. With the anchor at cycle 100, again at 150 and the end at 400, the hit
        // reads 300.
        if (phys == s_cyc_watch_anchor_phys) {
            s_cyc_watch_region_start = now;
            s_cyc_watch_in_region = true;
        }
        return;
    }
    if (phys == s_cyc_watch_end_phys) {
        cycle_watch_record(phys, now - s_cyc_watch_region_start);
        // Closing the region lets the next pass of the anchor open a new one. If anchor and end
        // are the same address, its passes open and close regions in turn.
        s_cyc_watch_in_region = false;
        if (s_cyc_watch_hits >= s_cyc_watch_max_hits)
            s_cyc_watch_armed = 0;
    }
}

}  // namespace

int debug_server_get_input_override()
{
    // Until the start frame comes, the held word below is reported and its countdown runs; while
    // the route plays, that countdown stands still.
    if (s_input_route_active && s_input_route_index < static_cast<u32>(s_input_route_count) &&
        frame_count_read() >= s_input_route_start_frame) {
        const int word = s_input_route[s_input_route_index].buttons;
        // A step of 0 frames never reaches the decrement, which would wrap the unsigned counter.
        if (s_input_route_remaining == 0)
            return word;
        // The step moves on after its word was taken, so the new word shows on the next call.
        // Steps {2, A} and {0, B} give A, A, then B on every later call.
        if (--s_input_route_remaining == 0) {
            if (++s_input_route_index < static_cast<u32>(s_input_route_count))
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = false;
        }
        return word;
    }
    return timed_word(&s_input_override, &s_input_frames);
}

int debug_server_get_input_override_port2() { return timed_word(&s_input_override_p2, &s_input_frames_p2); }

int debug_server_get_axis_override(u32* axes)
{
    if (!s_axis_override)
        return 0;
    if (axes)
        *axes = s_axis_st;
    return 1;
}

int debug_server_get_trigger_override(i32* left, i32* right)
{
    if (!s_trigger_override)
        return 0;
    if (left)
        *left = s_trigger_lt;
    if (right)
        *right = s_trigger_rt;
    return 1;
}

int debug_server_get_host_pad(u16* buttons, u32* axes, u8* left_trigger, u8* right_trigger)
{
    if (!s_host_layer)
        return 0;
    if (buttons)
        *buttons = s_host_buttons;
    if (axes)
        *axes = s_host_axes;
    if (left_trigger)
        *left_trigger = s_host_lt;
    if (right_trigger)
        *right_trigger = s_host_rt;
    return 1;
}

int debug_server_get_pad_type_override() { return s_pad_type_override; }

int debug_server_get_pad_connected_override(unsigned port) { return port > 1 ? -1 : s_pad_connected_override[port]; }

int debug_server_turbo_enabled() { return s_turbo_enabled != 0 ? 1 : 0; }

void debug_server_set_input_override(unsigned port, i32 buttons, i32 frames)
{
    if (port > 1)
        return;
    // Masking to 16 bits keeps a forced word from ever being negative, so it cannot be confused
    // with the -1 that means none.
    const i32 word = buttons < 0 ? -1 : buttons & 0xFFFF;
    // A release or a negative frame count stores 0, so no old countdown is left to act on a later
    // word.
    const i32 left = word < 0 || frames < 0 ? 0 : frames;
    if (port == 0) {
        s_input_override = word;
        s_input_frames = left;
    } else {
        s_input_override_p2 = word;
        s_input_frames_p2 = left;
    }
}

void debug_server_input_route_clear()
{
    // The old steps stay in the array; the count of 0 hides them until new ones are appended over
    // them.
    s_input_route_active = false;
    s_input_route_index = 0;
    s_input_route_count = 0;
    s_input_route_remaining = 0;
}

bool debug_server_input_route_append(u32 frames, u16 buttons)
{
    if (s_input_route_count >= kDebugInputRouteSteps)
        return false;
    s_input_route[s_input_route_count++] = RouteStep{frames, buttons};
    return true;
}

// Playback begins at the first step even after a stop that kept the index, and a start frame
// already past begins it on the next query.
bool debug_server_input_route_start(u64 start_frame)
{
    if (s_input_route_count <= 0)
        return false;
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    s_input_route_start_frame = start_frame;
    s_input_route_active = true;
    return true;
}

void debug_server_input_route_stop(bool rewind)
{
    s_input_route_active = false;
    s_input_route_remaining = 0;
    if (rewind)
        s_input_route_index = 0;
}

void debug_server_input_override_status(DebugInputOverrideStatus* out)
{
    if (!out)
        return;
    *out = DebugInputOverrideStatus{
        s_input_override,  s_input_frames,      s_input_override_p2,
        s_input_frames_p2, s_pad_type_override, {s_pad_connected_override[0], s_pad_connected_override[1]},
        s_axis_override,   s_axis_st,           s_trigger_override,
        s_trigger_lt,      s_trigger_rt,        s_host_layer ? 1 : 0,
        s_host_buttons,    s_host_axes,         s_host_lt,
        s_host_rt};
}

void debug_server_input_route_status(DebugInputRouteStatus* out)
{
    if (!out)
        return;
    *out = DebugInputRouteStatus{s_input_route_active ? 1 : 0, static_cast<u32>(s_input_route_count),
                                 s_input_route_index, s_input_route_remaining, s_input_route_start_frame};
}

void debug_server_set_axis_override(int on, u32 axes)
{
    s_axis_override = on ? 1 : 0;
    s_axis_st = axes;
}

void debug_server_set_trigger_override(int on, i32 left, i32 right)
{
    s_trigger_override = on ? 1 : 0;
    s_trigger_lt = left;
    s_trigger_rt = right;
}

void debug_server_set_host_pad(int on, u16 buttons, u32 axes, u8 left_trigger, u8 right_trigger)
{
    s_host_layer = on != 0;
    s_host_buttons = buttons;
    s_host_axes = axes;
    s_host_lt = left_trigger;
    s_host_rt = right_trigger;
}

void debug_server_set_pad_type_override(i32 type)
{
    // An out-of-range type leaves the current override in force instead of releasing it.
    if (type >= -1 && type <= 2)
        s_pad_type_override = type;
}

void debug_server_set_pad_connected_override(unsigned port, i32 state)
{
    if (port <= 1 && state >= -1 && state <= 1)
        s_pad_connected_override[port] = state;
}

void debug_server_set_turbo(int on) { s_turbo_enabled = on ? 1 : 0; }

void debug_override_cold_boot_pad(i32 pad_type)
{
    // The 0 frames make the hold unlimited; it lasts until another setter replaces it. Only port 1
    // gets a button word, while the axis and pad type overrides are not stored by port.
    s_input_override = 0xFFFF;
    s_input_frames = 0;
    s_axis_override = 1;
    s_axis_st = 0x80808080;
    s_pad_type_override = pad_type;
}

void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits)
{
    // Disarmed while the fields change and armed again as the last step before publishing.
    s_cyc_watch_armed = 0;
    s_cyc_watch_anchor_raw = anchor;
    s_cyc_watch_end_raw = end;
    s_cyc_watch_anchor_phys = anchor & kPhysMask;
    s_cyc_watch_end_phys = end & kPhysMask;
    s_cyc_watch_in_region = false;
    s_cyc_watch_region_start = 0;
    // The upper bound protects the ring, which is indexed by the hit count: 0 becomes 1 and 5,000
    // becomes 1,024.
    s_cyc_watch_max_hits = max_hits < 1 ? 1 : max_hits > kCycleWatchRing ? kCycleWatchRing : max_hits;
    s_cyc_watch_hits = 0;
    // No masked address can equal this value, so the first dispatch after arming is never taken
    // for a repeat.
    s_cyc_watch_last_phys = 0xFFFFFFFF;
    s_cyc_watch_last_cycle = ~0ull;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    s_cyc_watch_armed = 1;
    publish_watch_flag();
}

void cycle_watch_disarm()
{
    // The recorded hits stay readable; a region still open is dropped without a hit.
    s_cyc_watch_armed = 0;
    s_cyc_watch_in_region = false;
    publish_watch_flag();
}

void cycle_watch_clear()
{
    cycle_watch_disarm();
    s_cyc_watch_hits = 0;
    s_cyc_watch_anchor_raw = s_cyc_watch_end_raw = 0;
    s_cyc_watch_anchor_phys = s_cyc_watch_end_phys = 0;
    s_cyc_watch_region_start = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
}

void cycle_watch_status(CycleWatchStatus* out)
{
    if (!out)
        return;
    *out = CycleWatchStatus{s_cyc_watch_armed,       s_cyc_watch_anchor_raw, s_cyc_watch_end_raw,
                            s_cyc_watch_anchor_phys, s_cyc_watch_end_phys,   s_cyc_watch_in_region ? 1 : 0,
                            s_cyc_watch_max_hits,    s_cyc_watch_hits};
}

bool cycle_watch_hit(u32 i, CycleWatchHit* out)
{
    // The ring never wraps, so index 0 is the oldest hit and entries at or past the hit count hold
    // nothing.
    if (i >= s_cyc_watch_hits || !out)
        return false;
    *out = s_cyc_watch_ring[i];
    return true;
}

void debug_server_dirty_break_arm(u32 low, u32 high)
{
    // The bounds are kept as given, with no masking, so they must use the same address form as the
    // dispatches reported. Equal bounds make an empty range that never fires.
    s_dirty_break_lo = low;
    s_dirty_break_hi = high;
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_sp = s_dirty_break_frame = 0;
    s_dirty_break_a0 = s_dirty_break_a1 = s_dirty_break_a2 = s_dirty_break_a3 = 0;
    s_dirty_break_active = 1;
    publish_watch_flag();
}

void debug_server_dirty_break_disarm()
{
    // The range and the last catch remain for the status query.
    s_dirty_break_active = 0;
    publish_watch_flag();
}

void debug_server_dirty_break_status(DirtyBreakStatus* out)
{
    if (!out)
        return;
    *out = DirtyBreakStatus{s_dirty_break_active, s_dirty_break_lo, s_dirty_break_hi, s_dirty_break_hits,
                            s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1,
                            s_dirty_break_a2,     s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame};
}

// Nothing holds the guest: the commands that would let a held guest go on do not exist, so a stop could
// never end. The dirty-RAM break records its catch and the guest runs on.
void debug_server_wait_if_paused() {}

int debug_server_dirty_break_maybe_pause(u32 address, CPUState* cpu)
{
    if (s_cyc_watch_armed) {
        cycle_watch_feed(address);
        // The feed may just have used up its last hit; publishing here lets the dispatch path stop
        // reporting, unless the break is still armed.
        if (!s_cyc_watch_armed)
            publish_watch_flag();
    }
    if (!s_dirty_break_active || address < s_dirty_break_lo || address >= s_dirty_break_hi)
        return 0;
    // Disarming first makes this one-shot: later dispatches into the range leave the catch
    // untouched until the break is armed again. The published flag stays 1 if the cycle watch
    // still needs dispatches.
    s_dirty_break_active = 0;
    publish_watch_flag();
    ++s_dirty_break_hits;
    s_dirty_break_target = address;
    // MIPS register numbers: 31 is ra, 4 to 7 are a0 to a3 and 29 is sp. Without a CPU state they
    // read 0, while the address and frame are still recorded.
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<u32>(frame_count_read());
    return 1;
}

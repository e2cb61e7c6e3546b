/*
 * Prints traces of the Start button to standard error, controlled by environment switches that are
 * read on first use and then cached. One trace logs every sample handed to it with the value seen
 * at each input stage; the other logs what a slot received per simulation step and leaves out
 * repeats. The remaining switches just report their state to callers. Switches, counters and slot
 * records are atomics, and the lines are numbered so that their order can be recovered.
 */
#include "frontend/diag/start_diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/host_services.h"

namespace {

constexpr unsigned kStartBit = 0x0008;  // the pad word is active low

// A switch: -1 not read yet, then 0 or 1 for the rest of the run.
struct Switch {
    const char* variable;
    const char* message;  // printed once when it turns on; null for none
    // Pushes the message out at once, so it is not left in a buffer if standard error is
    // redirected and the run ends abruptly.
    bool flush;
    std::atomic<int> state{-1};
};

Switch s_bisect{"PSX_START_BISECT",
                "kivrel: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; hold Start "
                "1s offline + online; compare streams)\n",
                true};
Switch s_no_gc_update{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                      "kivrel: start-bisect NO GameControllerUpdate in admit spin\n", false};
Switch s_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "kivrel: start-bisect NO TipHold capture refresh\n", false};
Switch s_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "kivrel: start-bisect NO catch-up budget\n", false};
Switch s_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE", "kivrel: start-bisect NO Replay tip produce\n", false};
// Has no message, so turning it on prints nothing here.
Switch s_spin{"PSX_START_BISECT_SPIN", nullptr, false};
Switch s_consumer{"PSX_START_CONSUMER",
                  "kivrel: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold Start "
                  "offline + online; compare game-visible timelines)\n",
                  true};

// Each trace numbers its own lines, so one trace does not leave gaps in the other's numbering.
std::atomic<unsigned> s_bisect_lines{0};
std::atomic<int> s_consumer_frames{0};
std::atomic<unsigned> s_consumer_lines{0};

// The last consumer line of each slot.
struct SlotTrace {
    std::atomic<int> sim{0};
    std::atomic<int> start{0};
    std::atomic<bool> seen{false};
};
SlotTrace s_slots[2];

int query(Switch& sw)
{
    // Later calls stop at this load, so the environment is not searched for every sample.
    int state = sw.state.load(std::memory_order_acquire);
    if (state >= 0)
        return state;
    const char* value = psx_env_value(sw.variable);
    // Only the exact text "1" turns a switch on; unset, empty, "0" and "true" all give 0.
    int on = value && !std::strcmp(value, "1") ? 1 : 0;
    sw.state.store(on, std::memory_order_release);
    if (on && sw.message) {
        std::fputs(sw.message, stderr);
        if (sw.flush)
            std::fflush(stderr);
    }
    return on;
}

// A negative value means the stage has no sample and prints "na"; any other non-zero value prints
// "1".
const char* sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

// A 32-bit unsigned holds about 49.7 days of milliseconds and then starts again at 0, so times are
// best compared by difference.
unsigned wall_ms() { return static_cast<unsigned>(psx_host_mono_ms()); }

}  // namespace

extern "C" {

int psx_start_bisect_enabled() { return query(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit() { return query(s_no_gc_update); }
int psx_start_bisect_no_tiphold_capture() { return query(s_no_tiphold); }
int psx_start_bisect_no_catchup() { return query(s_no_catchup); }
int psx_start_bisect_no_replay_produce() { return query(s_no_replay); }
int psx_start_bisect_spin_log() { return query(s_spin); }
int psx_start_consumer_enabled() { return query(s_consumer); }

void psx_start_bisect_log(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim)
{
    if (!psx_start_bisect_enabled())
        return;
    unsigned n = s_bisect_lines.fetch_add(1) + 1;
    std::fprintf(stderr,
                 "kivrel: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 n, "offline", path ? path : "?", wall_ms(), static_cast<unsigned>(sim), sample_text(sdl),
                 sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

unsigned psx_start_consumer_offline_frame()
{
    // Returning 0 for a disabled trace is unambiguous because counted frames start at 1; the
    // counter does not advance while the trace is off.
    if (!psx_start_consumer_enabled())
        return 0;
    return static_cast<unsigned>(s_consumer_frames.fetch_add(1) + 1);
}

void psx_start_consumer_note(unsigned slot, int sim, unsigned buttons)
{
    // s_slots has two entries, so this bound also protects the index below.
    if (!psx_start_consumer_enabled() || slot > 1)
        return;
    SlotTrace& trace = s_slots[slot];
    // A pressed button is a 0 bit: 0xFFF7 gives start = 1 and 0xFFFF gives 0.
    int start = (buttons & kStartBit) == 0 ? 1 : 0;
    const char* edge = "-";
    if (trace.seen.load()) {
        int last_start = trace.start.load();
        // The same step with the same Start state is a repeat and prints nothing. A new step
        // prints even when Start is unchanged, with "-" as its edge.
        if (last_start == start && trace.sim.load() == sim)
            return;
        // The down arrow marks a press and the up arrow a release. A slot's first line keeps "-"
        // because there is nothing to compare it with.
        if (last_start != start)
            edge = start ? "\u2193" : "\u2191";
    }
    unsigned n = s_consumer_lines.fetch_add(1) + 1;
    std::fprintf(stderr,
                 "kivrel: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 n, "offline", static_cast<unsigned>(sim), static_cast<int>(slot), start, edge, buttons & 0xFFFFu,
                 wall_ms(), 0);
    std::fflush(stderr);
    trace.sim.store(sim);
    trace.start.store(start);
    // Stored last, so a reader that finds `seen` true also finds `sim` and `start` filled in.
    trace.seen.store(true);
}

}  // extern "C"

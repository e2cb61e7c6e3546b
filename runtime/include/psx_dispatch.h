// The dispatcher as generated code and BIOS modules reach it: the loop over one back end's table, the
// marks a module's constructor makes, and the in-place call of a generated `jal` with what its sites
// keep (psx_direct_call.h holds the inline form generated code calls).
#pragma once

#include "psx_bios.h"
#include "psx_code_tracking.h"
#include "psx_cpu.h"
#include "psx_interp_status.h"
#include "psx_sampled_word.h"

#include <cstddef>
#include <cstring>

extern u64 g_psx_bail_flattened;                 // the bails the dispatch records have flattened
extern PsxSampledWord<u32> g_psx_last_fn_entry;  // the entry of the generated function last entered

// The loop itself, over one back end's dispatch table (rows sorted by physical address).
void psx_dispatch_impl(CPUState* cpu, u32 pc, u32 ret, const PsxBiosDispatchEntry* table, u32 count);

// A generated call that stays on the host stack: while the function running was run by a step of the
// loop and nothing watches dispatches, a `jal` to a compiled function of the same tables calls it in
// place and goes on at its return address, making every record and check the loop's two steps (into
// the callee, back to the return address) would have made. Anything else leaves for the loop as usual.
// Each table a loop runs over (its rows and their count) is given a key of its own, never 0, when a loop
// starts over it after a loop over another; the runner of a function that no step of a loop ran holds
// kPsxDirectNoLoop, which no site keeps. The sites keep another key, given the same way to each table and
// return address a loop runs with, so that a site's kept answer also stands for its target not being the
// loop's return address, which the full test found.
constexpr u32 kPsxDirectNoLoop = 0xFFFFFFFF;
struct PsxDirectRunner {
    u32 loop = kPsxDirectNoLoop;   // the key of the loop's table
    u32 ret = 0;                   // the loop's return address
    u32 sites = kPsxDirectNoLoop;  // the key of the loop's table with its return address
};
// What a site's kept answer is tested against, the runner's `sites` key and the epoch side by side, so that
// the site's two words are tested as one.
struct alignas(8) PsxDirectNow {
    PsxDirectRunner runner;  // the loop that runs the function now running
    // Moves whenever something a call site's kept answer stands on changes: a kept route or row, the text
    // tables, the text window, the RAM size, a span's bounds, the vsync query function, the code
    // generation, the text epoch, the bails flattened (a dispatch record notes each new one, and the full
    // test's step makes one) and whether something watches (g_psx_direct_watched).
    u32 epoch = 1;
};
extern PsxDirectNow g_psx_direct_now;
extern u32 g_psx_direct_depth;  // direct calls on the host stack; bounded, reset by the loop
constexpr u32 kPsxDirectDepthLimit = 64;

// A fall-through into the next function is a plain host call, not a step of the loop: the next function
// runs for no loop, so its calls leave for the loop, as they did before calls were made in place. In
// place, they would run inside the function that fell through, one nesting level of the cycle batch
// deeper than the loop's own steps run them.
inline void psx_fall_through_call(CPUState* cpu, void (*fn)(CPUState*))
{
    const PsxDirectRunner saved = g_psx_direct_now.runner;
    g_psx_direct_now.runner = PsxDirectRunner{};
    fn(cpu);
    g_psx_direct_now.runner = saved;
}
extern u64 g_psx_direct_calls;  // calls made in place
// The callee a call made in place has just entered with nothing called since its interrupt check answered,
// and the load and store tests of the caller's quiet copy that passed (`known` bits 0 and 1), for the
// callee's first quiet copy (psx_gen_call_entered); null once that callee took them.
// The top bit, kPsxCallBoardQuiet: the caller's copy knew the board quiet at the call.
extern void (*g_psx_call_known_for)(CPUState*);
extern u32 g_psx_call_known;
constexpr u32 kPsxCallBoardQuiet = 1u << 31;

// Nonzero while something watches the loop's steps: a lockstep function watch, precise slices, a mod
// guest function, the BIOS hook, a function override, a dispatch service hook, the parity trace, a
// function-entry ring that keeps entries or waits for the game start, or the two short rings armed for a
// reader. No site keeps an answer while it is set, and the epoch moves whenever it changes, so that a
// site's stamp stands for it and for each of them.
extern u32 g_psx_direct_watched;
// The interpreter's instruction count at which a full test last found the exit pump's gap short: while
// the count stands, the gap has not grown and its high mark already holds it.
extern u64 g_psx_direct_gap_insns;

// What a site keeps of the counters its answer stands on: the epoch, which every one of them moves.
[[gnu::always_inline]] inline u32 psx_direct_stamp() { return g_psx_direct_now.epoch; }

// What one call site (the step into the callee, or the step back) found when its full test passed: the
// target's kept route and row stood for the loop of that table and return address (the runner's `sites`)
// at the stamp, and the target is one the loop's step takes no other way for. Zero, which no key is,
// until then.
struct alignas(8) PsxDirectSite {
    u32 key, stamp;
};
static_assert(offsetof(PsxDirectNow, epoch) == offsetof(PsxDirectNow, runner) + offsetof(PsxDirectRunner, sites) + 4 &&
                  offsetof(PsxDirectSite, stamp) == offsetof(PsxDirectSite, key) + 4,
              "a site's key and stamp lie as the runner's key and the epoch do");
// The site's kept answer is for the loop now running, at the epoch now: its two words against theirs, as one.
[[gnu::always_inline]] inline bool psx_direct_site_current(const PsxDirectSite& site)
{
    u64 kept, now;
    std::memcpy(&kept, &site, sizeof kept);
    std::memcpy(&now,
                reinterpret_cast<const char*>(&g_psx_direct_now) + offsetof(PsxDirectNow, runner) +
                    offsetof(PsxDirectRunner, sites),
                sizeof now);
    return kept == now;
}
// The in-place call's full tests and steps, for a site whose kept answer does not stand or while
// something watches; they keep the site's answer when it passes. The inline forms generated code calls
// (psx_direct_call.h) stand for them otherwise.
// Before the call: 1 when `fn` (the compiled function of `target`) may be called in place; then the
// caller's exit and the loop's step into `target` have been made, up to the function itself.
int psx_direct_call_begin_full(CPUState* cpu, u32 target, void (*fn)(CPUState*), PsxDirectSite* site);
// After the call of `target`, with the direct depth already given back: 1 when the caller `self` goes on
// at `ret` (the loop's step back to `ret` has been made, up to the resume switch); 0 when the caller must
// return at once, leaving the loop what the call left.
int psx_direct_call_return_full(CPUState* cpu, u32 target, u32 ret, void (*self)(CPUState*), PsxDirectSite* site);

void psx_cps_mark_bios_ctor();
void psx_cps_mark_game_ctor();

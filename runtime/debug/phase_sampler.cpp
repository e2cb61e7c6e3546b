/*
 * Samples about once a millisecond what the emulation thread is doing, and counts the result by
 * second and by code address. phase_sampler_main drives phase_sampler_sample, which reads the
 * current phase, updates the bucket of that second and adds an address to one of three hot tables.
 * Counters are atomics with a single writer, the sampling thread, so readers on other threads need
 * no lock but may see counts from slightly different moments.
 */
#include "debug/phase_sampler.h"
#include "debug/debug_service_calls.h"

#include <algorithm>

#include "core/execution_hooks.h"
#include "core/interrupt_state.h"
#include "execution/dirty_ram.h"
#include "platform/clock.h"

namespace {

using Counter = std::atomic<u32>;
using Total = std::atomic<u64>;

// The second each bucket's counts belong to; it tells a current bucket from one left over from an
// earlier round.
Total s_phase_sec[kPhaseBuckets];
Counter s_phase_total[kPhaseBuckets], s_phase_interp[kPhaseBuckets], s_phase_native[kPhaseBuckets],
    s_phase_static[kPhaseBuckets], s_phase_gpu[kPhaseBuckets], s_phase_exc[kPhaseBuckets];
Total s_phase_samples_all{0}, s_phase_interp_all{0}, s_phot_native_total{0}, s_phot_static_total{0};
// Static storage is zero: every slot empty, every count 0.
PhaseHotTable s_phots;  // statically compiled code
PhaseHotTable s_phot;   // native overlay code
PhaseHotTable s_phoi;   // interpreted RAM code

// A separate load and store, not an atomic increment: counts stay right only while one thread does
// all the sampling.
void bump(Counter& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
void bump(Total& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

// The emulation thread's words, read as they are: a sample may be one dispatch late. The phase, the
// exception flag and the last function entered are sampled words by type; the dispatch PC is stored by
// its one writer with a relaxed atomic store.
u32 peek_dispatch_pc() { return __atomic_load_n(&g_dirty_ram_dispatch_pc, __ATOMIC_RELAXED); }

void hot_add(PhaseHotTable& t, u32 address) { phot_add_to(t.addr, t.cnt, &t.drops, address); }

}  // namespace

void phot_add_to(std::atomic<u32>* addr, std::atomic<u64>* cnt, std::atomic<u64>* drops, u32 address)
{
    // Address 0 marks an empty slot, so it can't be stored. Such a sample still counts in the
    // phase totals, which may therefore exceed the sum of a hot table.
    if (address == 0)
        return;
    // Instructions are 4 bytes apart, so the low two bits carry nothing. Neighbouring instructions
    // start probing 2,481 slots apart, modulo the table size.
    const u32 h = (address >> 2) * 2481u;
    for (u32 i = 0; i < kPhaseHotProbe; ++i) {
        // The mask works as a modulo only while kPhaseHotSlots is a power of two.
        const u32 slot = (h + i) & (kPhaseHotSlots - 1);
        const u32 held = addr[slot].load(std::memory_order_relaxed);
        if (held == address) {
            cnt[slot].store(cnt[slot].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        // Entries are never removed, so the first empty slot proves that the address is not
        // further along.
        if (held == 0) {
            // The count first, so that a reader that sees the address sees its count.
            cnt[slot].store(1, std::memory_order_relaxed);
            addr[slot].store(address, std::memory_order_release);
            return;
        }
    }
    // Every slot probed belongs to another address: the sample is counted as dropped and no entry
    // is evicted.
    drops->store(drops->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void phase_sampler_sample(u64 second)
{
    const int b = static_cast<int>(second % kPhaseBuckets);
    // Seconds that are kPhaseBuckets apart share a bucket, so the first sample of a new second
    // clears the old counts. In second 0 the stamp already matches, and the counts are still zero
    // from start-up.
    if (s_phase_sec[b].load(std::memory_order_relaxed) != second) {
        s_phase_sec[b].store(second, std::memory_order_relaxed);
        for (Counter* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[b].store(0, std::memory_order_relaxed);
    }
    bump(s_phase_total[b]);
    bump(s_phase_samples_all);
    switch (g_exec_phase.sampled()) {
    case 1:
        bump(s_phase_interp[b]);
        bump(s_phase_interp_all);
        hot_add(s_phoi, peek_dispatch_pc());
        break;
    case 2:
        bump(s_phase_native[b]);
        bump(s_phot_native_total);
        hot_add(s_phot, g_debug_service_calls.overlay_native_inprogress());
        break;
    case 3:
        bump(s_phase_static[b]);
        bump(s_phot_static_total);
        hot_add(s_phots, g_psx_last_fn_entry.sampled());
        break;
    case 4:
        bump(s_phase_gpu[b]);
        break;
    // Any other phase shows only in the total, so the four phase counts can add up to less than
    // it.
    default:
        break;
    }
    // Tested apart from the phase: a sample taken in an exception counts here and under its phase
    // too.
    if (in_exception.sampled())
        bump(s_phase_exc[b]);
}

void phase_sampler_main()
{
    // Never returns, so it needs a thread of its own. Sleeping 1 ms each round gives at most about
    // 1,000 samples a second.
    for (;;) {
        platform_sleep_ns(1000000);
        phase_sampler_sample(platform_monotonic_ns() / 1000000000u);
    }
}

bool phase_sampler_bucket(int i, PhaseBucket* out)
{
    // A second without samples leaves its bucket as it was, so callers must check the second in
    // the copy before they trust the counts.
    if (i < 0 || i >= kPhaseBuckets || !out)
        return false;
    auto get = [i](const Counter* c) { return c[i].load(std::memory_order_relaxed); };
    *out = PhaseBucket{s_phase_sec[i].load(std::memory_order_relaxed),
                       get(s_phase_total),
                       get(s_phase_interp),
                       get(s_phase_native),
                       get(s_phase_static),
                       get(s_phase_gpu),
                       get(s_phase_exc)};
    return true;
}

void phase_sampler_totals(PhaseTotals* out)
{
    if (out)
        *out = PhaseTotals{
            s_phase_samples_all.load(std::memory_order_relaxed), s_phase_interp_all.load(std::memory_order_relaxed),
            s_phot_native_total.load(std::memory_order_relaxed), s_phot_static_total.load(std::memory_order_relaxed)};
}

const PhaseHotTable& phase_sampler_hot(PhaseHotKind kind)
{
    return kind == PHASE_HOT_NATIVE ? s_phot : kind == PHASE_HOT_INTERP ? s_phoi : s_phots;
}

int phase_sampler_hot_top(PhaseHotKind kind, PhaseHotEntry* out, int max)
{
    if (!out || max <= 0)
        return 0;
    const PhaseHotTable& t = phase_sampler_hot(kind);
    int n = 0;
    for (int slot = 0; slot < kPhaseHotSlots; ++slot) {
        // Pairs with the release store in phot_add_to: once the address is visible, its first
        // count is too.
        const u32 address = t.addr[slot].load(std::memory_order_acquire);
        if (address == 0)
            continue;
        const PhaseHotEntry e{address, t.cnt[slot].load(std::memory_order_relaxed)};
        // Keep the best `max` in order: insert where it belongs, dropping the last when full.
        int at = n < max ? n : max;
        // The strict comparison keeps the earlier slot ahead on equal counts. With max 2 and
        // counts 5, 9, 7 the list goes 5, then 9 5, then 9 7.
        while (at > 0 && out[at - 1].count < e.count)
            --at;
        // Reached only with a full list whose last entry is at least as good.
        if (at >= max)
            continue;
        const int last = n < max ? n : max - 1;
        for (int k = last; k > at; --k)
            out[k] = out[k - 1];
        out[at] = e;
        if (n < max)
            ++n;
    }
    return n;
}

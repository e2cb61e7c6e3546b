/*
 * Catches BIOS entry points through one dispatch hook and answers some of them in host code.
 * psx_bios_hle_configure sets what is on, hook_refresh installs or removes the hook, and
 * bios_hle_dispatch returns 1 when it has handled the call or 0 to let the compiled BIOS run.
 * Event services work on the kernel's own table in guest memory, so emulated and compiled calls
 * share one state. The shell is skipped at most once per configuration unless the flag is reset.
 * While armed, a ring records the calls and folds close repeats together.
 */
#include "execution/bios_hle.h"

#include "core/cycles.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/interrupt_check.h"
#include "execution/traps.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

int (*g_psx_bios_hle_hook)(CPUState*, u32) = nullptr;

namespace {

// Must stay a power of two: slots are found by masking with kRingSize - 1.
constexpr u32 kRingSize = 16384;
constexpr u32 kRepeatWindow = 8;
// Guest addresses of the words that hold the table pointer, table size and process pointer, not
// the values themselves.
constexpr u32 kEventTablePtr = 0xA0000120, kEventTableSize = 0xA0000124, kProcessPtr = 0xA0000108;
constexpr u32 kBlockBytes = 28, kMaxTableBytes = 0x1C01C;
constexpr u32 kClass = 0, kStatus = 4, kSpec = 8, kMode = 12, kHandler = 16;
constexpr u32 kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kDelivered = 0x4000;
constexpr u32 kModeCall = 0x1000, kModeMark = 0x2000;
constexpr u32 kHandleBase = 0xF1000000;
constexpr u32 kExecPhaseCompiledCall = 3;
enum : u32 { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31 };
enum : u8 { kRouteCompiled = 0, kRouteEmulated = 1, kRouteShellSkipped = 2 };

u32 s_call_hle_on = 0, s_boot_skip_on = 0;
u8 s_shell_skipped = 0;
PsxHleRecord s_ring[kRingSize];
u64 s_ring_seq = 0;
u32 s_record_armed = 0;

u32 current_tcb(CPUState* cpu)
{
    const u32 pcb = cpu->read32(kProcessPtr);
    // A null or out-of-RAM pointer is not followed; the record then carries tcb 0.
    if (pcb == 0 || (pcb & PSX_PHYS_MASK) >= g_psx_ram_size)
        return 0;
    return cpu->read32((pcb & PSX_PHYS_MASK) | 0xA0000000u);
}

// A call the hook saw goes into the ring while someone may read it (psx_bios_hle_record_arm): the ring's
// only reader is the debug server, and the kernel's calls come thousands of times a frame.
void hle_record(u32 vector, u32 fn, CPUState* cpu, u32 result, u8 route)
{
    if (!s_record_armed)
        return;
    PsxHleRecord r{};
    r.vec = vector;
    r.fn = fn;
    for (int i = 0; i < 4; i++)
        r.a[i] = cpu->gpr[kA0 + i];
    r.ra = cpu->gpr[kRa];
    r.v0 = result;
    r.tcb = current_tcb(cpu);
    r.route = route;
    r.exc = psx_get_in_exception() ? 1 : 0;
    const u64 now = psx_get_cycle_count();
    // Looking back over several entries folds a polling loop that alternates between a few calls.
    // The smaller bound early on keeps the search off slots not yet written.
    const u64 window = s_ring_seq < kRepeatWindow ? s_ring_seq : kRepeatWindow;
    for (u64 back = 1; back <= window; back++) {
        PsxHleRecord& old = s_ring[(s_ring_seq - back) & (kRingSize - 1)];
        if (old.vec == r.vec && old.fn == r.fn && old.route == r.route && old.a[0] == r.a[0] && old.a[1] == r.a[1] &&
            old.a[2] == r.a[2] && old.a[3] == r.a[3] && old.ra == r.ra && old.v0 == r.v0 && old.tcb == r.tcb &&
            old.exc == r.exc) {
            // A repeat does not advance s_ring_seq, so a reader following the sequence sees no new
            // entry; the old one's count and cycle_last change in place.
            old.repeat++;
            old.cycle_last = now;
            return;
        }
    }
    r.seq = s_ring_seq;
    r.cycle = r.cycle_last = now;
    r.repeat = 1;
    s_ring[s_ring_seq & (kRingSize - 1)] = r;
    s_ring_seq++;
}

// The kernel's event services on its own table; false when the call goes to the compiled BIOS.
bool event_service(CPUState* cpu, u32 fn)
{
    const u32 table = cpu->read32(kEventTablePtr);
    const u32 size = cpu->read32(kEventTableSize);
    // An absent table or an implausible size leaves the call to the compiled BIOS. A size of 448
    // gives 16 blocks.
    if (table == 0 || size < kBlockBytes || size >= kMaxTableBytes)
        return false;
    const u32 n = size / kBlockBytes;
    auto word = [&](u32 index, u32 field) { return cpu->read32(table + kBlockBytes * index + field); };
    auto set = [&](u32 index, u32 field, u32 value) { cpu->write32(table + kBlockBytes * index + field, value); };
    u32* r = cpu->gpr;
    // A handle's index past the table names no block: nothing is written and the call fails.
    const u32 index = r[kA0] & 0xFFFF;
    const bool valid = index < n;
    u32 v0 = 0, cost = 0;
    switch (fn) {
    case 0x07: {  // DeliverEvent(class, spec)
        for (u32 i = 0; i < n; i++) {
            if (word(i, kStatus) != kEnabled || word(i, kClass) != r[kA0] || word(i, kSpec) != r[kA1])
                continue;
            const u32 mode = word(i, kMode), handler = word(i, kHandler);
            // An event in call mode stays enabled after its handler runs. One in mark mode becomes
            // delivered and is not matched again until TestEvent re-enables it.
            if (mode == kModeCall && handler != 0) {
                // The handler is guest code run as a nested call. Its return address is the one
                // the compiled DeliverEvent would use, which tells psx_dispatch_call where the
                // call ends; ra and the phase are put back afterwards.
                const u32 saved_ra = r[kRa], saved_phase = g_exec_phase;
                const u32 anchor = psx_bios_image.deliver_event_ret;
                r[kRa] = anchor;
                g_exec_phase = kExecPhaseCompiledCall;
                // Compared with its later value because earlier jumps may have left the counter
                // non-zero. The break below leaves the loop, not the switch, so v0 and the cost
                // are still set.
                const u64 zero_jumps = g_psx_zero_jumps;
                psx_dispatch_call(cpu, handler, anchor);
                g_exec_phase = saved_phase;
                r[kRa] = saved_ra;
                if (g_psx_zero_jumps != zero_jumps)
                    break;  // the handler jumped to 0, which ends the run: no other handler runs
            } else if (mode == kModeMark) {
                set(i, kStatus, kDelivered);
            }
        }
        v0 = 0;
        // Charged on the table length, whatever matched: 16 blocks cost 228.
        cost = 12 * n + 36;
        break;
    }
    case 0x08: {  // OpenEvent(class, spec, mode, handler)
        u32 i = 0;
        while (i < n && word(i, kStatus) != kFree)
            i++;
        // No free block: the call fails with nothing written.
        if (i == n) {
            v0 = 0xFFFFFFFFu;
            cost = 6 * n + 40;
            break;
        }
        set(i, kClass, r[kA0]);
        set(i, kSpec, r[kA1]);
        set(i, kMode, r[kA2]);
        set(i, kHandler, r[kA3]);
        set(i, kStatus, kDisabled);
        // Block 3 gives handle 0xF1000003, whose low 16 bits lead back to index 3. The event
        // starts disabled, so DeliverEvent passes over it until EnableEvent.
        v0 = kHandleBase | i;
        cost = 6 * (i + 1) + 40;
        break;
    }
    case 0x09:  // CloseEvent(handle)
        if (valid)
            set(index, kStatus, kFree);
        v0 = valid ? 1 : 0;
        cost = 36;
        break;
    case 0x0B:  // TestEvent(handle)
        // Testing consumes the delivery: a second test answers 0 until the event is delivered
        // again.
        if (valid && word(index, kStatus) == kDelivered) {
            set(index, kStatus, kEnabled);
            v0 = 1;
        }
        cost = 40;
        break;
    case 0x0C:  // EnableEvent(handle)
    case 0x0D:  // DisableEvent(handle)
        // A free block stays free, so a stale handle cannot revive a closed event, though the call
        // still answers 1.
        if (valid && word(index, kStatus) != kFree)
            set(index, kStatus, fn == 0x0C ? kEnabled : kDisabled);
        v0 = valid ? 1 : 0;
        cost = 40;
        break;
    default:  // WaitEvent and the rest stay with the compiled BIOS
        // Nothing has been written or charged yet, so the compiled routine starts from the
        // caller's state.
        return false;
    }
    r[kV0] = v0;
    psx_cpu_charge(cost);
    return true;
}

}  // namespace

// Only decides and touches no module state. A wish the BIOS image cannot serve sets an
// "unavailable" flag instead of being dropped silently.
void psx_bios_hle_plan(PsxBiosHlePlan* plan, const PsxBiosHleInputs* in)
{
    if (!plan)
        return;
    *plan = {};
    if (!in)
        return;
    if (in->kernel_hle_wanted) {
        if (in->has_kernel_call_anchor)
            plan->kernel_calls_hle = 1;
        else
            plan->kernel_tier_unavailable = 1;
    }
    // keep_intro cancels the skip that comes with kernel HLE, but not one asked for by fast_boot.
    // Neither skips without a game.
    bool skip_wanted = ((in->kernel_hle_wanted && !in->keep_intro) || in->fast_boot) && in->game_present;
    if (skip_wanted) {
        if (in->has_shell_entry)
            plan->boot_skip = 1;
        else
            plan->boot_skip_unavailable = 1;
    }
}

namespace {

// The dispatcher asks the hook first at every dispatch, which keeps every dispatch off its plain way: it is
// set only while it can act, with kernel calls going high-level, a shell skip still to come, or a reader of
// its record.
void hook_refresh()
{
    // With boot skip alone and no recording, the hook goes away once the shell has been skipped.
    const bool acts = s_call_hle_on || (s_boot_skip_on && !s_shell_skipped) || s_record_armed;
    g_psx_bios_hle_hook = acts ? bios_hle_dispatch : nullptr;
    psx_direct_watch_refresh();
}

}  // namespace

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
    // Without deliver_event_ret there is no return address for event handlers, so the whole call
    // tier stays off.
    s_call_hle_on = call_hle && psx_bios_image.deliver_event_ret != 0 ? 1 : 0;
    s_boot_skip_on = boot_skip && psx_bios_image.shell_entry_phys != 0 ? 1 : 0;
    // Configuring again makes the shell skip available once more.
    s_shell_skipped = 0;
    // Configuring both off takes the hook away whoever reads the record: the back end is being changed.
    if (!s_call_hle_on && !s_boot_skip_on) {
        g_psx_bios_hle_hook = nullptr;
        psx_direct_watch_refresh();
        return;
    }
    hook_refresh();
}

int bios_hle_dispatch(CPUState* cpu, u32 p)
{
    const u32 fn = cpu->gpr[kT1];
    if (p == 0xA0 || p == 0xC0) {
        // The compiled routine has not run yet, so the result is recorded as 0.
        hle_record(p, fn, cpu, 0, kRouteCompiled);
        return 0;
    }
    if (p == 0xB0) {
        if (s_call_hle_on && event_service(cpu, fn)) {
            hle_record(0xB0, fn, cpu, cpu->gpr[kV0], kRouteEmulated);
            return 1;
        }
        hle_record(0xB0, fn, cpu, 0, kRouteCompiled);
        return 0;
    }
    const u32 shell = psx_bios_image.shell_entry_phys;
    // Answering 1 with v0 = 0 makes the shell look as if it had run and returned. The flag is set
    // before hook_refresh, which reads it.
    if (shell != 0 && p == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        s_shell_skipped = 1;
        cpu->gpr[kV0] = 0;
        hle_record(shell, 0, cpu, 0, kRouteShellSkipped);
        hook_refresh();
        return 1;
    }
    return 0;
}

int psx_bios_hle_enabled() { return static_cast<int>(s_call_hle_on); }
int psx_bios_hle_boot_skip_enabled() { return static_cast<int>(s_boot_skip_on); }
int psx_bios_hle_shell_skipped() { return s_shell_skipped; }
void psx_bios_hle_set_shell_skipped(int skipped)
{
    s_shell_skipped = skipped ? 1 : 0;
    // With both features off the hook stays as configure left it, so neither this nor arming the
    // record brings it back.
    if (s_call_hle_on || s_boot_skip_on)
        hook_refresh();
}
// Stays active after the shell skip, until the game starts.
int psx_bios_hle_boot_turbo_active() { return s_boot_skip_on && !fntrace_is_game_started() ? 1 : 0; }

const char* psx_bios_hle_backend_name() { return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)"; }

void psx_bios_hle_record_arm(int on)
{
    s_record_armed = on ? 1 : 0;
    if (s_call_hle_on || s_boot_skip_on)
        hook_refresh();
}

u64 psx_hle_ring_seq() { return s_ring_seq; }

const PsxHleRecord* psx_hle_ring_entry(u64 seq)
{
    // Accepts the newest 16384 records: at s_ring_seq 20000, seq 3616 to 19999. The pointer is to
    // the live slot, which later calls may update or overwrite.
    if (seq >= s_ring_seq || s_ring_seq - seq > kRingSize)
        return nullptr;
    return &s_ring[seq & (kRingSize - 1)];
}

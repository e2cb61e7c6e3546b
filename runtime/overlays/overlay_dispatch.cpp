// Native overlay dispatch: the core's RAM-code dispatcher asks here whether a loaded module may run the
// code at an address. A candidate runs only while RAM holds the bytes it was compiled from; a miss on
// watched code is remembered until a generation that could change the answer moves.
#include "overlays/overlay_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/service_overlays.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_state.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_interp_status.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kMissSlots = 16384;
constexpr i32 kActiveCap = 64;
constexpr u32 kRingSlots = 16384;
constexpr i32 kBlockCap = 64;
constexpr int kMaxNativeChain = 4096;  // native functions one interpreter call runs before it looks again

struct MissEntry {
    u32 address, code_gen, write_gen, loader_gen;
};
struct HotSlot {
    u32 address;
    u64 count;
};

MissEntry s_lazy_miss_cache[kMissSlots];
u32 s_native_inprogress = 0;
i32 s_active_stack[kActiveCap];
i32 s_active_depth = 0;
i32 s_active_overflow = 0;  // native calls running now beyond the stack
OverlayNativeRingRecord s_nring[kRingSlots];
u64 s_nring_pos = 0, s_nring_seq = 0;
HotSlot s_native_hot[256];
u32 s_native_block[kBlockCap];
i32 s_native_block_n = 0;
u64 s_native_block_hits = 0;
int s_unit_defer = 1;
u32 s_interpret_once = 0;  // an address whose word module code left to the interpreter
OverlaySelfModRecord s_last_selfmod = {};
OverlayCallPathProbe s_probe = {0, 0, 0, -2, -1, -1, -1, 0};
bool s_probe_judging = false;  // the call being judged is the probe's

void probe_outcome(i32 outcome)
{
    if (s_probe_judging)
        s_probe.outcome = outcome;
    s_probe_judging = false;
}

// The continuation path reached the armed address: what it found there.
void probe_note(u32 segment, u32 phys, i32 range)
{
    OverlayCallPathProbe& p = s_probe;
    p.count++;
    p.in_range = 0;
    for (i32 i = 0; i < g_overlay_cand_n; i++) {
        const OverlayCandidate& c = g_overlay_cand[i];
        if (c.state == OVERLAY_CAND_BLACKLISTED || c.segment != segment)
            continue;
        for (i32 r = 0; r < c.count; r++)
            if (phys >= c.starts[r] && phys - c.starts[r] < c.lengths[r]) {
                p.in_range++;
                break;
            }
    }
    if (range < 0) {
        p.found_address = 0;
        p.candidate = -1;
        p.ranges = -1;
        p.matched = -1;
        p.outcome = 0;
        return;
    }
    const OverlayCandidate& c = g_overlay_cand[range];
    p.found_address = c.segment | c.address;
    p.candidate = range;
    p.ranges = c.count;
    p.matched = 1;  // the range look-up hands back only a candidate that matches RAM
    p.outcome = -1;
    s_probe_judging = true;
}

// Code a cached module may hold: the kernel's and the overlay area's pages, dirty pages, and the pages a
// cached module's functions cover, such as words the BIOS patched inside the game text, which the
// interpreter runs while their pages stay clean.
bool watched_code(u32 address)
{
    const u32 phys = address & PSX_PHYS_MASK;
    if (phys < 0x10000 || phys >= g_overlay_region_floor || dirty_ram_is_dirty(address))
        return true;
    const u32 page = (phys & g_psx_ram_mask) >> 12;
    return phys < PSX_RAM_BUFFER_SIZE && ((g_overlay_watch_bitmap[page >> 5] >> (page & 31)) & 1);
}

bool valid_segment(u32 segment) { return segment == 0x00000000u || segment == 0x80000000u || segment == 0xA0000000u; }

i32 interpret(u32 segment)
{
    g_overlay_loader.counters.interpreted_dispatches++;
    if (segment != 0x80000000u)
        g_overlay_loader.counters.seg_alias_interpreted++;
    return 0;
}

bool write_hits(const OverlayCandidate& c, u32 offset, u32 len)
{
    const u32 lo = offset & PSX_PHYS_MASK;
    for (i32 r = 0; r < c.count; r++)
        if (lo < c.starts[r] + c.lengths[r] && c.starts[r] < lo + len)
            return true;
    return false;
}

void blacklist(OverlayCandidate& c, u32 offset, u32 len)
{
    if (c.state == OVERLAY_CAND_VALID)
        overlay_lower_valid_count();
    c.state = OVERLAY_CAND_BLACKLISTED;
    g_overlay_loader.counters.self_mods++;
    s_last_selfmod = {c.segment | c.address, g_debug_last_store_pc, offset, len};
    loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.segment | c.address, offset);
}

// The interrupt check after a native call, when start-up asked for it; a cycle budget spaces them.
void dispatch_return_pump(CPUState* cpu)
{
    OverlayLoaderState& s = g_overlay_loader;
    if (!s.irq_post_pump)
        return;
    if (s.irq_budget) {
        const u64 now = psx_get_cycle_count();
        if (s.irq_last_check_cycle && now - s.irq_last_check_cycle < s.irq_budget)
            return;
        s.irq_last_check_cycle = now;
    }
    if (cpu->next_pc)
        psx_check_interrupts_at(cpu, cpu->next_pc);
    else
        psx_check_interrupts(cpu);
}

// Runs a valid candidate. `range_call`: the address lies inside the function and is its resume token.
i32 native_call(CPUState* cpu, i32 index, u32 address, bool range_call)
{
    OverlayLoaderState& s = g_overlay_loader;
    OverlayCandidate& c = g_overlay_cand[index];
    const u32 segment = address & 0xE0000000u;
    if (!s.native_exec) {
        s.counters.would_run_native++;
        probe_outcome(4);
        return interpret(segment);
    }
    if (overlay_native_blocked(c.address) || (range_call && overlay_native_blocked(address))) {
        s.counters.would_run_native++;
        probe_outcome(4);
        return interpret(segment);
    }
    probe_outcome(2);
    OverlayNativeRingRecord& ring = s_nring[s_nring_pos++ % kRingSlots];
    ring = {range_call ? address : c.address, c.crc, static_cast<u32>(s_frame_count), s_nring_seq++, 0};
    s.counters.native_calls++;
    const u32 saved_inprogress = s_native_inprogress;
    s_native_inprogress = c.segment | c.address;
    if (s.perf_diag) {
        HotSlot& hot = s_native_hot[((c.address >> 2) * 0xB1u) & 0xFF];
        if (hot.address == c.address)
            hot.count++;
        else
            hot = {c.address, 1};
    }
    // Restored, not counted down, on the way out: an escape by long jump may have left calls nested in
    // this one without their exits.
    const i32 saved_depth = s_active_depth, saved_overflow = s_active_overflow;
    if (s_active_depth < kActiveCap)
        s_active_stack[s_active_depth++] = index;
    else
        s_active_overflow++;
    // Module code reads a non-zero next-PC word on entry as the point to resume at: an entry call
    // starts it from the top.
    const u32 saved_next = cpu->next_pc;
    cpu->next_pc = range_call ? address : 0;
    const u32 saved_phase = g_exec_phase;
    void (*const saved_flush)() = g_overlay_flush_pending_cycles;
    if (saved_flush)
        saved_flush();  // settles what an outer module batched
    core_service_set_overlay_flush(c.owner >= 0 && c.owner < OVERLAY_OWNER_NONE ? g_overlay_dll_flush[c.owner]
                                                                                : nullptr);
    g_exec_phase = 2;
    g_native_bad_entry = 0;
    const bool fingerprint = overlay_fp_enabled() != 0;
    u32 fp_in[OVERLAY_FP_REGS];
    if (fingerprint)
        overlay_regs_snap(fp_in, cpu);
    c.function(cpu);
    if (fingerprint)
        overlay_fp_log(range_call ? address : c.address, fp_in, cpu, 1);
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    g_exec_phase = saved_phase;
    core_service_set_overlay_flush(saved_flush);
    dispatch_return_pump(cpu);
    s_active_depth = saved_depth;
    s_active_overflow = saved_overflow;
    ring.returned = 1;
    s_native_inprogress = saved_inprogress;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        if (cpu->next_pc == 0) {
            // No resume point there: nothing ran, and the interpreter takes the address.
            cpu->next_pc = saved_next;
            return interpret(segment);
        }
        // The module ran up to a word that traps and left at it: the interpreter raises the trap there.
        s_interpret_once = cpu->next_pc;
    }
    s.counters.native_dispatches++;
    if (segment != 0x80000000u)
        s.counters.seg_alias_native++;
    return 1;
}

i32 call_rules(CPUState* cpu, i32 index, u32 address, bool range_call)
{
    if (g_overlay_cand[index].never_native) {
        probe_outcome(3);
        return interpret(address & 0xE0000000u);
    }
    switch (overlay_shadow_selects(index, address, range_call)) {
    case 1:
        probe_outcome(5);
        return overlay_shadow_compare(cpu, index, address);
    case 2:
        probe_outcome(5);
        return interpret(address & 0xE0000000u);
    default:
        return native_call(cpu, index, address, range_call);
    }
}

}  // namespace

u64 overlay_loader_take_hot_native(u32* address)
{
    u64 best = 0;
    u32 best_address = 0;
    if (g_overlay_loader.perf_diag) {
        for (const HotSlot& slot : s_native_hot)
            if (slot.count > best) {
                best = slot.count;
                best_address = slot.address;
            }
    }
    for (HotSlot& slot : s_native_hot)
        slot.count = 0;
    if (address)
        *address = best_address;
    return best;
}

void overlay_miss_cache_clear() { std::memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache); }

void overlay_dispatch_reset()
{
    overlay_miss_cache_clear();
    s_native_inprogress = 0;
    s_active_depth = 0;
    s_active_overflow = 0;
    std::memset(s_nring, 0, sizeof s_nring);
    s_nring_pos = s_nring_seq = 0;
    std::memset(s_native_hot, 0, sizeof s_native_hot);
    overlay_loader_native_block_clear();
    s_interpret_once = 0;
    s_last_selfmod = {};
    overlay_loader_cps_probe_set(0);
    const char* defer = psx_env_value("PSX_OVERLAY_UNIT_DEFER");
    s_unit_defer = defer && (*defer == '0' || *defer == 'n' || *defer == 'N') ? 0 : 1;
}

i32 overlay_loader_dispatch_full(CPUState* cpu, u32 address)
{
    OverlayLoaderState& s = g_overlay_loader;
    if (!s.active)
        return 0;
    const u32 segment = address & 0xE0000000u;
    const u32 phys = address & PSX_PHYS_MASK;
    if (!valid_segment(segment))
        return interpret(segment);
    if (s_interpret_once && address == s_interpret_once) {
        s_interpret_once = 0;
        return interpret(segment);
    }
    const bool watched = watched_code(address);
    MissEntry& miss = s_lazy_miss_cache[(address >> 2) & (kMissSlots - 1)];
    if (watched && miss.address == address && miss.code_gen == g_dirty_ram_code_gen &&
        miss.write_gen == s.code_write_gen && miss.loader_gen == s.loader_gen) {
        s.counters.miss_cache_hits++;
        return interpret(segment);
    }
    bool load_tried = false;
    for (;;) {
        bool exists = false;
        for (i32 i = overlay_cand_first_at(phys); i >= 0; i = g_overlay_cand[i].next) {
            OverlayCandidate& c = g_overlay_cand[i];
            if (c.segment != segment)
                continue;
            exists = true;
            if (c.state != OVERLAY_CAND_BLACKLISTED && overlay_cand_validate(c))
                return call_rules(cpu, i, address, false);
        }
        i32 range = -1;
        bool range_looked = false;
        if (!exists && watched) {
            const i32 lazy = overlay_lazy_find_exact(address);
            if (g_psx_cps_mode) {
                range = overlay_find_by_range(segment, phys);
                range_looked = true;
            }
            if (!load_tried && (range < 0 || (lazy >= 0 && g_overlay_cand[range].never_native))) {
                load_tried = true;
                if (try_load_region(segment, phys))
                    continue;
            }
        }
        if (!exists && g_psx_cps_mode) {
            if (!range_looked)
                range = overlay_find_by_range(segment, phys);
            if (s_probe.armed && phys == s_probe.armed)
                probe_note(segment, phys, range);
            if (range >= 0)
                return call_rules(cpu, range, address, true);
        }
        if (!load_tried && watched) {
            load_tried = true;
            if (try_load_region(segment, phys))
                continue;
        }
        if (watched)
            miss = {address, g_dirty_ram_code_gen, s.code_write_gen, s.loader_gen};
        return interpret(segment);
    }
}

i32 overlay_loader_call_native_full(CPUState* cpu, u32 target)
{
    OverlayLoaderState& s = g_overlay_loader;
    const u32 segment = target & 0xE0000000u;
    if (!s.active || !s.native_exec || !valid_segment(segment))
        return 0;
    bool known = false;
    for (i32 i = overlay_cand_first_at(target & PSX_PHYS_MASK); i >= 0 && !known; i = g_overlay_cand[i].next)
        known = g_overlay_cand[i].segment == segment;
    if (!known && overlay_lazy_find_exact(target) < 0)
        return 0;
    const u32 return_pc = cpu->gpr[31];
    const i32 saved_units = g_call_unit_depth;
    if (s_unit_defer)
        g_call_unit_depth++;
    i32 handled = overlay_loader_dispatch_full(cpu, target);
    // A callee that calls on leaves its target in next_pc: native code goes on while it can, up to the
    // caller's return address.
    for (int i = 0; handled && i < kMaxNativeChain && cpu->next_pc && cpu->next_pc != return_pc; i++)
        if (!overlay_loader_dispatch_full(cpu, cpu->next_pc))
            break;
    g_call_unit_depth = saved_units;
    return handled;
}

void overlay_loader_active_write_check(u32 offset, u32 len)
{
    for (i32 d = 0; d < s_active_depth; d++) {
        OverlayCandidate& c = g_overlay_cand[s_active_stack[d]];
        if (c.state != OVERLAY_CAND_BLACKLISTED && write_hits(c, offset, len))
            blacklist(c, offset, len);
    }
    if (s_active_overflow == 0)
        return;
    // Calls nested beyond the stack are not on it, so which candidates run there is not known: every one
    // whose ranges the store touches is taken for a running one.
    g_overlay_loader.counters.deep_write_checks++;
    for (i32 i = 0; i < g_overlay_cand_n; i++) {
        OverlayCandidate& c = g_overlay_cand[i];
        if (c.state != OVERLAY_CAND_BLACKLISTED && write_hits(c, offset, len))
            blacklist(c, offset, len);
    }
}

void overlay_loader_cps_probe_set(u32 address)
{
    s_probe = {address & PSX_PHYS_MASK, 0, 0, -2, -1, -1, -1, 0};
    s_probe_judging = false;
}

OverlayCallPathProbe overlay_loader_cps_probe_get() { return s_probe; }

bool overlay_native_ring_recent(u32 back, OverlayNativeRingRecord* out)
{
    if (back >= kRingSlots || back >= s_nring_pos)
        return false;
    *out = s_nring[(s_nring_pos - 1 - back) % kRingSlots];
    return true;
}

int overlay_loader_native_depth() { return s_active_depth + s_active_overflow; }

void overlay_loader_native_nesting(int* depth, u32* inprogress)
{
    if (depth)
        *depth = s_active_depth;
    if (inprogress)
        *inprogress = s_native_inprogress;
}

void overlay_loader_set_native_nesting(int depth, u32 inprogress)
{
    if (depth >= 0 && depth <= kActiveCap)
        s_active_depth = depth;
    if (depth == 0)
        s_active_overflow = 0;
    s_native_inprogress = inprogress;
}

u32 overlay_loader_native_inprogress() { return s_native_inprogress; }
u32 overlay_loader_get_inprogress() { return s_native_inprogress; }

int overlay_loader_set_native_exec(int on)
{
    g_overlay_loader.native_exec = on ? 1 : 0;
    return g_overlay_loader.native_exec;
}
int overlay_loader_get_native_exec() { return g_overlay_loader.native_exec; }

int overlay_loader_native_block_add(u32 address)
{
    const u32 phys = address & PSX_PHYS_MASK;
    for (i32 i = 0; i < s_native_block_n; i++)
        if (s_native_block[i] == phys)
            return s_native_block_n;
    if (s_native_block_n >= kBlockCap)
        return -1;
    s_native_block[s_native_block_n++] = phys;
    return s_native_block_n;
}

void overlay_loader_native_block_clear()
{
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(u32* buffer, int capacity)
{
    for (i32 i = 0; buffer && i < s_native_block_n && i < capacity; i++)
        buffer[i] = s_native_block[i];
    return s_native_block_n;
}

u64 overlay_loader_native_block_hits() { return s_native_block_hits; }

int overlay_native_blocked(u32 address)
{
    const u32 phys = address & PSX_PHYS_MASK;
    for (i32 i = 0; i < s_native_block_n; i++)
        if (s_native_block[i] == phys) {
            s_native_block_hits++;
            return 1;
        }
    return 0;
}

int overlay_unit_defer_enabled() { return s_unit_defer; }

OverlaySelfModRecord overlay_loader_last_self_mod() { return s_last_selfmod; }

u32 psx_overlay_resident_crc_at(u32 physical_address, u32* out)
{
    int found = 0;
    const u32 crc = overlay_cand_resident_crc(physical_address & PSX_PHYS_MASK, &found);
    if (out)
        *out = static_cast<u32>(found);
    return crc;
}

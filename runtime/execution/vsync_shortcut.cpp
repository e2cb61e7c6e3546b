/*
 * Replays one guest routine on the host, word by word: each step charges the cycles of an
 * instruction and then sets the register or memory it changes. An entry first passes three tests
 * that can hand the call back to the compiled routine, then may jump time forward to the next
 * device event, and only then starts the replay. The configured addresses, the switches, the site
 * lists and the counters are file-wide state shared by these steps.
 */
#include "execution/vsync_shortcut.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "core/load_timing.h"
#include "devices/interrupts.h"
#include "execution/dispatcher.h"
#include "execution/interpreter.h"
#include "execution/interrupt_check.h"
#include "execution/precise_slice.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"

u32 g_psx_vsync_query_func = 0;

namespace {

constexpr int kMaxSites = 48;
constexpr u32 kGpustatAddress = 0x1F801814;
constexpr u32 kTimer1ValueAddress = 0x1F801110;
// A jump must be at least kMinHorizon cycles after the lag is taken off. One above kMaxHorizon is
// dropped entirely, not shortened.
constexpr u32 kMinHorizon = 65;
constexpr u32 kMaxHorizon = 1200000;
enum : u32 { kV0 = 2, kV1 = 3, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };

// The routine's words other than loads, for the register masks of their steps (a load's mask is its
// base register).
constexpr u32 kLuiV0 = 0x3C020000, kLuiV1 = 0x3C030000;
// These are MIPS encodings with the routine's fixed offsets. Only the dependency mask derived from
// a word is used, so the replay itself must make the matching register change.
constexpr u32 kAddiuSpM32 = 0x27BDFFE0, kAddiuSp32 = 0x27BD0020;
constexpr u32 kSwRa = 0xAFBF0018, kSwS1 = 0xAFB10014, kSwS0 = 0xAFB00010;
constexpr u32 kNop = 0, kSubuV0 = 0x00431023, kBgezA0 = 0x04810000, kAndiS1 = 0x3051FFFF;
constexpr u32 kJ = 0x08000000, kJrRa = 0x03E00008;

u32 s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
u32 s_horizon_sites[kMaxSites], s_extra_horizon_sites[kMaxSites];
u32 s_horizon_site_count = 0, s_extra_horizon_site_count = 0;
// Every entry adds one to s_calls and to exactly one of the handled or fallback counters, so
// s_calls equals the sum of those four.
u64 s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
u64 s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;

bool in_list(const u32* list, u32 count, u32 site)
{
    for (u32 i = 0; i < count; i++)
        if (list[i] == site)
            return true;
    return false;
}

void add_site(u32* list, u32& count, u32 site)
{
    if (site == 0 || count >= kMaxSites || in_list(list, count, site))
        return;
    list[count++] = site;
}

// The charges of one guest word as compiled code makes them.
void fetch(CPUState* cpu, u32 pc) { psx_icache_fetch_missed(cpu, pc); }
// Charges a word that is not a load; its register mask tells the cycle model which registers the
// word depends on.
void step(CPUState* cpu, u32 word) { psx_cyc_step(cpu, psx_cyc_dep_res_mask(word)); }
u32 load(CPUState* cpu, u32 address, u32 dest, u32 base) { return psx_cyc_load_word(cpu, address, dest, 1u << base); }
// Charges the store and notes its guest address before the write, so that anything looking at
// g_debug_last_store_pc during the write finds this store.
void store(CPUState* cpu, u32 pc, u32 word, u32 address, u32 value)
{
    step(cpu, word);
    g_debug_last_store_pc = pc;
    cpu->write32(address, value);
}
// The batched cycles are flushed before the interrupt check. `resume` is the guest address where
// the routine would go on, so each call must pass the start of the block that follows.
void check(CPUState* cpu, u32 resume)
{
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, resume);
}
// The upper half that LUI loads when the following load adds a signed 16-bit offset. For
// 0x8009A000 it gives 0x800A0000, because the low half 0xA000 counts as -0x6000.
u32 upper(u32 address) { return (address + 0x8000u) & 0xFFFF0000u; }

// Recognises the polling site by the return address, so it must run while ra still holds the
// caller's value. Without a CD-ROM load in progress or a permitted site it leaves time alone.
void event_horizon(CPUState* cpu)
{
    const u32 ra = cpu->gpr[kRa];
    const bool site = in_list(s_horizon_sites, s_horizon_site_count, ra);
    const bool extra = in_list(s_extra_horizon_sites, s_extra_horizon_site_count, ra);
    if (!s_horizon_enabled || !cdrom_load_in_progress() ||
        !(s_horizon_any || site || (extra && s_extra_horizon_enabled)))
        return;
    // The devices' distances count from the cycle they were last brought up to, which the CPU (with its
    // uncommitted charges, which the jump commits) may be ahead of by up to their longest deadline: the
    // jump counts from the CPU's own cycle. The drive's answers and commands are due at set cycles, which
    // it counts from the CPU's cycle already; taking the lag off them too lands short of them, never past.
    const u64 lag = psx_get_cycle_count() - psx_devices_synced_cycle();
    // With a lag of 100 and an event 500 cycles away, the jump is 400. If that event were only 150
    // away, below 65 + 100, the drive's distance is tried instead; 0xFFFFFFFF from it is not taken
    // as a distance.
    u64 g = cycles_to_next_event();
    if (g < kMinHorizon + lag) {
        const u32 h = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (h >= kMinHorizon + lag && h != 0xFFFFFFFFu)
            g = h;
    }
    // The first test also protects the subtraction: g is at least the lag when g - lag is
    // computed, so the unsigned value cannot wrap.
    if (g < kMinHorizon + lag || g - lag > kMaxHorizon)
        return;
    g -= lag;
    psx_advance_cycles(static_cast<u32>(g));
    // A site in both lists counts as an ordinary hit, and so does an unlisted caller let in by
    // s_horizon_any.
    if (extra && !site) {
        s_extra_horizon_hits++;
        s_extra_horizon_cycles += g;
    } else {
        s_horizon_hits++;
        s_horizon_cycles += g;
    }
}

}  // namespace

void psx_vsync_query_hle_configure(u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache)
{
    g_psx_vsync_query_func = func;
    psx_direct_epoch_bump();
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try_armed(CPUState* cpu)
{
    return psx_vsync_query_hle_enter(cpu, g_psx_vsync_query_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

// The tests that return 0 come before any charge, register change or time jump, so the compiled
// routine can still run from its start. Once s_handled is counted the replay must run to the end
// and return 1.
int psx_vsync_query_hle_enter(CPUState* cpu, u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache)
{
    s_calls++;
    // Register 4 is a0, the first argument: only -1 is the query, and other arguments need the
    // routine itself.
    if (!s_enabled || cpu->gpr[4] != 0xFFFFFFFFu) {
        s_fallback_mode++;
        return 0;
    }
    if (g_precise_mode) {
        s_fallback_diagnostic++;
        return 0;
    }
    // The replay charges reads of these two fixed device registers, so it holds only if the
    // guest's pointer words still contain their addresses.
    if (cpu->read32(gpustat_ptr) != kGpustatAddress || cpu->read32(timer1_ptr) != kTimer1ValueAddress) {
        s_fallback_layout++;
        return 0;
    }
    s_handled++;
    event_horizon(cpu);

    // The fetch calls step through the routine in 16-byte groups, the size of an instruction cache
    // line, and the steps after each fetch are the words of that group. Keep this order when
    // changing a step, since the charges build on each other.
    u32* r = cpu->gpr;
    const u32 f = func;
    fetch(cpu, f);
    step(cpu, kLuiV0);
    r[kV0] = upper(gpustat_ptr);
    r[kV0] = load(cpu, gpustat_ptr, kV0, kV0);
    step(cpu, kLuiV1);
    r[kV1] = upper(timer1_ptr);
    r[kV1] = load(cpu, timer1_ptr, kV1, kV1);
    fetch(cpu, f + 16);
    step(cpu, kAddiuSpM32);
    r[kSp] -= 32;
    // The saved registers really go to the guest stack, as the routine's would, and the epilogue
    // below loads them back from there.
    store(cpu, f + 20, kSwRa, r[kSp] + 24, r[kRa]);
    store(cpu, f + 24, kSwS1, r[kSp] + 20, r[kS1]);
    store(cpu, f + 28, kSwS0, r[kSp] + 16, r[kS0]);
    // The query discards what it reads of GPUSTAT and the root counter: charged, not read.
    fetch(cpu, f + 32);
    psx_cyc_load_word_timing_only(cpu, kGpustatAddress, kS0, 1u << kV0);
    // Zero stands in for the unread value. It does not reach the caller: s0 and s1 are reloaded
    // from the stack, and v0 is overwritten by the VBlank counter.
    r[kS0] = 0;
    psx_cyc_load_word_timing_only(cpu, kTimer1ValueAddress, kV0, 1u << kV1);
    r[kV0] = 0;
    step(cpu, kLuiV1);
    r[kV1] = upper(timer1_cache);
    r[kV1] = load(cpu, timer1_cache, kV1, kV1);
    fetch(cpu, f + 48);
    step(cpu, kNop);
    step(cpu, kSubuV0);
    r[kV0] -= r[kV1];
    // With a0 equal to -1 this branch is not taken, so after the ANDI in its delay slot the replay
    // goes on at f + 64.
    step(cpu, kBgezA0);
    step(cpu, kAndiS1);
    r[kS1] = r[kV0] & 0xFFFF;
    check(cpu, f + 64);

    fetch(cpu, f + 64);
    step(cpu, kLuiV0);
    r[kV0] = upper(counter);
    // This load puts the answer in v0, where a MIPS caller expects the return value.
    r[kV0] = load(cpu, counter, kV0, kV0);
    step(cpu, kJ);
    step(cpu, kNop);
    // The jump skips from f + 64's block to the epilogue at f + 304, so the words between are
    // neither charged nor run.
    check(cpu, f + 304);

    fetch(cpu, f + 304);
    r[kRa] = load(cpu, r[kSp] + 24, kRa, kSp);
    r[kS1] = load(cpu, r[kSp] + 20, kS1, kSp);
    r[kS0] = load(cpu, r[kSp] + 16, kS0, kSp);
    step(cpu, kNop);
    fetch(cpu, f + 320);
    step(cpu, kJrRa);
    step(cpu, kAddiuSp32);
    r[kSp] += 32;
    // The return address comes from the stack reload, and it is both the resume point of this
    // check and the next PC.
    check(cpu, r[kRa]);
    cpu->next_pc = r[kRa];
    return 1;
}

// Each setter turns a nonzero argument into 1 and returns the value now stored.
int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }

void psx_vsync_query_hle_clear_sites() { s_horizon_site_count = s_extra_horizon_site_count = 0; }
void psx_vsync_query_hle_add_event_horizon_site(u32 site) { add_site(s_horizon_sites, s_horizon_site_count, site); }
void psx_vsync_query_hle_add_extra_event_horizon_site(u32 site)
{
    add_site(s_extra_horizon_sites, s_extra_horizon_site_count, site);
}

int psx_vsync_query_hle_stats_json(char* buf, size_t size)
{
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, static_cast<unsigned long long>(s_calls),
        static_cast<unsigned long long>(s_handled), static_cast<unsigned long long>(s_fallback_mode),
        static_cast<unsigned long long>(s_fallback_diagnostic), static_cast<unsigned long long>(s_fallback_layout),
        s_horizon_site_count, static_cast<unsigned long long>(s_horizon_hits),
        static_cast<unsigned long long>(s_horizon_cycles), s_extra_horizon_site_count,
        static_cast<unsigned long long>(s_extra_horizon_hits), static_cast<unsigned long long>(s_extra_horizon_cycles));
}

void psx_vsync_query_hle_horizon_totals(u64* hits, u64* cycles)
{
    if (hits)
        *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles)
        *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

#include "core/load_timing.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/execution_hooks.h"
#include "psx_cycles.h"

alignas(16) u32 g_psx_icache_tv[1024];
i32 g_psx_icache_active = -1;

int g_psx_poll_proof = -1;

namespace {

u32 s_icache_shadow_entry[1024];
u32 s_icache_shadow_live[1024];
int s_icache_shadow_state = 0;  // 0 idle, 1 recorded, 2 replaying
int s_mmio_wait = -1;

bool mmio_wait_on()
{
    if (s_mmio_wait < 0)
        s_mmio_wait = psx_env_on_or("PSX_MMIO_WAIT", true) ? 1 : 0;
    return s_mmio_wait != 0;
}

u32 poll_proof()
{
    if (g_psx_poll_proof < 0) {
        const char* v = psx_env_value("PSX_POLL_PROOF");
        long n = (v && *v) ? std::strtol(v, nullptr, 10) : 0;
        g_psx_poll_proof = n > 0 ? static_cast<int>(n) : 0;
    }
    return static_cast<u32>(g_psx_poll_proof);
}

// Scales `n` cycles by the guest clock (fraction carried); 0 means nothing is charged.
u32 scaled(u32 n)
{
    if (g_psx_gcs_recip_q16 == 0x10000)
        return n;
    u64 t = static_cast<u64>(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = static_cast<u32>(t & 0xFFFF);
    return static_cast<u32>(t >> 16);
}

void commit_now(u32 n)
{
    if (n)
        psx_advance_cycles(n);
}

// The I/O window's wait states by 32-bit register, worked out once from the address decode: none, one,
// the sound unit's (36 cycles a word, 16 a half-word or byte) or the disc drive's (6 a byte).
enum IoWait : u8 { kIoWaitNone, kIoWaitOne, kIoWaitSound, kIoWaitDrive };
constexpr u32 kIoWaitFirst = 0x1F801000, kIoWaitEnd = 0x1F803000;

constexpr IoWait io_wait_of(u32 phys)
{
    if ((phys & 0x1F803C00) == 0x1F801C00)
        return kIoWaitSound;
    if ((phys & 0x1F803FF0) == 0x1F801800)
        return kIoWaitDrive;
    const u32 p8 = phys & 0x1F803FF8;
    if (p8 == 0x1F801810 || p8 == 0x1F801820 || p8 == 0x1F801070 || (phys & 0x1F803FE0) == 0x1F801040 ||
        phys < 0x1F801024 || (phys & 0x1F803F80) == 0x1F801080 || (phys & 0x1F803FC0) == 0x1F801100)
        return kIoWaitOne;
    return kIoWaitNone;
}

// A register read in a wait loop looks its wait up here rather than through the decode's tests.
constexpr auto kIoWaits = [] {
    std::array<IoWait, (kIoWaitEnd - kIoWaitFirst) / 4> t{};
    for (u32 i = 0; i < t.size(); i++)
        t[i] = io_wait_of(kIoWaitFirst + 4 * i);
    return t;
}();

[[gnu::always_inline]] inline u32 wait_states(u32 phys, u32 size)
{
    if (phys < PSX_RAM_BUFFER_SIZE)
        return 3;
    const u32 offset = phys - kIoWaitFirst;
    if (offset >= kIoWaitEnd - kIoWaitFirst || !mmio_wait_on())
        return 0;
    switch (kIoWaits[offset >> 2]) {
    case kIoWaitOne:
        return 1;
    case kIoWaitSound:
        return size == 4 ? 36 : 16;
    case kIoWaitDrive:
        return 6 * size;
    default:
        return 0;
    }
}

void cancel_credit(CPUState* cpu)
{
    cpu->load_countdown[cpu->load_source] = 0;
    cpu->load_source = 0;
}

// psx_cyc_readmem's work, in line in psx_cyc_load_timing too: a load outside main RAM (an I/O register
// polled in a wait loop, most often) then makes one call, not two.
[[gnu::always_inline]] inline void readmem(CPUState* cpu, u32 phys, u32 size, u32 base, u32 dest)
{
    cancel_credit(cpu);
    if ((phys & 0x1FFFFC00) == 0x1F800000) {
        cpu->load_pending_count = 0;
        cpu->load_pending_reg = static_cast<u8>(dest);
        return;
    }
    u32 w = wait_states(phys, size);
    cpu->load_pending_count = w + base;
    u32 n = w + base + (cpu->load_last == PSX_LOAD_REG_NONE ? 2 : 0);
    commit_now(scaled(n));
    cpu->load_pending_reg = static_cast<u8>(dest);
    if (phys < PSX_RAM_BUFFER_SIZE && !g_ls_replay_active) {
        u32 extra = poll_proof();
        if (extra) {
            if (g_psx_gcs_recip_q16 != 0x10000)
                psx_cpu_charge(extra);
            else
                psx_advance_cycles(extra);
        }
    }
}

}  // namespace

[[gnu::noipa]] void psx_cyc_load_timing(CPUState* cpu, u32 address, u32 size, u32 dest, u32 mask)
{
    if (!psx_cyc_load_delay_on())
        return;
    psx_cyc_credit_and_touch(cpu, mask);
    u8 s = cpu->load_pending_reg == dest ? 0 : cpu->load_pending_reg;
    cpu->load_countdown[s] = static_cast<u8>(cpu->load_pending_count);
    cpu->load_last = s;
    cpu->load_source = static_cast<u8>(cpu->load_source | (s & 31));
    cpu->load_pending_reg = PSX_LOAD_REG_NONE;
    readmem(cpu, address & PSX_PHYS_MASK, size, 2, dest);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_cyc_load_timing(cpu, address, 4, dest, mask);
}

void psx_cyc_readmem(CPUState* cpu, u32 phys, u32 size, u32 base, u32 dest) { readmem(cpu, phys, size, base, dest); }

u64 psx_muldiv_set(CPUState* cpu, u32 latency)
{
    psx_cyc_batch_flush();
    cpu->muldiv_ready_cycle = psx_cycle_count + scaled(latency);
    return cpu->muldiv_ready_cycle;
}

void psx_muldiv_stall(CPUState* cpu)
{
    psx_cyc_batch_flush();
    const u64 d = psx_muldiv_wait_at(cpu, psx_cycle_count);
    if (d == 0)
        return;
    psx_muldiv_wait_pays_credit(cpu, d);
    psx_advance_cycles(static_cast<u32>(d));
}

u32 psx_gte_cmd_latency(u32 command) { return kPsxGteLatency[command & 0x3F]; }

u64 psx_gte_set(CPUState* cpu, u32 latency)
{
    psx_cyc_batch_flush();
    if (cpu->gte_ready_cycle > psx_cycle_count)
        psx_advance_cycles(static_cast<u32>(cpu->gte_ready_cycle - psx_cycle_count));
    cpu->gte_ready_cycle = psx_cycle_count + scaled(latency);
    return cpu->gte_ready_cycle;
}

void psx_gte_stall(CPUState* cpu)
{
    psx_cyc_batch_flush();
    if (cpu->gte_ready_cycle > psx_cycle_count)
        psx_advance_cycles(static_cast<u32>(cpu->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState* cpu, u32 dest)
{
    psx_cyc_batch_flush();
    if (cpu->gte_ready_cycle > psx_cycle_count) {
        u32 d = static_cast<u32>(cpu->gte_ready_cycle - psx_cycle_count);
        cpu->load_pending_count = d;
        psx_advance_cycles(d);
    } else {
        cpu->load_pending_count = 0;
    }
    cpu->load_pending_reg = static_cast<u8>(dest);
}

int psx_icache_enabled()
{
    if (g_psx_icache_active < 0) {
        g_psx_icache_active = psx_env_begins_with("PSX_ICACHE", '0') ? 0 : 1;
        core_execution_interpreter_special_refresh();  // the interpreter's plain form fetches through the cache's tags
    }
    return g_psx_icache_active;
}

void psx_icache_reset()
{
    g_psx_icache_active = -1;  // read again below, which refreshes the interpreter's word
    psx_icache_enabled();
    for (u32& tag : g_psx_icache_tv)
        tag = 1;
}

void psx_icache_fetch(CPUState* cpu, u32 pc) { psx_icache_fetch_miss(cpu, pc); }
void psx_icache_fetch_fn(CPUState* cpu, u32 pc) { psx_icache_fetch_miss(cpu, pc); }

namespace {

// The miss of the word at `pc` in the cache's tags, and its cycles: an uncached word fills nothing; a
// cached one loads its line from the fetched word to its end, and the words before it stay invalid. Each
// tag is written once: rewriting words just stored stalls the host's store forwarding.
inline u32 fill_line(u32 pc)
{
    if (pc > 0x9FFFFFFF)
        return 4;
    // The invalid bit of each word by the fetched word's place in the line, so that the four tags are
    // worked out side by side and written as one.
    alignas(16) static constexpr u32 kInvalidBefore[4][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}, {2, 2, 2, 0}};
    u32* line = &g_psx_icache_tv[(pc & 0xFF0) >> 2];
    const u32 base = pc & ~0xFu, k0 = (pc >> 2) & 3;
    u32 tags[4];
    for (u32 i = 0; i < 4; i++)
        tags[i] = (base + 4 * i) | kInvalidBefore[k0][i];
    std::memcpy(line, tags, sizeof tags);
    return 7 - k0;
}

// The miss outside the common case below: the cache off or not yet read from the environment, a replay,
// or charges that take the slow way.
[[gnu::noinline]] void fetch_miss_special(CPUState* cpu, u32 pc)
{
    if (g_ls_replay_active && s_icache_shadow_state != 2)
        return;
    if (g_psx_icache_active == 0 || (g_psx_icache_active < 0 && !psx_icache_enabled()))
        return;
    u32& tag = g_psx_icache_tv[(pc & 0xFFC) >> 2];
    if (tag == pc)
        return;
    cancel_credit(cpu);
    commit_now(scaled(fill_line(pc)));
}

}  // namespace

void psx_icache_fetch_miss(CPUState* cpu, u32 pc)
{
    // The common case in one test: the cache on, and charges at the clock's own rate with no replay,
    // stepping, device service or local count under way, where the commit below is psx_advance_cycles's.
    // Every other way is a call at the end, as is the device service, so that the boot shell's some
    // 15,000 real misses a frame take no stack frame.
    if (g_psx_icache_active > 0 && (g_psx_cyc_charge_special & 1u) == 0 && g_psx_cyc_batch < 0xFFFFFF00u) [[likely]] {
        if (g_psx_icache_tv[(pc & 0xFFC) >> 2] == pc)
            return;
        cancel_credit(cpu);
        const u32 cost = fill_line(pc), batch = g_psx_cyc_batch;
        if (batch) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        }
        psx_cycle_count += batch + cost;
        if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
            psx_devices_deadline_reached();
        return;
    }
    fetch_miss_special(cpu, pc);
}

void psx_icache_isc_store(u32 ctrl, u32 address, u32 value)
{
    if (g_ls_replay_active && s_icache_shadow_state != 2)
        return;
    if (!psx_icache_enabled() || (ctrl & 7) == 0 || !(ctrl & (1u << 11)))
        return;
    u32 line = (address >> 4) & 0xFF;
    u32 base = address & ~0xFu;
    u32 v = (ctrl & 4) ? value << (8 * (address & 3)) : 0;
    for (u32 k = 0; k < 4; k++)
        g_psx_icache_tv[line * 4 + k] = (v >> k) & 1 ? base + 4 * k : (base + 4 * k) | 2;
}

int psx_icache_shadow_record_begin()
{
    if (s_icache_shadow_state != 0)
        return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin()
{
    if (s_icache_shadow_state != 1)
        return 0;
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end()
{
    if (s_icache_shadow_state != 2)
        return;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort()
{
    if (s_icache_shadow_state == 2)
        std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}

// Guest time as generated code and the interpreter charge it: the load-delay scoreboard, the cycle batch
// and its commit, the main-RAM load fast path and the unaligned loads and stores. Every object that
// includes this header compiles its own copy of the helpers; they hold no state of their own.
#pragma once

#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_scoreboard.h"
#include "psx_unaligned.h"

// Cycle state shared with the cycle accounting (core/cycles.cpp owns its life cycle).
extern u64 psx_cycle_count;         // committed guest cycles since boot
extern u32 g_psx_cyc_batch;         // charged, not yet committed
extern u32 g_psx_cyc_batch_limit;   // batch size at which the batch is committed
extern i32 g_psx_cyc_bb_defer;      // generated functions running; while > 0 the batch grows unchecked
extern u32* g_psx_cyc_local_acc;    // optional caller-owned accumulator of unscaled charges
extern u64 psx_next_service_cycle;  // next device deadline; 0 = at the next commit
extern i32 psx_in_device_service;   // devices are being stepped: charges go straight to the counter
extern i32 g_event_step_conservative;
extern i32 g_ls_replay_active;
extern u32 g_psx_gcs_recip_q16;  // guest clock scale, Q16 charge per cycle; 0x10000 = 1:1
extern u32 g_psx_gcs_frac;
extern i32 g_psx_gcs_batch;

// What the helpers call outside themselves.
extern int g_ls_mode;
extern int g_ds_recording;
extern int g_ram_read_watch_active;
extern int g_dma_exec_depth;
extern int g_psx_load_delay;
bool psx_load_delay_enabled();
void psx_devices_service_to_now();
void psx_devices_deadline_reached();  // a charge reached the deadline
void psx_advance_cycles_slow(u32 cycles);
void psx_cyc_load_timing(CPUState* cpu, u32 address, u32 size, u32 dest, u32 mask);
void psx_cyc_readmem(CPUState* cpu, u32 phys, u32 size, u32 base, u32 dest);
u32 psx_read_word(u32 address);
u16 psx_read_half(u32 address);
u8 psx_read_byte(u32 address);

// Bit 0 set while a charge may do more than add to the batch: the guest clock runs at another rate, or a
// local accumulator, device service, replay or conservative stepping takes the charge another way; bit 1
// while guest time is frozen. Kept by psx_cyc_charge_special_refresh wherever one of those switches, so
// that the batch-only tests read one word; a bit left set only sends charges the long way, which does the
// same.
extern u32 g_psx_cyc_charge_special;
extern i32 g_psx_guest_time_frozen;
[[gnu::always_inline]] static inline void psx_cyc_charge_special_refresh()
{
    const bool other_way = g_psx_gcs_recip_q16 != 0x10000 || g_psx_cyc_local_acc || psx_in_device_service ||
                           g_ls_replay_active || g_event_step_conservative;
    g_psx_cyc_charge_special = (other_way ? 1u : 0u) | (g_psx_guest_time_frozen ? 2u : 0u);
}

[[gnu::always_inline]] static inline bool psx_cyc_load_delay_on()
{
    return g_psx_load_delay > 0 || (g_psx_load_delay < 0 && psx_load_delay_enabled());
}

// Shared tail of every helper: commit k cycles and service the devices at their deadline.
[[gnu::always_inline]] static inline void psx_cyc_commit(u32 k)
{
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(k);
        return;
    }
    psx_cycle_count += k;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_deadline_reached();
}

static inline u32 psx_cyc_compute_batch_limit()
{
    if (psx_next_service_cycle > psx_cycle_count) {
        u64 d = psx_next_service_cycle - psx_cycle_count;
        return d < 64 ? static_cast<u32>(d) : 64;
    }
    return 1;
}

// Adds the old batch to the counter on its own (the sum with a new charge would overflow 32 bits).
static inline void psx_cyc_commit_batch_alone(u32 old_batch)
{
    psx_cycle_count += old_batch;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_deadline_reached();
}

static inline void psx_advance_cycles(u32 k)
{
    if (g_psx_cyc_batch) {
        u32 batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (k + batch < k)
            psx_cyc_commit_batch_alone(batch);
        else
            k += batch;
    }
    psx_cyc_commit(k);
}

static inline void psx_cpu_charge(u32 k)
{
    if (g_psx_gcs_recip_q16 != 0x10000) {
        u64 t = static_cast<u64>(k) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<u32>(t & 0xFFFF);
        k = static_cast<u32>(t >> 16);
        if (k == 0)
            return;
    }
    psx_advance_cycles(k);
}

static inline void psx_cyc_charge_unscaled(u32 k)
{
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles(k);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += k;
        return;
    }
    if (g_psx_cyc_local_acc) {
        u32 a = *g_psx_cyc_local_acc;
        if (a + k >= a && a + k <= 0x0FFFFFFF) {
            *g_psx_cyc_local_acc = a + k;
            return;
        }
        u32* acc = g_psx_cyc_local_acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        if (a != 0)
            psx_advance_cycles(a);
        g_psx_cyc_local_acc = acc;
        psx_cyc_charge_special_refresh();
        *acc = k;
        return;
    }
    u32 batch = g_psx_cyc_batch;
    u32 s = batch + k;
    if (s < batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit_batch_alone(batch);
        psx_cyc_commit(k);
    } else if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = s;
    } else if (batch == 0) {
        g_psx_cyc_batch_limit = psx_cyc_compute_batch_limit();
        if (s < g_psx_cyc_batch_limit)
            g_psx_cyc_batch = s;
        else
            psx_cyc_commit(k);
    } else if (s < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = s;
    } else {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit(s);
    }
}

// True when a charge only adds to the batch: generated code is running (the batch grows unchecked) and no
// switch of psx_cyc_charge_special_refresh takes the charge another way.
[[gnu::always_inline]] static inline bool psx_cyc_batch_only()
{
    return g_psx_cyc_bb_defer > 0 && (g_psx_cyc_charge_special & 1u) == 0;
}

// True when the multiply/divide unit and the GTE's waits may work on the clock with the batch uncommitted:
// a charge only grows the batch, and no frozen-time window waits for a commit to test its limit.
[[gnu::always_inline]] static inline bool psx_gen_muldiv_in_batch()
{
    return g_psx_cyc_bb_defer > 0 && g_psx_cyc_charge_special == 0;  // psx_cyc_batch_only, and time runs
}

// Every case of a charge but the batch-only one, kept out of line.
[[gnu::noinline]] static inline void psx_cyc_charge_any(u32 k)
{
    if (g_psx_gcs_recip_q16 == 0x10000) {
        psx_cyc_charge_unscaled(k);
        return;
    }
    if (!g_psx_gcs_batch) {
        psx_cpu_charge(k);
        return;
    }
    u64 t = static_cast<u64>(k) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = static_cast<u32>(t & 0xFFFF);
    u32 w = static_cast<u32>(t >> 16);
    if (w == 0)
        return;
    if (g_ls_replay_active || g_event_step_conservative || psx_in_device_service) {
        psx_cyc_charge_unscaled(w);
        return;
    }
    u32 batch = g_psx_cyc_batch;
    if (batch + w < batch) {
        psx_advance_cycles(w);
        return;
    }
    if (batch == 0)
        g_psx_cyc_batch_limit = psx_cyc_compute_batch_limit();
    if (batch + w < g_psx_cyc_batch_limit)
        g_psx_cyc_batch = batch + w;
    else
        psx_advance_cycles(w);
}

// The common case, expanded in place: while generated code runs, a charge only grows the batch.
[[gnu::always_inline]] static inline void psx_cyc_charge(u32 k)
{
    u32 sum = g_psx_cyc_batch + k;
    if (sum >= k && psx_cyc_batch_only()) {
        g_psx_cyc_batch = sum;
        return;
    }
    psx_cyc_charge_any(k);
}

static inline void psx_cyc_batch_flush()
{
    if (g_psx_cyc_local_acc && *g_psx_cyc_local_acc) {
        u32* acc = g_psx_cyc_local_acc;
        u32 a = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_advance_cycles(a);
        g_psx_cyc_local_acc = acc;
        psx_cyc_charge_special_refresh();
    }
    if (g_psx_cyc_batch) {
        u32 batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit(batch);
    }
}

// The credit and touch steps every instruction takes.
static inline void psx_cyc_credit_and_touch(CPUState* cpu, u32 mask)
{
    if (psx_cyc_take_credit(cpu))
        psx_cyc_charge(1);
    psx_cyc_touch(cpu, mask);
}

// One instruction that is not a load. The pending load commits at the end of its step, so the
// instruction right after a load (its delay slot) does not use the new credit.
static inline void psx_cyc_step(CPUState* cpu, u32 mask)
{
    psx_cyc_credit_and_touch(cpu, mask);
    psx_cyc_commit_pending(cpu);
}

// The scoreboard state a main-RAM load moves to before its destination becomes the pending register; its
// cycles: 7 right after a non-load, 5 right after a load.
[[gnu::always_inline]] static inline u32 psx_cyc_ram_load_retire(CPUState* cpu, u32 dest)
{
    u8 s = cpu->load_pending_reg == dest ? 0 : cpu->load_pending_reg;
    cpu->load_countdown[s] = static_cast<u8>(cpu->load_pending_count);
    cpu->load_last = s;
    cpu->load_pending_reg = PSX_LOAD_REG_NONE;
    cpu->load_countdown[(s & 31) | cpu->load_source] = 0;
    cpu->load_source = 0;
    cpu->load_pending_count = 5;
    return cpu->load_last == PSX_LOAD_REG_NONE ? 7 : 5;
}

// Scoreboard work of a main-RAM load: 1 + 7 cycles after a non-load, 1 + 5 right after a load.
[[gnu::always_inline]] static inline void psx_cyc_ram_load_scoreboard(CPUState* cpu, u32 dest, u32 mask)
{
    psx_cyc_credit_and_touch(cpu, mask);
    psx_cyc_charge(psx_cyc_ram_load_retire(cpu, dest));
    cpu->load_pending_reg = static_cast<u8>(dest);
}

// The same work with its cycles returned instead of charged, for generated code, which owes them with its
// steps' (psx_gen_load_word).
[[gnu::always_inline]] static inline u32 psx_cyc_ram_load_owed(CPUState* cpu, u32 dest, u32 mask)
{
    u32 owed = psx_cyc_take_credit(cpu);
    psx_cyc_touch(cpu, mask);
    owed += psx_cyc_ram_load_retire(cpu, dest);
    cpu->load_pending_reg = static_cast<u8>(dest);
    return owed;
}

static inline u32 psx_cyc_load_word_slow(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_cyc_load_timing(cpu, address, 4, dest, mask);
    return psx_read_word(address);
}

static inline u16 psx_cyc_load_half_slow(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_cyc_load_timing(cpu, address, 2, dest, mask);
    return psx_read_half(address);
}

// A load that reads main RAM directly: no recorder or lockstep run watches loads.
[[gnu::always_inline]] static inline bool psx_cyc_load_in_ram(u32 address)
{
    return !(g_ls_mode || g_ds_recording || (address & PSX_PHYS_MASK) >= PSX_RAM_BUFFER_SIZE);
}

// The offset in the RAM buffer of a main-RAM address: the RAM mask (2 or 8 MiB less one) lies inside the
// physical mask, so it alone strips the segment bits.
[[gnu::always_inline]] static inline u32 psx_ram_offset(u32 address) { return address & g_psx_ram_mask; }

// The data of a load that reads main RAM directly. No alignment check: the guard bytes after RAM keep a
// misaligned word at the top inside the buffer.
[[gnu::always_inline]] static inline u32 psx_ram_word(u32 address)
{
    return psx_load_le32(ram + psx_ram_offset(address));
}

[[gnu::always_inline]] static inline u16 psx_ram_half(u32 address)
{
    return psx_load_le16(ram + psx_ram_offset(address));
}

// A main-RAM address that an access of `align` + 1 bytes (a power of two) finds aligned: the bits above
// the RAM buffer's window and those below the access's size tested at once.
[[gnu::always_inline]] static inline bool psx_ram_address_aligned(u32 address, u32 align)
{
    static_assert((PSX_RAM_BUFFER_SIZE & (PSX_RAM_BUFFER_SIZE - 1)) == 0, "the window is a power of two");
    return (address & ((PSX_PHYS_MASK & ~(PSX_RAM_BUFFER_SIZE - 1)) | align)) == 0;
}

// A load whose scoreboard work is that of a main-RAM load (psx_cyc_ram_load_owed), as generated code
// works it out ahead for the quiet copy of a block, at an address that `align` finds aligned
// (psx_ram_address_aligned): the general copy raises the address error of any other.
[[gnu::always_inline]] static inline bool psx_gen_load_folds(u32 address, u32 align)
{
    return !(g_ls_mode || g_ds_recording) && psx_ram_address_aligned(address, align) && psx_cyc_load_delay_on();
}

// psx_gen_load_folds for a later load of the same straight run, when the earlier test passed and nothing
// called since: no recorder, lockstep mode or load-delay setting can have switched, so only the address
// is tested again.
[[gnu::always_inline]] static inline bool psx_gen_load_folds_again(u32 address, u32 align)
{
    return psx_ram_address_aligned(address, align);
}

[[gnu::always_inline]] static inline u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    if (!psx_cyc_load_in_ram(address))
        return psx_cyc_load_word_slow(cpu, address, dest, mask);
    if (psx_cyc_load_delay_on())
        psx_cyc_ram_load_scoreboard(cpu, dest, mask);
    return psx_ram_word(address);
}

[[gnu::always_inline]] static inline u16 psx_cyc_load_half(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    if (!psx_cyc_load_in_ram(address))
        return psx_cyc_load_half_slow(cpu, address, dest, mask);
    if (psx_cyc_load_delay_on())
        psx_cyc_ram_load_scoreboard(cpu, dest, mask);
    return psx_ram_half(address);
}

// An address of main RAM or its mirrors below kseg2, which psx_ram_word reads.
[[gnu::always_inline]] static inline bool psx_cyc_ram_word_address(u32 address)
{
    return address <= 0xBFFFFFFFu && (address & PSX_PHYS_MASK) <= 0x7FFFFF;
}

[[gnu::always_inline]] static inline bool psx_cyc_direct_ram_read_ok(u32 address)
{
    return psx_cyc_ram_word_address(address) && !g_ds_recording && !g_ram_read_watch_active && g_dma_exec_depth <= 0;
}

// The part of psx_cyc_guest_ram_word's test that does not hang on the address (no recorder, lockstep run,
// read watch or transfer): asked once for words read together where nothing between the reads changes it.
[[gnu::always_inline]] static inline bool psx_cyc_guest_ram_reads_in_place()
{
    return !g_ls_mode && !g_ls_replay_active && psx_cyc_direct_ram_read_ok(0);
}

// psx_cyc_guest_ram_word with psx_cyc_guest_ram_reads_in_place's answer (`in_place`) asked before.
[[gnu::always_inline]] static inline u32 psx_cyc_guest_ram_word_asked(u32 address, bool in_place)
{
    if (in_place && psx_cyc_ram_word_address(address))
        return psx_ram_word(address);
    return psx_read_word(address);
}

// A word of main RAM as psx_read_word gives it, read in place where none of the bus's hooks would act: for
// the runtime's own reads of the kernel's words.
[[gnu::always_inline]] static inline u32 psx_cyc_guest_ram_word(u32 address)
{
    return psx_cyc_guest_ram_word_asked(address, psx_cyc_guest_ram_reads_in_place());
}

// A word as the CPU's bus gives it: in place from RAM while that bus is the guest's own and none of its
// hooks would act (psx_cyc_guest_ram_word), through the CPU's read otherwise.
[[gnu::always_inline]] static inline u32 psx_cyc_cpu_ram_word(CPUState* cpu, u32 address)
{
    return cpu->read32 == psx_read_word ? psx_cyc_guest_ram_word(address) : cpu->read32(address);
}

static inline u8 psx_cyc_load_byte(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_cyc_load_timing(cpu, address, 1, dest, mask);
    if (g_ls_replay_active || g_ls_mode || !psx_cyc_direct_ram_read_ok(address))
        return psx_read_byte(address);
    return ram[psx_ram_offset(address)];
}

// The data read of an LWC2; no destination register is scoreboarded.
static inline u32 psx_cyc_lwc2_read(CPUState* cpu, u32 address)
{
    psx_cyc_readmem(cpu, address & PSX_PHYS_MASK, 4, 1, PSX_LOAD_REG_NONE);
    if (g_ls_replay_active || g_ls_mode || !psx_cyc_direct_ram_read_ok(address))
        return psx_read_word(address);
    u32 off = psx_ram_offset(address);
    if (off > g_psx_ram_mask - 3)
        return psx_read_word(address);
    return psx_load_le32(ram + off);
}

static inline u32 psx_lwl(CPUState* cpu, u32 address, u32 old, u32 dest, u32 mask)
{
    return psx_lwl_merge(psx_cyc_load_word(cpu, address & ~3u, dest, mask), old, address);
}

static inline u32 psx_lwr(CPUState* cpu, u32 address, u32 old, u32 dest, u32 mask)
{
    return psx_lwr_merge(psx_cyc_load_word(cpu, address & ~3u, dest, mask), old, address);
}

static inline void psx_swl(CPUState* cpu, u32 address, u32 v)
{
    u32 a = address & ~3u;
    cpu->write32(a, psx_swl_merge(cpu->read32(a), v, address));
}

static inline void psx_swr(CPUState* cpu, u32 address, u32 v)
{
    u32 a = address & ~3u;
    cpu->write32(a, psx_swr_merge(cpu->read32(a), v, address));
}

// psx_cyc_batch_flush with its test made in place, for the runtime's own files and large generated
// functions, where the flush is not expanded: most callers find nothing to flush.
[[gnu::always_inline]] inline void psx_cyc_batch_flush_owed()
{
    if (g_psx_cyc_batch || g_psx_cyc_local_acc)
        psx_cyc_batch_flush();
}
// The current cycle for everyone outside the helpers: counter + batch + local accumulator.
[[gnu::always_inline]] inline u64 psx_get_cycle_count()
{
    const u64 now = psx_cycle_count + g_psx_cyc_batch;
    // Only a window restored from its save runs with a local accumulator.
    if (g_psx_cyc_local_acc) [[unlikely]]
        return now + *g_psx_cyc_local_acc;
    return now;
}

// What the generated code of an overlay module calls. The module is a shared object built apart from the
// program, so it links against nothing of the runtime: every service is reached through the callback
// table the loader hands to overlay_init, under the name the runtime's own generated code calls it by.
// The module batches its own cycles and hands them to the runtime before anything there can look at the
// guest clock: before every service call, at the outermost exit, and (through overlay_flush_cycles,
// which the loader installs for the bus) before every store.
#pragma once

#include "psx_cpu.h"
#include "psx_overlay_callbacks.h"
#include "psx_scoreboard.h"
#include "psx_unaligned.h"

#define PSX_OVERLAY_EXPORT extern "C" __attribute__((visibility("default")))

// The module's own state, defined once in its tables file; built with hidden visibility, so these never
// bind to the program's symbols.
extern OverlayCallbacks g_ovl;  // the runtime's table, copied by overlay_init
extern u32 g_ovl_batch;         // charged by the module's code, not yet handed to the runtime
extern i32 g_ovl_depth;         // the module's generated functions running now

// Hands the batch to the runtime's clock.
static inline void psx_ovl_sync()
{
    if (g_ovl_batch) {
        const u32 k = g_ovl_batch;
        g_ovl_batch = 0;
        g_ovl.overlay_cpu_charge(k, 0);
    }
}

[[gnu::always_inline]] static inline void psx_cyc_charge(u32 k)
{
    const u32 sum = g_ovl_batch + k;
    if (sum < k) {  // the batch would wrap: the old batch goes first
        psx_ovl_sync();
        g_ovl_batch = k;
        return;
    }
    g_ovl_batch = sum;
}

static inline void psx_cyc_batch_flush() { psx_ovl_sync(); }

// Services of the callback table, each after the batch has been handed over.
static inline void psx_muldiv_start(CPUState* cpu, u32 latency)
{
    psx_ovl_sync();
    g_ovl.psx_muldiv_set(cpu, latency);
}
static inline u32 psx_mult_latency_s(u32 value) { return g_ovl.psx_mult_latency_s(value); }
static inline u32 psx_mult_latency_u(u32 value) { return g_ovl.psx_mult_latency_u(value); }
static inline void psx_rfe_mark_escape()
{
    psx_ovl_sync();
    g_ovl.psx_rfe_mark_escape();
}
// A module sees none of the bus's hooks: its words come through the CPU's read.
static inline u32 psx_cyc_cpu_ram_word(CPUState* cpu, u32 address) { return cpu->read32(address); }

#include "psx_codegen_ops.h"

static inline void psx_gen_flush(u32& owed)
{
    psx_gen_pay(owed);
    psx_ovl_sync();
}

// The runtime's fetch keeps the cache tags, so every fetch the contract asks for is a call.
static inline void psx_icache_fetch(CPUState* cpu, u32 pc)
{
    psx_ovl_sync();
    g_ovl.psx_icache_fetch_fn(cpu, pc);
}

static inline void psx_gen_fetch(CPUState* cpu, u32 pc, u32& owed)
{
    psx_gen_pay(owed);
    psx_icache_fetch(cpu, pc);
}

// Entry and exit of a generated function: the outermost one to leave hands the batch over.
static inline void psx_ovl_fn_enter() { g_ovl_depth++; }

static inline void psx_gen_fn_exit()
{
    if (g_ovl_depth > 0)
        g_ovl_depth--;
    if (g_ovl_depth == 0)
        psx_ovl_sync();
}

// A resume token that matches none of the function's resume points: reported, and nothing is run, so the
// loader leaves the address to the interpreter.
static inline void psx_ovl_bad_entry(CPUState* cpu, u32 entry, u32 token)
{
    g_ovl.psx_native_bad_entry(cpu, entry, token);
}

// A word that would trap (break, overflow, an unaligned address) runs in the interpreter, which raises
// the trap: the module leaves at its address, and the report tells the loader to interpret it there
// rather than run it natively again.
static inline void psx_ovl_interpret_at(CPUState* cpu, u32 entry, u32 pc)
{
    cpu->next_pc = pc;
    g_ovl.psx_native_bad_entry(cpu, entry, pc);
}

static inline void psx_ovl_note_store(u32 pc) { *g_ovl.g_debug_last_store_pc = pc; }

static inline void psx_check_interrupts_at(CPUState* cpu, u32 pc)
{
    psx_ovl_sync();
    g_ovl.overlay_ci_at_wrapper(cpu, pc);
}

static inline void psx_restore_state_escape()
{
    psx_ovl_sync();
    g_ovl.psx_restore_state_escape();
}

static inline int psx_syscall(CPUState* cpu, u32 code)
{
    psx_ovl_sync();
    return g_ovl.psx_syscall(cpu, code);
}

static inline void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 normalised)
{
    psx_ovl_sync();
    g_ovl.psx_unknown_dispatch(cpu, target, normalised);
}

// Loads, with their timing, through the runtime's slow paths.
static inline u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_ovl_sync();
    return g_ovl.psx_cyc_load_word_slow(cpu, address, dest, mask);
}
static inline u16 psx_cyc_load_half(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_ovl_sync();
    return g_ovl.psx_cyc_load_half_slow(cpu, address, dest, mask);
}
static inline u8 psx_cyc_load_byte(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    psx_ovl_sync();
    return g_ovl.psx_cyc_load_byte(cpu, address, dest, mask);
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
    const u32 a = address & ~3u;
    cpu->write32(a, psx_swl_merge(cpu->read32(a), v, address));
}
static inline void psx_swr(CPUState* cpu, u32 address, u32 v)
{
    const u32 a = address & ~3u;
    cpu->write32(a, psx_swr_merge(cpu->read32(a), v, address));
}

static inline void psx_muldiv_stall(CPUState* cpu)
{
    psx_ovl_sync();
    g_ovl.psx_muldiv_stall(cpu);
}

// The geometry coprocessor.
static inline void psx_gte_stall(CPUState* cpu)
{
    psx_ovl_sync();
    g_ovl.psx_gte_stall(cpu);
}
static inline void psx_gte_read(CPUState* cpu, u32 dest)
{
    psx_ovl_sync();
    g_ovl.psx_gte_read(cpu, dest);
}
static inline u32 gte_read_data(CPUState* cpu, u8 reg) { return g_ovl.gte_read_data(cpu, reg); }
static inline u32 gte_read_ctrl(CPUState* cpu, u8 reg) { return g_ovl.gte_read_ctrl(cpu, reg); }
static inline void gte_write_data(CPUState* cpu, u8 reg, u32 value) { g_ovl.gte_write_data(cpu, reg, value); }
static inline void gte_write_ctrl(CPUState* cpu, u8 reg, u32 value) { g_ovl.gte_write_ctrl(cpu, reg, value); }
static inline void gte_execute(CPUState* cpu, u32 command)
{
    psx_ovl_sync();
    g_ovl.gte_execute(cpu, command);
}
static inline u32 psx_cyc_lwc2_read(CPUState* cpu, u32 address)
{
    psx_ovl_sync();
    return g_ovl.psx_cyc_lwc2_read(cpu, address);
}
static inline void gte_precision_store_word(u32 address, u32 reg) { g_ovl.gte_precision_store_word(address, reg); }

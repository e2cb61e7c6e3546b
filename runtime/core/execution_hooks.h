// What the machine and the devices know of execution, which sits above them: the switches execution sets
// and they test in place (the lockstep mode, a data-shard capture, the parity trace, the game's start,
// the execution phase), and the calls they make into it through one table that execution fills when the
// program starts (execution_register_machine_hooks, execution/machine_hooks.h). An empty slot does
// nothing and answers what it is handed, so the machine runs with no execution linked.
#pragma once

#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interp_status.h"
#include "psx_precise_slice.h"
#include "psx_types.h"

// The lockstep recorder's mode: the bus records accesses while recording and answers them from the trace
// while replaying. g_ls_replay_active (psx_cycles.h) is 1 during any replay; no cycles are charged then.
enum : int { LS_MODE_OFF = 0, LS_MODE_RECORD = 1, LS_MODE_REPLAY = 2 };
extern int g_ls_mode;
// While positive the bus records nothing (the interrupt check raises it around its own work).
extern int g_ls_suppress_record;
extern int g_ds_recording;          // a data-shard capture runs: the bus reports accesses
extern int g_parity_trace_armed;    // the bus notes stores while it is set
extern int g_fntrace_game_started;  // 1 once the game's own code has been seen to start

// 1 once the game's own code has been seen to start.
inline int fntrace_is_game_started() { return g_fntrace_game_started; }
// Moves the epoch the dispatcher's direct-call sites' kept answers stand on (psx_dispatch.h); a store
// into code or a change of tables moves it.
inline void psx_direct_epoch_bump() { g_psx_direct_now.epoch++; }
// Moves whenever something the dispatcher's kept routes were worked out from changes, besides the code
// generation and the loop's table: the text window and the overlay floor, the RAM size, the game's start.
// A route is kept with the epoch and tested against it alone.
extern u32 g_psx_route_epoch;
inline void psx_route_epoch_bump() { g_psx_route_epoch++; }
// The execution phase (psx_interp_status.h): 1 interpreting, 3 in a compiled call the interpreter started.
inline u32 psx_exec_phase() { return g_exec_phase; }

struct CoreExecutionHooks {
    // The bus's observers, called only while their switch above is set: the lockstep recorder's read
    // (which answers the value the access returns) and write, and a record it cannot replay; the data
    // shards' reads, writes and transfer writes; the parity trace's stores.
    u32 (*lockstep_read)(u32 address, u8 size, u32 value);
    void (*lockstep_write)(u32 address, u8 size, u32 value);
    void (*lockstep_unreplayable)();
    void (*shard_read)(u32 address, u32 length);
    void (*shard_write)(u32 address, u32 length);
    void (*shard_dma_write)();
    void (*parity_write)(u32 address, u32 size, u32 pc);
    // A switch that the interpreter's or the dispatcher's fast paths fold into one word changed.
    void (*interpreter_special_refresh)();
    void (*direct_watch_refresh)();
    // The clock was set anew (a boot, a state load): what execution keeps against the old clock goes.
    void (*cycles_resynced)();
    // The fatal halt's reports, written once before it ends the run.
    void (*fatal_dump)(const char* reason);
};
extern CoreExecutionHooks g_core_execution_hooks;

inline u32 core_execution_lockstep_read(u32 address, u8 size, u32 value)
{
    return g_core_execution_hooks.lockstep_read ? g_core_execution_hooks.lockstep_read(address, size, value) : value;
}
inline void core_execution_lockstep_write(u32 address, u8 size, u32 value)
{
    if (g_core_execution_hooks.lockstep_write)
        g_core_execution_hooks.lockstep_write(address, size, value);
}
inline void core_execution_lockstep_unreplayable()
{
    if (g_core_execution_hooks.lockstep_unreplayable)
        g_core_execution_hooks.lockstep_unreplayable();
}
inline void core_execution_shard_read(u32 address, u32 length)
{
    if (g_core_execution_hooks.shard_read)
        g_core_execution_hooks.shard_read(address, length);
}
inline void core_execution_shard_write(u32 address, u32 length)
{
    if (g_core_execution_hooks.shard_write)
        g_core_execution_hooks.shard_write(address, length);
}
inline void core_execution_shard_dma_write()
{
    if (g_core_execution_hooks.shard_dma_write)
        g_core_execution_hooks.shard_dma_write();
}
inline void core_execution_parity_write(u32 address, u32 size, u32 pc)
{
    if (g_core_execution_hooks.parity_write)
        g_core_execution_hooks.parity_write(address, size, pc);
}
inline void core_execution_interpreter_special_refresh()
{
    if (g_core_execution_hooks.interpreter_special_refresh)
        g_core_execution_hooks.interpreter_special_refresh();
}
inline void core_execution_direct_watch_refresh()
{
    if (g_core_execution_hooks.direct_watch_refresh)
        g_core_execution_hooks.direct_watch_refresh();
}
inline void core_execution_cycles_resynced()
{
    if (g_core_execution_hooks.cycles_resynced)
        g_core_execution_hooks.cycles_resynced();
}
inline void core_execution_fatal_dump(const char* reason)
{
    if (g_core_execution_hooks.fatal_dump)
        g_core_execution_hooks.fatal_dump(reason);
}

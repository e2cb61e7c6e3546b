// The thread-parity trace: thread switches and dispatches, each with the state of up to six watched guest
// words and who last wrote them, so two runs can be compared switch by switch. Start-up arms it from the
// environment; the scheduler and the function-entry hook record, the bus notes stores.
#pragma once

#include "core/execution_hooks.h"
#include "psx_types.h"

struct CPUState;

// Record kinds: 0 dispatch, 1 changethread, 2 rfe, 3 yield, 4 save, 5 restore, 6 trigger.
struct ParityTraceRecord {
    u64 seq;
    u32 frame, kind;
    u64 cycle;
    u32 thread, value, ra, sp, tcb_epc, tcb_state, pc;  // a read record holds the address read in ra
    u32 watch_value[6], watch_pc[6];
    u64 watch_cycle[6];
    u32 watch_frame[6], watch_thread[6];
};
constexpr u32 kParityTraceEntries = 131072;

// `tcb` 0 follows every thread; a non-zero `trigger_pc` freezes the trace at its first record there.
void parity_trace_config(u32 tcb, u32 trigger_pc, u32 epc_off, u32 state_off, const u32* watch, int n);
void parity_trace_arm(int on);
inline int parity_trace_is_armed() { return g_parity_trace_armed; }
int parity_trace_is_frozen();
u64 parity_trace_total();
const char* parity_kind_str(u32 kind);  // "?" for an unknown kind
void parity_trace_reset();

using ParityReadFn = u32 (*)(CPUState* cpu, u32 address);
void parity_trace_record(u32 kind, u32 value, u32 ra, u32 sp, u32 pc, ParityReadFn read, CPUState* cpu);
// A guest store of `size` bytes (0 counts as 1) at `address` by the instruction at `pc`.
void parity_trace_note_write(u32 address, u32 size, u32 pc);
// A read of a watched word, kept in a ring of its own.
void parity_trace_note_read(u32 address, u32 pc, u32 value);
u64 parity_trace_reads_total();
u32 parity_trace_reads_get(ParityTraceRecord* out, u32 max);
// The newest min(max, written, capacity) records, oldest first; returns the count copied.
u32 parity_trace_get(ParityTraceRecord* out, u32 max);

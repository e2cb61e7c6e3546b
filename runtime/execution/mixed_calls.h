// Calls between interpreted and compiled code: at each JAL and JALR the interpreter executes, whether
// the callee runs natively as a nested host call or goes on in the interpreter; the check that a native
// callee kept the call contract; the host-stack guard that bounds the nesting; and two recorders of the
// crossings (the call/return ring and the boundary probe).
#pragma once

#include "psx_cpu.h"

extern int g_mixed_depth;  // compiled calls nested inside interpreted code
// How the last non-local call ended: 11 bail, 12 next PC left (0 after a jump to 0), 13 returned.
extern int g_nl_exit_code;

// The call policy, applied after the link register is written and the delay slot has run. 0: the
// callee ran and returned; go on at *out_next (pc + 8). 1: next_pc says where to go.
int interp_call_policy(CPUState* ctx, u32 pc, u32 target, u32 link_reg, int is_jalr, u32* out_next);

// Runs intact game text at `target` natively. Non-zero when it did, or when the host-stack guard asked
// the dispatcher to unwind and go on at `target` there; 0 when the target has no intact function.
int interp_enter_compiled(CPUState* ctx, u32 target);
// 1 when the target is RAM above the kernel's low 64 KiB on a dirty page.
int is_local_dirty_target(u32 target);
// Runs the callee through the dispatcher and resumes at the return address: 0 = go on at *out_next
// (= return_pc), 1 = next_pc says where.
int dispatch_nonlocal_call(CPUState* ctx, u32 target, u32 return_pc, u32* out_next);
// 0 when the callee came back as a call must (ra and sp as at the call), 1 when not: then the bail
// request is set and next_pc is the callee's ra.
int psx_call_contract(CPUState* ctx, u32 return_pc, u32 sp_at_call);
// The interrupt pump at the return address of a call: 0 = go on at *out_next (= return_pc), 1 = redirected.
int dirty_ram_finish_call_return(CPUState* ctx, u32 return_pc, u32* out_next);

// The call/return ring: JALR calls whose site lies in [g_callret_lo, g_callret_hi) (set by the debug
// server) are recorded with the state before and after the call.
struct CallRetRecord {
    u64 cycle;
    u32 frame, site_pc, target, sp, ra, s0, s3;
    u32 code;  // 0 until the call ends
    u32 end_next_pc, end_ra, end_sp, end_s0, end_s3, end_v0;
    u32 bail, rfe_escape_pending, escape_reason, in_exception;
    u32 static_hits_delta, blocks_run_delta, exception_entries_delta;
    u32 current_func;
};
enum : u32 { CALLRET_RING_SIZE = 64 };
extern CallRetRecord g_callret_ring[CALLRET_RING_SIZE];
extern u64 g_callret_seq;
extern u32 g_callret_lo, g_callret_hi;
int callret_begin(CPUState* ctx, u32 pc, u32 target);  // ring index, or -1 outside the window
void callret_end(int index, CPUState* ctx, u32 code);
int callret_armed();

// The boundary probe: per-frame counts of crossings into watched targets and of the host stack, which
// halts the program when armed thresholds are exceeded.
extern int g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup;
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* list);
int dirty_ram_xprobe_watch_get(int index, u32* out);
int dirty_ram_xprobe_watch_count();
// A probed call, noted before (after = 0) and after (after = 1) it; returns 1 when the target is watched.
int dirty_ram_xprobe_call_note(CPUState* ctx, u32 target, u32 return_pc, u8 after);
int dirty_ram_xprobe_json(char* buffer, int size);

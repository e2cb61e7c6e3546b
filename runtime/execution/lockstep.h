// Lockstep checks: native code runs with the bus recording every guest access it makes; the same code
// is then replayed in the interpreter from a snapshot taken before the native run, the bus answering
// reads from the trace and comparing writes with it, never touching memory. Three clients: the overlay
// loader's shadow verification (the ls_shadow_* calls), checks of compiled game functions entered from
// interpreted code, and checks between consecutive block leaders of code built with leader hooks. The
// first divergence of each kind of check is kept for the debug server.
#pragma once

#include "core/execution_hooks.h"
#include "psx_cpu.h"
#include "psx_lockstep_leader.h"

// The mode and switches the bus tests (g_ls_mode, g_ls_suppress_record, g_ls_replay_active) are in
// core/execution_hooks.h, with the bus's calls into the recorder.

// One guest access of a trace.
struct LsTraceRecord {
    u8 kind;  // 0 read, 1 write
    u8 size;  // 1, 2 or 4
    u32 address, value;
};
constexpr u32 kLsTraceCapacity = 65536;
constexpr u32 kLsReportTrace = 48;  // trace records a divergence report keeps

// Bus hooks. Recording: note the access (past the capacity the trace overflows instead) and return
// `value`. Replay: a read returns the recorded value when the next record is the same read, else 0; a
// write is compared with the next record.
u32 ls_read_hook(u32 address, u8 size, u32 value);
void ls_write_hook(u32 address, u8 size, u32 value);
// A store that replay cannot reproduce (isolated-cache store) happened during a shadow recording.
void ls_shadow_record_unreplayable();
// An exception was entered: the function check in progress and a shadow recording take note.
void ls_note_exception_entry();

// A scheduler escape abandoned the frames of a check in progress: its segment, block recording or
// replay ends unchecked (a shadow run stays with the overlay loader, which ends it).
void ls_abandon();

void ls_suppress_begin();
void ls_suppress_end();  // never below 0

// The host frames in which checks run (hi 0: off, the default), and whether they only record.
void ls_set_window(u32 lo, u32 hi);  // block level
void ls_set_record_only(int on);
void ls_func_set_window(u32 lo, u32 hi);  // function level
void ls_func_set_record_only(int on);

// Shadow verification, driven by the overlay loader. Each begin refuses (0) while any other lockstep
// activity runs. Record end returns 1 when the trace can be replayed; replay end returns 1 when the
// replay consumed exactly the recorded accesses, no more, and every one matched.
int ls_shadow_record_begin();
int ls_shadow_record_end(u32* out_records, u32* out_saw_exception);
int ls_shadow_replay_begin();
int ls_shadow_replay_end(u32* consumed, u32* kind, u32* pc, u32* address, u32* expected, u32* actual);
void ls_shadow_abort();

// Around a compiled game function called from interpreted code: arming before, the check after (with
// the dispatch result). The recording itself starts at the function's first leader.
void ls_func_enter(u32 target, int have_ctx);
void ls_func_exit(u32 target, CPUState* ctx, int result);
// 1 while a function-level window is set or a check is armed; kept by the function-level calls. While
// it is 0 both calls above do nothing, so a dispatch tests it in place of making them.
extern int g_ls_func_watch;
inline void ls_func_enter_watched(u32 target, int have_ctx)
{
    if (g_ls_func_watch)
        ls_func_enter(target, have_ctx);
}
inline void ls_func_exit_watched(u32 target, CPUState* ctx, int result)
{
    if (g_ls_func_watch)
        ls_func_exit(target, ctx, result);
}
// Replays the recorded function from its first leader `entry` and compares it with the live state.
void lsf_replay_and_compare(CPUState* ctx, u32 frame, u32 entry);

// The first divergences as JSON; each returns the length written.
int ls_get_diverge_json(char* buffer, int size);
int ls_get_func_json(char* buffer, int size);

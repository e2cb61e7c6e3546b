// What the debug server gives the crash report and the freeze dump, server or not: the freeze dump's
// trace sections, the call-depth profile, the function-entry trace global and the ring of BIOS calls.
#pragma once

#include "psx_types.h"

struct ReportText;

// The freeze dump's sections, each one JSON value of at most `limit` entries written into the dump's text
// without allocating. Only the frame history holds entries in this system; the write, boot, serial, thread,
// restore and function-entry traces and the dirty-RAM block are not kept, so their sections are "[]".
void debug_server_freeze_dump_frame_history_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_wtrace_all_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_wtrace_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_sio_pc_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_thread_trace_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_restore_trace_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_fn_entry_json(ReportText* out, u32 limit);
void debug_server_freeze_dump_dirty_block_json(ReportText* out, u32 limit);
// The section named `section` (the dump's key), as the console's service table calls it.
void debug_server_freeze_dump_section(ReportText* out, const char* section, u32 limit);

// The call-depth profile as JSON into `buf` (NUL-terminated): the characters written, never more than the
// buffer holds (0 for no buffer). Nothing measures call depth yet, so it holds no frames.
int ce_profile_json(char* buf, int size);
// A function entry, for the phase sampler.
void debug_server_log_call_entry_fn(u32 address);

// One BIOS call: the last 65,536 are kept, and each (table, index) pair is counted, 2,048 of them at most.
struct BiosCallRecord {
    u64 seq;
    u32 table, index, function;
    u32 a0, a1, a2, a3, ra;
    u32 current_function;  // g_debug_current_func_addr
    u32 frame;
    u8 in_exception;
};
void psx_bioscall_record(u32 table, u32 index, u32 function, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra);
u64 psx_bioscall_seq();
// Record `seq` while the ring holds it: true and `out` filled.
bool psx_bioscall_get(u64 seq, BiosCallRecord* out);
u32 psx_bioscall_unique_count();
// The count of calls of (table, index), 0 when none was counted.
u64 psx_bioscall_count(u32 table, u32 index);
// Slot `slot` of the (table, index) count table as it lies: false for a free slot or one out of range.
bool psx_bioscall_unique_slot(u32 slot, u32* table, u32* index, u64* count);

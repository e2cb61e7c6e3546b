// The call fingerprint log: the registers before and after guest calls, native and interpreted, kept in
// a ring so that two runs of the same guest can be compared call by call offline. Written on the
// emulation thread only.
#pragma once

#include "psx_cpu.h"
#include "psx_types.h"

// r0 to r31, hi and lo, in that order.
constexpr int OVERLAY_FP_REGS = 34;
// Records the ring keeps; older ones are overwritten.
constexpr u32 OVERLAY_FP_SLOTS = 65536;

// 1 when "PSX_OVERLAY_FP_LOG" is on (set, non-empty, not beginning with '0'); read once.
int overlay_fp_enabled();
// Switches the log while the game runs (the debug server, a benchmark), whatever the variable said.
void overlay_fp_set_enabled(int on);
// Copies r0 to r31, hi and lo of the context.
void overlay_regs_snap(u32 out[OVERLAY_FP_REGS], const CPUState* cpu);
// CRC-32 of r1 to r31, hi and lo (r0 is always 0 and left out).
u32 overlay_regs_crc(const CPUState* cpu);
// Appends a record of the call at `address`: the registers before it (from overlay_regs_snap) and the
// context after it. Returns the output CRC.
u32 overlay_fp_log(u32 address, const u32 in_regs[OVERLAY_FP_REGS], const CPUState* cpu, u32 native);
// Writes the last records (at most OVERLAY_FP_SLOTS, oldest first) as a JSON array into the file `name`
// of the fingerprint folder. Only a bare file name is taken, and an existing file is never replaced.
// Returns the records written, or -1 when the name is refused or the file cannot be made.
long overlay_loader_write_fp_file(const char* name);
// The folder the files go to (the debug output folder of the session: debug/ of its writable folder);
// empty refuses every write.
void overlay_fp_set_writable_folder(const char* writable_dir);
// Forgets every record (a new session, a test).
void overlay_fp_reset();

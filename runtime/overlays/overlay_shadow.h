// The shadow comparison: while it is switched on, a native overlay call is first run in the interpreter
// with the bus recording its traffic, then replayed natively on a copy of the starting context against
// that recording, and the two machine states are compared. A candidate that diverges never runs
// natively again; the live machine always goes on from the interpreter's result. Also the fix-ups that
// keep native and shadow state whole when a guest exception or a thread switch leaves by a long jump
// (overlay_loader.h declares the console's three). Everything runs on the emulation thread; the summary
// and the dumps take no lock.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct CPUState;

// Records kept in all, and per address.
constexpr u32 OVERLAY_SHADOW_RECORDS = 512;
constexpr u32 OVERLAY_SHADOW_RECORDS_PER_ADDRESS = 16;
// Passes after which a candidate runs natively unchecked (when no comparison address is set).
constexpr u32 OVERLAY_SHADOW_PASSES = 32;

// Switches the comparison; the new value (0 or 1).
int overlay_loader_set_diff_mode(int on);
// 1 while a comparison runs.
int psx_overlay_shadow_diff_active();

// What the dispatcher asks of a call to a valid candidate before it runs natively: 0 when the shadow
// has nothing to do with it; 1 when the call is to be compared (overlay_shadow_compare); 2 when it is to
// be interpreted instead (a range call, or a call inside exception handling), counted as gated.
int overlay_shadow_selects(i32 candidate, u32 address, bool range_call);
// Runs the call at the candidate's entry in the interpreter and natively and compares them. The live
// context holds the interpreter's result; always 1 (handled).
i32 overlay_shadow_compare(CPUState* cpu, i32 candidate, u32 address);

// Ends a comparison whose frames an escape abandoned: the candidate under replay never runs natively
// again, every sandbox and recording ends, and every saved switch is put back.
void shadow_escape_cleanup();

// Comparisons run, divergences, and the address of the first divergence (0 when none was captured).
void overlay_loader_get_shadow_summary(u64* shadow_calls, u64* divergences, u32* first_address);
// The counters and divergence records, and the first divergence's registers, as JSON documents written
// into the buffer (terminated; a record that does not fit is left out whole). The length written.
size_t overlay_loader_dump_shadow(char* buffer, size_t size);
size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size);

// Forgets every record, counter and the capture (a new session, a test); the switch stays.
void overlay_shadow_reset();

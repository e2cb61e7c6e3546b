// Native overlay dispatch, its switches and its native-call state (overlay_loader.h has the console's
// entries, overlay_loader_dispatch_full and overlay_loader_call_native_full).
#pragma once

#include "psx_types.h"

// Forgets the miss cache, the native-call state and the native-block list; reads the call-unit switch.
void overlay_dispatch_reset();

// The native nesting the render-pass checkpoint saves and restores. The setter ignores a depth above 64
// and always restores the address.
void overlay_loader_native_nesting(int* depth, u32* inprogress);
void overlay_loader_set_native_nesting(int depth, u32 inprogress);
// Native calls running now, those nested beyond the 64 the self-modification stack holds included.
int overlay_loader_native_depth();

// Native execution as a whole (on at start-up): the new value, 0 or 1.
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec();

// Addresses (kept as their low 29 bits, at most 64) whose functions stay interpreted: the new length,
// the length when it is listed already, -1 when the list is full.
int overlay_loader_native_block_add(u32 address);
void overlay_loader_native_block_clear();
int overlay_loader_native_block_list(u32* buffer, int capacity);
u64 overlay_loader_native_block_hits();
// 1 (and a counted hit) when the address is listed.
int overlay_native_blocked(u32 address);
// Whether an interpreter call into module code counts as a call unit ("PSX_OVERLAY_UNIT_DEFER").
int overlay_unit_defer_enabled();

// The last store that blacklisted a running function: its entry, the store's PC, address and size.
struct OverlaySelfModRecord {
    u32 entry, store_pc, address, size;
};
OverlaySelfModRecord overlay_loader_last_self_mod();

// The ring of the last 16,384 native calls: each call's address, its candidate's CRC, the frame, a
// sequence number from 0 and whether it returned. `back` 0 is the newest; false past the oldest kept.
struct OverlayNativeRingRecord {
    u32 address, crc, frame;
    u64 sequence;
    u8 returned;
};
bool overlay_native_ring_recent(u32 back, OverlayNativeRingRecord* out);

// The call-path probe: what the continuation path (a resume inside a function, in the resumable call
// form) found for one armed address (its low 29 bits; 0 disarms). Outcome -1 found and not yet judged,
// 0 no candidate, 2 ran natively, 3 never-native, 4 blocked or native execution off, 5 held back by the
// shadow comparison; "matched" is 1 once found (the look-up hands back only a candidate that matches RAM).
struct OverlayCallPathProbe {
    u32 armed;
    u64 count;          // calls of the armed address on that path
    u32 found_address;  // the candidate's entry
    i32 candidate;      // its index; -2 before the first call, -1 none
    i32 ranges;         // its range count
    i32 matched, outcome;
    i32 in_range;  // candidates not blacklisted whose ranges contain the address
};
// Arms the probe and resets its results.
void overlay_loader_cps_probe_set(u32 address);
OverlayCallPathProbe overlay_loader_cps_probe_get();

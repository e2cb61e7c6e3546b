// The overlay loader runs game code that the disc loads at run time natively from compiled overlays.
#pragma once

#include "psx_types.h"

// Optional hook the loader installs; the bus calls it before every guest store.
extern void (*g_overlay_flush_pending_cycles)();
extern i32 g_call_unit_depth;  // nesting of overlay call units; non-zero blocks snapshots

void overlay_loader_note_code_write();
void overlay_loader_active_write_check(u32 offset, u32 len);
void overlay_loader_resync_validation_after_restore();
void overlay_loader_shadow_escape_fixup(u64 exception_epoch);
void overlay_loader_shadow_scheduler_escape_fixup();
int overlay_loader_shadow_native_thread_switch_bail();

#include "overlays/overlay_loader.h"

// Stand-in until overlays are loaded: no overlay is resident, so writes and restores have nothing to
// invalidate and no shadow run is ever in progress.
void (*g_overlay_flush_pending_cycles)() = nullptr;
i32 g_call_unit_depth = 0;

static u32 s_code_write_generation = 0;

void overlay_loader_note_code_write() { s_code_write_generation++; }
void overlay_loader_active_write_check(u32, u32) {}
void overlay_loader_resync_validation_after_restore() {}
void overlay_loader_shadow_escape_fixup(u64) {}
void overlay_loader_shadow_scheduler_escape_fixup() {}
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

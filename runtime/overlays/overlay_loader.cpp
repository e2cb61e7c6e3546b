#include "overlays/overlay_loader.h"

// Stand-in until overlays are loaded: no overlay is resident, so nothing runs from a DLL, writes and
// restores have nothing to invalidate and no shadow run is ever in progress.
void (*g_overlay_flush_pending_cycles)() = nullptr;
i32 g_call_unit_depth = 0;

static u32 s_code_write_generation = 0;

i32 overlay_loader_dispatch(CPUState*, u32) { return 0; }
i32 overlay_loader_call_native(CPUState*, u32) { return 0; }

u32 psx_overlay_resident_crc_at(u32, u32* out)
{
    if (out)
        *out = 0;
    return 0;
}

void overlay_loader_note_code_write() { s_code_write_generation++; }
void overlay_loader_active_write_check(u32, u32) {}
void overlay_loader_resync_validation_after_restore() {}
void overlay_loader_shadow_escape_fixup(u64) {}
void overlay_loader_shadow_scheduler_escape_fixup() {}
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

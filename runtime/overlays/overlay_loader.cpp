#include "overlays/overlay_loader.h"

#include "core/scheduler.h"
#include "core/traps.h"
#include "devices/gte.h"
#include "platform/process.h"
#include "psx_bios_module.h"
#include "psx_overlay_callbacks.h"

// Stand-in until overlays are loaded: no overlay is resident, so nothing runs from a DLL, writes and
// restores have nothing to invalidate and no shadow run is ever in progress. What BIOS modules need of
// the loader (the cache tag, the callback table, the compiler check) is real.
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

u32 overlay_loader_get_inprogress() { return 0; }
u32 overlay_loader_native_inprogress() { return 0; }

// No overlay is ever loaded here, so none is registered or missed; the freeze is only remembered.
static int s_load_freeze = 0;
void overlay_loader_set_load_freeze(int frozen) { s_load_freeze = frozen != 0; }
int overlay_loader_load_frozen() { return s_load_freeze; }
u32 overlay_loader_registered_count() { return 0; }
void overlay_loader_clear_lazy_miss() {}

void overlay_loader_note_code_write() { s_code_write_generation++; }
void overlay_loader_active_write_check(u32, u32) {}
void overlay_loader_resync_validation_after_restore() {}
void overlay_loader_shadow_escape_fixup(u64) {}
void overlay_loader_shadow_scheduler_escape_fixup() {}
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

const char* overlay_loader_arch_abi() { return "linux-x64"; }

int overlay_loader_codegen_hash() { return static_cast<int>(PSX_CODEGEN_HASH); }

const OverlayCallbacks* overlay_loader_callbacks()
{
    static OverlayCallbacks s_callbacks;
    s_callbacks = {sizeof(OverlayCallbacks), psx_syscall,    psx_unknown_dispatch, gte_execute,
                   gte_read_data,           gte_read_ctrl,  gte_write_data,       gte_write_ctrl};
    return &s_callbacks;
}

int autocompile_toolchain_available()
{
    static int s_available = -1;
    if (s_available < 0)
        s_available = !platform_find_program("gcc").empty() || !platform_find_program("cc").empty() ||
                              !platform_find_program("clang").empty()
                          ? 1
                          : 0;
    return s_available;
}

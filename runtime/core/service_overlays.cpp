/*
 * Holds the overlay loader's function table together with a separate live flag that lets hot paths
 * skip the loader with one test. The inline dispatch and call_native wrappers call their slots on
 * the strength of that flag alone, so both functions that write it here keep it 0 unless both
 * slots are filled. The other wrappers here test their own slot and otherwise do nothing or return
 * a fixed fallback.
 */
#include "core/service_overlays.h"

#include "platform/process.h"

u8 g_overlay_loader_live = 0;
void (*g_overlay_flush_pending_cycles)() = nullptr;
i32 g_call_unit_depth = 0;

CoreOverlayHooks g_core_service_overlays = {};

void core_service_install_overlays(const CoreOverlayHooks* hooks)
{
    // Installing can only lower the flag, not raise it. A loader therefore installs its table
    // first and then calls core_service_set_overlay_loader_live; in the reverse order the request
    // finds empty slots and stores 0.
    g_core_service_overlays = hooks ? *hooks : CoreOverlayHooks{};
    // The dispatches test the live flag alone before they call the loader.
    if (!g_core_service_overlays.dispatch || !g_core_service_overlays.call_native)
        g_overlay_loader_live = 0;
}

void core_service_set_overlay_loader_live(u8 live)
{
    // The conditional applies to the whole && chain, so any non-zero request is stored as exactly
    // 1: live = 4 gives 1 with both slots filled, and 0 if either is null.
    g_overlay_loader_live = live && g_core_service_overlays.dispatch && g_core_service_overlays.call_native ? 1 : 0;
}

u32 core_service_overlay_resident_crc_at(u32 physical_address, u32* out)
{
    if (g_core_service_overlays.resident_crc_at)
        return g_core_service_overlays.resident_crc_at(physical_address, out);
    // A null out is accepted on this path; with the slot filled, out is passed on unchecked.
    if (out)
        *out = 0;
    return 0;
}

void core_service_overlay_note_code_write()
{
    if (g_core_service_overlays.note_code_write)
        g_core_service_overlays.note_code_write();
}

void core_service_overlay_active_write_check(u32 offset, u32 len)
{
    if (g_core_service_overlays.active_write_check)
        g_core_service_overlays.active_write_check(offset, len);
}

void core_service_overlay_resync_validation_after_restore()
{
    if (g_core_service_overlays.resync_validation_after_restore)
        g_core_service_overlays.resync_validation_after_restore();
}

void core_service_overlay_scheduler_escape_fixup()
{
    if (g_core_service_overlays.scheduler_escape_fixup)
        g_core_service_overlays.scheduler_escape_fixup();
}

int core_service_overlay_thread_switch_bail()
{
    return g_core_service_overlays.thread_switch_bail ? g_core_service_overlays.thread_switch_bail() : 0;
}

void core_service_overlay_capture_before_dma(u32 ram_address, u32 length)
{
    if (g_core_service_overlays.capture_before_dma)
        g_core_service_overlays.capture_before_dma(ram_address, length);
}

void core_service_overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host)
{
    if (g_core_service_overlays.capture_on_dma)
        g_core_service_overlays.capture_on_dma(ram_address, length, host);
}

const OverlayCallbacks* core_service_overlay_callbacks()
{
    return g_core_service_overlays.callbacks ? g_core_service_overlays.callbacks() : nullptr;
}

const char* core_service_overlay_arch_abi()
{
    return g_core_service_overlays.arch_abi ? g_core_service_overlays.arch_abi() : "";
}

int core_service_overlay_toolchain_available()
{
    return g_core_service_overlays.toolchain_available ? g_core_service_overlays.toolchain_available() : 0;
}

int core_service_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config)
{
    return g_core_service_overlays.codegen_host_apply ? g_core_service_overlays.codegen_host_apply(info, config) : 0;
}

void core_service_codegen_host_relaunch_or_exit(const char* disc_path)
{
    if (g_core_service_overlays.codegen_host_relaunch_or_exit)
        g_core_service_overlays.codegen_host_relaunch_or_exit(disc_path);
    // Reached when the slot is empty, and also if the hook should return. The function is declared
    // [[noreturn]], so control must not run off its end.
    platform_exit(1);
}

void core_service_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv)
{
    if (g_core_service_overlays.codegen_host_forward_if_built)
        g_core_service_overlays.codegen_host_forward_if_built(config, argc, argv);
}

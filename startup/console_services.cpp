/*
 * Connects the parts of the program at startup by storing function pointers in shared tables, so
 * that the console and its services can call each other without naming one another.
 * register_console_services runs the registration routines in a row, register_service_calls among
 * them, and install_console_programs then hands over the BIOS back ends and game text that were
 * compiled in.
 */
#include "startup/console_services.h"

#include "bios/bios_backend.h"
#include "execution/bios_registry.h"
#include "execution/game_text.h"
#include "execution/machine_hooks.h"

#include "debug/debug_server.h"
#include "debug/debug_service_calls.h"
#include "debug/host_timeline.h"
#include "framegen/console_hooks.h"
#include "framegen/framegen_service_calls.h"
#include "framegen/gpu_timeline.h"
#include "framegen/projection.h"
#include "hd_textures/hd_textures.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_service_calls.h"
#include "mods/mod_zip.h"
#include "netplay/netplay.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_service_calls.h"
#include "psx_mod_plugin.h"
#include "renderer_gl/gl_controls.h"
#include "startup/session_end.h"

void register_service_calls()
{
    // The braces match functions to the table's members by position, here and in the assignments
    // below, so their order has to follow the struct's declaration. Two neighbours with the same
    // signature could change places without the compiler objecting.
    g_debug_service_calls = {overlay_loader_native_inprogress, gpu_timeline_note, gpu_timeline_set_frozen,
                             present_image_ring_set_frozen};
    g_framegen_service_calls = {overlay_loader_native_nesting,
                                overlay_loader_set_native_nesting,
                                psx_mod_read_half,
                                psx_mod_read_word,
                                psx_mod_write_half,
                                psx_mod_write_word};
    g_mod_service_calls = {psx_projection_reset_session,    gpu_hd_textures_configure,        gpu_hd_textures_reload,
                           gpu_hd_textures_shutdown,        gpu_hd_textures_set_dump_enabled, gpu_hd_textures_get_diag,
                           gpu_hd_textures_validate_install};
    g_overlay_service_calls = {host_span_begin, host_span_end, KivrelV4::read_zip_directory,
                               KivrelV4::extract_zip_entries};
}

void register_console_services()
{
    // First: the services registered below reach the renderer through its control table.
    gl_backend_register();
    execution_register_machine_hooks();
    debug_register_console_hooks();
    mods_register_console_hooks();
    g_mod_netplay_match_source = psx_lobby_match_caps;
    framegen_register_console_hooks();
    hd_textures_register_console_hooks();
    overlays_register_console_hooks();
    register_service_calls();
    register_runtime_stop();
}

void install_console_programs()
{
    // The registry travels as a pointer and a separate count, so both have to describe the same
    // array.
    psx_bios_install_builtin(psx_bios_builtin_registry, psx_bios_builtin_registry_count);
    psx_game_text_install_compiled(&k_psx_game_text);
}

#include "startup/console_services.h"

#include "bios/bios_backend.h"
#include "execution/bios_registry.h"
#include "execution/game_text.h"
#include "execution/machine_hooks.h"

#include "debug/debug_server.h"
#include "framegen/console_hooks.h"
#include "hd_textures/hd_textures.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay_plans.h"
#include "netplay/netplay.h"
#include "overlays/console_hooks.h"
#include "renderer_gl/gl_controls.h"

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
}

void install_console_programs()
{
    psx_bios_install_builtin(psx_bios_builtin_registry, psx_bios_builtin_registry_count);
    psx_game_text_install_compiled(&k_psx_game_text);
}

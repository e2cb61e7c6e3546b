#include "startup/console_services.h"

#include "debug/debug_server.h"
#include "framegen/console_hooks.h"
#include "hd_textures/hd_textures.h"
#include "mods/mod_hooks.h"
#include "overlays/console_hooks.h"
#include "renderer_gl/gl_backend.h"

void register_console_services()
{
    debug_register_console_hooks();
    mods_register_console_hooks();
    framegen_register_console_hooks();
    hd_textures_register_console_hooks();
    overlays_register_console_hooks();
    gl_backend_register();
}

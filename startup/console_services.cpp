#include "startup/console_services.h"

#include "debug/debug_server.h"
#include "mods/mod_hooks.h"

void register_console_services()
{
    debug_register_console_hooks();
    mods_register_console_hooks();
}

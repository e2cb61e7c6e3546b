#include "startup/console_services.h"

#include "debug/debug_server.h"

void register_console_services()
{
    debug_register_console_hooks();
}

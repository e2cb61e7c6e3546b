// Stand-in until the host front end's tray and menus land: see disc_tray_standin.h.
#include "frontend/disc_tray_standin.h"

static PsxDiscTrayHostHook s_hook = nullptr;
static void* s_context = nullptr;

void psx_disc_tray_reset_session() {}

void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context)
{
    s_hook = hook;
    s_context = hook ? context : nullptr;
}

PsxDiscTrayHostHook psx_disc_tray_host_hook() { return s_hook; }
void* psx_disc_tray_host_context() { return s_context; }
void psx_runtime_menu_init() {}

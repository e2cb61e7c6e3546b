// The disc tray and the runtime menu as the session build sets them up.
// Stand-in until the host front end's tray and menus land: the host hook is kept (the tray never calls
// it, as nothing switches discs yet).
#pragma once

using PsxDiscTrayHostHook = void (*)(void* context, int disc_number, const char* path);

void psx_disc_tray_reset_session();
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
PsxDiscTrayHostHook psx_disc_tray_host_hook();
void* psx_disc_tray_host_context();
void psx_runtime_menu_init();

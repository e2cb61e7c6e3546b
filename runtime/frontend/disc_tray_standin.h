// The disc tray, the runtime menu and on-screen notices as the session build sets them up.
// Stand-in until the host front end's tray and menus land: the host hook is kept (the tray never calls
// it, as nothing switches discs yet) and notices are written to standard output.
#pragma once

using PsxDiscTrayHostHook = void (*)(void* context, int disc_number, const char* path);

void psx_disc_tray_reset_session();
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
PsxDiscTrayHostHook psx_disc_tray_host_hook();
void* psx_disc_tray_host_context();
void psx_runtime_menu_init();
// Shows `text` (at most 63 characters) for `ms` milliseconds (2,000 when 0 or less); empty text is ignored.
void host_osd_push(const char* text, int ms);

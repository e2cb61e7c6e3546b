// The first-run set-up's console kinds: the wizard words its steps by the console the game runs on, worked
// out from the game's platform name. The wizard itself is `draw_setup_wizard_modal` (dialogs.h).
#pragma once

enum SetupConsoleKind : int {
    SETUP_CONSOLE_PLAYSTATION = 0,
    SETUP_CONSOLE_GBA = 1,
    SETUP_CONSOLE_SNES = 2,
    SETUP_CONSOLE_OTHER = 3,
};

// The kind whose names the platform name holds anywhere, ASCII letters in any case, tried in the order above:
// "playstation", "psx" or "ps1"; "game boy advance" or "gba"; "super nintendo" or "snes"; else (also for null)
// the other kind.
SetupConsoleKind setup_console_kind(const char* platform_name);

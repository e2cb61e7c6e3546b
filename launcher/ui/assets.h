// The launcher window's images. The window loop loads them when the window opens and frees them when it closes;
// the pages only draw them. A texture that failed to load has the name 0, and the pages then draw without it.
#pragma once

#include "launcher/platform.h"

extern LauncherTexture g_boxart;
// The controller picture (the console's own `g_pad` is the pad device's state).
extern LauncherTexture g_pad_image;
extern LauncherTexture g_pad_analog;
extern LauncherTexture g_pad_digital;
extern LauncherTexture g_brand;
extern LauncherTexture g_wordmark;
// Empty, red, blue, yellow and green accessory-pak cartridges.
extern LauncherTexture g_cart[5];
extern LauncherTexture g_tpak;
extern LauncherTexture g_verdict_ok;
extern LauncherTexture g_verdict_warn;
extern LauncherTexture g_verdict_bad;
extern LauncherTexture g_verdict_none;
extern LauncherTexture g_memcard;

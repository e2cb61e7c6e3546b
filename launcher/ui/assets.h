// The launcher window's support files and images. Every page finds its images, fonts and shader presets
// beside the executable through `asset`. The window loop loads the image set below when the window opens
// and frees it when it closes; the pages only draw it. A texture that failed to load has the name 0, and
// the pages then draw without it.
#pragma once

#include <string>

#include "launcher/platform.h"

struct LauncherModel;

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

// The path of a support file such as "assets/img/boxart.tga": every '\' becomes '/'; a name starting with
// '/' (or a drive letter, ':' and a separator, as a Windows path arrives) is returned as it is; any other is
// joined to the executable's folder with one '/' between them. Null or "" gives the folder itself.
std::string asset(const char* name);

// Whether a pad picture keeps its own alpha: its 18-byte TGA header says 32 bits a pixel. A missing, short
// or other picture is colour-keyed on its top-left pixel instead.
bool launcher_pad_image_has_alpha(const char* path);

// Loads the image set for the model's game and console profile (the model may be absent), and the flag
// sheet. Needs the window's GL context current.
void launcher_images_load(const LauncherModel* model);
// Frees every texture of the set; one never loaded is left alone.
void launcher_images_free();

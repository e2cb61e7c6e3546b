// The product's icon on the game window (and, through its path, on the launcher): "kivrel.png" in the
// "assets" folder beside the executable. Silent: a missing or undecodable icon leaves the platform's
// default.
#pragma once

struct SDL_Window;

extern "C" {
// The icon's path, found on the first call (later calls return it whatever their argument), or "" when
// no icon file exists. `argv0` may be null. The text lives as long as the process.
const char* psx_window_icon_path(const char* argv0);
// Decodes the icon (any format stb_image reads) and sets it on the window.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
}

// The uncached steps, for tests: the icon under `base` (base/assets/kivrel.png, base/kivrel.png,
// base/../assets/kivrel.png, the first regular file), and the icon in one file set on a window; false when
// the file is empty, unreadable or does not decode.
const char* window_icon_find(const char* base, char* out, unsigned size);
bool window_icon_apply_file(SDL_Window* window, const char* path);

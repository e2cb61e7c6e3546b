// One of the files that own the window: it includes SDL.
#include "frontend/present/window_icon.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/present/picture_file.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"

namespace fs = std::filesystem;

namespace {

// 16 MiB, the limit handed to the file reader.
constexpr uint64_t kMaxIconBytes = 16u << 20;

// An empty or "." folder from `argv0` says nothing about where the program lives, so SDL's base
// path is tried next, and "." remains the last resort. SDL allocates that string, and the caller
// frees it.
fs::path base_folder(const char* argv0)
{
    fs::path base = exe_dir_from_argv(argv0);
    if (base.empty() || base == ".") {
        if (char* sdl_base = SDL_GetBasePath()) {
            base = sdl_base;
            SDL_free(sdl_base);
        }
    }
    return base.empty() ? fs::path(".") : base;
}

}  // namespace

const char* window_icon_find(const char* base, char* out, unsigned size)
{
    if (!out || size == 0)
        return "";
    // Emptied first, so finding no candidate returns "".
    out[0] = 0;
    const fs::path b = base && base[0] ? fs::path(base) : fs::path(".");
    const fs::path candidates[3] = {b / "assets" / "kivrel.png", b / "kivrel.png", b / ".." / "assets" / "kivrel.png"};
    for (const fs::path& c : candidates) {
        // With an error code, a folder that cannot be examined counts as no match instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            std::snprintf(out, size, "%s", c.string().c_str());
            break;
        }
    }
    return out;
}

bool window_icon_apply_file(SDL_Window* window, const char* path)
{
    if (!window || !path || !path[0])
        return false;
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path, &bytes, nullptr, kMaxIconBytes) || bytes.empty())
        return false;
    int w = 0, h = 0;
    u8* pixels = picture_decode_rgba(bytes.data(), bytes.size(), &w, &h);
    bool set = false;
    if (pixels) {
        // The surface borrows `pixels` rather than copying them, so they must outlive it. Rows are
        // tightly packed at four bytes a pixel: a 64-wide icon has a pitch of 256.
        if (SDL_Surface* surface =
                SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32)) {
            // SDL keeps its own copy of the icon, so the surface and then the pixels can be freed
            // at once.
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
            set = true;
        }
    }
    picture_free(pixels);
    return set;
}

extern "C" const char* psx_window_icon_path(const char* argv0)
{
    // The search runs once, and an empty result is kept too: an icon file added later is not
    // noticed until the next run.
    static const std::string path = [argv0] {
        char found[4096];
        return std::string(window_icon_find(base_folder(argv0).string().c_str(), found, sizeof found));
    }();
    return path.c_str();
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0)
{
    if (!window)
        return;
    window_icon_apply_file(window, psx_window_icon_path(argv0));
}

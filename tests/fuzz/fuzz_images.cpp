// The pictures the program decodes with stb_image, from the fuzzer: the window icon, set on a window of
// SDL's dummy video driver, the bezel artwork a mod (and so any user) can choose, read as a session
// reads it, and the launcher's flag sheet, whose flags are then drawn. Both go through the same guarded decode; without a GL context the renderer declines the
// decoded bezel, which is all that is left after the decode.
// The decoder is compiled with coverage in stb_image_decoder.cpp.
#include <SDL.h>
#include <stb/stb_image.h>

#include <cstdlib>

#include "frontend/present/picture_file.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/present/window_icon.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "fuzz/fuzz_scratch.h"
#include "launcher/ui/emoji.h"
#include "startup/session.h"
#include "startup/session_video.h"

namespace KV_TEST_FILE {

constexpr u64 kFuzzMaxPixels = 1u << 20;

SDL_Window* dummy_window()
{
    static SDL_Window* window = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            std::abort();
        SDL_Window* made = SDL_CreateWindow("fuzz", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        if (!made)
            std::abort();
        return made;
    }();
    return window;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    SDL_Window* window = dummy_window();
    int w = 0, h = 0, channels = 0;
    // The header reader shares the faults of the decoder: it gets only what the readers pass on.
    const bool decodes = size > 0 && picture_decoder_safe(data, size) &&
                         stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) != 0;
    // A picture near the readers' limit decodes in a fraction of a second, but in this instrumented build
    // it takes half a minute: the fuzzer keeps to small ones, which run the same code, and to those the
    // readers refuse.
    const u64 pixels = static_cast<u64>(w) * static_cast<u64>(h);
    if (decodes && pixels > kFuzzMaxPixels && pixels <= PICTURE_MAX_PIXELS)
        return 0;
    const std::string icon = fuzz_scratch_write("kivrel.png", data, size);
    if (window_icon_apply_file(window, icon.c_str()) && !decodes)
        std::abort();

    // A sheet loads only as a PNG the readers pass; every flag it has draws, within the bitmaps' limit.
    if (trenlo_emoji_flags_load(icon.c_str())) {
        if (!decodes)
            std::abort();
        for (const char* code : {"AA", "JP", "ZZ"}) {
            TrenloEmojiBitmap flag;
            const int drawn = trenlo_emoji_flags_render(code[0], code[1], 16, &flag);
            if (drawn != trenlo_emoji_flags_has(code[0], code[1]) ||
                (drawn && (flag.height != 16 || flag.width > 1024)))
                std::abort();
            std::free(flag.pixels);
        }
    }

    // An absolute path: a relative one is taken beside the running executable.
    g_session_video.bezel_path = fuzz_scratch_write("bezel.png", data, size);
    session_load_bezel(StartupRun{});
    return 0;
}

}  // namespace KV_TEST_FILE

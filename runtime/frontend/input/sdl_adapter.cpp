// The SDL2 form of the front end's version-dependent SDL calls.
#include "frontend/input/sdl_adapter.h"

#include <SDL.h>

#include <cstring>
#include <new>

// Maps the front end's window, renderer, event, clock and gamepad calls onto SDL2. SDL2's
// zero-on-success results become true, and many calls check for a null handle first, so callers
// see false instead of passing null on. Whole-target readback saves and restores the renderer's
// view state around the read. Events are translated into a small neutral record that also carries
// the raw SDL_Event bytes, which is why the size is checked at compile time.
static_assert(sizeof(SDL_Event) <= sizeof(PsxSdlEvent::native), "the event record holds a whole SDL_Event");

SDL_Window* psx_sdl_create_window(const char* title, int width, int height, u32 flags)
{
    // Flags are translated bit by bit because the front end's values are its own; a bit with no
    // branch here is dropped.
    Uint32 sdl_flags = 0;
    if (flags & PSX_SDL_WINDOW_RESIZABLE)
        sdl_flags |= SDL_WINDOW_RESIZABLE;
    if (flags & PSX_SDL_WINDOW_OPENGL)
        sdl_flags |= SDL_WINDOW_OPENGL;
    if (flags & PSX_SDL_WINDOW_HIDDEN)
        sdl_flags |= SDL_WINDOW_HIDDEN;
    if (flags & PSX_SDL_WINDOW_HIGH_PIXEL_DENSITY)
        sdl_flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, sdl_flags);
}

bool psx_sdl_window_has_input_focus(SDL_Window* window)
{
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool psx_sdl_window_is_fullscreen(SDL_Window* window)
{
    return window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

SDL_Renderer* psx_sdl_create_renderer_named(SDL_Window* window, const char* driver)
{
    // Index -1 lets SDL choose the driver. It also stays -1 when the name matches no driver, so an
    // unknown name falls back to SDL's choice rather than failing.
    int index = -1;
    if (driver) {
        int n = SDL_GetNumRenderDrivers();
        for (int i = 0; i < n; ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, driver) == 0)
                index = i;
        }
    }
    return SDL_CreateRenderer(window, index, 0);
}

bool psx_sdl_set_render_vsync(SDL_Renderer* renderer, int interval)
{
    // Any non-zero interval, negative ones included, becomes plain vsync on.
    return renderer && SDL_RenderSetVSync(renderer, interval != 0 ? 1 : 0) == 0;
}

bool psx_sdl_set_render_logical_presentation(SDL_Renderer* renderer, int w, int h)
{
    // SDL2's logical size letterboxes (keeps the aspect, centres, fills the rest with the clear colour).
    return renderer && SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

void psx_sdl_get_render_logical_presentation(SDL_Renderer* renderer, int* w, int* h)
{
    // Either output pointer may be null. Both sizes read 0 without a renderer or when no logical
    // size is set.
    int lw = 0, lh = 0;
    if (renderer)
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (w)
        *w = lw;
    if (h)
        *h = lh;
}

bool psx_sdl_get_render_output_size(SDL_Renderer* renderer, int* w, int* h)
{
    return renderer && SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

bool psx_sdl_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const PsxFRect* src, const PsxFRect* dst)
{
    SDL_Rect s;
    SDL_FRect d;
    // SDL2 takes the source rectangle in whole texels, so fractions are cut off (10.9 becomes 10),
    // while the destination keeps its floats. A null rectangle stays null and means the whole
    // texture or target.
    if (src)
        s = SDL_Rect{static_cast<int>(src->x), static_cast<int>(src->y), static_cast<int>(src->w),
                     static_cast<int>(src->h)};
    if (dst)
        d = SDL_FRect{dst->x, dst->y, dst->w, dst->h};
    return SDL_RenderCopyF(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr) == 0;
}

bool psx_sdl_set_texture_scale_mode(SDL_Texture* texture, bool nearest)
{
    return SDL_SetTextureScaleMode(texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0;
}

bool psx_sdl_update_texture(SDL_Texture* texture, int x, int y, int w, int h, const void* pixels, int pitch)
{
    SDL_Rect r{x, y, w, h};
    return SDL_UpdateTexture(texture, &r, pixels, pitch) == 0;
}

bool psx_sdl_set_render_draw_color(SDL_Renderer* renderer, u8 r, u8 g, u8 b, u8 a)
{
    return SDL_SetRenderDrawColor(renderer, r, g, b, a) == 0;
}

bool psx_sdl_render_clear(SDL_Renderer* renderer) { return SDL_RenderClear(renderer) == 0; }

bool psx_sdl_render_present(SDL_Renderer* renderer)
{
    SDL_RenderPresent(renderer);  // SDL2 reports nothing here
    return true;
}

namespace {

// The renderer's whole output in `format`, `units` elements of `out` a pixel; the read covers the whole
// target, outside the logical viewport too.
template <typename Unit>
bool read_whole_target(SDL_Renderer* renderer, Uint32 format, size_t units, std::vector<Unit>& out, int* w, int* h)
{
    int ow = 0, oh = 0;
    // On failure `w` and `h` are left unwritten; they are set only once the pixels have been read.
    if (!renderer || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
        return false;
    try {
        out.resize(static_cast<size_t>(ow) * oh * units);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    // The viewport is reported in units of the current scale, so it is saved before the scale
    // changes.
    SDL_Rect viewport;
    SDL_RenderGetViewport(renderer, &viewport);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(renderer, &sx, &sy);
    // SDL2 reads relative to the current viewport, so logical size, scale and viewport are all
    // reset to reach the full output.
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    SDL_RenderSetViewport(renderer, nullptr);
    // Bytes per row: a 640-pixel row takes 640 * 3 * 1 = 1920 as RGB24 and 640 * 1 * 4 = 2560 as
    // ARGB.
    const int pitch = ow * static_cast<int>(units * sizeof(Unit));
    bool ok = SDL_RenderReadPixels(renderer, nullptr, format, out.data(), pitch) == 0;
    // Runs even when the read failed, so the caller's view state comes back. Setting a logical
    // size makes SDL recompute scale and viewport; without one, the scale must go back first
    // because the viewport is multiplied by it.
    if (lw > 0 && lh > 0)
        SDL_RenderSetLogicalSize(renderer, lw, lh);
    else {
        SDL_RenderSetScale(renderer, sx, sy);
        SDL_RenderSetViewport(renderer, &viewport);
    }
    if (!ok) {
        out.clear();
        return false;
    }
    *w = ow;
    *h = oh;
    return true;
}

}  // namespace

bool psx_sdl_render_read_rgb24(SDL_Renderer* renderer, std::vector<u8>& out, int* w, int* h)
{
    return read_whole_target(renderer, SDL_PIXELFORMAT_RGB24, 3, out, w, h);
}

bool psx_sdl_render_read_argb(SDL_Renderer* renderer, std::vector<u32>& out, int* w, int* h)
{
    return read_whole_target(renderer, SDL_PIXELFORMAT_ARGB8888, 1, out, w, h);
}

u64 psx_sdl_ticks_ms() { return SDL_GetTicks64(); }

u64 psx_sdl_ticks_ns()
{
    // Both statics are set on the first call, so time counts from there.
    static const u64 freq = SDL_GetPerformanceFrequency();
    static const u64 origin = SDL_GetPerformanceCounter();
    u64 t = SDL_GetPerformanceCounter() - origin;
    // Seconds and remainder are converted separately, since t * 1000000000 would overflow 64 bits
    // after about half an hour at 10 MHz. At that rate t = 25000003 gives 2000000000 + 500000300 =
    // 2500000300 ns.
    return freq ? (t / freq) * 1000000000ull + (t % freq) * 1000000000ull / freq : 0;
}

const char* psx_sdl_error() { return SDL_GetError(); }

bool psx_sdl_set_hint(const char* name, const char* value) { return SDL_SetHint(name, value) == SDL_TRUE; }

bool psx_sdl_poll_event(PsxSdlEvent* out)
{
    SDL_Event e;
    if (!SDL_PollEvent(&e))
        return false;
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->native, &e, sizeof(e));
    // Zero is a valid instance id, so -1 marks events that name no gamepad.
    out->which = -1;
    switch (e.type) {
    case SDL_QUIT:
        out->kind = PSX_SDL_EVENT_QUIT;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->kind = e.type == SDL_KEYDOWN ? PSX_SDL_EVENT_KEY_DOWN : PSX_SDL_EVENT_KEY_UP;
        out->key = static_cast<u32>(e.key.keysym.sym);
        out->scancode = static_cast<u32>(e.key.keysym.scancode);
        out->mod = e.key.keysym.mod;
        out->repeat = e.key.repeat ? 1 : 0;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // SDL2 names the device index here; SDL3 (and the front end) the instance id.
        out->kind = PSX_SDL_EVENT_GAMEPAD_ADDED;
        // Gives -1 if the index no longer names a device.
        out->which = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        out->kind = PSX_SDL_EVENT_GAMEPAD_REMOVED;
        // For removal SDL2 already supplies the instance id, so no conversion is needed.
        out->which = e.cdevice.which;
        break;
    default:
        // Other events still count as received, and their details remain readable in `native`.
        out->kind = PSX_SDL_EVENT_OTHER;
        break;
    }
    return true;
}

void psx_sdl_pump_events() { SDL_PumpEvents(); }

// Drops only quit events already queued; it does not pump for new ones.
void psx_sdl_flush_quit_events() { SDL_FlushEvent(SDL_QUIT); }

bool psx_sdl_gamepad_connected(SDL_GameController* pad) { return pad && SDL_GameControllerGetAttached(pad); }

bool psx_sdl_rumble_gamepad(SDL_GameController* pad, u16 low, u16 high, u32 duration_ms)
{
    return pad && SDL_GameControllerRumble(pad, low, high, duration_ms) == 0;
}

// Refreshes gamepad state without draining the event queue.
void psx_sdl_update_gamepads() { SDL_GameControllerUpdate(); }

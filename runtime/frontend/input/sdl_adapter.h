// The front end's calls into SDL that are not the same in every SDL version, in the shape the front end
// is written against (window creation without a position, renderer creation by driver name, float source
// rectangles, logical presentation, vsync on the renderer, nanosecond ticks, one event record with
// instance ids for gamepad arrivals). This build runs on SDL2; moving to SDL3 changes this file and its
// .cpp and nothing else. Calls that are the same in both (SDL_CreateTexture, SDL_GetWindowSize, ...)
// are made directly by the files that own the objects.
//
// Every function that reports success returns true on success (SDL2's 0).
#pragma once

#include <vector>

#include "psx_types.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Window flags (mapped onto the SDL build's own).
enum : u32 {
    PSX_SDL_WINDOW_RESIZABLE = 1u << 0,
    PSX_SDL_WINDOW_OPENGL = 1u << 1,
    PSX_SDL_WINDOW_HIDDEN = 1u << 2,
    PSX_SDL_WINDOW_HIGH_PIXEL_DENSITY = 1u << 3,
};

SDL_Window* psx_sdl_create_window(const char* title, int width, int height, u32 flags);
bool psx_sdl_window_has_input_focus(SDL_Window* window);
bool psx_sdl_window_is_fullscreen(SDL_Window* window);

// A renderer of the named driver (null: SDL's default choice).
SDL_Renderer* psx_sdl_create_renderer_named(SDL_Window* window, const char* driver);
bool psx_sdl_set_render_vsync(SDL_Renderer* renderer, int interval);
// Letterboxed logical presentation of w x h; the output is scaled to fit the window and centred.
bool psx_sdl_set_render_logical_presentation(SDL_Renderer* renderer, int w, int h);
// The logical presentation size; 0 x 0 when none is set.
void psx_sdl_get_render_logical_presentation(SDL_Renderer* renderer, int* w, int* h);
bool psx_sdl_get_render_output_size(SDL_Renderer* renderer, int* w, int* h);

struct PsxFRect {
    float x, y, w, h;
};
// A texture (or a part of it, src) drawn into dst of the current target; null rectangles mean whole.
bool psx_sdl_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const PsxFRect* src, const PsxFRect* dst);
bool psx_sdl_set_texture_scale_mode(SDL_Texture* texture, bool nearest);
bool psx_sdl_update_texture(SDL_Texture* texture, int x, int y, int w, int h, const void* pixels, int pitch);
bool psx_sdl_set_render_draw_color(SDL_Renderer* renderer, u8 r, u8 g, u8 b, u8 a);
bool psx_sdl_render_clear(SDL_Renderer* renderer);
bool psx_sdl_render_present(SDL_Renderer* renderer);
// The renderer's whole output as packed RGB24 rows (w x 3 bytes each); false when nothing could be read.
bool psx_sdl_render_read_rgb24(SDL_Renderer* renderer, std::vector<u8>& out, int* w, int* h);
// The same as 0xAARRGGBB words, rows top first and w words apart.
bool psx_sdl_render_read_argb(SDL_Renderer* renderer, std::vector<u32>& out, int* w, int* h);

// Milliseconds and nanoseconds since SDL started.
u64 psx_sdl_ticks_ms();
u64 psx_sdl_ticks_ns();
// The last SDL error text.
const char* psx_sdl_error();
bool psx_sdl_set_hint(const char* name, const char* value);

// One host event. Key codes and modifier bits are SDL3's (equal to SDL2's for the keys the front end
// names: letters and digits are their lower-case characters, Escape 27, Return 13, Backspace 8, Space
// 32; Shift 0x0003, Ctrl 0x00C0). For gamepad arrivals and removals `which` is the joystick instance id.
enum : int {
    PSX_SDL_EVENT_OTHER = 0,
    PSX_SDL_EVENT_QUIT,
    PSX_SDL_EVENT_KEY_DOWN,
    PSX_SDL_EVENT_KEY_UP,
    PSX_SDL_EVENT_GAMEPAD_ADDED,
    PSX_SDL_EVENT_GAMEPAD_REMOVED,
};
struct PsxSdlEvent {
    int kind;
    u32 key;
    u32 scancode;
    u16 mod;
    u8 repeat;
    i32 which;
    alignas(8) unsigned char native[64];  // the SDL_Event itself, for handlers that take it whole
};
bool psx_sdl_poll_event(PsxSdlEvent* out);
void psx_sdl_pump_events();
// Drops the quit requests waiting in the queue.
void psx_sdl_flush_quit_events();
// Key codes the loops test for.
enum : u32 {
    PSX_SDLK_BACKSPACE = 8,
    PSX_SDLK_RETURN = 13,
    PSX_SDLK_ESCAPE = 27,
    PSX_SDLK_SPACE = 32,
    PSX_SDLK_RIGHT = 0x4000004Fu,
    PSX_SDLK_LEFT = 0x40000050u,
    PSX_SDLK_DOWN = 0x40000051u,
    PSX_SDLK_UP = 0x40000052u,
};
enum : u16 { PSX_SDL_KMOD_SHIFT = 0x0003, PSX_SDL_KMOD_CTRL = 0x00C0 };

// Gamepads (SDL_GameController on this build).
typedef struct _SDL_GameController SDL_GameController;
bool psx_sdl_gamepad_connected(SDL_GameController* pad);
bool psx_sdl_rumble_gamepad(SDL_GameController* pad, u16 low, u16 high, u32 duration_ms);
void psx_sdl_update_gamepads();

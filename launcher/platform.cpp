// The one file of the launcher that owns its window and GL context.
#include "platform.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/env.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/picture_guard.h"

namespace {

// Opens the launcher's window and GL context, fits it to the display, and turns image files into
// pixels or textures. launcher_platform_open picks a first size from the display bounds, creates
// the window, measures it and lets fit_window correct it with the real scale and borders. Pictures
// pass read_picture before decode_picture, so limits are checked on the header before pixels are
// allocated. The synth functions only queue SDL events, and launcher_capture_png reads the frame
// back. This flag is shared by a failed open and the close.
bool s_quit_sdl = true;

// Artwork is a few megabytes at most; a larger file is no picture the launcher draws.
constexpr u64 k_image_file_max = u64{64} << 20;
// Exactly 4096 x 4096 pixels, which is 64 MiB once decoded to four bytes each.
constexpr u64 k_texture_max_pixels = 0x1000000;

void quit_sdl_when_asked()
{
    if (s_quit_sdl)
        SDL_Quit();
}

bool env_set(const char* name) { return psx_env_value(name) != nullptr; }

// Both sizing passes ask here before they ask SDL, so one variable replaces the display's size in
// each. On false the outputs keep their old values.
bool forced_bounds(i32* width, i32* height)
{
    return launcher_platform_parse_bounds(psx_env_value("ZUZ_FORCE_USABLE_BOUNDS"), width, height);
}

// The file's bytes when a decoder may see them, with the size from its header. A header may claim far
// more pixels than its file holds (a 26-byte TGA half a billion): the decoder would allocate and fill
// them all, so no picture above the largest texture is decoded.
bool read_picture(const char* path, std::vector<unsigned char>* bytes, int* width, int* height)
{
    if (!path || !*path || !platform_read_file(path, bytes, nullptr, k_image_file_max) || bytes->empty())
        return false;
    if (!picture_decoder_safe(bytes->data(), bytes->size()))
        return false;
    int channels = 0;
    // Reads the dimensions from the header alone; no pixel is decoded yet.
    if (!stbi_info_from_memory(bytes->data(), static_cast<int>(bytes->size()), width, height, &channels))
        return false;
    // Widened before multiplying: 65536 x 65536 is 2^32, which 32 bits cannot hold, so the
    // comparison would not see the real count.
    return *width > 0 && *height > 0 && static_cast<u64>(*width) * static_cast<u64>(*height) <= k_texture_max_pixels;
}

u8* decode_picture(const std::vector<unsigned char>& bytes)
{
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb return RGBA whatever the file stores, so callers can count on w * h *
    // 4 bytes. The file's own channel count is dropped.
    return stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
}

// Centres the client area in what the borders leave of the bounds. With bounds 1920 wide from 0,
// borders of 8 and a width of 1280, 624 pixels are spare and x is 8 + 312 = 320.
void place_window(SDL_Window* window, const SDL_Rect& bounds, int top, int left, int bottom, int right, int w, int h)
{
    const int spare_x = bounds.w - left - right - w;
    const int x = bounds.x + left + (spare_x < -1 ? 0 : spare_x / 2);
    // A window too tall for the space would be centred upwards and lose its title bar. With bounds
    // 600 high from 0, borders of 30 and 8 and a height of 600, y comes to 30 - 19 = 11 and is
    // raised to 30.
    int y = bounds.y + top + (bounds.h - top - bottom - h) / 2;
    if (y < bounds.y + top)
        y = bounds.y + top;
    SDL_SetWindowPosition(window, x, y);
}

// The second pass, once the window exists and its scale is known: the size in pixels, kept inside the
// display less its borders and a margin.
void fit_window(LauncherPlatform* platform, i32 width, i32 height)
{
    SDL_Window* window = platform->window;
    const float k = platform->ui_scale > 0.0f ? platform->ui_scale : 1.0f;
    // The request is in logical units, the window's size in its own: 1280 x 720 at a UI scale of
    // 1.5 asks for 1920 x 1080.
    const int a = static_cast<int>(static_cast<float>(width) * k);
    const int b = static_cast<int>(static_cast<float>(height) * k);
    SDL_Rect bounds = {0, 0, 0, 0};
    // Forced bounds carry only a size, so the origin stays at 0, 0. Otherwise the display the
    // window really landed on is asked, which need not be the one the first pass used.
    bool known = forced_bounds(&bounds.w, &bounds.h);
    if (!known) {
        const int display = SDL_GetWindowDisplayIndex(window);
        known = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
    }
    // Without bounds there is nothing to clamp to. At scale 1 the window keeps the size it was
    // created with.
    if (!known) {
        if (k != 1.0f) {
            SDL_SetWindowSize(window, a, b);
            SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(platform);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    // Border sizes are not available on every window system; zeros let the arithmetic below go on
    // with the bare bounds.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // 16 logical units on each side: at a scale of 1.5 that is 24 per side, 48 in all.
    const int margin = 2 * static_cast<int>(16.0f * k);
    const int free_w = bounds.w - margin - left - right;
    const int free_h = bounds.h - margin - top - bottom;
    // Each side is clamped by itself. A wish of 1920 x 1080 at scale 1.5 on borderless bounds of
    // 1920 x 1040 leaves 1872 x 992 free, so both sides shrink. If borders and margin use up the
    // bounds, the requested size is applied unclamped below.
    if (free_w > 0 && free_h > 0 && (a > free_w || b > free_h)) {
        const int w = a < free_w ? a : free_w;
        const int h = b < free_h ? b : free_h;
        SDL_SetWindowSize(window, w, h);
        place_window(window, bounds, top, left, bottom, right, w, h);
        // Size and position are set first so that the window has a fitting place to return to when
        // it is no longer maximised.
        SDL_MaximizeWindow(window);
        launcher_platform_refresh_metrics(platform);
        return;
    }
    SDL_SetWindowSize(window, a, b);
    place_window(window, bounds, top, left, bottom, right, a, b);
    launcher_platform_refresh_metrics(platform);
}

// Failures return the all-zero texture. Both size checks come before decoding, so a picture the GL
// cannot take costs no pixel memory.
LauncherTexture texture_load(const char* path, bool colorkey, i32 tolerance)
{
    LauncherTexture texture = {0, 0, 0};
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
    if (!read_picture(path, &bytes, &w, &h))
        return texture;
    // The GL limits each side, not the area: a 20000 x 100 picture passes the pixel count yet is
    // too wide where the limit is 16384.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (w > max_size || h > max_size)
        return texture;
    u8* pixels = decode_picture(bytes);
    if (!pixels)
        return texture;
    // Has to happen before the upload, since the GL gets its own copy of the pixels.
    if (colorkey)
        launcher_image_apply_colorkey(pixels, w, h, tolerance);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded, while GL's default minifying filter expects mipmaps. Without this
    // line the texture would be incomplete and not sample its picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the data by the time it returns, so the decoded buffer can go at
    // once.
    stbi_image_free(pixels);
    texture.name = name;
    texture.width = w;
    texture.height = h;
    return texture;
}

}  // namespace

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

bool launcher_platform_parse_bounds(const char* text, i32* width, i32* height)
{
    if (!text || !*text)
        return false;
    int w = 0, h = 0;
    // Both numbers have to be read: "1280x720" yields two, "1280x" only one. The outputs are
    // written after this test, so a failure leaves the caller's values alone.
    if (std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

void launcher_platform_first_size(i32 width, i32 height, i32 bounds_w, i32 bounds_h, i32* out_w, i32* out_h)
{
    *out_w = width;
    *out_h = height;
    // Bounds of 0 mean unknown and anything below 65 leaves nothing after the margin; the request
    // is then returned unchanged.
    if (width <= 0 || height <= 0 || bounds_w < 65 || bounds_h < 65)
        return;
    const i32 free_w = bounds_w - 64;
    const i32 free_h = bounds_h - 64;
    if (width <= free_w && height <= free_h)
        return;
    const float sx = static_cast<float>(free_w) / static_cast<float>(width);
    const float sy = static_cast<float>(free_h) / static_cast<float>(height);
    // The smaller ratio makes both sides fit while keeping the proportions.
    const float s = sx < sy ? sx : sy;
    if (!(s > 0.0f && s < 1.0f))
        return;
    i32 w = static_cast<i32>(static_cast<float>(width) * s);
    // 820 + 64 is 884, so the floor applies only where it fits beside the margin; 600 and 663 work
    // the same way. A request of 1600 x 900 on 864 x 700 scales by 0.5 to 800 x 450: the width
    // stays, as 864 is too narrow for the floor, and the height rises to 600. Floors act per side
    // and may change the proportions.
    if (w < 820 && bounds_w > 883)
        w = 820;
    if (w > free_w)
        w = free_w;
    i32 h = static_cast<i32>(static_cast<float>(height) * s);
    if (h < 600 && bounds_h > 663)
        h = 600;
    if (h > free_h)
        h = free_h;
    *out_w = w > 0 ? w : width;
    *out_h = h > 0 ? h : height;
}

float launcher_platform_effective_scale(float display_scale, const char* forced)
{
    float scale = display_scale > 0.0f ? display_scale : 1.0f;
    if (forced && *forced) {
        // Text that is no number parses as 0 and is ignored like any value out of range. A forced
        // 1 is ignored too: with a display scale of 2 the result stays 2.
        const float value = std::strtof(forced, nullptr);
        if (value > 1.0f && value <= 4.0f)
            scale = value;
    }
    return scale;
}

// A window of 1920 x 1080 with as many pixels and a scale of 1.5 gets a logical size of 1280 x 720
// and a UI scale of 1.5. A 1280-wide window with 1920 pixels is already scaled by the system, so
// it keeps its window size as logical size and a UI scale of 1.
void launcher_platform_apply_metrics(LauncherPlatform* platform, i32 window_w, i32 window_h, i32 pixel_w, i32 pixel_h,
                                     float scale)
{
    platform->pixel_width = pixel_w;
    platform->pixel_height = pixel_h;
    platform->logical_width = window_w;
    platform->logical_height = window_h;
    platform->display_scale = scale;
    platform->ui_scale = 1.0f;
    // Equal window and pixel sizes on a scaled display: the system does not scale the window, so the
    // launcher lays out in smaller logical units and scales its interface itself.
    if (scale > 1.0f && window_w > 0 && pixel_w == window_w) {
        platform->logical_width = static_cast<i32>(static_cast<float>(pixel_w) / scale);
        platform->logical_height = static_cast<i32>(static_cast<float>(pixel_h) / scale);
        // Derived from the truncated logical width rather than copied from `scale`, so that
        // logical width times UI scale gives back the pixel width: 1921 pixels at 1.5 become 1280
        // units and a scale of about 1.5008.
        if (platform->logical_width > 0)
            platform->ui_scale = static_cast<float>(pixel_w) / static_cast<float>(platform->logical_width);
    }
}

void launcher_image_apply_colorkey(u8* pixels, i32 width, i32 height, i32 tolerance)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const int tol = tolerance < 1 ? 0 : tolerance;
    // The key is the first pixel's colour without its alpha. With a key of 255, 0, 255 and a
    // tolerance of 8, the pixel 250, 4, 255 turns transparent and 240, 0, 255 stays. Only alpha is
    // written, so the colours remain under the transparent pixels.
    const int key[3] = {pixels[0], pixels[1], pixels[2]};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        u8* p = pixels + i * 4;
        if (std::abs(p[0] - key[0]) <= tol && std::abs(p[1] - key[1]) <= tol && std::abs(p[2] - key[2]) <= tol)
            p[3] = 0;
    }
}

bool launcher_platform_open(LauncherPlatform* platform, const char* title, i32 width, i32 height)
{
    if (!platform)
        return false;
    // Leaves both handles null on the early returns, which is what refreshing and presenting test
    // for.
    std::memset(platform, 0, sizeof(*platform));
    // Tells SDL that the program supplies its own main; it has to come before SDL_Init.
    SDL_SetMainReady();
    // Set before SDL_Init, because the joystick drivers start there and read their hints.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version version;
    SDL_GetVersion(&version);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version.major, version.minor, version.patch,
                 SDL_GetRevision());

    // The GL attributes take part in creating the window and its context, so they have to be set
    // before either exists.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Hiding takes both variables; ZUZ_TEST_HIDDEN alone leaves the window visible.
    if (env_set("ZUZ_SCRIPT") && env_set("ZUZ_TEST_HIDDEN"))
        flags |= SDL_WINDOW_HIDDEN;

    i32 w = width, h = height;
    if (width > 0 && height > 0) {
        // Zeros stand for unknown bounds: if neither the forced bounds nor SDL supplies any,
        // launcher_platform_first_size returns the request as it is.
        i32 bounds_w = 0, bounds_h = 0;
        if (!forced_bounds(&bounds_w, &bounds_h)) {
            SDL_Rect bounds;
            if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
                bounds_w = bounds.w;
                bounds_h = bounds.h;
            }
        }
        launcher_platform_first_size(width, height, bounds_w, bounds_h, &w, &h);
    }

    platform->window =
        SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!platform->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_when_asked();
        return false;
    }
    platform->gl_context = SDL_GL_CreateContext(platform->window);
    if (!platform->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
        quit_sdl_when_asked();
        return false;
    }
    SDL_GL_MakeCurrent(platform->window, platform->gl_context);
    // Where the driver allows it, presenting then waits for the display's refresh, which paces a
    // loop that draws continuously.
    SDL_GL_SetSwapInterval(1);
    // fit_window reads ui_scale, so the metrics have to be filled before it runs.
    launcher_platform_refresh_metrics(platform);
    if (width > 0 && height > 0)
        fit_window(platform, width, height);
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* platform)
{
    if (!platform || !platform->window)
        return;
    int window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0;
    SDL_GetWindowSize(platform->window, &window_w, &window_h);
    SDL_GL_GetDrawableSize(platform->window, &pixel_w, &pixel_h);
    // SDL2 gives no content scale: the drawable-to-window ratio is the display's scale.
    const float ratio = window_w > 0 ? static_cast<float>(pixel_w) / static_cast<float>(window_w) : 1.0f;
    // For equal window and drawable sizes the ratio is 1, so in this call only ZUZ_FORCE_SCALE can
    // lead to a UI scale above 1.
    const float scale = launcher_platform_effective_scale(ratio, psx_env_value("ZUZ_FORCE_SCALE"));
    launcher_platform_apply_metrics(platform, window_w, window_h, pixel_w, pixel_h, scale);
}

void launcher_platform_set_icon(LauncherPlatform* platform, const char* path)
{
    if (!platform || !platform->window || !path || !*path)
        return;
    i32 w = 0, h = 0;
    u8* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels)
        return;
    // The surface borrows the pixels instead of copying them, so they may be freed only after it.
    // RGBA32 names the byte order in memory, which matches stb's output on any endianness.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        SDL_SetWindowIcon(platform->window, surface);
        SDL_FreeSurface(surface);
    }
    launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform* platform)
{
    if (platform && platform->window)
        SDL_GL_SwapWindow(platform->window);
}

// The context goes before the window it was made for. Nulling both handles keeps a second call
// from destroying them again.
void launcher_platform_close(LauncherPlatform* platform)
{
    if (!platform)
        return;
    if (platform->gl_context)
        SDL_GL_DeleteContext(platform->gl_context);
    platform->gl_context = nullptr;
    if (platform->window)
        SDL_DestroyWindow(platform->window);
    platform->window = nullptr;
    quit_sdl_when_asked();
}

// The caller owns the returned pixels. Either size pointer may be null, and on failure neither is
// written.
u8* launcher_image_load_rgba(const char* path, i32* width, i32* height)
{
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
    if (!read_picture(path, &bytes, &w, &h))
        return nullptr;
    u8* pixels = decode_picture(bytes);
    if (!pixels)
        return nullptr;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

void launcher_image_free(u8* pixels) { stbi_image_free(pixels); }

LauncherTexture launcher_texture_load(const char* path) { return texture_load(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, i32 tolerance)
{
    return texture_load(path, true, tolerance);
}

// Needs the context current, like loading. The cleared name makes a second call do nothing.
void launcher_texture_free(LauncherTexture* texture)
{
    if (!texture)
        return;
    if (texture->name != 0) {
        GLuint name = texture->name;
        glDeleteTextures(1, &name);
    }
    texture->name = 0;
}

namespace {

// The joystick instance that scripted gamepad events claim to come from.
constexpr SDL_JoystickID k_synth_pad_instance = 42;

Uint32 window_id(const LauncherPlatform* platform)
{
    return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

// stb's write callback: each chunk is added at the end, so the PNG comes out whole however many
// calls deliver it.
void append_png_bytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

void launcher_platform_resize(LauncherPlatform* platform, i32 width, i32 height)
{
    if (!platform || !platform->window || width <= 0 || height <= 0)
        return;
    SDL_SetWindowSize(platform->window, width, height);
    launcher_platform_refresh_metrics(platform);
}

i32 launcher_platform_key_from_name(const char* name)
{
    if (!name || !*name)
        return 0;
    if (std::strcmp(name, "escape") == 0)
        return SDLK_ESCAPE;
    const SDL_Keycode key = SDL_GetKeyFromName(name);
    return key == SDLK_UNKNOWN ? 0 : static_cast<i32>(key);
}

// Only events are queued. SDL's controller state does not change, so
// launcher_input_gamepad_button_mask never sees these presses.
void synth_pad_button(i32 button)
{
    if (button < 0 || button >= 32)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.cbutton.which = k_synth_pad_instance;
    event.cbutton.button = static_cast<Uint8>(button);
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    // SDL_PushEvent copies the event, so the same struct can be turned into the release. The
    // instance and button set above carry over.
    event.type = SDL_CONTROLLERBUTTONUP;
    event.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void synth_pad_axis(i32 axis, i32 value)
{
    // The limits match a signed 16-bit axis; without them the cast below would turn 32768 into
    // -32768.
    if (axis < 0 || axis >= 6 || value < -32768 || value > 32767)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = k_synth_pad_instance;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&event);
}

void synth_click(LauncherPlatform* platform, float x, float y)
{
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // Moves the real pointer too: pushed events alone would leave SDL's own mouse position, which
    // polling code reads, where it was.
    if (platform && platform->window)
        SDL_WarpMouseInWindow(platform->window, ix, iy);
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id(platform);
    event.motion.x = ix;
    event.motion.y = iy;
    SDL_PushEvent(&event);
    // Motion and button events share the union's memory, so the motion's fields have to be wiped
    // before the button's are filled in.
    SDL_zero(event);
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = window_id(platform);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = ix;
    event.button.y = iy;
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void synth_key(LauncherPlatform* platform, i32 key)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_id(platform);
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = static_cast<SDL_Keycode>(key);
    // Real key events carry a scancode beside the key code, so handlers that look at either one
    // work. It is looked up in the current keyboard layout.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(key));
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void synth_text(LauncherPlatform* platform, const char* text)
{
    if (!text)
        return;
    // One byte of the event's buffer is kept for the terminating zero, which SDL_zero below
    // provides as memcpy copies none.
    constexpr size_t room = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    size_t left = std::strlen(text);
    while (left > 0) {
        // `text[n]` is the first byte left out; if it continues a character, the cut moves back to
        // that character's start. Twenty two-byte characters make 40 bytes: byte 31 is a second
        // half, so 30 bytes go out first and the remaining 10 follow.
        size_t n = left < room ? left : room;
        // Never split a character: back up to the start of the one that does not fit whole.
        if (n < left)
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        // A run of continuation bytes longer than an event (not UTF-8) goes out as it is.
        if (n == 0)
            n = left < room ? left : room;
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_TEXTINPUT;
        event.text.windowID = window_id(platform);
        std::memcpy(event.text.text, text, n);
        SDL_PushEvent(&event);
        text += n;
        left -= n;
    }
}

// With GL's default read buffer this has to run after drawing and before
// launcher_platform_present, because a swap leaves the back buffer's contents undefined.
bool launcher_capture_png(const char* path, i32 width, i32 height)
{
    if (width <= 0 || height <= 0 || !SDL_GL_GetCurrentContext())
        return false;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<unsigned char> rgba(w * h * 4);
    // Rows are read without padding, which the offsets below rely on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows start at the bottom; the PNG's at the top.
    std::vector<unsigned char> rgb(w * h * 3);
    for (size_t row = 0; row < h; ++row) {
        // For a height of 3, PNG row 0 comes from GL row 2 and row 2 from GL row 0. Alpha is
        // dropped, so whatever the frame holds there does not make the picture transparent.
        const unsigned char* src = rgba.data() + (h - 1 - row) * w * 4;
        unsigned char* dst = rgb.data() + row * w * 3;
        for (size_t col = 0; col < w; ++col) {
            dst[col * 3 + 0] = src[col * 4 + 0];
            dst[col * 3 + 1] = src[col * 4 + 1];
            dst[col * 3 + 2] = src[col * 4 + 2];
        }
    }
    std::vector<unsigned char> png;
    // The whole PNG is built in memory first, so nothing is written to disk when encoding fails.
    const bool encoded =
        stbi_write_png_to_func(append_png_bytes, &png, width, height, 3, rgb.data(), width * 3) != 0 && !png.empty();
    // The tests run left to right, so the file is only attempted with a finished picture and a
    // path that is neither null nor empty.
    if (!encoded || !path || !*path || !psx::atomic_write_file(path, png.data(), png.size())) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
        return false;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return true;
}

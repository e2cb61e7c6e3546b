// Pictures of what the console shows, for a tool that compares frames: the displayed area at native size
// or at the renderer's internal scale, the wide surface, a fixed band of VRAM, the on-screen-display
// layer, and the next presented frame as the window shows it. Every file is a bare name in the debug
// folder (a default name when the request gives none), encoded whole and renamed over its target, so a
// failure leaves no file; the name is echoed escaped.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/png_writer.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "framegen/vk_backend.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/present_shot.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "platform/json_escape.h"
#include "platform/output_names.h"
#include "widescreen/ws_config.h"

namespace {

// Native pictures are cut to this size from the top left corner of the displayed area; they are
// not scaled down.
constexpr int kNativeMaxW = 640, kNativeMaxH = 512;
// At four bytes a pixel this buffer takes 16 MiB. The same number is passed to the dump as its
// limit and checked again on the size that comes back.
constexpr u64 kWideFullPixels = 4194304;

// The file of the request's "path", or `fallback` without one, in the debug folder; false after answering
// "bad path". `echo` is the name as the reply shows it.
bool image_path(int id, const char* request, const char* fallback, std::string* path, std::string* echo)
{
    // chosen points either into this local buffer or at the fallback, so it must not outlive the
    // call; path and echo carry the results out.
    char name[512];
    const char* chosen = json_get_str(request, "path", name, sizeof name) ? name : fallback;
    std::string error;
    if (!debug_output_path(chosen, path, &error)) {
        send_error(id, error.c_str());
        return false;
    }
    // The escaped name is appended, so echo has to be empty on entry. It holds the name as
    // requested, not the resolved path.
    json_escape_append(echo, chosen);
    return true;
}

// The callers divide the work by width and height and size buffers from them, so a blanked or
// empty display is turned away before anything is allocated.
bool display_usable(const GpuDisplayInfo& info) { return !info.blanked && info.width > 0 && info.height > 0; }
int native_w(const GpuDisplayInfo& info) { return info.width < kNativeMaxW ? info.width : kNativeMaxW; }
int native_h(const GpuDisplayInfo& info) { return info.height < kNativeMaxH ? info.height : kNativeMaxH; }
// Scales below 2, zero and negative ones included, become 1, so the products built from it never
// shrink a picture to nothing.
int image_scale() { return gr_scale() < 2 ? 1 : gr_scale(); }

// `rows` rows of `width` pixels (red in bits 16..23, green 8..15, blue 0..7; or their alpha byte as grey)
// from `argb` into a PNG at `path`; the reply's error, or null when it was written.
const char* save_argb(const std::string& path, const u32* argb, u64 width, u64 rows, bool alpha_grey,
                      const char* write_error)
{
    // Checked before the allocation, since the product sizes it. An empty or oversized picture is
    // answered with the caller's write error, not with one of its own.
    if (width == 0 || rows == 0 || width * rows > kPngMaxPixels)
        return write_error;
    std::unique_ptr<u8[]> rgb(new (std::nothrow) u8[width * rows * 3]);
    if (!rgb)
        return "alloc failed";
    for (u64 i = 0; i < width * rows; ++i) {
        const u32 p = argb[i];
        u8* out = &rgb[i * 3];
        if (alpha_grey) {
            // Grey from the top byte makes the alpha channel visible in a PNG that has only red,
            // green and blue.
            out[0] = out[1] = out[2] = static_cast<u8>(p >> 24);
        } else {
            out[0] = static_cast<u8>(p >> 16);
            out[1] = static_cast<u8>(p >> 8);
            out[2] = static_cast<u8>(p);
        }
    }
    if (!png_save_rgb(path, rgb.get(), static_cast<u32>(width), static_cast<u32>(rows), nullptr))
        return write_error;
    return nullptr;
}

void reply_image(int id, const std::string& echo, long width, long height)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%ld,\"height\":%ld}", id, echo.c_str(),
                          width, height);
}

// Builds the picture pixel by pixel through gpu_display_pixel_rgb, at native size and without any
// upscaled surface.
void handle_screenshot_file(int id, const char* request)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!display_usable(info)) {
        send_error(id, "display disabled");
        return;
    }
    // The renderers have to be synchronised before the pixel loop reads. A 24-bit display goes
    // without this step.
    if (!info.depth24) {
        g_renderer_coherence->sync_cpu();
        vk_renderer_sync_cpu();
    }
    std::string path, echo;
    if (!image_path(id, request, "psx_screenshot.png", &path, &echo))
        return;
    const int w = native_w(info), h = native_h(info);
    std::unique_ptr<u8[]> rgb(new (std::nothrow) u8[static_cast<size_t>(w) * h * 3]);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed with no padding, three bytes a pixel: at width 320, x 5 and y 2 the
            // offset is (2 * 320 + 5) * 3 = 1935.
            u8* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            gpu_display_pixel_rgb(&info, x, y, &px[0], &px[1], &px[2]);
        }
    if (!png_save_rgb(path, rgb.get(), static_cast<u32>(w), static_cast<u32>(h), nullptr)) {
        send_error(id, "png encode failed");
        return;
    }
    reply_image(id, echo, w, h);
}

// Tries up to three sources in order: the OpenGL read-back, the renderer's scaled output and last
// the native picture. The reply's scale tells which size was saved.
void handle_screenshot_hires(int id, const char* request)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!display_usable(info)) {
        send_error(id, "display disabled");
        return;
    }
    if (info.depth24) {
        send_error(id, "24bpp scanout (unsupported)");
        return;
    }
    std::string path, echo;
    if (!image_path(id, request, "psx_screenshot_hires.png", &path, &echo))
        return;
    const int w = native_w(info), h = native_h(info), s = image_scale();
    // The factors are widened before multiplying. At scale 4 a 640 x 512 display needs 2560 * 2048
    // = 5242880 pixels.
    const u64 pixels = u64{static_cast<u32>(s * w)} * static_cast<u32>(s * h);
    // The trailing parentheses zero the buffer, so a pixel that a source leaves untouched comes
    // out black instead of as stray memory.
    std::unique_ptr<u32[]> argb(new (std::nothrow) u32[pixels]());
    if (!argb) {
        send_error(id, "alloc failed");
        return;
    }
    int out_w = 0, out_h = 0, used = s;
    bool got = false;
    // Tried only with the OpenGL backend above scale 1, and accepted only if the size read is
    // exactly the one asked for. Any other size would put the rows at the wrong stride, so the
    // next source is tried instead.
    if (gr_backend() == GR_OPENGL && gr_scale() > 1) {
        int read_w = 0, read_h = 0;
        got = g_renderer_coherence->read_display_hires(info.x, info.y, w, h, argb.get(), static_cast<int>(pixels),
                                                       &read_w, &read_h) >= 1 &&
              read_w == s * w && read_h == s * h;
    }
    if (!got)
        got = static_cast<u64>(gr_render_display_hires(argb.get(), s * w * 4, info.x, info.y, w, h)) >= pixels;
    if (got) {
        out_w = s * w;
        // The native picture reuses the same buffer, which is large enough because s is at least
        // 1. Its stride is w * 4, so the rows stay packed as save_argb expects. The scale in the
        // reply then becomes 1.
        out_h = s * h;
    } else if (gr_render_display(argb.get(), w * 4, info.x, info.y, w, h) >= w * h) {
        out_w = w;
        out_h = h;
        used = 1;
    } else {
        send_error(id, "no display surface");
        return;
    }
    if (const char* error = save_argb(path, argb.get(), out_w, out_h, false, "png encode failed")) {
        send_error(id, error);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                          echo.c_str(), out_w, out_h, used);
}

// Dumps the whole wide surface and saves only the rows the display shows, at the surface's full
// width.
void handle_screenshot_wide_hires(int id, const char* request)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The display's width is not tested here, because the picture's width comes from the surface.
    if (info.blanked || info.height <= 0) {
        send_error(id, "display disabled");
        return;
    }
    const long base_x = json_get_int(request, "base_x", info.x);
    std::string path, echo;
    if (!image_path(id, request, "psx_screenshot_wide_hires.png", &path, &echo))
        return;
    const u64 s = static_cast<u64>(image_scale());
    // The dump begins at row 0 of the surface, so the buffer must cover the rows above the
    // displayed area as well as the area itself.
    const s64 rows_needed = static_cast<s64>(info.y) + info.height;
    const u64 wanted = rows_needed > 0 && ws_nw_present_width() > 0
                           ? s * s * static_cast<u64>(ws_nw_present_width()) * static_cast<u64>(rows_needed)
                           : 0;
    // The floor of 67108864 pixels takes 256 MiB. A larger need is granted up to 268435455 pixels,
    // just under 1 GiB and still within an int; a need beyond that gets the floor again. Scale 4,
    // width 800 and 480 rows want 6144000 pixels, so the floor is used.
    const u64 capacity = wanted >= 67108865 && wanted <= 268435455 ? wanted : 67108864;
    std::unique_ptr<u32[]> argb(new (std::nothrow) u32[capacity]);
    if (!argb) {
        send_error(id, "alloc failed");
        return;
    }
    i32 W = 0, H = 0;
    // The returned size is checked against the capacity before a row is read, since W and H decide
    // how far the code below goes into the buffer.
    if (gr_wide_dump_full(argb.get(), static_cast<int>(capacity), &W, &H, static_cast<int>(base_x)) <= 0 || W <= 0 ||
        H <= 0 || u64{static_cast<u32>(W)} * static_cast<u32>(H) > capacity) {
        send_error(id, "no wide surface (native-wide not engaged?)");
        return;
    }
    // Display rows become surface rows by the scale: at scale 4, y 240 and height 240 give top 960
    // and 960 rows. If the surface is only 1800 rows high, the band is cut to 840.
    const s64 top = info.y < 0 ? 0 : static_cast<s64>(s) * info.y;
    s64 rows = static_cast<s64>(s) * info.height;
    if (top + rows > H)
        rows = H - top;
    if (rows <= 0) {
        send_error(id, "display band outside the surface");
        return;
    }
    // Skips top whole rows. The rows saved are as wide as the surface, so they lie next to each
    // other and need no copying.
    if (const char* error = save_argb(path, argb.get() + static_cast<u64>(top) * static_cast<u32>(W),
                                      static_cast<u32>(W), static_cast<u64>(rows), false, "png encode failed")) {
        send_error(id, error);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%lld,\"scale\":%d}", id,
                          echo.c_str(), W, static_cast<long long>(rows), static_cast<int>(s));
}

// Hands the requested name straight to write_wide_png, which returns the error text or null and
// sets the size. Unlike the handlers that go through image_path, it escapes the name only once the
// picture is written.
void handle_wide_shot(int id, const char* request)
{
    char name[512];
    const char* chosen = json_get_str(request, "path", name, sizeof name) ? name : "psx_wide.png";
    u32 w = 0, h = 0;
    if (const char* error = write_wide_png(chosen, &w, &h)) {
        send_error(id, error);
        return;
    }
    std::string echo;
    json_escape_append(&echo, chosen);
    reply_image(id, echo, w, h);
}

// `screenshot` is the wide picture while native-wide rendering adds width, else the native one.
void handle_present_screenshot(int id, const char* request)
{
    // Both conditions are needed: a backend that can draw wide still gives the native picture
    // while no extra width is in use.
    if (gr_wide_supported() && ws_nw_extra() > 0)
        handle_wide_shot(id, request);
    else
        handle_screenshot_file(id, request);
}

// Saves the complete wide surface with no cut to the displayed rows. With "alpha" other than 0 the
// picture shows the alpha byte as grey instead of the colours.
void handle_wide_full(int id, const char* request)
{
    g_renderer_coherence->sync_cpu();
    const long base_x = json_get_int(request, "base_x", 0);
    const bool alpha = json_get_int(request, "alpha", 0) != 0;
    std::string path, echo;
    if (!image_path(id, request, "psx_wide_full.png", &path, &echo))
        return;
    std::unique_ptr<u32[]> argb(new (std::nothrow) u32[kWideFullPixels]);
    if (!argb) {
        send_error(id, "alloc failed");
        return;
    }
    i32 W = 0, H = 0;
    // The buffer is not cleared, so only the W * H pixels reported by the dump may be read from
    // it.
    if (gr_wide_dump_full(argb.get(), static_cast<int>(kWideFullPixels), &W, &H, static_cast<int>(base_x)) <= 0 ||
        W <= 0 || H <= 0 || u64{static_cast<u32>(W)} * static_cast<u32>(H) > kWideFullPixels) {
        send_error(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    if (const char* error =
            save_argb(path, argb.get(), static_cast<u32>(W), static_cast<u32>(H), alpha, "png encode failed")) {
        send_error(id, error);
        return;
    }
    reply_image(id, echo, W, H);
}

// A 512 x 240 band of VRAM from row "y", whatever the display shows; rows past the bottom wrap to the top.
void handle_dump_buffer(int id, const char* request)
{
    constexpr int kW = 512, kH = 240, kVramRows = 512;
    g_renderer_coherence->sync_cpu();
    vk_renderer_sync_cpu();
    const long y = json_get_int(request, "y", 0);
    std::string path, echo;
    if (!image_path(id, request, "psx_buffer.png", &path, &echo))
        return;
    std::unique_ptr<u8[]> rgb(new (std::nothrow) u8[kW * kH * 3]);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    // A made-up display that starts at 0,0, so x and y passed to the pixel reader are VRAM
    // positions. Its height is the full 512 rows, not 240, because wrapped rows can be any of
    // them. The zeroed depth24 selects the 16-bit reading.
    GpuDisplayInfo band{};
    band.width = kW;
    band.height = kVramRows;
    for (int row = 0; row < kH; ++row) {
        // The second remainder handles negative rows. With y 400, row 112 gives 512 and wraps to
        // 0; with y -10, row 0 gives -10 and becomes 502.
        const int vram_row = static_cast<int>(((y + row) % kVramRows + kVramRows) % kVramRows);
        for (int x = 0; x < kW; ++x) {
            u8* px = &rgb[(static_cast<size_t>(row) * kW + x) * 3];
            gpu_display_pixel_rgb(&band, x, vram_row, &px[0], &px[1], &px[2]);
        }
    }
    if (!png_save_rgb(path, rgb.get(), kW, kH, nullptr)) {
        send_error(id, "png encode failed");
        return;
    }
    // Here y is returned as it was requested, not wrapped.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%ld}", id, echo.c_str(), y);
}

void handle_host_osd_shot(int id, const char* request)
{
    char name[512];
    // No default name here: without "path" the command is refused.
    if (!json_get_str(request, "path", name, sizeof name)) {
        send_error(id, "need path");
        return;
    }
    std::string path, error;
    if (!debug_output_path(name, &path, &error)) {
        send_error(id, error.c_str());
        return;
    }
    // The pixels belong to the on-screen display; they are read here and never freed.
    const u32* pixels = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&pixels, &w, &h) || !pixels || w <= 0 || h <= 0) {
        send_error(id, "no host OSD text image");
        return;
    }
    if (const char* failure =
            save_argb(path, pixels, static_cast<u32>(w), static_cast<u32>(h), false, "png write failed")) {
        send_error(id, failure);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// Only stages the shot: the picture is taken at a later present, so success here does not mean a
// file exists yet.
void handle_present_shot(int id, const char* request)
{
    char name[512];
    const char* chosen = json_get_str(request, "path", name, sizeof name) ? name : "psx_present_shot.png";
    if (!platform_bare_file_name(chosen)) {
        send_error(id, "bad path");
        return;
    }
    // Read before the request, so the reply holds the number from before this shot. A client
    // compares it with what present_shot_seq returns later; read afterwards, it could already
    // include the shot.
    const u32 seq = present_shot_seq();
    if (!present_shot_request(chosen)) {
        send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
        return;
    }
    std::string echo;
    json_escape_append(&echo, chosen);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, echo.c_str(), seq);
}

// The polling half of present_shot: reports the current number and the outcome flag without
// starting anything.
void handle_present_shot_seq(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, present_shot_seq(), present_shot_ok());
}

// "screenshot" chooses between the wide and the native picture, while "wide_shot" and
// "screenshot_file" force one of them.
const DebugCommand s_image_commands[] = {
    {"screenshot", handle_present_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"screenshot_wide_hires", handle_screenshot_wide_hires},
    {"wide_shot", handle_wide_shot},
    {"wide_full", handle_wide_full},
    {"dump_buffer", handle_dump_buffer},
    {"host_osd_shot", handle_host_osd_shot},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_image_commands() { return s_image_commands; }

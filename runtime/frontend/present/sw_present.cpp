// The software presentation path and its SDL surfaces: the file that owns the SDL renderer and texture.
#include "frontend/present/sw_present.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "framegen/gpu_timeline.h"
#include "framegen/latency_ring.h"
#include "framegen/video_telemetry.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/host_window.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_route.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/states/rewind.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_present.h"
#include "netplay/netplay.h"
#include "netplay/present_netplay.h"
#include "renderer_sw/sw_renderer.h"
#include "widescreen/ws_config.h"

SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
i32 sdl_texture_width = 0, sdl_texture_height = 0;
u32* sdl_pixel_buf = nullptr;
size_t sdl_pixel_buf_capacity = 0;

i32 s_sw_hold_src[4] = {}, s_sw_hold_dst[4] = {};
i32 s_sw_hold_valid = 0;
i32 g_present_slow_count = 0;
i32 g_present_vsync_disabled = 0;

namespace {

constexpr size_t kBasePixels = 640 * 576;  // 368,640: the largest native picture with its padding
constexpr u64 kSlowPresentNs = 250000000ull;
constexpr u8 kTimelinePresent = 6;  // the GPU timeline's present event; 3 = the software upload

i32 s_sw_scale_nearest = -1;  // the texture scale mode last applied; -1 = never
// The present texture's GL name when its store is a plain 2D texture in the picture's byte order (0 when
// not), and the frame buffer made to read it (for the texture `s_copy_fbo_texture`).
GLuint s_copy_texture = 0, s_copy_fbo = 0, s_copy_fbo_texture = 0;
bool s_copy_looked_up = false;  // the frame buffer functions of this renderer were looked up
// The picture size whose black row below it the texture holds; 0 when it holds none.
int s_padded_w = 0, s_padded_h = 0;

// The picture the window and the present texture show since the last present of one, before it was
// fitted to the window's rows, and where and how it was drawn. A frame drawn the same way uploads only the
// rows that changed (and what the fit makes of them), and a frame in which none changed is not drawn at
// all: the window keeps showing it. Anything else drawn on the window (the held frame, black) forgets it;
// so does a new texture, which holds none of it.
struct ShownPicture {
    bool valid = false;
    std::vector<u32> pixels;
    int w = 0, h = 0;
    i32 dst[4] = {};
    bool nearest = false;
    bool fitted = false;  // the texture holds the picture fitted to dst's rows
    int logical_w = 0, out_w = 0, out_h = 0;
    // The VRAM rows a plain scan-out made the picture of (a 15-bit display at 1x, nothing drawn over it),
    // with the display and the colour model: the next one converts only the rows whose VRAM changed and
    // takes the others from `pixels`. Valid only while `scanned`.
    bool scanned = false;
    std::vector<u16> source;
    int scan_width = 0, scan_height = 0;
    u32 colour = 0;
};
ShownPicture s_shown;
// sdl_pixel_buf still holds the shown picture a plain scan-out made, as s_shown.pixels does: the next
// scan-out leaves the rows whose VRAM did not change as they are. Anything else written into the buffer
// drops it.
bool s_buf_is_shown = false;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The scale of the output surfaces: 1 under netplay, else the configured one.
int logical_scale()
{
    return netplay_presentation_flag() ? 1 : (video_state().video_scale > 0 ? video_state().video_scale : 1);
}

bool set_logical_presentation()
{
    const int h = 480 * logical_scale();
    int w =
        video_state().video_aspect_den > 0 ? video_state().video_aspect_num * h / video_state().video_aspect_den : 0;
    if (w <= 0)
        w = 640;
    video_state().logical_w = w;
    return psx_sdl_set_render_logical_presentation(sdl_renderer, w, h);
}

void apply_scale_mode(bool nearest)
{
    if (!sdl_texture || s_sw_scale_nearest == (nearest ? 1 : 0))
        return;
    if (psx_sdl_set_texture_scale_mode(sdl_texture, nearest))
        s_sw_scale_nearest = nearest ? 1 : 0;
}

// SDL's OpenGL renderer gives each texture a sized 8-bit RGBA store, into which the driver converts every
// pixel of an ARGB picture as it is uploaded: on a software rasteriser a pass over the whole picture in
// every frame. Made again with an unsized format (and no pixels), the store takes the picture's own byte
// order, and an upload is a copy. Only a plain 2D texture of exactly the size asked for is made again
// (texture coordinates of 1 across it); anything else keeps SDL's store.
void keep_texture_in_picture_order(SDL_Texture* texture, int w, int h)
{
    s_copy_texture = 0;
    s_copy_fbo_texture = 0;  // a frame buffer of an earlier texture is made again, even under a reused name
    SDL_RendererInfo info;
    if (!sdl_renderer || SDL_GetRendererInfo(sdl_renderer, &info) != 0 || !info.name ||
        std::strcmp(info.name, "opengl") != 0)
        return;
    using TexImage2D = void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    using GetIntegerv = void(APIENTRY*)(GLenum, GLint*);
    float tw = 0.0f, th = 0.0f;
    if (SDL_GL_BindTexture(texture, &tw, &th) != 0)
        return;
    const auto tex_image = reinterpret_cast<TexImage2D>(SDL_GL_GetProcAddress("glTexImage2D"));
    const auto get_integer = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    GLint bound = 0;
    if (get_integer)
        get_integer(GL_TEXTURE_BINDING_2D, &bound);
    const bool plain = tex_image && bound && tw == 1.0f && th == 1.0f;
    if (plain)
        tex_image(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    SDL_GL_UnbindTexture(texture);
    s_copy_texture = plain ? static_cast<GLuint>(bound) : 0;
}

// ---- the picture copied pixel for pixel ----
//
// Drawn by the renderer, even a picture on the window's pixels one for one is sampled and shaded pixel by
// pixel, which on a software rasteriser costs as much as the whole rest of the present. A copy between
// frame buffers of the texture's rectangle is the same picture (each window pixel takes the one texel
// under its centre, whatever the filter) and is a plain row copy there.

using GenFramebuffers = void(APIENTRY*)(GLsizei, GLuint*);
using DeleteFramebuffers = void(APIENTRY*)(GLsizei, const GLuint*);
using BindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
using FramebufferTexture2D = void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
using CheckFramebufferStatus = GLenum(APIENTRY*)(GLenum);
using BlitFramebuffer = void(APIENTRY*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
using GetIntegerv = void(APIENTRY*)(GLenum, GLint*);
using IsEnabled = GLboolean(APIENTRY*)(GLenum);
using Capability = void(APIENTRY*)(GLenum);

struct CopyFunctions {
    GenFramebuffers gen;
    DeleteFramebuffers del;
    BindFramebuffer bind;
    FramebufferTexture2D attach;
    CheckFramebufferStatus status;
    BlitFramebuffer blit;
    GetIntegerv get_integer;
    IsEnabled is_enabled;
    Capability enable, disable;
};

// The frame buffer functions, looked up once per renderer; null when the context has no frame buffer copy.
const CopyFunctions* copy_functions()
{
    static CopyFunctions fns;
    if (s_copy_looked_up)
        return fns.blit ? &fns : nullptr;
    s_copy_looked_up = true;
    fns = CopyFunctions{
        reinterpret_cast<GenFramebuffers>(SDL_GL_GetProcAddress("glGenFramebuffers")),
        reinterpret_cast<DeleteFramebuffers>(SDL_GL_GetProcAddress("glDeleteFramebuffers")),
        reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer")),
        reinterpret_cast<FramebufferTexture2D>(SDL_GL_GetProcAddress("glFramebufferTexture2D")),
        reinterpret_cast<CheckFramebufferStatus>(SDL_GL_GetProcAddress("glCheckFramebufferStatus")),
        reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress("glBlitFramebuffer")),
        reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv")),
        reinterpret_cast<IsEnabled>(SDL_GL_GetProcAddress("glIsEnabled")),
        reinterpret_cast<Capability>(SDL_GL_GetProcAddress("glEnable")),
        reinterpret_cast<Capability>(SDL_GL_GetProcAddress("glDisable")),
    };
    if (!fns.gen || !fns.del || !fns.bind || !fns.attach || !fns.status || !fns.blit || !fns.get_integer ||
        !fns.is_enabled || !fns.enable || !fns.disable)
        fns.blit = nullptr;
    return fns.blit ? &fns : nullptr;
}

// The frame buffer that reads the present texture; 0 when there is none to be had.
GLuint copy_source(const CopyFunctions& fns)
{
    if (s_copy_fbo_texture == s_copy_texture && s_copy_fbo)
        return s_copy_fbo;
    if (s_copy_fbo)
        fns.del(1, &s_copy_fbo);
    s_copy_fbo = 0;
    s_copy_fbo_texture = s_copy_texture;
    if (!s_copy_texture)
        return 0;
    GLint before = 0;
    fns.get_integer(GL_READ_FRAMEBUFFER_BINDING, &before);
    fns.gen(1, &s_copy_fbo);
    fns.bind(GL_READ_FRAMEBUFFER, s_copy_fbo);
    fns.attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_copy_texture, 0);
    const bool complete = fns.status(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    fns.bind(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
    if (!complete) {
        fns.del(1, &s_copy_fbo);
        s_copy_fbo = 0;
    }
    return s_copy_fbo;
}

// The output size when the logical presentation is the window's pixels one for one, else false.
bool output_is_logical(int* out_w, int* out_h)
{
    int lw = 0, lh = 0;
    psx_sdl_get_render_logical_presentation(sdl_renderer, &lw, &lh);
    return psx_sdl_get_render_output_size(sdl_renderer, out_w, out_h) && *out_w == lw && *out_h == lh && lw > 0;
}

// Copies the texture's rectangle `src` to the same size at `dst` of the window; false (nothing done) when
// the two differ in size or the context cannot copy, and the renderer must draw it.
bool copy_picture(const i32* src, const i32* dst, int out_h)
{
    if (src[2] != dst[2] || src[3] != dst[3] || src[2] <= 0 || src[3] <= 0 || !sdl_texture || !s_copy_texture)
        return false;
    float tw = 0.0f, th = 0.0f;
    // Binding runs the renderer's queued commands (the clear) first and makes its context current.
    if (SDL_GL_BindTexture(sdl_texture, &tw, &th) != 0)
        return false;
    SDL_GL_UnbindTexture(sdl_texture);
    const CopyFunctions* fns = copy_functions();
    const GLuint source = fns ? copy_source(*fns) : 0;
    if (!source)
        return false;
    GLint read_before = 0, draw_before = 0;
    fns->get_integer(GL_READ_FRAMEBUFFER_BINDING, &read_before);
    fns->get_integer(GL_DRAW_FRAMEBUFFER_BINDING, &draw_before);
    const bool scissor = fns->is_enabled(GL_SCISSOR_TEST) != 0;
    if (scissor)
        fns->disable(GL_SCISSOR_TEST);
    fns->bind(GL_READ_FRAMEBUFFER, source);
    fns->bind(GL_DRAW_FRAMEBUFFER, 0);
    // The window counts its rows from the bottom, the texture from the picture's top row.
    fns->blit(src[0], src[1], src[0] + src[2], src[1] + src[3], dst[0], out_h - dst[1], dst[0] + dst[2],
              out_h - dst[1] - dst[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    fns->bind(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_before));
    fns->bind(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_before));
    if (scissor)
        fns->enable(GL_SCISSOR_TEST);
    return true;
}

// The held picture's texture rectangle `src` at `dst` of the logical presentation, black around it. Black
// is cleared only when the picture leaves some of the window uncovered.
void draw_picture(const i32* src, const i32* dst)
{
    int out_w = 0, out_h = 0;
    const bool exact = output_is_logical(&out_w, &out_h);
    if (!exact || dst[0] > 0 || dst[1] > 0 || dst[0] + dst[2] < out_w || dst[1] + dst[3] < out_h) {
        psx_sdl_set_render_draw_color(sdl_renderer, 0, 0, 0, 255);
        psx_sdl_render_clear(sdl_renderer);
    }
    if (!exact || !copy_picture(src, dst, out_h))
        psx_sdl_render_copy(sdl_renderer, sdl_texture, src, dst);
}

}  // namespace

bool netplay_presentation_flag()
{
    return video_state().netplay_sw_gpu_locked || video_state().netplay_gl_present ||
           video_state().netplay_sim_native_scale;
}

// ---- surfaces ----

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags)
{
    if (!window)
        return nullptr;
    SDL_Renderer* r = psx_sdl_create_renderer_named(window, nullptr);
    if (r && flags >= 2)
        psx_sdl_set_render_vsync(r, 1);
    return r;
}

bool ensure_sdl_pixel_buf_capacity(size_t pixels)
{
    if (sdl_pixel_buf && sdl_pixel_buf_capacity >= pixels)
        return true;
    void* p = std::realloc(sdl_pixel_buf, pixels * sizeof(u32));
    if (!p || pixels == 0) {
        std::fprintf(stderr, "kivrel: failed to allocate %zu present pixels\n", pixels);
        return false;
    }
    sdl_pixel_buf = static_cast<u32*>(p);
    sdl_pixel_buf_capacity = pixels;
    s_buf_is_shown = false;
    return true;
}

int ensure_sdl_present_texture(int w, int h)
{
    if (sdl_texture && sdl_texture_width >= w && sdl_texture_height >= h)
        return 0;
    if (!sdl_renderer)
        return -1;
    const int nw = w > sdl_texture_width ? w : sdl_texture_width;
    const int nh = h > sdl_texture_height ? h : sdl_texture_height;
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (!t) {
        std::fprintf(stderr, "kivrel: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, psx_sdl_error());
        return -1;
    }
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    keep_texture_in_picture_order(t, nw, nh);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    s_sw_scale_nearest = -1;
    s_padded_w = s_padded_h = 0;
    s_shown.valid = false;
    apply_scale_mode(!video_state().video_aa);
    return 0;
}

int ensure_sw_sdl_present()
{
    if (!sdl_window)
        return -1;
    if (!sdl_renderer) {
        psx_sdl_set_hint(SDL_HINT_RENDER_DRIVER, "opengl");
        const int flags = present_effective_swap_interval() != 0 ? 3 : 1;
        sdl_renderer = psx_sdl_create_renderer(sdl_window, flags);
        if (!sdl_renderer)
            sdl_renderer = psx_sdl_create_renderer(sdl_window, flags);
        if (!sdl_renderer) {
            std::fprintf(stderr, "kivrel: netplay SW present: SDL_CreateRenderer failed: %s\n", psx_sdl_error());
            return -1;
        }
        set_logical_presentation();
    }
    if (!sdl_texture) {
        const int s = (video_state().netplay_sw_gpu_locked || video_state().netplay_gl_present ||
                       video_state().netplay_sim_native_scale)
                          ? 1
                          : (video_state().video_scale > 0 ? video_state().video_scale : 1);
        if (ensure_sdl_present_texture(640 * s, 576 * s) != 0) {
            std::fprintf(stderr, "kivrel: netplay SW present: SDL_CreateTexture failed: %s\n", psx_sdl_error());
            return -1;
        }
    }
    if (!sdl_pixel_buf) {
        const int n = netplay_presentation_flag() ? 1 : clamp_int(video_state().video_scale, 1, 4);
        if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(n) * n * kBasePixels)) {
            std::fprintf(stderr, "kivrel: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

bool sw_present_open_renderer(int logical_h)
{
    psx_sdl_set_hint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() != 0 ? 3 : 1);
    if (!sdl_renderer)
        sdl_renderer = psx_sdl_create_renderer_named(sdl_window, nullptr);
    if (!sdl_renderer)
        return false;
    SessionVideoState& v = video_state();
    v.logical_w = v.video_aspect_num * logical_h / v.video_aspect_den;
    psx_sdl_set_render_logical_presentation(sdl_renderer, v.logical_w, logical_h);
    return true;
}

void sw_present_release_surfaces()
{
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) {
        host_osd_sdl_forget(sdl_renderer);
        SDL_DestroyRenderer(sdl_renderer);
    }
    std::free(sdl_pixel_buf);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
    sdl_texture_width = sdl_texture_height = 0;
    s_sw_scale_nearest = -1;
    s_padded_w = s_padded_h = 0;
    s_sw_hold_valid = 0;
    s_shown.valid = false;
    // The frame buffer went with the renderer's context.
    s_copy_texture = s_copy_fbo = s_copy_fbo_texture = 0;
    s_copy_looked_up = false;
}

// ---- netplay forcing ----

bool netplay_gl_dual_quality()
{
    // Dual raster needs the OpenGL renderer's CPU-authoritative mode, which only an active OpenGL back end
    // can be in.
    return video_state().netplay_gl_present && video_state().gl_active && !video_state().gl_fbo_present &&
           gr_backend() == GR_OPENGL;
}

void psx_frontend_netplay_force_sw_gpu()
{
    sw_set_faithful_authority(1);
    if (video_state().netplay_sw_gpu_locked && !video_state().gl_active && !video_state().vk_active && sdl_renderer &&
        sdl_texture && sdl_pixel_buf) {
        gr_set_scale(1);
        video_state().netplay_sim_native_scale = 1;
        std::fflush(stderr);
        return;
    }
    renderer_request(RENDERER_FROM_NETPLAY, -1);
    gr_set_scale(1);
    video_state().netplay_sim_native_scale = 1;
    video_state().netplay_gl_present = 0;
    if (ensure_sw_sdl_present() != 0) {
        video_state().netplay_sw_gpu_locked = 0;
        std::fprintf(stderr,
                     "kivrel: netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 "
                     "will retry)\n");
    } else {
        video_state().netplay_sw_gpu_locked = 1;
        std::fprintf(stderr, "kivrel: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
    std::fflush(stderr);
}

// ---- showing ----

bool psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const i32* src, const i32* dst)
{
    PsxFRect s, d;
    if (src)
        s = PsxFRect{static_cast<float>(src[0]), static_cast<float>(src[1]), static_cast<float>(src[2]),
                     static_cast<float>(src[3])};
    if (dst)
        d = PsxFRect{static_cast<float>(dst[0]), static_cast<float>(dst[1]), static_cast<float>(dst[2]),
                     static_cast<float>(dst[3])};
    return psx_sdl_render_texture(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr);
}

namespace {

std::vector<u32> s_thumb_source;  // the output read back for the present-image ring, kept between presents

// The picture about to be shown, whole, for the present-image ring to reduce and keep, while it takes one.
void offer_present_image(SDL_Renderer* renderer)
{
    if (!core_service_present_image_wanted())
        return;
    int w = 0, h = 0;
    if (psx_sdl_render_read_argb(renderer, s_thumb_source, &w, &h))
        core_service_present_image_push_argb(static_cast<int>(frame_count_read()), s_thumb_source.data(), w, h, w);
}

}  // namespace

bool software_present_with_telemetry(SDL_Renderer* renderer)
{
    char path[512];
    if (present_shot_take(path, sizeof(path))) {
        std::vector<u8> rgb;
        int w = 0, h = 0;
        bool ok = psx_sdl_render_read_rgb24(renderer, rgb, &w, &h) && w > 0 && h > 0 &&
                  present_png_write_rgb(path, rgb.data(), w, h);
        present_shot_done(ok ? 1 : 0);
    }
    int out_w = 0, out_h = 0;
    if (psx_sdl_get_render_output_size(renderer, &out_w, &out_h))
        psx_video_telemetry_compose(1, gr_scale(), 0, 0, out_w, out_h, 0, 0);
    offer_present_image(renderer);
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    const bool ok = psx_sdl_render_present(renderer);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    return psx_video_telemetry_present(ok);
}

bool sw_present_hold_last()
{
    if (!sdl_renderer || !sdl_texture || !s_sw_hold_valid)
        return false;
    s_shown.valid = false;
    draw_picture(s_sw_hold_src, s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
    return true;
}

bool sw_present_black()
{
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0)
        return false;
    if (!sdl_renderer)
        return false;
    s_shown.valid = false;
    psx_sdl_set_render_draw_color(sdl_renderer, 0, 0, 0, 255);
    psx_sdl_render_clear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
    return true;
}

namespace {

// The 15-bit display's H rows of W pixels into sdl_pixel_buf. Rows whose VRAM is the shown picture's are
// that picture's rows, left as they are `in_place` (the buffer still holds that picture); the others are
// converted. Rows outside [*changed0, *changed1) are the shown picture's.
void scan_out_rows(const GpuDisplayInfo& info, int W, int H, bool in_place, int* changed0, int* changed1)
{
    const size_t w = static_cast<size_t>(W);
    // Compared by what the rows hold, not where: a picture drawn into the other of two buffers finds the
    // rows it shares with the shown one all the same.
    const bool kept = s_shown.valid && s_shown.scanned && s_shown.w == W && s_shown.h >= H && s_shown.scan_width == W &&
                      s_shown.scan_height == H && s_shown.colour == gpu_display_colour_generation();
    in_place = in_place && kept;
    *changed0 = H;
    *changed1 = 0;
    for (int y = 0; y < H; ++y) {
        u32* out = sdl_pixel_buf + y * w;
        if (kept && gpu_display_row_matches(&info, y, s_shown.source.data() + y * w, W)) {
            if (!in_place)
                std::memcpy(out, s_shown.pixels.data() + y * w, w * sizeof(u32));
            continue;
        }
        gpu_display_row_argb(&info, y, out, W);
        *changed0 = std::min(*changed0, y);
        *changed1 = y + 1;
    }
    if (*changed0 >= *changed1)
        *changed0 = *changed1 = 0;
}

// The image at output scale s_out into sdl_pixel_buf; returns false when the buffer cannot hold it.
// `*plain` tells a plain scan-out of a 15-bit display, whose rows outside [*changed0, *changed1) are the
// shown picture's (all of them may have changed otherwise); `in_place` that the buffer holds that picture.
bool build_standard_image(const SwPresentFrame& f, int s_out, bool in_place, int* img_w, int* rows, bool* plain,
                          int* changed0, int* changed1)
{
    *plain = false;
    *changed0 = 0;
    *changed1 = f.info.height;
    const GpuDisplayInfo& info = f.info;
    const int W = info.width, H = info.height;
    if (W <= 0 || H <= 0)
        return false;
    const size_t need = static_cast<size_t>(W) * s_out * (f.presented_height > H ? f.presented_height : H) * s_out;
    if (!sdl_pixel_buf || need > sdl_pixel_buf_capacity)
        return false;
    if (s_out >= 2 && !netplay_presentation_flag()) {
        gr_render_display_hires(sdl_pixel_buf, W * s_out * 4, info.x, info.y, W, H);
    } else if (info.depth24) {
        depth24_stage_scanout(&info, sdl_pixel_buf, W);
    } else {
        scan_out_rows(info, W, H, in_place, changed0, changed1);
        *plain = true;
    }
    *img_w = W * s_out;
    *rows = f.presented_height * s_out;
    return true;
}

// Whether the texture holds the last picture drawn as this one would be (w x h at `dst` with the same
// filter, on an output of the same size); then [*row0, *row1) are the picture's rows that changed since.
// The rows outside [known0, known1) are known to be the last picture's.
bool picture_drawn_alike(const u32* pixels, int w, int h, const i32* dst, bool nearest, int known0, int known1,
                         int* row0, int* row1)
{
    if (!s_shown.valid || !s_sw_hold_valid || s_shown.w != w || s_shown.h != h || s_shown.nearest != nearest ||
        std::memcmp(s_shown.dst, dst, sizeof s_shown.dst) != 0 || s_shown.logical_w != video_state().logical_w)
        return false;
    int out_w = 0, out_h = 0;
    if (!psx_sdl_get_render_output_size(sdl_renderer, &out_w, &out_h) || out_w != s_shown.out_w ||
        out_h != s_shown.out_h)
        return false;
    const size_t n = static_cast<size_t>(w);
    int first = known0 < known1 ? known0 : h, last = known0 < known1 ? known1 : h;
    while (first < h && std::memcmp(pixels + first * n, s_shown.pixels.data() + first * n, n * sizeof(u32)) == 0)
        ++first;
    while (last > first &&
           std::memcmp(pixels + (last - 1) * n, s_shown.pixels.data() + (last - 1) * n, n * sizeof(u32)) == 0)
        --last;
    *row0 = first;
    *row1 = last;
    return true;
}

// The VRAM rows of a plain scan-out, when the picture is one (`scan`), or none, as the shown picture's
// source: rows [row0, row1) changed, or all of them when not `alike`. A row left out may hold other VRAM
// than the picture was made of, but VRAM that converts to the same row, which is all a match needs.
void remember_source(const GpuDisplayInfo* scan, int w, int h, bool alike, int row0, int row1)
{
    if (!scan || (alike && !s_shown.scanned)) {
        s_shown.scanned = false;
        return;
    }
    const int rows = std::min(scan->height, h);
    const size_t n = static_cast<size_t>(w);
    if (!alike) {
        s_shown.source.resize(n * static_cast<size_t>(rows));
        row0 = 0;
        row1 = rows;
    }
    for (int y = row0; y < std::min(row1, rows); ++y)
        gpu_display_row_source(scan, y, s_shown.source.data() + y * n, w);
    s_shown.scanned = true;
    s_shown.scan_width = w;
    s_shown.scan_height = rows;
    s_shown.colour = gpu_display_colour_generation();
}

// The picture as the texture now holds it: only rows [row0, row1) changed when `alike`.
void remember_shown(const u32* pixels, int w, int h, const i32* dst, bool nearest, bool fitted, bool alike, int row0,
                    int row1, const GpuDisplayInfo* scan)
{
    remember_source(scan, w, h, alike, row0, row1);
    if (alike) {
        std::memcpy(s_shown.pixels.data() + static_cast<size_t>(row0) * w, pixels + static_cast<size_t>(row0) * w,
                    static_cast<size_t>(row1 - row0) * w * sizeof(u32));
        return;
    }
    s_shown.valid = psx_sdl_get_render_output_size(sdl_renderer, &s_shown.out_w, &s_shown.out_h);
    s_shown.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h);
    s_shown.w = w;
    s_shown.h = h;
    std::memcpy(s_shown.dst, dst, sizeof s_shown.dst);
    s_shown.nearest = nearest;
    s_shown.fitted = fitted;
    s_shown.logical_w = video_state().logical_w;
}

}  // namespace

void sw_present_forget_shown()
{
    s_shown.valid = false;
    s_buf_is_shown = false;
}

bool sw_present_frame(SwPresentFrame* frame)
{
    SwPresentFrame& f = *frame;
    f.wide_fell_back = false;
    const bool buf_was_shown = s_buf_is_shown;
    s_buf_is_shown = false;  // the frame writes the buffer: a plain scan-out says again what it holds
    const bool depth24 = f.info.depth24 != 0;

    // Output scale: the high-resolution scan-out only when it produces exactly the scale asked for.
    int s_out = 1;
    if (!video_state().gl_active && !depth24 && video_state().video_scale >= 2 &&
        (!netplay_presentation_flag() || netplay_gl_dual_quality()))
        s_out = clamp_int(video_state().video_scale, 1, 4);
    if (s_out >= 2 && gr_scale() != s_out)
        s_out = 1;

    int img_w = 0, rows = 0;
    bool wide_done = false;
    if (f.wide) {
        const int s = gr_scale() > 0 ? gr_scale() : 1;
        const size_t need = static_cast<size_t>(s) * f.presented_width * s * f.info.height;
        if (sdl_pixel_buf && need <= sdl_pixel_buf_capacity &&
            gr_render_wide_display(sdl_pixel_buf, s * f.presented_width * 4, f.wide_x, f.info.y, f.info.height) > 0) {
            img_w = f.presented_width * s;
            rows = f.info.height * s;
            s_out = s;
            wide_done = true;
        } else {
            f.wide_fell_back = true;
            f.presented_width = f.info.width;
        }
    }
    bool plain = false;
    int changed0 = 0, changed1 = f.info.height;
    if (!wide_done && !build_standard_image(f, s_out, buf_was_shown, &img_w, &rows, &plain, &changed0, &changed1))
        return false;

    // The local player's part of the picture (netplay only): its view rectangle, or its half.
    bool cropped = false;
    if (f.local_view) {
        const int vx = f.view[0] * s_out, vy = f.view[1] * s_out, vw = f.view[2] * s_out, vh = f.view[3] * s_out;
        for (int r = 0; r < vh; ++r)
            std::memmove(sdl_pixel_buf + static_cast<size_t>(r) * vw,
                         sdl_pixel_buf + static_cast<size_t>(vy + r) * img_w + vx, static_cast<size_t>(vw) * 4);
        img_w = vw;
        rows = vh;
        f.fill = true;
    } else if (!(wide_done && f.local_wide_viewport) &&
               crop_present_to_netplay_local_viewport(sdl_pixel_buf, &img_w, rows)) {
        cropped = true;
        f.fill = false;
    }

    const bool smoothing = !depth24 && !f.native43 && !video_state().gl_active && !video_state().vk_active;
    smooth_60_present(sdl_pixel_buf, static_cast<u32>(img_w), static_cast<u32>(rows), smoothing);
    const bool blending = frame_blend_enabled() && !video_state().gl_active && !video_state().vk_active && !wide_done &&
                          !depth24 && s_out == 1 && !video_state().smooth_60fps;
    // The picture as the scan-out made it, nothing drawn over it: its VRAM rows can stand for its pixels.
    const GpuDisplayInfo* scanned = plain && rows == f.info.height && !cropped && !f.local_view && !blending &&
                                            !(smoothing && video_state().smooth_60fps)
                                        ? &f.info
                                        : nullptr;
    if (blending)
        frame_blend_present(sdl_pixel_buf, cropped || f.local_view
                                               ? static_cast<u32>(img_w) * static_cast<u32>(rows)
                                               : static_cast<u32>(f.info.width) * static_cast<u32>(f.info.height));

    const int w = img_w, h = rows;
    if (video_state().gl_active) {
        g_renderer_present->set_fmv_filter(video_state().video_fmv_filter);
        g_renderer_present->note_present_depth24(depth24 ? 1 : 0);
        g_renderer_present->present(sdl_pixel_buf, w, h, video_state().video_aa, f.fill ? 1 : 0, 0);
        return true;
    }
    if ((!sdl_renderer || !sdl_texture) && (ensure_sw_sdl_present() != 0 || !sdl_renderer || !sdl_texture))
        return false;
    const int L = logical_scale();
    i32 dst[4];
    dst[2] = f.fill ? L * 640 : video_state().logical_w;
    dst[0] = (video_state().logical_w - dst[2]) / 2;
    dst[1] = 0;
    dst[3] = L * 480;
    if (f.fill && f.presented_height >= 1 && f.presented_height <= 239) {
        // Short pictures keep their line aspect and are centred vertically.
        dst[3] = f.presented_height * L * 480 / 240;
        if (dst[3] < 1)
            dst[3] = 1;
        dst[1] = (L * 480 - dst[3]) / 2;
    }

    // A picture drawn as the last one was with no row changed is left as the window shows it, unless
    // something must be drawn over it or taken from the present. Netplay presents every frame.
    const bool nearest = depth24 || !video_state().video_aa;
    int row0 = 0, row1 = h;
    bool alike = picture_drawn_alike(sdl_pixel_buf, w, h, dst, nearest, scanned ? changed0 : 0, scanned ? changed1 : h,
                                     &row0, &row1);
    if (alike && row0 == row1 && !psx_netplay_active() && !present_needs_drawing() &&
        !core_service_present_image_wanted()) {
        s_buf_is_shown = scanned != nullptr;
        return true;
    }

    // A smoothed picture as wide as its place on the window, only taller or shorter, is stretched to the
    // window's size here, with the weights the renderer's linear filter would take and the black row it
    // would find below the picture, and then shown by a copy: the same picture, without the sampling. A
    // renderer that cannot copy draws the picture itself, as it always did.
    const u32* shown = sdl_pixel_buf;
    int shown_h = h;
    int out_w = 0, out_h = 0;
    // The texture's rows the changed picture rows reach.
    int band0 = row0, band1 = row1;
    const bool fit = s_copy_texture && !depth24 && video_state().video_aa && h > 0 && h < L * 576 &&
                     h < sdl_texture_height && dst[2] == w && dst[3] != h && dst[3] <= L * 576 &&
                     output_is_logical(&out_w, &out_h);
    alike = alike && fit == s_shown.fitted;
    if (fit) {
        static std::vector<u32> fitted;
        fitted.resize(static_cast<size_t>(w) * dst[3]);
        if (alike) {
            fit_rows_reading(h, dst[3], row0, row1, &band0, &band1);
            fit_rows_linear_range(sdl_pixel_buf, w, h, 0xFF000000u, fitted.data(), dst[3], band0, band1);
        } else {
            fit_rows_linear(sdl_pixel_buf, w, h, 0xFF000000u, fitted.data(), dst[3]);
        }
        shown = fitted.data();
        shown_h = dst[3];
    }

    if (ensure_sdl_present_texture(w > 1 ? w : 1, shown_h > 1 ? shown_h : 1) != 0)
        return false;
    if (!s_shown.valid)
        alike = false;  // a new texture holds nothing of the last picture: the whole of this one goes up
    if (!alike) {
        row0 = band0 = 0;
        row1 = h;
        band1 = shown_h;
    }
    if (band1 > band0)
        psx_sdl_update_texture(sdl_texture, 0, band0, w, band1 - band0, shown + static_cast<size_t>(band0) * w, w * 4);
    {
        GpuDisplayInfo now;
        gpu_get_display_info(&now);
        gpu_timeline_note(kTimelinePresent, 3, static_cast<u32>(now.y) << 16 | static_cast<u32>(now.x));
    }

    // One opaque black row under the image, so that linear filtering never pulls stale texels into the
    // bottom edge. The picture's upload covers only the rows above it, so the row is written again only
    // when the picture's size changes or a taller picture wrote over it: a frame is one upload.
    if (shown_h > s_padded_h)
        s_padded_w = s_padded_h = 0;
    if (w > 0 && shown_h > 0 && shown_h < L * 576 && shown_h < sdl_texture_height &&
        (w != s_padded_w || shown_h != s_padded_h)) {
        static std::vector<u32> black_pad;
        black_pad.assign(static_cast<size_t>(w), 0xFF000000u);
        if (psx_sdl_update_texture(sdl_texture, 0, shown_h, w, 1, black_pad.data(), w * 4)) {
            s_padded_w = w;
            s_padded_h = shown_h;
        }
    }

    i32 src[4] = {0, 0, w, shown_h};
    apply_scale_mode(nearest);

    draw_picture(src, dst);
    host_osd_draw_sdl(sdl_renderer);
    std::memcpy(s_sw_hold_src, src, sizeof(src));
    std::memcpy(s_sw_hold_dst, dst, sizeof(dst));
    s_sw_hold_valid = 1;

    const u64 t0 = psx_sdl_ticks_ns();
    remember_shown(sdl_pixel_buf, w, h, dst, nearest, fit, alike, row0, row1, scanned);
    s_buf_is_shown = scanned != nullptr;
    if (!software_present_with_telemetry(sdl_renderer))
        s_shown.valid = false;
    const u64 t1 = psx_sdl_ticks_ns();
    if (t1 >= t0 && t1 - t0 > kSlowPresentNs && !g_present_vsync_disabled) {
        if (++g_present_slow_count >= 3 && psx_sdl_set_render_vsync(sdl_renderer, 0))
            g_present_vsync_disabled = 1;
    }
    return true;
}

void rewind_pause_present()
{
    psx_rewind_present_tick(static_cast<u32>(psx_sdl_ticks_ms()));
    if (video_state().gl_active) {
        // The OpenGL renderer shows its held picture with the overlays over it; black when none is held.
        if (!g_renderer_present->present_hold_last())
            g_renderer_present->present_blank();
        return;
    }
    if (video_state().vk_active || !sdl_renderer)
        return;
    s_shown.valid = false;
    if (sdl_texture && s_sw_hold_valid) {
        draw_picture(s_sw_hold_src, s_sw_hold_dst);
    } else {
        psx_sdl_set_render_draw_color(sdl_renderer, 0, 0, 0, 255);
        psx_sdl_render_clear(sdl_renderer);
    }
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

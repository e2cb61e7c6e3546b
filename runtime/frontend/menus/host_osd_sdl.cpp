// Drawing the on-screen display, the rewind strip and the menu overlay through an SDL renderer on the
// software presentation path. The only file of the display that touches SDL.
#include <SDL.h>

#include <cstring>

#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/states/rewind.h"

namespace {

// One cached streaming texture per image kind; they belong to the renderer last drawn with.
struct CachedTexture {
    SDL_Texture* tex = nullptr;
    // The size the texture was made at. Both fall back to 0 when creation fails.
    int w = 0, h = 0;
};
CachedTexture s_sdl_tex, s_sdl_vol_tex, s_sdl_rw_tex, s_sdl_ssm_tex;
SDL_Renderer* s_sdl_ren = nullptr;

int blit(SDL_Renderer* r, CachedTexture& t, const u32* pixels, int w, int h, int x, int y, int dw, int dh)
{
    return sdl_blit_argb(r, &t.tex, &t.w, &t.h, pixels, w, h, x, y, dw, dh);
}

}  // namespace

int sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture, int* tex_w, int* tex_h, const u32* pixels, int w,
                  int h, int x, int y, int draw_w, int draw_h)
{
    if (!renderer || !texture || !pixels || w <= 0 || h <= 0)
        return 0;
    // A texture is kept as long as the image size stays the same. After a failed creation the
    // handle is null, so the next call tries again instead of drawing with nothing.
    if (!*texture || *tex_w != w || *tex_h != h) {
        if (*texture)
            SDL_DestroyTexture(*texture);
        *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        *tex_w = *texture ? w : 0;
        *tex_h = *texture ? h : 0;
        if (!*texture)
            return 0;
        SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(*texture, nullptr, &dst, &pitch) != 0)
        return 0;
    // Copied row by row because SDL's pitch may be wider than the image: a 100-pixel row is 400
    // bytes, while the locked rows may lie 512 apart.
    for (int row = 0; row < h; row++)
        std::memcpy(static_cast<u8*>(dst) + static_cast<size_t>(row) * pitch, pixels + static_cast<size_t>(row) * w,
                    static_cast<size_t>(w) * 4);
    SDL_UnlockTexture(*texture);
    const SDL_Rect rect{x, y, draw_w > 0 ? draw_w : w, draw_h > 0 ? draw_h : h};
    SDL_RenderCopy(renderer, *texture, nullptr, &rect);
    return 1;
}

void host_osd_sdl_forget(SDL_Renderer* renderer)
{
    if (renderer && renderer == s_sdl_ren) {
        // The handles are dropped without SDL_DestroyTexture, since destroying the renderer frees
        // its textures.
        s_sdl_tex = s_sdl_vol_tex = s_sdl_rw_tex = s_sdl_ssm_tex = CachedTexture{};
        s_sdl_ren = nullptr;
    }
}

void host_osd_draw_sdl(SDL_Renderer* renderer)
{
    if (!renderer)
        return;
    if (renderer != s_sdl_ren) {
        // Textures die with the renderer that made them.
        s_sdl_tex = s_sdl_vol_tex = s_sdl_rw_tex = s_sdl_ssm_tex = CachedTexture{};
        s_sdl_ren = renderer;
    }
    int W = 0, H = 0;
    // SDL reports 0 x 0 when no logical size is set; the output size then stands in, and 640 x 480
    // if that fails too.
    SDL_RenderGetLogicalSize(renderer, &W, &H);
    if (W <= 0 || H <= 0)
        SDL_GetRendererOutputSize(renderer, &W, &H);
    if (W <= 0)
        W = 640;
    if (H <= 0)
        H = 480;
    // Whole-number scale, so text pixels stay square: height 1080 gives 2 and a margin of 16,
    // height 400 gives 0 and is raised to 1, and 3840 or more stops at 8.
    int s = H / 480;
    s = s < 1 ? 1 : s > 8 ? 8 : s;
    const int m = 8 * s;

    const u32* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h))
        blit(renderer, s_sdl_tex, px, w, h, m, m, s * w, s * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        const int bw = s * w, bh = s * h;
        // Right edge, centred vertically. On 1920 x 1080 a 32 x 240 bar is drawn 64 x 480 at x
        // 1840, y 300; a bar that does not fit starts at the margin.
        const int x = W - m - bw >= m ? W - m - bw : m;
        const int y = bh < H ? (H - bh) / 2 : m;
        blit(renderer, s_sdl_vol_tex, px, w, h, x, y, bw, bh);
    }
    host_osd_present_done();

    if (psx_rewind_overlay_image(&px, &w, &h)) {
        // The strip grows with the height from a 480-line base: 40 rows become 90 at 1080. Where
        // that would give fewer than 8 lines (3840 is 8 * 480), it keeps its own height.
        const int t = H * h < 3840 ? h : H * h / 480;
        // A slide of 0 puts the strip just below the bottom edge and 1 shows it whole; halfway, a
        // 90-line strip at height 1080 starts at 1035.
        const int y = H - static_cast<int>(psx_rewind_slide() * static_cast<float>(t) + 0.5f);
        blit(renderer, s_sdl_rw_tex, px, w, h, 0, y, W, t);
    }
    if (psx_host_menu_overlay_image(&px, &w, &h))
        blit(renderer, s_sdl_ssm_tex, px, w, h, 0, 0, W, H);
}

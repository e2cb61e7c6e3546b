// Stand-in until the software presentation path lands: see sw_present_standin.h.
#include "frontend/sw_present_standin.h"

#include <SDL.h>

#include <new>
#include <vector>

SDL_Texture* sdl_texture = nullptr;
int sdl_texture_w = 0, sdl_texture_h = 0;

static std::vector<unsigned char> s_staging;

bool ensure_sdl_pixel_buf_capacity(size_t bytes)
{
    // The buffer only ever grows here, so a smaller request after a large one costs nothing.
    if (s_staging.size() >= bytes)
        return true;
    try {
        s_staging.resize(bytes);
    } catch (const std::bad_alloc&) {
        // resize leaves the vector unchanged when allocation fails, so the old buffer stays
        // usable.
        return false;
    }
    return true;
}

int ensure_sdl_present_texture(SDL_Renderer* renderer, int width, int height)
{
    if (sdl_texture && sdl_texture_w == width && sdl_texture_h == height)
        return 0;
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    sdl_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    // After a failed creation the stored size goes back to 0 x 0, so it never describes a texture
    // that does not exist.
    sdl_texture_w = sdl_texture ? width : 0;
    sdl_texture_h = sdl_texture ? height : 0;
    return sdl_texture ? 0 : -1;
}

void release_sdl_present_surfaces()
{
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_w = sdl_texture_h = 0;
    // Swapping with an empty temporary frees the memory; clear() would keep the capacity.
    std::vector<unsigned char>().swap(s_staging);
}

// The software presentation's surfaces: the staging buffer the display image is converted into and the
// streaming texture it is drawn from, on the session's SDL renderer.
// Stand-in until the software presentation path lands: both are made to size and nothing draws them yet.
#pragma once

#include <cstddef>

struct SDL_Renderer;
struct SDL_Texture;

extern SDL_Texture* sdl_texture;
extern int sdl_texture_w, sdl_texture_h;

// True when the staging buffer holds at least `bytes`.
bool ensure_sdl_pixel_buf_capacity(size_t bytes);
// 0 when a streaming texture of this size exists on `renderer`.
int ensure_sdl_present_texture(SDL_Renderer* renderer, int width, int height);
// Destroys the texture and frees the staging buffer.
void release_sdl_present_surfaces();

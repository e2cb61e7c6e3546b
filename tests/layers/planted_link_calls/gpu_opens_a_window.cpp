// Planted by the link test into a copy of the GPU's library: the console reaching for the windowing stack,
// SDL2's clock and an OpenGL entry point, which only the PC side links.
extern "C" {
unsigned SDL_GetTicks(void);
void glFlush(void);
}

unsigned planted_gpu_window_call()
{
    glFlush();
    return SDL_GetTicks();
}

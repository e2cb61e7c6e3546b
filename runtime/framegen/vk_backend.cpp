/*
 * Answers the Vulkan renderer's entry points with stubs that keep no state, so they may be called
 * in any order and any number of times.
 */
#include "framegen/vk_backend.h"

const GrBackend* vk_backend_get() { return nullptr; }

int vk_renderer_init_context() { return 0; }
void vk_renderer_shutdown() {}
void vk_renderer_sync_cpu() {}
void vk_renderer_restage_vram_after_savestate() {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(double) {}

int vk_renderer_present_vram(int, int, int, int, int, int) { return 0; }
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_present_cpu(const u32*, int, int, int, int) {}
void vk_renderer_present_blank() {}

int vk_perf_json(char* buffer, int size, int)
{
    // Two brackets and the terminator need three bytes; the returned 2 leaves the terminator out.
    if (!buffer || size < 3)
        return 0;
    buffer[0] = '[';
    buffer[1] = ']';
    buffer[2] = '\0';
    return 2;
}

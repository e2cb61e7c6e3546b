// The Vulkan renderer's entry points. The Vulkan back end is an empty interface in this system: it has
// no table, its context never starts, it presents nothing (the present calls answer 0) and every setter
// does nothing, so callers fall back to another renderer.
#pragma once

#include "gpu/gr_backend.h"

const GrBackend* vk_backend_get();  // always null: no Vulkan table exists

// 0: no Vulkan context can be made here.
int vk_renderer_init_context();
void vk_renderer_shutdown();
void vk_renderer_sync_cpu();
void vk_renderer_restage_vram_after_savestate();
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(double aspect);

int vk_renderer_present_vram(int x, int y, int w, int h, int smoothing, int fill);
int vk_renderer_present_wide(int x, int y, int h, int smoothing);
void vk_renderer_present_cpu(const u32* pixels, int w, int h, int flags, int native43);
void vk_renderer_present_blank();
// The recent frames' GPU timings as a JSON array into `buffer`: always "[]", since nothing is timed; a
// buffer of fewer than 3 bytes is left alone. Returns the length written.
int vk_perf_json(char* buffer, int size, int count);

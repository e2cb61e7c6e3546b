#include "framegen/vk_backend.h"

const GrBackend* vk_backend_get() { return nullptr; }

int vk_renderer_present_vram(int, int, int, int, int, int) { return 0; }
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_present_cpu(const u32*, int, int, int, int) {}
void vk_renderer_present_blank() {}

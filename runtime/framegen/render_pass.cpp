#include "framegen/render_pass.h"

// Stand-in until render passes land: no pass ever starts, so nothing is diverted and no VRAM write is
// refused; the read gate already refuses the device registers whose reads have side effects.

int render_pass_store_to(const RenderPassTarget*, u32, u32, u32) { return RP_DROP_OTHER; }

int render_pass_mmio_read_allowed(u32 address, u32)
{
    if (!g_psx_render_pass_active)
        return 1;
    bool device = (address >= 0x1F801040 && address <= 0x1F80105F) ||
                  (address >= 0x1F801800 && address <= 0x1F801803) ||
                  (address >= 0x1F801820 && address <= 0x1F801827) || (address >= 0x1F801C00 && address <= 0x1F801FFF);
    return device ? 0 : 1;
}

int pass_refuse_write(const char*, int, int, int, int) { return 0; }

// No pass and no eye pair ever ran: every counter is 0 and no failure is recorded.
void render_pass_get_stats(RenderPassStats* out)
{
    if (out)
        *out = RenderPassStats{};
}

void render_stereo_get_stats(RenderStereoStats* out)
{
    if (out)
        *out = RenderStereoStats{};
}

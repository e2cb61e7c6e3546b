#include "gpu/ws_config.h"

#include "gpu/gpu_display.h"

// Stand-in until the widescreen configuration lands: the mode is off and the ratio 1/1, so there is
// no margin, no native-wide offset and no split-screen layout, and the wide target is never set.
i32 ws_mode = 0;
i32 ws_xnum = 1, ws_xden = 1;
i32 ws_hud_sprt = 0;
i32 ws_clear_reveal = 0;
i32 ws_local_viewport_cfg = 0;
u32 ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;

int psx_ws_x_margin() { return 0; }
int ws_nw_configured_offset() { return 0; }
int psx_ws_local_viewport_width() { return 0; }
int ws_local_viewport_layout(i32*, i32*, i32*, i32*) { return 0; }
void ws_nw_sync_target() {}
int gpu_ws_precise_nclip_enabled() { return 0; }

int gpu_ws_display_width()
{
    i32 half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr) && half > 0)
        return half;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width > 0 ? info.width : 320;
}

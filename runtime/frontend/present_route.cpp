// Stand-in until the full present routing lands: the software path alone, without the present ring, the
// wide and OpenGL paths, the 24-bit cut-over and the netplay rules. A held 24-bit frame presents nothing,
// a disabled or empty display shows black once per stretch, and every picture goes through the CPU
// image of the software presentation path.
#include "frontend/present_route.h"

#include "frontend/host_pump.h"
#include "frontend/host_video.h"
#include "frontend/present_filters.h"
#include "frontend/pump_standins.h"
#include "frontend/sw_present.h"
#include "gpu/gr_backend.h"
#include "gpu/ws_scene.h"

i32 s_disabled_frame_presented = 0;
i32 s_force_present_after_load = 0;

bool present_route_frame()
{
    if (gpu_depth24_present_hold_tick())
        return false;
    SwPresentFrame f{};
    gpu_get_display_info(&f.info);
    const GpuDisplayInfo& info = f.info;
    if (info.blanked || info.width <= 0 || info.height <= 0) {
        smooth_60_reset();
        if (s_disabled_frame_presented && !s_force_present_after_load)
            return true;
        s_disabled_frame_presented = 1;
        s_force_present_after_load = 0;
        return sw_present_black();
    }
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;

    f.native43 = info.depth24 || g_ws_engaged || gpu_ws_present_native_43();
    f.presented_width = info.width;
    f.presented_height = info.depth24 && info.field_height ? info.field_height : info.height;
    int s = g_video_scale > gr_scale() ? g_video_scale : gr_scale();
    s = s < 1 ? 1 : s > 4 ? 4 : s;
    const int rows = info.height > f.presented_height ? info.height : f.presented_height;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(f.presented_width) * rows * s * s))
        return true;
    f.fill = !g_ws_engaged && g_ws_native_wide != 0;
    return sw_present_frame(&f);
}

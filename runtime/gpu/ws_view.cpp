#include "gpu/ws_view.h"

#include <algorithm>

#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/ws_config.h"
#include "gpu/ws_scene.h"

// Stand-in until the view anchor and the HUD transforms land: no view is configured and every
// transform leaves the primitive as it is. The drawing-area margin is already the real one: native-wide
// drawing beyond the 4:3 edges needs it.
int ws_view_configured() { return 0; }
void ws_view_prepare_command(u32) {}

void ws_view_packet(i32 out[3])
{
    out[0] = out[1] = out[2] = 0;
}

int draw_area_wide_x_margin()
{
    if (!ws_native_wide_active())
        return 0;
    const int offset = ws_nw_configured_offset();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    i32 lx = 0, lw = 0;
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && info.height > 0 && draw_area_right >= lx &&
        draw_area_left < lx + lw && draw_area_bottom >= draw_area_top)
        return offset;
    if (!info.depth24 && !info.blanked && info.width > 0 && info.height > 0 && draw_area_right >= info.x &&
        draw_area_left < info.x + info.width && draw_area_bottom >= info.y && draw_area_top < info.y + info.height)
        return offset;
    if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, draw_area_left) != ws_fb_base + ws_fb_n)
        return offset;
    return 0;
}
int ws_auto_ui_transform_part(i32*, i32*, int) { return 0; }
int ws_auto_ui_transform_quad(i32*, i32*) { return 0; }
int ws_auto_ui_transform_rect(i32*, i32*, i32*, i32*) { return 0; }
int ws_tagged_anchor(i32*) { return 0; }
int ws_sprt_fixed_transform(i32*, i32, i32, i32*) { return 0; }
void ws_screen_transform_quad(i32*) {}
int ws_nw_hud_shift(i32, i32) { return 0; }
void ws_nw_hud_shift_vertices(i32*, int) {}
void ws_expand_fullscreen_rect(i32*, i32, i32*, i32) {}
int native_wide_projective_draw() { return 0; }

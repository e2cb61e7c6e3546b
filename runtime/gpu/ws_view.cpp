#include "gpu/ws_view.h"

// Stand-in until the view anchor and the HUD transforms land: no view is configured and every
// transform leaves the primitive as it is.
int ws_view_configured() { return 0; }
void ws_view_prepare_command(u32) {}

void ws_view_packet(i32 out[3])
{
    out[0] = out[1] = out[2] = 0;
}

int draw_area_wide_x_margin() { return 0; }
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

// Drawing a generated frame by replaying a captured frame's commands: the renderer's drawing state put
// back from a captured snapshot. The replay of the command list at placed positions and the composition
// into the window come with the generated frames' tick.
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"

void fg_state_apply(const FgDrawState& s, u32 wide_cur)
{
    GlDrawState& d = g_gl.draw;
    d.semi_on = s.semi_en;
    d.semi_mode = s.semi_mode;
    d.mask_set = s.mask_set;
    d.mask_check = s.mask_check;
    d.texwin_mask_x = s.tw_mask_x;
    d.texwin_mask_y = s.tw_mask_y;
    d.texwin_off_x = s.tw_off_x;
    d.texwin_off_y = s.tw_off_y;
    d.modulation_r = s.mod_r;
    d.modulation_g = s.mod_g;
    d.modulation_b = s.mod_b;
    d.modulation_raw = s.mod_raw;
    d.area_x1 = s.area_x1;
    d.area_y1 = s.area_y1;
    d.area_x2 = s.area_x2;
    d.area_y2 = s.area_y2;
    d.offset_x = s.off_x;
    d.offset_y = s.off_y;
    // The snapshot only says whether a wide surface was the target; the caller names the one to use.
    g_gl_wide_cur = wide_cur;
    g_gl_wide_cur_base = s.wide_cur_base;
    g_gl_view_enabled = s.view_enabled;
    g_gl_view_shift = s.view_shift;
    g_gl_view_pad_left = s.view_pad_left;
    g_gl_view_pad_right = s.view_pad_right;
    g_gl_rths_flat_bd = s.flat_bd;
    g_gl_rths_vp_w = s.vp_w;
    g_gl_rths_bg_full = s.bg_full;
    // The per-triangle settings belong to the triangle that followed them in the real frame.
    d.precise_xy_valid = 0;
    d.persp_valid = 0;
    d.projected_uv_valid = 0;
    d.precise_z_valid = 0;
}

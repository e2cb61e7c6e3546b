#include "gpu/ws_linked_list.h"

#include <algorithm>

#include "gpu/gp0.h"

// Stand-in until the UI prepass and the census land: the prepass finds no HUD, validation has nothing
// to check and the census is off. The rank bookkeeping and the axis test are what they will stay.
i32 ws_census_on = 0;

void gpu_ws_begin_linked_list() { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list() { gp0_ot_rank = 0xFFFF; }
void gpu_ws_restore_linked_list_rank(i32 rank) { gp0_ot_rank = static_cast<u16>(rank); }
void gpu_ws_prepass_linked_list(u32) {}
void gpu_ws_ui_prepass_reset() { gp0_ot_rank = 0xFFFF; }
void gpu_ws_validate_linked_list_header(u32, u32) {}
void gpu_ws_validate_linked_list_node(u32, u32) {}
int ws_auto_ui_item() { return -1; }
void ws_census_record(u32) {}

int ws_axis_aligned_quad(const i32 xs[4], const i32 ys[4])
{
    const i32 x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const i32 y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    int seen = 0;  // bit per corner: (min, min), (max, min), (min, max), (max, max)
    for (int i = 0; i < 4; ++i) {
        const bool left = xs[i] == x0, right = xs[i] == x1, top = ys[i] == y0, bottom = ys[i] == y1;
        if (!(left || right) || !(top || bottom))
            return 0;
        seen |= (left && top ? 1 : 0) | (right && top ? 2 : 0) | (left && bottom ? 4 : 0) | (right && bottom ? 8 : 0);
    }
    return seen == 15;
}

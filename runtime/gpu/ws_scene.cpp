#include "gpu/ws_scene.h"

// Stand-in until scene classification lands: no frame is classified, so projections are not counted
// and no frame falls back to native 4:3. The stamps the GP0 commands keep are plain state.
i32 ws_last_3d_stamp = -1000;
i32 ws_last_ovh_stamp = -1000;
i32 ws_sust_ovh_stamp = -1000;
i32 ws_ovh_frame = -1;
i32 ws_ovh_count = 0;
i32 ws_ovh_prev = 0;

void psx_ws_note_gte_project(int) {}
int gpu_ws_present_native_43() { return 0; }

void ws_scene_reset_frame_state(u32 frame)
{
    const i32 never = static_cast<i32>(frame) - 1000;
    ws_last_3d_stamp = never;
    ws_last_ovh_stamp = never;
    ws_sust_ovh_stamp = never;
    ws_ovh_frame = -1;
    ws_ovh_count = 0;
    ws_ovh_prev = 0;
}

void ws_scene_reset_hold() {}

#include "gpu/ws_backdrop.h"

#include "gpu/ws_scene.h"

// Stand-in until the widescreen backdrop tracker lands: the switch and percentage have their start
// values, no host ring is configured, the tracker records nothing, and the classification is a plain
// answer that stays 0 outside tests. The backdrop phase is kept, for the widescreen debug record.
i32 g_ws_bd_stretch_on = 1;
i32 g_ws_bd_stretch_pct = 0;
i32 g_ws_prim_in_backdrop_standin = 0;
u32 g_bg2d_host_base = 0;
u32 g_bg2d_host_size = 0;
u32 s_bg_phase_frame = 0xFFFFFFFF;
i32 s_bg_phase_over = 0;

int psx_ws_prim_in_backdrop() { return g_ws_prim_in_backdrop_standin; }
u32 ws_bg2d_host_packet() { return 0; }
void ws_bdx_track_command(u32) {}
void ws_nw_backdrop_stretch_quad(i32*, i32*) {}
int ws_bd_veto_active() { return 0; }

void ws_bg_phase_note(u32 opcode)
{
    const u32 frame = ws_frame();
    if (frame != s_bg_phase_frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }
}

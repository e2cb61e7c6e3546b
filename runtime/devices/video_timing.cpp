/*
 * Switches the frame and line lengths together, keeping the timers and posted deadlines in step.
 */
#include "devices/video_timing.h"

#include "core/device_deadlines.h"
#include "devices/timers.h"

u32 g_psx_vblank_cycles = 564480;
u32 g_psx_hblank_cycles = 2146;
u32 g_psx_lines_per_frame = 263;

static int s_pal = 0;
static u32 s_generation = 0;

int psx_video_timing_set_pal(int pal)
{
    int want = pal != 0;
    if (s_pal == want)
        return 0;
    s_pal = want;
    // Must precede the new lengths: from a zero fraction, 2,150 waiting cycles make one NTSC line
    // but no PAL line.
    timers_count_before_line_change();
    g_psx_vblank_cycles = want ? 677376 : 564480;
    g_psx_hblank_cycles = want ? 2157 : 2146;
    g_psx_lines_per_frame = want ? 314 : 263;
    s_generation++;
    // Comes before the repost, which takes the timers' deadline from this plan.
    timers_plan_after_line_change();
    // The frame's length moves VBlank, the line's length a counter on the hblank clock.
    device_deadlines_repost_all();
    return 1;
}

int psx_video_timing_is_pal() { return s_pal; }
u32 psx_video_timing_generation() { return s_generation; }

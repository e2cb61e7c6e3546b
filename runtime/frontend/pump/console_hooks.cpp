#include "frontend/pump/console_hooks.h"

#include "cdrom/cdrom_snapshot.h"
#include "core/crash_report.h"
#include "core/fntrace.h"
#include "core/freeze_dump.h"
#include "devices/host_polls.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/present_shot.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_image.h"
#include "frontend/states/selfcheck.h"
#include "frontend/present/sw_present.h"
#include "renderer_gl/gl_present.h"

void frontend_register_console_hooks()
{
    PsxHostPolls polls = psx_host_polls();
    polls.savestate = savestate_poll;
    polls.selfcheck = psx_selfcheck_poll;
    polls.rewind = psx_rewind_poll;
    polls.selfcheck_enabled = psx_selfcheck_enabled;
    psx_host_polls_set(&polls);
    const CdromDiscSwapHooks swap = {savestate_set_disc_scope};
    cdrom_set_disc_swap_hooks(&swap);
    const FntraceGameStartHooks start = {boot_state_trigger_capture};
    fntrace_set_game_start_hooks(&start);
    const CrashReportHost report = {stack_profile_json};
    psx_crash_trace_set_host(&report);
    freeze_dump_set_present_counters(&g_present_slow_count, &g_present_vsync_disabled);
    // The OpenGL presents draw the on-screen display and take the screenshots through these.
    const GlPresentHost present = {host_osd_image,        host_osd_volume_image, psx_rewind_overlay_image,
                                   psx_rewind_slide,      psx_host_menu_overlay_image, host_osd_needs_present,
                                   host_osd_present_done, present_shot_take,     present_shot_done,
                                   present_png_write_rgb};
    gl_present_set_host(&present);
}

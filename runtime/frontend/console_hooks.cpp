/*
 * Connects the lower layers to the front end by handing the host polls, the CD-ROM disc swap and
 * the OpenGL presents tables of front-end functions that they call back.
 */
#include "frontend/console_hooks.h"

#include "cdrom_spu/cdrom_snapshot.h"
#include "devices/host_polls.h"
#include "frontend/host_menu_overlay.h"
#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "frontend/rewind.h"
#include "frontend/savestate.h"
#include "frontend/selfcheck.h"
#include "renderer_gl/gl_present.h"

void frontend_register_console_hooks()
{
    // Starts from the installed table, so the polls not assigned below keep their values when the
    // whole table is set again.
    PsxHostPolls polls = psx_host_polls();
    polls.savestate = savestate_poll;
    polls.selfcheck = psx_selfcheck_poll;
    polls.rewind = psx_rewind_poll;
    polls.selfcheck_enabled = psx_selfcheck_enabled;
    psx_host_polls_set(&polls);
    const CdromDiscSwapHooks swap = {savestate_set_disc_scope};
    cdrom_set_disc_swap_hooks(&swap);
    // The OpenGL presents draw the on-screen display and take the screenshots through these.
    const GlPresentHost present = {host_osd_image,        host_osd_volume_image, psx_rewind_overlay_image,
                                   psx_rewind_slide,      psx_host_menu_overlay_image, host_osd_needs_present,
                                   host_osd_present_done, present_shot_take,     present_shot_done,
                                   present_png_write_rgb};
    // The table above is filled by position, so its order has to follow the member order of
    // GlPresentHost.
    gl_present_set_host(&present);
}

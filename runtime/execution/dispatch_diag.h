// The dispatcher's latched diagnostics that the freeze reports show: the first nested-call bail and the
// return-address tripwire.
#pragma once

#include "psx_types.h"

extern u32 g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp, g_bail_first_frame;
extern u8 g_bail_first_in_exc;
extern bool g_ra_tw_latched;
extern u32 g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_sp;
extern u8 g_ra_tw_in_exc;

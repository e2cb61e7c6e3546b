// The on-screen display a test raised, let run out before the next test draws a picture.
#pragma once

#include "frontend/menus/host_osd.h"
#include "frontend/pump/host_ticks.h"

// Clears the status and diagnostics lines, lets every toast and the volume bar run out on the host's
// clock and takes the present that erases them: nothing of it is drawn over a later picture, and no later
// present is asked for on its account.
inline void host_osd_run_out()
{
    static u32 s_over_ms = 0;
    host_osd_set_status(nullptr);
    host_osd_set_diagnostics(nullptr, nullptr);
    s_over_ms = host_ticks_ms() + 1000000;
    host_ticks_set_source([] { return s_over_ms; });
    host_osd_needs_present();
    host_osd_present_done();
    host_ticks_set_source(nullptr);
}

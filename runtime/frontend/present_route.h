// The present at the end of every VBlank: what is shown and by which path.
#pragma once

#include "psx_types.h"

extern i32 s_disabled_frame_presented;  // a black frame was shown for the current disabled stretch
extern i32 s_force_present_after_load;  // the next present happens even when it would be skipped

// Presents this frame; false when nothing was presented (a held 24-bit frame, or an abandoned present).
bool present_route_frame();

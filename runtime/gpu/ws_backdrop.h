// What the software rasteriser's wide pass asks of the widescreen machinery: whether the primitive being
// drawn belongs to the widened backdrop, and the backdrop-stretch switch and percentage.
#pragma once

#include "psx_types.h"

extern i32 g_ws_bd_stretch_on;   // backdrop stretch on (initially 1)
extern i32 g_ws_bd_stretch_pct;  // stretch percentage; 0 stretches the 4:3 region to the full wide width

// Non-zero when the primitive now being executed is part of the widened backdrop.
int psx_ws_prim_in_backdrop();

// Until the backdrop tracker exists, the answer psx_ws_prim_in_backdrop gives (0 unless a test sets it).
extern i32 g_ws_prim_in_backdrop_standin;

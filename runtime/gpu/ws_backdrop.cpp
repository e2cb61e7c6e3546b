#include "gpu/ws_backdrop.h"

// Stand-in until the widescreen backdrop tracker lands: the switch and percentage have their start
// values, and the classification is a plain answer that stays 0 outside tests.
i32 g_ws_bd_stretch_on = 1;
i32 g_ws_bd_stretch_pct = 0;
i32 g_ws_prim_in_backdrop_standin = 0;

int psx_ws_prim_in_backdrop() { return g_ws_prim_in_backdrop_standin; }

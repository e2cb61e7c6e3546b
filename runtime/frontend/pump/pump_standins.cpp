// Stand-in until the front-end services the pump calls land (see pump_standins.h): no rewind history.
#include "frontend/pump/pump_standins.h"

// Save-state menu and rewind: nothing to load, no history.
i32 g_rewind_enabled = 0;

// The rewind settings as the session build passes them on: frames between snapshots and snapshots kept.
// Stand-in until the user's settings carry them: both 0, which rewind takes as its defaults.
#pragma once

#include "frontend/pump/pump_standins.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "psx_types.h"

extern i32 g_rewind_depth;
extern i32 g_rewind_interval;

// Stand-in until the user's settings carry the rewind depth and interval: see savestate_session_standin.h.
#include "frontend/states/savestate_session_standin.h"

i32 g_rewind_depth = 0;
i32 g_rewind_interval = 0;

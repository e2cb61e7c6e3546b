// The rewind depths and capture intervals a user may choose. The launcher's repair and its cycler, the
// rewind plug-in's parser and the front end's snapping all read these, so a chosen value survives a
// restart and reaches the session unchanged.
#pragma once

#include "psx_types.h"

inline constexpr i32 k_launcher_rewind_depths[] = {50, 100, 150, 200};
inline constexpr i32 k_launcher_rewind_intervals[] = {1, 4, 8, 12, 15, 30};  // frames between captures
inline constexpr i32 k_launcher_rewind_default_depth = 50;
inline constexpr i32 k_launcher_rewind_default_interval = 15;

inline bool launcher_rewind_interval_valid(i32 frames)
{
    for (i32 v : k_launcher_rewind_intervals)
        if (v == frames)
            return true;
    return false;
}

inline bool launcher_rewind_depth_valid(i32 states)
{
    for (i32 v : k_launcher_rewind_depths)
        if (v == states)
            return true;
    return false;
}

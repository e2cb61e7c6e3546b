// The running game's video settings as one plain record: the host compares two of them to tell which
// differences apply live and which need a restart, and the in-game menu's host table hands it over.
#pragma once

#include "psx_types.h"

struct PsxHostVideoSettings {
    u32 fullscreen;
    u32 frame_generation;
    u32 renderer;
    u32 internal_resolution;  // 0xFFFFFFFE (-2) with dynamic resolution
    u32 scale;
    u32 render_thread;
    u32 present_thread;
    u32 supersampling_milli;
};

// What the debug server and the crash reports read of the front end, and the few debug requests they
// make: the display-timing and stack-profile JSON, the video resolution and configuration reports, the
// window size, the display aspect and the debug key toggle. The present ring (present_ring.h) and the screenshot request
// (present_shot.h) are read the same way.
#pragma once

#include <cstddef>

#include "psx_types.h"

// JSON members without braces: the guest and pacer rates, the host refresh, vsync and fast forward, the
// SPU shadow mix's state and the renderer's swap timing. Returns the length (snprintf's result).
int psx_display_timing_json(char* buffer, int size);
// {"now":{"f":..,"kb":..},"max_kb":..,"stride":128,"count":n,"samples":[...]}: the last n stack samples,
// oldest first, added while at least 48 bytes remain; never writes past the buffer. Returns the length.
int stack_profile_json(char* buffer, int size);

// The internal-resolution preset in force (-2 reported as -1), the reference lines, the requested scale,
// whether the window was made high-density, and the window's size and size in pixels (0 without one);
// null outputs are skipped.
void psx_video_resolution_info(i32* preset, i32* reference_lines, i32* requested_scale, i32* high_dpi, i32* window_w,
                               i32* window_h, i32* pixel_w, i32* pixel_h);
// Back end (2 OpenGL, 3 Vulkan, 1 software with a window, 0 headless), preset, aspect num and den, and 1
// when widescreen is shown (the boot hold is over and the aspect is not 4:3).
void psx_video_config_telemetry(i32 out[5]);

// Sets the display aspect num:den, fixed (the mods' checks and messages, then the window's logical
// presentation follows) or adaptive up to num:den, and refreshes the widescreen projection at once.
// Answers 1 when the aspect was accepted, 0 when it was rejected (nothing changes then).
int psx_debug_display_aspect(u32 num, u32 den, int adaptive);
// 64..16,384 each, with a window: resizes it and answers 1; else 0.
int psx_debug_window_size(int width, int height);
// The debug tools are not part of this build: writes "unavailable (debug tools not built)" and answers 0.
int psx_debug_toggle_key(const char* name, char* buffer, int size);

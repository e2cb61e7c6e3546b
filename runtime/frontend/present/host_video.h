// The front end's video state that the session set-up fills and the pump and the presenters read: which
// renderer presents, whether the run is headless, and the look of the software picture.
#pragma once

#include "psx_types.h"

extern i32 g_gl_active;                             // the OpenGL renderer presents
extern i32 g_vk_active;                             // the Vulkan renderer presents (at most one of the two is set)
extern i32 g_headless;                              // no interactive window: no events, hotkeys, pacing or present
extern i32 g_headless_opengl;                       // headless with a hidden OpenGL context
extern i32 g_video_scale;                           // integer output scale of the software picture, 1..4
extern i32 g_video_aa;                              // smooth (linear) scaling of the software picture
extern i32 g_video_aspect_num, g_video_aspect_den;  // display aspect last applied (4:3 at start)
extern i32 g_video_fmv_filter;
extern i32 g_video_depth24_trailing_margin;  // columns at the right of a 24-bit picture that may be blacked out

/*
 * Gives the shared video state its start values: no renderer presenting, scale 1, 4:3.
 */
#include "frontend/present/host_video.h"

i32 g_gl_active = 0;
i32 g_vk_active = 0;
i32 g_headless = 0;
i32 g_headless_opengl = 0;
i32 g_video_scale = 1;
i32 g_video_aa = 1;
i32 g_video_aspect_num = 4, g_video_aspect_den = 3;
i32 g_video_fmv_filter = 0;
i32 g_video_depth24_trailing_margin = 0;

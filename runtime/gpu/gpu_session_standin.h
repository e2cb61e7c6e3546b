// The GPU's session entry points as the session build calls them.
// Stand-in until the GPU command processor lands: the reset binds the renderer back end to VRAM and
// clears it; the video standard and the screen-colour model are kept for the display code to come.
#pragma once

void gpu_init();
void gpu_set_power_on_video_mode(int pal);  // 1 PAL timing, 0 NTSC
void gpu_set_screen_kind(int kind);         // 0 none, 1 crt, 2 composite, other trinitron
int gpu_power_on_video_mode();
int gpu_screen_kind();

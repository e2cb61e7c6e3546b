// How the session looks and sounds: the video settings read right after the GPU reset (internal
// resolution, supersampling, anti-aliasing, the enhancement switches and their PSX_* overrides), then
// the host side after the memory cards (SDL, input, audio, the game window and its presentation), with
// the headless and hidden-window variants. Start-up owns the game window.
#pragma once

#include "startup/run_state.h"

struct SDL_Window;
struct SDL_Renderer;

extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Window* s_headless_gl_window;
// Netplay presentation locks; no netplay session runs in this system, so they stay clear.
extern bool s_netplay_gl_present;
extern bool s_netplay_sim_native_scale;
extern bool s_netplay_sw_gpu_locked;

// The largest render scale of a renderer: 32 with OpenGL, 4 otherwise.
int session_scale_limit(int renderer);

// The session's video settings, with their notices on standard output.
void session_video_settings(const StartupRun& run, bool netplay);

// The host side: headless, hidden OpenGL validation, or a window. False (exit code 1) when a step the
// session cannot go without fails.
bool session_host_setup(StartupRun& run);

// Destroys the texture, the SDL renderer, the game window and the hidden OpenGL window, then quits SDL.
void session_host_teardown();

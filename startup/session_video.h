// How the session looks and sounds: the video settings read right after the GPU reset (internal
// resolution, supersampling, anti-aliasing, the enhancement switches and their PSX_* overrides), then
// the host side after the memory cards (SDL, input, audio, the game window and its presentation), with
// the headless and hidden-window variants. Start-up owns the game window.
#pragma once

#include "startup/run_state.h"

struct SDL_Window;

// The hidden window of the OpenGL validation of a headless run. The game window, the SDL renderer and
// the present surfaces are the front end's (frontend/present/host_window.h, frontend/present/sw_present.h).
extern SDL_Window* s_headless_gl_window;

// The largest render scale of a renderer: 32 with OpenGL, 4 otherwise.
int session_scale_limit(int renderer);

// The session's video settings, with their notices on standard output.
void session_video_settings(const StartupRun& run, bool netplay);

// The bezel artwork a mod chose (bezel_path), resolved against the executable's folder, decoded and
// handed to the renderer; a line says whether it was loaded.
void session_load_bezel(const StartupRun& run);

// The host side: headless, hidden OpenGL validation, or a window. False (exit code 1) when a step the
// session cannot go without fails.
bool session_host_setup(StartupRun& run);

// Stops the render thread, detaches the in-game menu, shuts the OpenGL renderer down and destroys the game
// window and the hidden OpenGL window; SDL stays up.
void session_host_close();
// The same, then quits SDL.
void session_host_teardown();

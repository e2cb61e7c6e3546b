// The render thread as the front end and the session drive it: started from the VBlank pump when the
// settings ask for it, closed at every emulated frame boundary, stopped at teardown. While it runs, GL
// work is recorded and replayed on it; an entry point that needs the context at once parks it (the
// acquire guard) until the next frame boundary hands it back. The present thread, when wanted, starts
// with it and takes the swaps. Everything here runs on the emulation thread.
#pragma once

#include "psx_types.h"

// 1 running (also when it already was), 0 not started: no GL context or raster, a 24-bit display, dual
// raster, an open HD upload window, a render pass, netplay, frame interpolation (it presents from this
// thread's context), or another back end. No message here.
int gl_renderer_render_thread_start(int frames_ahead);  // frames ahead 1..8
// Replays what is queued (unless a caller holds the context), joins both threads and leaves the context
// on the caller.
void gl_renderer_render_thread_stop();
// The end of an emulated frame: hands a parked thread back when it may run again (or parks it when it
// may not), writes the frame's marker and waits while more than the limit of frames are unreplayed.
void gl_renderer_render_thread_frame_boundary();
// The acquire guard under the caller's reason (a literal): the context is the caller's until the next
// frame boundary. Callers outside the renderer use it before they read GL state or VRAM.
void gl_renderer_render_thread_sync(const char* name);
// The report's JSON members, without braces; the length written (a report that runs out of room stops
// between pieces).
int gl_renderer_render_thread_json(char* buffer, int size);

// The present thread's wish, read at the next render-thread start: slots 2..4 (fewer give 2, more 4).
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active();
// "present_thread":{...}, a fragment of the report.
int gl_renderer_present_thread_json(char* buffer, int size);

// The session's renderer, chosen in one place. The run's sources ask for one in the order its phases run
// (game.toml, settings.toml, the launcher, a mod, the command line) and the last to ask wins; the session
// build then settles what the GPU draws with, and a window or context that refuses OpenGL, or netplay's
// forcing of a CPU-authoritative GPU, leaves the software renderer. Every fallback is decided in
// renderer_request, and the choice lands in the session record (`video_renderer`, what the run asks for,
// frontend/present/video_state.h) and the GPU's back-end table (gpu/gr_backend.h), nowhere else.
#pragma once

enum RendererSource : int {
    RENDERER_FROM_GAME,          // game.toml's [video] renderer
    RENDERER_FROM_SETTINGS,      // settings.toml's renderer: Vulkan becomes OpenGL unless the game offers it
    RENDERER_FROM_LAUNCHER,      // the launcher's choice on PLAY
    RENDERER_FROM_MOD,           // a mod that needs the OpenGL renderer (interpolation, bezel artwork)
    RENDERER_FROM_COMMAND_LINE,  // --renderer
    RENDERER_FOR_SESSION,        // the session build: the run's switches settle the GPU's table
    RENDERER_FROM_WINDOW,        // the game window or its context refused OpenGL: the software renderer
    RENDERER_FROM_NETPLAY,       // netplay forces a CPU-authoritative GPU: the software renderer
};

// The one call that changes the session's renderer. `kind` (0 software, 1 OpenGL, 2 Vulkan) is what a source
// of the run asks for; the session build, the window and netplay pass -1, as the record and the run's
// switches decide for them. A fallback, and the session build's choice, each say so in a line.
void renderer_request(RendererSource source, int kind);

// The in-game menu as a provider of operations that the running game attaches: every operation receives
// the provider's context first, and any of them may be absent (null).
#pragma once

#include "psx_types.h"

struct PsxMenuHost;
struct SDL_Window;

struct PsxMenuProvider {
    u32 version;  // 1
    const char* name;
    void* context;
    int (*attach)(void* context, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* context, const void* sdl_event);  // non-zero when consumed
    int (*is_open)(void* context);
    void (*set_open)(void* context, int open);
    void (*draw)(void* context, int width, int height);
    void (*detach)(void* context);
};

// The launcher library's built-in provider. This build draws no in-game menu of its own over OpenGL, so
// the table has no operations and never attaches; the game menu then serves as the in-game menu.
const PsxMenuProvider* trenlo_ui_psx_menu_provider();

// Whether a texture-pack folder can be installed for a game, asked before a mod plan that needs it is
// committed.
// Stand-in until the texture-pack install check lands: it only asks whether the folder exists and is a
// folder; the pack's contents and its game are not looked at.
#pragma once

#include <cstddef>

// Non-zero when `path` holds a pack for `game_id`; otherwise 0 with the reason in `message` (cut to fit,
// always NUL-terminated). `status` receives a short summary of the folder.
int gpu_hd_textures_validate_install(const char* path, const char* game_id, char* status, size_t status_size,
                                     char* message, size_t message_size);

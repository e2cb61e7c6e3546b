// What the mods ask of the other services: an activation resets frame generation's projection session,
// and the texture packs a mod brings are configured, checked, reloaded and shut down by the HD-texture
// service. No service names another; start-up fills this table with the others' routines
// (register_console_services). Each slot starts as one that does nothing and answers 0.
#pragma once

#include <cstddef>

#include "hd_textures/hd_textures.h"

struct ModServiceCalls {
    void (*projection_reset_session)();
    int (*hd_configure)(const char* folder, int replacements, int dump, char* error, size_t error_size);
    int (*hd_reload)(char* error, size_t error_size);
    void (*hd_shutdown)();
    void (*hd_set_dump_enabled)(int on);
    void (*hd_get_diag)(GpuHdTextureDiag* out);
    int (*hd_validate_install)(const char* folder, const char* target_id, char* path, size_t path_size, char* status,
                               size_t status_size);
};

// Start-up sets the whole table at once; a program that never sets it keeps the empty slots.
extern ModServiceCalls g_mod_service_calls;

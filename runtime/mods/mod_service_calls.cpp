/*
 * Fills the service table with routines that can be called without a null test and that leave a
 * caller's text buffers empty and its diagnostics record zeroed, so nothing uninitialised is read
 * back.
 */
#include "mods/mod_service_calls.h"

namespace {
void no_reset() {}
int no_configure(const char*, int, int, char* error, size_t error_size)
{
    if (error && error_size)
        error[0] = 0;
    return 0;
}
int no_reload(char* error, size_t error_size) { return no_configure(nullptr, 0, 0, error, error_size); }
void no_set_dump(int) {}
void no_diag(GpuHdTextureDiag* out)
{
    if (out)
        *out = GpuHdTextureDiag{};
}
int no_validate(const char*, const char*, char* path, size_t path_size, char* status, size_t status_size)
{
    if (path && path_size)
        path[0] = 0;
    if (status && status_size)
        status[0] = 0;
    return 0;
}
}  // namespace

// Filled by position, so the order must follow the struct's fields. no_reset serves two slots of
// the same type, the projection reset and the texture shutdown.
ModServiceCalls g_mod_service_calls = {no_reset, no_configure, no_reload, no_reset, no_set_dump, no_diag, no_validate};

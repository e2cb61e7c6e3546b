/*
 * Defines the entry-point pointers from the header's two lists and fills them through the caller's
 * lookup, counting the required ones that come back null.
 */
#include "renderer_gl/gl_api.h"

#define KV_GL_DEFINE(type, name) type p_##name = nullptr;
KV_GL_REQUIRED(KV_GL_DEFINE)
KV_GL_OPTIONAL(KV_GL_DEFINE)
#undef KV_GL_DEFINE

int gl_api_load(void* (*lookup)(const char* name))
{
    int missing = 0;
#define KV_GL_LOAD_REQUIRED(type, name)               \
    p_##name = reinterpret_cast<type>(lookup(#name)); \
    if (!p_##name)                                    \
        ++missing;
#define KV_GL_LOAD_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(lookup(#name));
    // A missing entry does not stop the loading, so the count covers the whole required list.
    KV_GL_REQUIRED(KV_GL_LOAD_REQUIRED)
    KV_GL_OPTIONAL(KV_GL_LOAD_OPTIONAL)
#undef KV_GL_LOAD_REQUIRED
#undef KV_GL_LOAD_OPTIONAL
    return missing;
}

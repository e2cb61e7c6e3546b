// The OpenGL entry points of the renderer. The OpenGL 1.1 functions come from the system's OpenGL
// library and are called by their own names; every later one is looked up by name when the context is
// set up, into a pointer named "p_" followed by the GL name. Optional pointers may stay null, and their
// users test them. Only the renderer's own files include this header.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Required: set-up fails when any is missing.
#define KV_GL_REQUIRED(X)                                                  \
    X(PFNGLCREATESHADERPROC, glCreateShader)                               \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                     \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                     \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                     \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                     \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                     \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                     \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                     \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                   \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                             \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed) \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)               \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)           \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                         \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                       \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                 \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// The rows have the same shape as the required ones, so one macro can be expanded over both lists:
// X receives the pointer's type and the GL name. gl_api_load does not count a null from this list,
// which leaves the test to the code that calls the pointer. A name belongs in one list only,
// because a name in both would be defined twice. Moving a row here from the required list also
// takes it out of the count of missing entries, so calls that relied on set-up having failed would
// then need a null test of their own.
#define KV_GL_OPTIONAL(X)                                                                  \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                   \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                             \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                   \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                       \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                 \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                       \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                             \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                     \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                 \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                     \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                       \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                   \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                               \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv) \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer)                                             \
    X(PFNGLISPROGRAMPROC, glIsProgram)                                                     \
    X(PFNGLCLEARTEXSUBIMAGEPROC, glClearTexSubImage)

// The row (PFNGLUSEPROGRAMPROC, glUseProgram) becomes "extern PFNGLUSEPROGRAMPROC
// p_glUseProgram;". The prefix keeps the pointer apart from a function of the plain GL name that
// the system headers may declare. gl_api.cpp makes the definitions from the same two lists, so a
// new row is declared, defined and loaded without further edits, and the type given in the row is
// the one used in all three places.
#define KV_GL_DECLARE(type, name) extern type p_##name;
// The pointers are plain globals that start as null and are set by gl_api_load, so a call through
// any of them has to wait until that has run. Nothing locks them: loading must be finished before
// another thread uses them. A second load overwrites both lists, and an optional pointer that was
// set before can become null then, so a result of testing it should not be kept across loads.
KV_GL_REQUIRED(KV_GL_DECLARE)
KV_GL_OPTIONAL(KV_GL_DECLARE)
#undef KV_GL_DECLARE

// Looks every entry point up through `lookup` (the windowing layer's procedure lookup), in load order.
// Returns the number of required entry points that were not found.
int gl_api_load(void* (*lookup)(const char* name));
// The timer-query entry points that time-elapsed measurements need were all found.
inline bool gl_timer_queries_exist()
{
    // One missing pointer makes the whole answer false, because a measurement needs them all:
    // create a query, begin and end it around the work, ask whether the result is there and read
    // it as 64 bits. glQueryCounter and glDeleteQueries are optional too but are not tested here,
    // so code that calls either needs its own check. Only the pointers are looked at, not the
    // context's version or extensions, and before gl_api_load has run the answer is false.
    return p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v && p_glGetQueryObjectiv;
}

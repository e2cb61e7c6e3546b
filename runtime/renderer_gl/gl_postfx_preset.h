// Post-effect presets: chains of full-screen shader passes written in the text format "pfx 1", their
// parser, the loaders that resolve a pass's shader reference (built-in bodies, or files beside the
// preset) and the three built-in presets "bloom", "fxaa" and "fxaa_hq". No GL here: the stages that hold
// parsed chains and run them are gl_postfx.cpp. The parser touches no shared state.
#pragma once

#include "psx_types.h"

constexpr int kPfxMaxPasses = 16, kPfxMaxInputs = 4, kPfxMaxUniforms = 8, kPfxName = 32;

// Where an input reads from: the values below, or 0..15 for the output of an earlier pass.
enum : i32 {
    PFX_SRC_SOURCE = -1,       // the presented picture
    PFX_SRC_MASK = -2,         // coverage of the marked (bloom source) primitives
    PFX_SRC_SOURCE_DOWN = -3,  // the picture scaled to the pass's size
    PFX_SRC_DEPTH = -4,        // the depth map
    PFX_SRC_HISTORY = -5,      // this pass's own output of the previous real frame
};

struct PfxInput {
    char sampler[kPfxName];  // the GLSL sampler the body reads
    i32 source;
};

struct PfxUniform {
    char name[kPfxName];
    i32 count;  // 1..4: float, vec2, vec3, vec4
    float v[4];
};

struct PfxPass {
    char name[kPfxName];
    char* shader;   // owned heap copy of the fragment body; null until a "shader" line succeeds
    float scale;    // 0 < scale <= 4, of the presented rectangle
    u32 format;     // 0 rgba8, 1 rgba16f
    u32 filter;     // 0 linear, 1 nearest
    u32 generated;  // 0 run, 1 reuse (on generated frames)
    u32 blend;      // 0 replace, 1 screen
    i32 ninputs, nuniforms;
    PfxInput inputs[kPfxMaxInputs];
    PfxUniform uniforms[kPfxMaxUniforms];
};

struct PfxChain {
    char name[kPfxName];  // the preset's name or path, cut to 31 characters
    i32 npasses;
    i32 uses_mask, uses_depth;
    PfxPass passes[kPfxMaxPasses];
};

// Resolves a shader reference to an owned heap copy of its body, or null with a message in err.
using PfxLoader = char* (*)(const char* reference, const char* folder, char* err, int err_size);

// Clears the chain, names it and parses `text`. 1 parsed; 0 with "line N: ..." (or an end check's
// message) in err, the chain then without passes or shader texts. A null loader is pfx_builtin_only.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* folder, PfxChain* chain,
                    char* err, int err_size);
char* pfx_builtin_only(const char* reference, const char* folder, char* err, int err_size);
// Built-in references, or a file path: relative ones are taken beside the preset (folder "/" reference).
char* pfx_file_loader(const char* reference, const char* folder, char* err, int err_size);
// A whole regular file of at most 1 MiB as a NUL-terminated text.
char* pfx_read_file(const char* path, char* err, int err_size);
// Reads and parses a preset file; its folder resolves relative shader paths and its path names the chain.
int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, int err_size);
// "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char* preset, PfxChain* chain, char* err, int err_size);
// The preset text of a built-in preset, or null.
const char* gl_pfx_builtin_preset(const char* preset);
// The body of a built-in shader ("fxaa", "bloom_bright", "blur", "bloom_composite"), not a copy; or null.
const char* pfx_builtin_shader(const char* name);
void pfx_chain_free(PfxChain* chain);
// Formats the message (cut to 199 characters) as "line %d: %s" into err; returns 0.
int pfx_fail(char* err, int err_size, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Sets every uniform called `name` in every pass to min(n, 4) values; returns how many matched.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int n, const float* values);

// A post-effect preset ("pfx 1") from the fuzzer, read from a file as the renderer reads one, with a
// shader file beside it that a pass may name ("shader pass.glsl"). A chain the parser takes must be one
// the stages can run: every pass with a shader, every input an earlier pass or a picture of the frame,
// sizes and counts inside their fields; a refused one holds no passes and no shader texts.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "renderer_gl/gl_postfx_preset.h"

namespace KV_TEST_FILE {

bool runnable(const PfxChain& c)
{
    if (c.npasses < 1 || c.npasses > kPfxMaxPasses || !std::memchr(c.name, 0, sizeof c.name))
        return false;
    for (int i = 0; i < c.npasses; i++) {
        const PfxPass& p = c.passes[i];
        if (!p.shader || !(p.scale > 0.0f && p.scale <= 4.0f) || p.format > 1 || p.filter > 1 || p.generated > 1 ||
            p.blend > 1 || (p.blend && i != c.npasses - 1))
            return false;
        if (p.ninputs < 0 || p.ninputs > kPfxMaxInputs || p.nuniforms < 0 || p.nuniforms > kPfxMaxUniforms)
            return false;
        for (int k = 0; k < p.ninputs; k++)
            if (p.inputs[k].source >= i || p.inputs[k].source < PFX_SRC_HISTORY)
                return false;
        for (int k = 0; k < p.nuniforms; k++)
            if (p.uniforms[k].count < 1 || p.uniforms[k].count > 4)
                return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const bool shader_written = [] {
        static const char kBody[] = "void main() { o = textureLod(u_tex, v_uv, 0.0); }\n";
        fuzz_scratch_write("pass.glsl", kBody, sizeof kBody - 1);
        return true;
    }();
    (void)shader_written;
    const std::string path = fuzz_scratch_write("preset.pfx", data, size);
    PfxChain* chain = new PfxChain;
    char err[256] = "";
    if (pfx_chain_load_file(path.c_str(), chain, err, sizeof err)) {
        if (!runnable(*chain))
            std::abort();
    } else {
        if (chain->npasses != 0 || !std::memchr(err, 0, sizeof err))
            std::abort();
        for (const PfxPass& p : chain->passes)
            if (p.shader)
                std::abort();
    }
    pfx_chain_free(chain);
    delete chain;
    return 0;
}

}  // namespace KV_TEST_FILE

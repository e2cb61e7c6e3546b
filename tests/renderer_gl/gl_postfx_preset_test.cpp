// The "pfx 1" preset parser and its loaders: no GL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "renderer_gl/gl_postfx_preset.h"
#include "support/temp_dir.h"

namespace {

// A pass with a built-in shader, for texts that need a well-formed pass before the line under test.
const std::string kPass = "pass a\nshader builtin:blur\n";

// Parses a preset text and returns "ok" or the error message, so a table can compare plain
// strings.
std::string parse_error(const std::string& text)
{
    PfxChain chain;
    char err[256] = "";
    // With null for both middle arguments there is nothing to load shader files with, so "shader
    // b.glsl" is refused and only built-in shaders pass.
    const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, &chain, err, sizeof err);
    if (ok)
        return "ok";
    EXPECT_EQ(chain.npasses, 0) << "a failed parse leaves no passes";
    return err;
}

TEST(PfxPreset, ErrorsNameTheirLine)
{
    // Pass names are kept to 31 characters. Two names that first differ at character 41 are
    // therefore the same name to the parser, and the message shows the shortened form.
    const std::string name40(40, 'n');
    const struct {
        std::string text, want;
    } cases[] = {
        {"", "line 0: empty preset"},
        {"# a\n# b\n# c\n", "line 3: empty preset"},
        {"pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"PFX 1\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1.0\n" + kPass, "line 1: expected 'pfx 1' first"},
        {"pass a\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1\n", "line 1: no passes"},
        {"pfx 1 # the header may carry a comment\n", "line 1: no passes"},
        {"pfx 1\nscale 0.5\n", "line 2: 'scale' outside a pass"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\n" + kPass + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass " + name40 + "\nshader builtin:blur\npass " + name40 + "x\n",
         "line 4: duplicate pass '" + std::string(31, 'n') + "'"},
        {"pfx 1\n" + kPass + "bogus 1\n", "line 4: unknown directive 'bogus'"},
        {"pfx 1\n" + kPass + "shader\n", "line 4: shader needs an argument"},
        {"pfx 1\n" + kPass + "input u_tex\n", "line 4: input <sampler> <source>"},
        {"pfx 1\n" + kPass + "input u_tex previous\n", "line 4: the first pass has no previous"},
        {"pfx 1\n" + kPass + "input u_tex a\n",
         "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {"pfx 1\n" + kPass + "input a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 8: more than 4 inputs"},
        {"pfx 1\n" + kPass + "scale 4.01\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale -1\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale nan\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "format rgb\n", "line 4: format must be rgba8 or rgba16f"},
        {"pfx 1\n" + kPass + "filter cubic\n", "line 4: filter must be linear or nearest"},
        {"pfx 1\n" + kPass + "blend add\n", "line 4: blend must be replace or screen"},
        {"pfx 1\n" + kPass + "generated skip\n", "line 4: generated must be reuse or run"},
        {"pfx 1\n" + kPass + "uniform\n", "line 4: uniform needs a name"},
        {"pfx 1\n" + kPass + "uniform u_k\n", "line 4: uniform 'u_k' needs 1..4 values"},
        {"pfx 1\n" + kPass + "uniform u_k 1e\n", "line 4: bad number '1e'"},
        {"pfx 1\n" + kPass + "shader builtin:nope\n", "line 4: unknown built-in shader 'nope'"},
        {"pfx 1\n" + kPass + "shader b.glsl\n", "line 4: built-in presets take built-in shaders only: 'b.glsl'"},
        {"pfx 1\npass a\nscale 0.5\n", "pass 'a' has no shader"},
        {"pfx 1\n" + kPass + "blend screen\npass b\nshader builtin:blur\n", "pass 'a': only the last pass may blend"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.want) << c.text;

    std::string passes = "pfx 1\n";
    for (int i = 0; i < 17; ++i)
        passes += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
    EXPECT_EQ(parse_error(passes), "line 34: more than 16 passes");
    std::string uniforms = "pfx 1\n" + kPass;
    for (int i = 0; i < 9; ++i)
        uniforms += "uniform u" + std::to_string(i) + " 1\n";
    EXPECT_EQ(parse_error(uniforms), "line 12: more than 8 uniforms");
}

TEST(PfxPreset, AcceptedForms)
{
    PfxChain chain;
    char err[256] = "";
    // One text holds many lenient forms: a CRLF line end, a comment that starts right after a
    // word, trailing letters on a number and a fifth uniform value. The second pass also sets a
    // scale and "generated reuse", which the checks below show to be overridden because it is the
    // last pass.
    const std::string text = "pfx 1\r\n"
                             "pass first\n"
                             "shader builtin:blur#rest of the line\n"
                             "scale 0.5abc\n"
                             "uniform u_v 1 2 3 4 5\n"
                             "input u_a source\n"
                             "pass second\n"
                             "shader builtin:blur\n"
                             "input u_b first\n"
                             "input u_c previous\n"
                             "input u_d history\n"
                             "input u_e depth\n"
                             "scale 4\n"
                             "generated reuse\n"
                             "blend screen\n";
    ASSERT_EQ(pfx_chain_parse(text.c_str(), "a name longer than thirty-one characters", nullptr, nullptr, &chain, err,
                              sizeof err),
              1)
        << err;
    // The chain's name is cut to 31 characters as well, and a long one is no error.
    EXPECT_STREQ(chain.name, "a name longer than thirty-one c");
    ASSERT_EQ(chain.npasses, 2);
    const PfxPass& a = chain.passes[0];
    EXPECT_FLOAT_EQ(a.scale, 0.5f) << "text after the number in the word is ignored";
    ASSERT_EQ(a.nuniforms, 1);
    EXPECT_EQ(a.uniforms[0].count, 4) << "values after the fourth are ignored";
    EXPECT_FLOAT_EQ(a.uniforms[0].v[3], 4.0f);
    const PfxPass& b = chain.passes[1];
    ASSERT_EQ(b.ninputs, 4);
    // "first" and "previous" both resolve to pass index 0, since the pass that reads them has
    // index 1. History and depth are no passes and get constants of their own.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_SRC_HISTORY);
    EXPECT_EQ(b.inputs[3].source, PFX_SRC_DEPTH);
    EXPECT_FLOAT_EQ(b.scale, 1.0f) << "the last pass always draws at the picture's size";
    EXPECT_EQ(b.generated, 0u) << "and always runs";
    EXPECT_EQ(b.blend, 1u);
    // The flags follow from the inputs named: u_e reads depth, and no pass reads the mask.
    EXPECT_EQ(chain.uses_depth, 1);
    EXPECT_EQ(chain.uses_mask, 0);
    pfx_chain_free(&chain);
}

TEST(PfxPreset, BuiltInPresets)
{
    PfxChain chain;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_builtin("bloom", &chain, err, sizeof err), 1) << err;
    EXPECT_EQ(chain.npasses, 8);
    EXPECT_EQ(chain.uses_mask, 1);
    EXPECT_EQ(chain.uses_depth, 0);
    EXPECT_EQ(chain.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    // Pass 7 is the last of the eight, the only place where the parser accepts a screen blend.
    EXPECT_EQ(chain.passes[7].blend, 1u);
    const float strength = 1.5f;
    // The uniform is found by name in the loaded chain, and its new value shows in pass 7 without
    // parsing the preset again.
    EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_strength", 1, &strength), 1);
    EXPECT_FLOAT_EQ(chain.passes[7].uniforms[0].v[0], 1.5f);
    pfx_chain_free(&chain);
    // The same chain variable is filled again on each turn, so it is freed before the next load.
    for (const char* name : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &chain, err, sizeof err), 1) << err;
        EXPECT_EQ(chain.npasses, 1);
        EXPECT_EQ(chain.passes[0].ninputs, 1);
        EXPECT_EQ(chain.passes[0].nuniforms, 1);
        pfx_chain_free(&chain);
    }
    // An unknown name returns 0 and the message names the preset; there is no chain to free
    // afterwards.
    EXPECT_EQ(pfx_chain_builtin("sepia", &chain, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
}

void write_file(const std::string& path, const std::string& text) { test_write_file(path, text); }

TEST(PfxPreset, FilePresetsReadShadersBesideThem)
{
    TempDir dir;
    const std::string folder = dir.path();
    // The preset refers to "body.glsl" by its bare name, so the load succeeds only if the name is
    // looked up in the preset's folder and not in the working directory.
    write_file(folder + "/body.glsl", "void main() { o = vec4(1.0); }\n");
    write_file(folder + "/fx.pfx", "pfx 1\npass only\nshader body.glsl\ninput u_tex source\n");
    PfxChain chain;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_load_file((folder + "/fx.pfx").c_str(), &chain, err, sizeof err), 1) << err;
    // The pass holds the file's text unchanged, final newline included.
    EXPECT_STREQ(chain.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    pfx_chain_free(&chain);

    // An absolute reference is read as it stands; a missing file names the shader line.
    write_file(folder + "/abs.pfx", "pfx 1\n\npass only\nshader " + folder + "/missing.glsl\n");
    // The blank line counts too: header 1, blank 2, pass 3, shader 4.
    EXPECT_EQ(pfx_chain_load_file((folder + "/abs.pfx").c_str(), &chain, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "line 4: cannot open '" + folder + "/missing.glsl'");

    // The folder part may end at a backslash: folder, a slash, then the reference.
    EXPECT_EQ(pfx_file_loader("b.glsl", "C:\\fx", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot open 'C:\\fx/b.glsl'");
    // An empty folder adds no slash. With one, the reference would turn into "/b.glsl" at the root
    // of the file system.
    EXPECT_EQ(pfx_file_loader("b.glsl", "", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot open 'b.glsl'");

    // A path too long to hold is refused, never cut into another file's name.
    const std::string longer(1100, 'a');
    EXPECT_EQ(pfx_file_loader(longer.c_str(), folder.c_str(), err, sizeof err), nullptr);
    // Only the start of the message is compared, because the 1100-character path cannot fit in the
    // 256-byte error buffer.
    EXPECT_EQ(std::string(err).rfind("shader path too long: '", 0), 0u) << err;
}

TEST(PfxPreset, ReadFileTakesOnlyRegularFilesOfAtMostOneMiB)
{
    TempDir dir;
    const std::string folder = dir.path();
    char err[256] = "";
    // One byte over the limit of 1024 * 1024 = 1048576; the "edge" file below has exactly that
    // size and is accepted.
    write_file(folder + "/big", std::string(1048577, 'x'));
    EXPECT_EQ(pfx_read_file((folder + "/big").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "'" + folder + "/big' too large");
    write_file(folder + "/edge", std::string(1048576, 'x'));
    char* text = pfx_read_file((folder + "/edge").c_str(), err, sizeof err);
    ASSERT_NE(text, nullptr);
    // A length equal to the file size shows that no byte was given up for the terminator. The
    // caller owns the text and releases it with std::free.
    EXPECT_EQ(std::strlen(text), 1048576u);
    std::free(text);
    // A FIFO would block a reader that opened it for reading; it is refused without waiting.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(pfx_read_file(fifo.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + fifo + "'");
    // On Linux a folder can be opened for reading, so a successful open alone does not prove that
    // the path is a regular file.
    EXPECT_EQ(pfx_read_file(folder.c_str(), err, sizeof err), nullptr) << "a folder is no preset";
}

}  // namespace

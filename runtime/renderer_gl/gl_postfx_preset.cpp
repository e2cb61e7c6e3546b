// The "pfx 1" preset format: the parser, the shader loaders and the built-in presets and shader bodies.
#include "renderer_gl/gl_postfx_preset.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "platform/file_io.h"

namespace {

// Turns "pfx 1" text into a PfxChain: passes with their shader text, inputs, uniforms and drawing
// choices. The text comes from a file or from the presets held here, and both ways end in one
// parser that reads line by line, hands each directive to its reader and checks the whole chain
// last. Shader references go through a loader callback, which returns heap text that the pass then
// owns until pfx_chain_free. A failing step frees what the chain holds, writes a message into the
// caller's buffer and returns 0, so callers just pass the result on.
constexpr int kDirectiveCap = 32, kNameCap = 32, kRefCap = 512, kKeywordCap = 16, kNumberCap = 32;
// kFailMsg is larger than kLoaderMsg, so a loader's message passes whole through pfx_fail's own
// buffer.
constexpr int kLoaderMsg = 160, kFailMsg = 200, kPathMax = 1023;
// Checked with ">", so a file of exactly this many bytes is still read.
constexpr long kFileMax = 1048576;

// ---- built-in shader bodies (the prelude declares v_uv, o, u_rcp, u_size, u_org, u_time, u_proj) ----

const char kFxaaBody[] = R"(float fx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float fx_at(vec2 p) { return fx_luma(textureLod(u_tex, p, 0.0).rgb); }
void main() {
    vec3 cm = textureLod(u_tex, v_uv, 0.0).rgb;
    float M = fx_luma(cm);
    float N = fx_at(v_uv + vec2(0.0, u_rcp.y)), S = fx_at(v_uv - vec2(0.0, u_rcp.y));
    float E = fx_at(v_uv + vec2(u_rcp.x, 0.0)), W = fx_at(v_uv - vec2(u_rcp.x, 0.0));
    float hi = max(M, max(max(N, S), max(E, W))), lo = min(M, min(min(N, S), min(E, W)));
    float range = hi - lo;
    float threshold = u_quality > 0.5 ? 0.0417 : 0.0625;
    if (range < max(threshold, 0.125 * hi)) { o = vec4(cm, 1.0); return; }
    float NE = fx_at(v_uv + u_rcp), SW = fx_at(v_uv - u_rcp);
    float NW = fx_at(v_uv + vec2(-u_rcp.x, u_rcp.y)), SE = fx_at(v_uv + vec2(u_rcp.x, -u_rcp.y));
    float eh = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S);
    float ev = abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
    bool horz = eh >= ev;
    float l1 = horz ? S : W, l2 = horz ? N : E;
    float g1 = abs(l1 - M), g2 = abs(l2 - M);
    bool neg = g1 >= g2;
    float grad = 0.25 * max(g1, g2);
    float st = horz ? u_rcp.y : u_rcp.x;
    float local = 0.5 * (l2 + M);
    if (neg) { st = -st; local = 0.5 * (l1 + M); }
    vec2 start = v_uv + (horz ? vec2(0.0, 0.5 * st) : vec2(0.5 * st, 0.0));
    vec2 off = horz ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);
    vec2 p1 = start - off, p2 = start + off;
    float e1 = fx_at(p1) - local, e2 = fx_at(p2) - local;
    bool d1 = abs(e1) >= grad, d2 = abs(e2) >= grad;
    int steps = u_quality > 0.5 ? 11 : 7;
    for (int i = 1; i <= 11; ++i) {
        if (i > steps || (d1 && d2)) break;
        float k = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!d1) { p1 -= off * k; e1 = fx_at(p1) - local; d1 = abs(e1) >= grad; }
        if (!d2) { p2 += off * k; e2 = fx_at(p2) - local; d2 = abs(e2) >= grad; }
    }
    float dist1 = horz ? v_uv.x - p1.x : v_uv.y - p1.y;
    float dist2 = horz ? p2.x - v_uv.x : p2.y - v_uv.y;
    float e = dist1 < dist2 ? e1 : e2;
    float eo = ((e < 0.0) != (M - local < 0.0)) ? 0.5 - min(dist1, dist2) / (dist1 + dist2) : 0.0;
    float avg = (2.0 * (N + S + E + W) + NE + NW + SE + SW) / 12.0;
    float sp = clamp(abs(avg - M) / range, 0.0, 1.0);
    sp = (3.0 - 2.0 * sp) * sp * sp;
    sp = sp * sp * 0.75;
    float f = max(eo, sp) * st;
    vec2 uv = v_uv + (horz ? vec2(0.0, f) : vec2(f, 0.0));
    o = vec4(textureLod(u_tex, uv, 0.0).rgb, 1.0);
}
)";

// A soft knee keeps the cut at u_thr from flickering: with u_thr 0.55 a level of 0.4 gives
// nothing, 0.55 gives s = 0.15 * 0.15 / 0.6 = 0.0375, and from 0.7 on the curve meets the plain l
// - u_thr (0.15). Colour is multiplied by the mask's average before the level is taken, so a
// half-marked spot must be brighter to pass. The small constants keep the divisions away from zero
// on black.
const char kBloomBrightBody[] = R"(void main() {
    vec2 r = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + r * vec2(-1.0, -1.0)).r + texture(u_mask, v_uv + r * vec2(1.0, -1.0)).r +
                      texture(u_mask, v_uv + r * vec2(-1.0, 1.0)).r + texture(u_mask, v_uv + r * vec2(1.0, 1.0)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// Nine Gaussian taps read as five linear-filtered fetches.
const char kBlurBody[] = R"(void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = 0.2270270 * texture(u_tex, v_uv).rgb +
             0.3162162 * (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) +
             0.0702703 * (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb);
    o = vec4(c, 1.0);
}
)";

// The mask is fetched at the exact pixel, with u_org taken off the window position, so the glow
// stops at the edge of the marked primitives instead of spreading over their neighbours. The clamp
// holds the added light in 0..1, since the rgba16f blur passes can carry more.
const char kBloomCompositeBody[] = R"(void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Both pointers refer to static text, which must not be freed.
struct BuiltinShader {
    const char* name;
    const char* body;
};
// A new body can be reached as "builtin:<name>" once it has an entry here.
const BuiltinShader kBuiltinShaders[] = {
    {"fxaa", kFxaaBody},
    {"bloom_bright", kBloomBrightBody},
    {"blur", kBlurBody},
    {"bloom_composite", kBloomCompositeBody},
};

// ---- built-in presets ----

const char kBloomPfx[] = R"(# Bloom: the bright parts of the marked primitives, taken from the picture
# scaled to a quarter, blurred in three widening horizontal and vertical
# pairs and added back onto the marked pixels with a screen blend.
# The settings' strength and threshold replace u_strength and u_thr on
# every run; generated frames reuse the quarter-size passes.
pfx 1
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
uniform u_thr 0.55
generated reuse
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
blend screen
uniform u_strength 1.0
)";

// u_quality 0 selects the shader's contrast floor of 0.0625 and up to 7 search steps along an
// edge.
const char kFxaaPfx[] = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 0
)";

// Same shader as the plain form, with u_quality 1: up to 11 steps and a floor of 0.0417. Where the
// brightest luma is 0.4, the relative limit is 0.125 * 0.4 = 0.05, so contrast from 0.05 is
// smoothed here but from 0.0625 in the plain form.
const char kFxaaHqPfx[] = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 1
)";

// "\r" ends a word, so files with CRLF line ends read the same as those with LF. "#" needs no
// space before it: "0.25#half" gives 0.25.
bool ends_word(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#'; }

// One line of the text, read word by word. A word longer than its field is cut silently; a "#" ends the
// words of the line.
struct LineReader {
    // Both point into the preset text, which must outlive the reader; `end` is the newline or the
    // end of the text, so a read can't run into the next line.
    const char* p;
    const char* end;

    // Gives an empty word when the line has no more, and goes on doing so on later calls; callers
    // test out[0] to find a missing argument. `cap` counts the terminator, so 32 keeps 31
    // characters.
    void word(char* out, int cap)
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        int n = 0;
        while (p < end && !ends_word(*p)) {
            // The characters that don't fit are still consumed, otherwise the tail of a long word
            // would come back as the next word.
            if (n < cap - 1)
                out[n++] = *p;
            ++p;
        }
        out[n] = '\0';
        // Skips the comment, so further calls on this line give empty words.
        if (p < end && *p == '#')
            p = end;
    }
};

// Uses malloc because pfx_chain_free releases shader text with free. Null when memory runs out.
char* heap_copy(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The message of a loader, cut to its buffer.
char* loader_fail(char* err, int err_size, const char* format, const char* arg)
{
    if (err && err_size > 0)
        std::snprintf(err, static_cast<size_t>(err_size), format, arg);
    // The null result lets a loader report and leave in one return statement.
    return nullptr;
}

// The result is terminated even when cut, and a null source gives an empty string.
void copy_cut(char* dst, const char* src, int cap)
{
    std::snprintf(dst, static_cast<size_t>(cap), "%s", src ? src : "");
}

// A word that is a whole float: 1 with the value.
bool whole_float(const char* word, float* out)
{
    char* stop = nullptr;
    const float v = std::strtof(word, &stop);
    // The first test refuses a word with no number at all, the second one with a tail, such as
    // "1.5x".
    if (stop == word || *stop != '\0')
        return false;
    *out = v;
    return true;
}

// The result is the value stored in the pass, so the order of the two words matters; -1 means
// neither matched.
int keyword(const char* word, const char* zero, const char* one)
{
    if (!std::strcmp(word, zero))
        return 0;
    if (!std::strcmp(word, one))
        return 1;
    return -1;
}

// The folder part of a preset path: up to the later of its last "/" and "\", or empty.
std::string folder_of(const char* path)
{
    // "presets/crt.pfx" gives "presets"; a bare "crt.pfx" gives an empty folder, and
    // pfx_file_loader then uses references as written.
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* cut = slash > back ? slash : back;
    return cut ? std::string(path, static_cast<size_t>(cut - path)) : std::string();
}

}  // namespace

int pfx_fail(char* err, int err_size, int line, const char* format, ...)
{
    char message[kFailMsg];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (err && err_size > 0)
        std::snprintf(err, static_cast<size_t>(err_size), "line %d: %s", line, message);
    return 0;
}

// Walks every slot of the pass array, not just the first npasses, so the chain must have been
// zeroed or parsed before; uninitialised memory would be passed to free. Calling it twice is
// harmless, as the pointers are cleared. The chain's name and the pass names are left in place,
// and failure messages rely on that.
void pfx_chain_free(PfxChain* chain)
{
    if (!chain)
        return;
    for (PfxPass& pass : chain->passes) {
        std::free(pass.shader);
        pass.shader = nullptr;
    }
    chain->npasses = 0;
}

// Returns the static text itself; pfx_builtin_only makes the copy that a pass may own.
const char* pfx_builtin_shader(const char* name)
{
    if (!name)
        return nullptr;
    for (const BuiltinShader& s : kBuiltinShaders)
        if (!std::strcmp(s.name, name))
            return s.body;
    return nullptr;
}

// Null for an unknown name; the text is static and must not be freed.
const char* gl_pfx_builtin_preset(const char* preset)
{
    if (!preset)
        return nullptr;
    if (!std::strcmp(preset, "bloom"))
        return kBloomPfx;
    if (!std::strcmp(preset, "fxaa"))
        return kFxaaPfx;
    if (!std::strcmp(preset, "fxaa_hq"))
        return kFxaaHqPfx;
    return nullptr;
}

// Has the PfxLoader shape, so the folder parameter is there but unused. On success the caller owns
// the returned text; on failure the result is null and err holds the reason.
char* pfx_builtin_only(const char* reference, const char*, char* err, int err_size)
{
    static const char kPrefix[] = "builtin:";
    // sizeof counts the terminator, so the compare covers the 8 characters of "builtin:".
    if (std::strncmp(reference, kPrefix, sizeof kPrefix - 1) != 0)
        return loader_fail(err, err_size, "built-in presets take built-in shaders only: '%s'", reference);
    const char* name = reference + sizeof kPrefix - 1;
    const char* body = pfx_builtin_shader(name);
    if (!body)
        return loader_fail(err, err_size, "unknown built-in shader '%s'", name);
    // A pass frees its shader text, so it has to get a copy and not the static body.
    char* copy = heap_copy(body);
    if (!copy)
        return loader_fail(err, err_size, "%s", "out of memory");
    return copy;
}

char* pfx_read_file(const char* path, char* err, int err_size)
{
    // Only a regular file is read, opened without blocking and sized by fstat: a FIFO or a device
    // named as a preset is refused rather than waited on.
    FILE* f = platform_open_regular_file(path);
    if (!f)
        return loader_fail(err, err_size, "cannot open '%s'", path);
    struct stat st = {};
    // The open handle is measured rather than the path, so the size belongs to the file that will
    // be read.
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return loader_fail(err, err_size, "cannot open '%s'", path);
    }
    if (st.st_size > kFileMax) {
        std::fclose(f);
        return loader_fail(err, err_size, "'%s' too large", path);
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // The extra byte is for the terminator, since the parser works on a C string.
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (!text) {
        std::fclose(f);
        return loader_fail(err, err_size, "%s", "out of memory");
    }
    const size_t got = std::fread(text, 1, size, f);
    std::fclose(f);
    // Ends the text at the bytes really read, so a short read leaves no uninitialised tail.
    text[got] = '\0';
    return text;
}

// Loader for presets from disk, which may mix built-in shaders with files. The caller owns the
// returned text.
char* pfx_file_loader(const char* reference, const char* folder, char* err, int err_size)
{
    if (!std::strncmp(reference, "builtin:", 8))
        return pfx_builtin_only(reference, folder, err, err_size);
    std::string path = reference;
    // A relative reference is taken from the preset's folder, not the working directory:
    // "crt.glsl" in a preset from "/p" opens "/p/crt.glsl". One that starts with "/" is used as it
    // is.
    if (reference[0] != '/' && folder && folder[0])
        path = std::string(folder) + "/" + reference;
    // A path cut to fit would name another file: a longer one is refused.
    if (path.size() > static_cast<size_t>(kPathMax))
        return loader_fail(err, err_size, "shader path too long: '%s'", reference);
    return pfx_read_file(path.c_str(), err, err_size);
}

namespace {

// The line of a preset being read: the chain it adds to and where a failure is told.
struct PresetLine {
    // Borrowed from pfx_chain_parse's caller, as is `err`; nothing here is freed with the struct.
    PfxChain* chain;
    char* err;
    int err_size;
    // Counts from 1 and includes blank and comment lines, so it matches what an editor shows.
    int number;
};

// A failure of the line: the chain read so far is freed and the message names the line.
int line_fail(const PresetLine& l, const char* format, const char* arg = nullptr)
{
    // `arg` may be a pass name inside this very chain. It can still be printed after the free
    // because pfx_chain_free releases the shader text and leaves the names alone.
    pfx_chain_free(l.chain);
    return pfx_fail(l.err, l.err_size, l.number, format, arg);
}

// Separate from line_fail because these formats take an int for "%d", not a string.
int line_over_limit(const PresetLine& l, const char* format, int limit)
{
    pfx_chain_free(l.chain);
    return pfx_fail(l.err, l.err_size, l.number, format, limit);
}

// "pass <name>": a new pass, named apart from the earlier ones, at scale 1.
int read_pass(const PresetLine& l, LineReader& r, PfxPass** pass)
{
    // The slot is still zero from the parser's memset, which already means rgba8, linear, replace
    // and run; scale is the one setting whose default has to be written.
    PfxChain* chain = l.chain;
    // Checked before npasses grows, so the new slot stays inside the array.
    if (chain->npasses == kPfxMaxPasses)
        return line_over_limit(l, "more than %d passes", kPfxMaxPasses);
    *pass = &chain->passes[chain->npasses++];
    r.word((*pass)->name, kNameCap);
    if (!(*pass)->name[0])
        return line_fail(l, "%s", "pass needs a name");
    // Inputs refer to passes by name, so a second pass of the same name would make them ambiguous.
    // The names are compared as cut: two that differ only after 31 characters count as duplicates.
    for (int i = 0; i < chain->npasses - 1; ++i)
        if (!std::strcmp(chain->passes[i].name, (*pass)->name))
            return line_fail(l, "duplicate pass '%s'", (*pass)->name);
    (*pass)->scale = 1.0f;
    return 1;
}

// "shader <reference>": the pass's shader text, as the loader finds it.
int read_shader(const PresetLine& l, LineReader& r, PfxPass* pass, PfxLoader loader, const char* folder)
{
    char ref[kRefCap];
    r.word(ref, kRefCap);
    if (!ref[0])
        return line_fail(l, "%s", "shader needs an argument");
    // A second "shader" line in a pass replaces the first, whose text would otherwise leak.
    std::free(pass->shader);
    pass->shader = nullptr;
    char message[kLoaderMsg] = "";
    pass->shader = loader(ref, folder ? folder : "", message, sizeof message);
    // The loader's message goes through "%s", so a percent sign in a path isn't taken as a format.
    if (!pass->shader)
        return line_fail(l, "%s", message);
    return 1;
}

// "input <sampler> <source>": the source is a picture of the frame, the previous pass or an earlier pass
// by name.
int read_input(const PresetLine& l, LineReader& r, PfxPass* pass)
{
    PfxChain* chain = l.chain;
    // The pass's place in the chain; inputs may reach only lower places, whose results exist by
    // the time this pass is drawn.
    const int index = static_cast<int>(pass - chain->passes);
    char sampler[kNameCap], source[kNameCap];
    r.word(sampler, kNameCap);
    r.word(source, kNameCap);
    if (!sampler[0] || !source[0])
        return line_fail(l, "%s", "input <sampler> <source>");
    if (pass->ninputs == kPfxMaxInputs)
        return line_over_limit(l, "more than %d inputs", kPfxMaxInputs);
    // Ends up as either a pass index, counted from 0, or one of the PFX_SRC constants.
    i32 src = 0;
    if (!std::strcmp(source, "source")) {
        src = PFX_SRC_SOURCE;
    } else if (!std::strcmp(source, "source_down")) {
        src = PFX_SRC_SOURCE_DOWN;
    } else if (!std::strcmp(source, "mask")) {
        src = PFX_SRC_MASK;
        // Noted on the chain so that the need for the mask is known without going through every
        // input.
        chain->uses_mask = 1;
    } else if (!std::strcmp(source, "depth")) {
        src = PFX_SRC_DEPTH;
        chain->uses_depth = 1;
    } else if (!std::strcmp(source, "history")) {
        src = PFX_SRC_HISTORY;
    } else if (!std::strcmp(source, "previous")) {
        if (index == 0)
            return line_fail(l, "%s", "the first pass has no previous");
        // Stored as a plain index, so "previous" in the third pass becomes 1, the same as naming
        // the second pass.
        src = index - 1;
    } else {
        // A marker for "not found". The search stops before this pass, so a chain can't refer to
        // itself or forward. The fixed words are matched first: a pass named "mask" can be reached
        // through "previous" but not by its name.
        src = -100;
        for (int i = 0; i < index; ++i)
            if (!std::strcmp(chain->passes[i].name, source))
                src = i;
        if (src < 0)
            return line_fail(l, "unknown input '%s' (source, mask, depth, history, previous or an earlier pass)",
                             source);
    }
    PfxInput& in = pass->inputs[pass->ninputs++];
    copy_cut(in.sampler, sampler, kPfxName);
    in.source = src;
    return 1;
}

// "scale <factor>": the pass's size against the source, in (0, 4].
int read_scale(const PresetLine& l, LineReader& r, PfxPass* pass)
{
    char number[kNumberCap];
    r.word(number, kNumberCap);
    const float v = number[0] ? std::strtof(number, nullptr) : 0.0f;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!number[0] || !(v > 0.0f && v <= 4.0f))
        return line_fail(l, "%s", "scale must be in (0, 4]");
    pass->scale = v;
    return 1;
}

// Has to agree with read_choice, which tells these four apart by their first letters; a word added
// here needs its own branch there.
bool is_choice(const char* dir)
{
    return !std::strcmp(dir, "format") || !std::strcmp(dir, "filter") || !std::strcmp(dir, "blend") ||
           !std::strcmp(dir, "generated");
}

// "format", "filter", "blend" or "generated": one of the directive's two words, the first 0.
int read_choice(const PresetLine& l, LineReader& r, PfxPass* pass, const char* dir)
{
    char word[kKeywordCap];
    r.word(word, kKeywordCap);
    int v = -1;
    // "format" and "filter" share the first letter, so the second one decides; the branch after it
    // can then take any other "f".
    if (dir[0] == 'f' && dir[1] == 'o') {
        if ((v = keyword(word, "rgba8", "rgba16f")) < 0)
            return line_fail(l, "%s", "format must be rgba8 or rgba16f");
        pass->format = static_cast<u32>(v);
    } else if (dir[0] == 'f') {
        if ((v = keyword(word, "linear", "nearest")) < 0)
            return line_fail(l, "%s", "filter must be linear or nearest");
        pass->filter = static_cast<u32>(v);
    } else if (dir[0] == 'b') {
        if ((v = keyword(word, "replace", "screen")) < 0)
            return line_fail(l, "%s", "blend must be replace or screen");
        pass->blend = static_cast<u32>(v);
    } else {
        // "run" is 0, so a pass without this line is drawn for generated frames as well.
        if ((v = keyword(word, "run", "reuse")) < 0)
            return line_fail(l, "%s", "generated must be reuse or run");
        pass->generated = static_cast<u32>(v);
    }
    return 1;
}

// "uniform <name> <v1> [v2 v3 v4]": a uniform of one to four floats.
int read_uniform(const PresetLine& l, LineReader& r, PfxPass* pass)
{
    if (pass->nuniforms == kPfxMaxUniforms)
        return line_over_limit(l, "more than %d uniforms", kPfxMaxUniforms);
    char uname[kNameCap];
    r.word(uname, kNameCap);
    if (!uname[0])
        return line_fail(l, "%s", "uniform needs a name");
    // Filled apart from the pass and added once complete, so nuniforms counts only whole entries.
    PfxUniform u = {};
    copy_cut(u.name, uname, kPfxName);
    for (int i = 0; i < 4; ++i) {
        char number[kNumberCap];
        r.word(number, kNumberCap);
        // The first missing word ends the list: "uniform u_dir 2 0" stores 2 and 0 with count 2,
        // and the other two values stay 0.
        if (!number[0])
            break;
        if (!whole_float(number, &u.v[i]))
            return line_fail(l, "bad number '%s'", number);
        u.count = i + 1;
    }
    if (!u.count)
        return line_fail(l, "uniform '%s' needs 1..4 values", uname);
    pass->uniforms[pass->nuniforms++] = u;
    return 1;
}

// The whole chain's rules once every line is read: every pass has a shader and only the last may blend;
// the last is drawn at the window's size and always run.
int finish_chain(PfxChain* chain, char* err, int err_size)
{
    auto end_fail = [&](const char* format, const char* pass_name) {
        // These failures belong to the chain rather than a line, so the message has no line
        // number.
        if (err && err_size > 0)
            std::snprintf(err, static_cast<size_t>(err_size), format, pass_name);
        pfx_chain_free(chain);
        return 0;
    };
    for (int i = 0; i < chain->npasses; ++i)
        if (!chain->passes[i].shader)
            return end_fail("pass '%s' has no shader", chain->passes[i].name);
    // Needs at least one pass, which pfx_chain_parse checks before calling.
    PfxPass& last = chain->passes[chain->npasses - 1];
    // Overrides whatever the preset set for the last pass instead of refusing it; a "scale 0.5"
    // there has no effect.
    last.scale = 1.0f;
    last.generated = 0;
    // Leaves out the last pass, so a chain of a single pass may blend.
    for (int i = 0; i < chain->npasses - 1; ++i)
        if (chain->passes[i].blend == 1)
            return end_fail("pass '%s': only the last pass may blend", chain->passes[i].name);
    return 1;
}

}  // namespace

// Returns 1 with a complete chain, or 0 with no passes and no shader text held. The chain is wiped
// at the start without being freed, so one that still owns shaders must go through pfx_chain_free
// first or their text leaks.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* folder, PfxChain* chain,
                    char* err, int err_size)
{
    if (!chain)
        return 0;
    std::memset(chain, 0, sizeof *chain);
    copy_cut(chain->name, name, kPfxName);
    // Without a loader, a preset can't reach the disk.
    if (!loader)
        loader = pfx_builtin_only;
    // Nothing has been allocated yet, so this exit needs no free.
    if (!text || !text[0])
        return pfx_fail(err, err_size, 0, "empty preset");

    const char* p = text;
    const char* text_end = text + std::strlen(text);
    PresetLine l{chain, err, err_size, 0};
    bool header = false;
    PfxPass* pass = nullptr;
    while (p < text_end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text_end - p)));
        // The last line may lack a newline.
        if (!eol)
            eol = text_end;
        LineReader r{p, eol};
        p = eol < text_end ? eol + 1 : text_end;
        // Counted before blank lines are skipped, which keeps the numbers in messages true to the
        // text.
        ++l.number;
        char dir[kDirectiveCap];
        r.word(dir, kDirectiveCap);
        if (!dir[0])
            continue;
        // The first line with a word on it has to be the header; comments and blank lines may come
        // before it.
        if (!header) {
            char version[kKeywordCap];
            r.word(version, kKeywordCap);
            if (std::strcmp(dir, "pfx") != 0 || std::strcmp(version, "1") != 0)
                return line_fail(l, "%s", "expected 'pfx 1' first");
            header = true;
            continue;
        }
        int ok;
        // Comes first because it is the one directive allowed while `pass` is still null; the test
        // after it protects the readers below, which use the pointer unchecked.
        if (!std::strcmp(dir, "pass"))
            ok = read_pass(l, r, &pass);
        else if (!pass)
            ok = line_fail(l, "'%s' outside a pass", dir);
        else if (!std::strcmp(dir, "shader"))
            ok = read_shader(l, r, pass, loader, folder);
        else if (!std::strcmp(dir, "input"))
            ok = read_input(l, r, pass);
        else if (!std::strcmp(dir, "scale"))
            ok = read_scale(l, r, pass);
        else if (is_choice(dir))
            ok = read_choice(l, r, pass, dir);
        else if (!std::strcmp(dir, "uniform"))
            ok = read_uniform(l, r, pass);
        else
            ok = line_fail(l, "unknown directive '%s'", dir);
        // The reader has already freed the chain and written the message.
        if (!ok)
            return 0;
    }
    // Reached when the text holds nothing but blank lines and comments.
    if (!header)
        return line_fail(l, "%s", "empty preset");
    if (!chain->npasses)
        return line_fail(l, "%s", "no passes");
    return finish_chain(chain, err, err_size);
}

int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, int err_size)
{
    if (!chain)
        return 0;
    // Wiped here as well, because a file that can't be read returns before the parser runs.
    std::memset(chain, 0, sizeof *chain);
    char message[kLoaderMsg] = "";
    char* text = pfx_read_file(path ? path : "", message, sizeof message);
    if (!text) {
        // The name is kept even on failure, so a report can still say which preset was asked for.
        copy_cut(chain->name, path, kPfxName);
        if (err && err_size > 0)
            std::snprintf(err, static_cast<size_t>(err_size), "%s", message);
        return 0;
    }
    const std::string folder = folder_of(path);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, folder.c_str(), chain, err, err_size);
    // The chain keeps nothing that points into this text: names are copied, and shader text is the
    // loader's own allocation.
    std::free(text);
    return ok;
}

int pfx_chain_builtin(const char* preset, PfxChain* chain, char* err, int err_size)
{
    const char* text = gl_pfx_builtin_preset(preset);
    if (!text) {
        // Leaves an empty chain, which can be read and freed like any other.
        if (chain)
            std::memset(chain, 0, sizeof *chain);
        if (err && err_size > 0)
            std::snprintf(err, static_cast<size_t>(err_size), "unknown preset '%s'", preset ? preset : "");
        return 0;
    }
    return pfx_chain_parse(text, preset, pfx_builtin_only, nullptr, chain, err, err_size);
}

// Sets the value in every pass that declares the name and returns how many did: "u_dir" in the
// bloom chain gives 6, "u_strength" 1, an undeclared name 0. No uniform is added.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int n, const float* values)
{
    if (!chain || !name || n < 1 || !values)
        return 0;
    // Values past the fourth are ignored.
    const int count = n < 4 ? n : 4;
    int matched = 0;
    for (int p = 0; p < chain->npasses; ++p) {
        PfxPass& pass = chain->passes[p];
        for (int u = 0; u < pass.nuniforms; ++u) {
            if (std::strcmp(pass.uniforms[u].name, name) != 0)
                continue;
            // The count follows the new value, so a uniform can change its size; components past
            // the count keep their old numbers.
            pass.uniforms[u].count = count;
            for (int i = 0; i < count; ++i)
                pass.uniforms[u].v[i] = values[i];
            ++matched;
        }
    }
    return matched;
}

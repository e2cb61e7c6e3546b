// Post effects: the four stages with their settings and reports, and their execution over the presented
// picture. GL objects are made lazily by whichever thread presents (one at a time: the acquire guard
// parks the render thread before a setter touches them).
#include "renderer_gl/gl_postfx.h"
#include "gpu/renderer_diag.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "devices/gte_extensions.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_postfx_preset.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

// Bloom strength, 0 to 2; above 0 it turns stage 0 on.
static float s_bloom = 0.0f;
static float s_bloom_thr = 0.55f;
// 0 is off, 1 selects stage 2 and 2 selects stage 3, so the two are not on together.
static i32 s_post_aa = 0;
// 1 when an active, loaded stage reads depth. With this and bloom_sources both 0,
// postfx_note_source records nothing.
static u8 s_pfx_depth_on = 0;
static u64 s_paa_passes = 0;
static u64 s_pfx_reused = 0;
static u64 s_pfx_builds = 0;

namespace {

constexpr int kStages = 4, kLocs = 18, kLive = 16, kPathMax = 1024, kStatusMax = 192;
// Indexes into PfxStage::loc. Samplers and uniforms take runs as long as their limits, so kLocs
// has to stay greater than LOC_PROJ: raising either limit may mean raising kLocs as well.
enum {
    LOC_RCP,
    LOC_SIZE,
    LOC_ORG,
    LOC_UV_RECT,
    LOC_IN0,
    LOC_UNI0 = LOC_IN0 + kPfxMaxInputs,
    LOC_TIME = LOC_UNI0 + kPfxMaxUniforms,
    LOC_PROJ
};
// Indexed by stage. Stage 1 has no entry because its chain comes from the user's path.
const char* const kBuiltin[kStages] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

// One effect chain with its GL objects, the arrays indexed by pass. The stored sizes tell
// run_stage when a texture needs new storage. `failed` stays set until stage_reset, so a broken
// effect is not tried again at each present.
struct PfxStage {
    PfxChain chain;
    i32 loaded, failed;
    // Performance counter at the stage's first present, the zero point of u_time; 0 means not
    // started.
    u64 start;
    GLuint prog[kPfxMaxPasses];
    GLint loc[kPfxMaxPasses][kLocs];
    GLuint out_tex[kPfxMaxPasses], out_fbo[kPfxMaxPasses], down_tex[kPfxMaxPasses], down_fbo[kPfxMaxPasses];
    i32 down_w[kPfxMaxPasses], down_h[kPfxMaxPasses], out_w[kPfxMaxPasses], out_h[kPfxMaxPasses];
    GLuint hist_tex[kPfxMaxPasses], hist_fbo[kPfxMaxPasses];
    i32 hist_w[kPfxMaxPasses], hist_h[kPfxMaxPasses];
    i32 uses_history[kPfxMaxPasses];
};
PfxStage s_pfx[kStages];

char s_pfx_user_path[kPathMax] = "";
// 1 once PSX_POST_SHADER has supplied the path; later calls of the setter then leave the path
// alone.
u8 s_pfx_user_env = 0;
char s_pfx_user_status[kStatusMax] = "";

// A value set by name from outside. At draw time it overrides the uniform of that name in
// whichever stage's pass has one. s_pfx_live and s_pfx_nlive are accessed under s_pfx_live_lock.
struct PfxLiveUniform {
    char name[kPfxName];
    float v[4];
};
PfxLiveUniform s_pfx_live[kLive];
int s_pfx_nlive = 0;
SDL_SpinLock s_pfx_live_lock = 0;

// Shared surfaces.
GLuint s_post_copy_tex = 0;
i32 s_post_copy_w = 0, s_post_copy_h = 0;
GLuint s_mask_tex = 0, s_mask_fbo = 0;
i32 s_mask_w = 0, s_mask_h = 0;
// 1 while s_mask_tex holds a mask drawn at its present size, which a present without sources may
// use again.
u8 s_mask_ok = 0;
GLuint s_depth_tex = 0, s_depth_fbo = 0;
i32 s_depth_w = 0, s_depth_h = 0;
u8 s_depth_ok = 0;
// A source-sized texture and framebuffer, with the renderbuffer they were made for as key. Slot 0
// serves the main source, slot 1 the native centre.
struct SourceSlot {
    GLuint key, tex, fbo;
    i32 w, h;
};
SourceSlot s_smask[2], s_sdepth[2];
GLuint s_mask_prog = 0, s_mask_map_prog = 0, s_depth_map_prog = 0;
GLint s_mask_uUv = -1, s_mask_uV = -1;
GLint s_mmap_uUv = -1, s_mmap_uS = -1, s_mmap_uSrc = -1, s_mmap_uDst = -1;
GLint s_dmap_uUv = -1, s_dmap_uS = -1, s_dmap_uSrc = -1, s_dmap_uDst = -1;

// The noted main source of this present.
GLuint s_mask_src_fbo = 0, s_mask_src_rb = 0;
i32 s_mask_src_tw = 0, s_mask_src_th = 0;
// Left, top, right and bottom edges in texels of the source, not a width and height.
i32 s_mask_src[4] = {};
u8 s_mask_src_valid = 0;
// The native centre of a wide picture: where in the presented rectangle (x0..x1, fractions of its width)
// the high-resolution surface holds the same picture with its own stencil and depth.
GLuint s_mask_ctr_fbo = 0, s_mask_ctr_rb = 0;
i32 s_mask_ctr_tw = 0, s_mask_ctr_th = 0;
i32 s_mask_ctr[4] = {};
float s_mask_ctr_x0 = 0, s_mask_ctr_x1 = 0;
u8 s_mask_ctr_valid = 0;

// One triangle covers the target without a vertex buffer: ids 0, 1 and 2 give p = (0,0), (2,0) and
// (0,2). With u_uv_rect = (0,1,1,0), v_uv equals p, so it runs from 0 at the bottom left of the
// target to 1 at the top right.
const char* const kVertex =
    "#version 330\n"
    "out vec2 v_uv;\n"
    "uniform vec4 u_uv_rect;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);\n"
    "}\n";

const char* const kMaskFragment = "#version 330\n"
                                  "out vec4 o;\n"
                                  "uniform float u_v;\n"
                                  "void main() { o = vec4(u_v); }\n";

// The target pixel's texel of the source: rows flip between the two.
#define KV_PFX_ADDRESS                                                                           \
    "uniform sampler2D u_s;\n"                                                                   \
    "uniform ivec4 u_src;\n"                                                                     \
    "uniform vec4 u_dst;\n"                                                                      \
    "ivec2 source_texel() {\n"                                                                   \
    "    vec2 f = gl_FragCoord.xy;\n"                                                            \
    "    int sx = u_src.x + int(floor((f.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));\n" \
    "    int sy = u_src.y + int(floor((u_dst.z - f.y) * float(u_src.w - u_src.y) / u_dst.z));\n" \
    "    return ivec2(sx, sy);\n"                                                                \
    "}\n"

// source_texel() works from pixel centres. With a target 1080 high and source rows 0 to 240, the
// top pixel (y 1079.5) gives floor(0.5 * 240 / 1080) = row 0, and the bottom one (y 0.5) gives
// floor(239.89) = row 239.
const char* const kCoverageFragment =
    "#version 330\n"
    "out vec4 o;\n" KV_PFX_ADDRESS "void main() { o = vec4(texelFetch(u_s, source_texel(), 0).r); }\n";

// Inverts the precise depth's encoding zn = 1 - 512 / (SZ + 256): the map holds the GTE's screen depth,
// 0 where nothing or only 2D primitives (depth 0.5) were drawn.
const char* const kDepthMapFragment =
    "#version 330\n"
    "out vec4 o;\n" KV_PFX_ADDRESS "void main() {\n"
    "    float d = texelFetch(u_s, source_texel(), 0).r;\n"
    "    float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "    o = vec4(sz);\n"
    "}\n";

// Copies at most cap - 1 characters and terminates the result. A null source gives an empty
// string, which is how a null path turns the user's effect off.
void copy_cut(char* dst, const char* src, size_t cap) { std::snprintf(dst, cap, "%s", src ? src : ""); }

bool user_path_set() { return s_pfx_user_path[0] != '\0'; }

// The name is zeroed even when there is no context to delete it in, so that attach_colour makes a
// new one later.
void delete_fbo(GLuint* fbo)
{
    if (*fbo && g_gl.ctx.gl_context)
        p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}

void delete_tex(GLuint* tex)
{
    if (*tex && g_gl.ctx.gl_context)
        glDeleteTextures(1, tex);
    *tex = 0;
}

// Frees a stage's GL objects (with a context) and forgets their names.
void stage_drop_objects(PfxStage& st)
{
    for (int i = 0; i < kPfxMaxPasses; ++i) {
        if (st.prog[i] && g_gl.ctx.gl_context)
            p_glDeleteProgram(st.prog[i]);
        st.prog[i] = 0;
        delete_fbo(&st.out_fbo[i]), delete_tex(&st.out_tex[i]);
        delete_fbo(&st.down_fbo[i]), delete_tex(&st.down_tex[i]);
        delete_fbo(&st.hist_fbo[i]), delete_tex(&st.hist_tex[i]);
        // Zero sizes make run_stage allocate again, because the sizes it asks for are at least 1
        // by 1.
        st.down_w[i] = st.down_h[i] = st.out_w[i] = st.out_h[i] = st.hist_w[i] = st.hist_h[i] = 0;
        st.uses_history[i] = 0;
    }
}

// Returns the stage to its unloaded state. This also clears `failed`, so a new user path gets its
// own attempt at loading.
void stage_reset(PfxStage& st)
{
    stage_drop_objects(st);
    pfx_chain_free(&st.chain);
    st.chain.npasses = 0;
    st.loaded = st.failed = 0;
    st.start = 0;
}

bool stage_condition(int stage)
{
    switch (stage) {
    case 0:
        return s_bloom > 0.0f;
    case 1:
        return user_path_set();
    case 2:
        return s_post_aa == 1;
    default:
        return s_post_aa == 2;
    }
}

// The chain's flags count only once it has loaded without failure; before that a stage reports no
// need for mask or depth.
bool stage_uses(int stage, bool depth)
{
    const PfxStage& st = s_pfx[stage];
    return st.loaded && !st.failed && (depth ? st.chain.uses_depth : st.chain.uses_mask);
}

// ---- JSON of the report ----

struct Json {
    char* buf;
    int size;
    int n = 0;
    bool full = false;

    // Appends a piece whole or not at all, with one byte kept for the terminator. Once a piece
    // does not fit, `full` stays set, so a shorter piece after it cannot slip in and leave a gap
    // in the text.
    void raw(const char* text)
    {
        const int k = static_cast<int>(std::strlen(text));
        if (full || n + k + 1 > size) {
            full = true;
            return;
        }
        std::memcpy(buf + n, text, static_cast<size_t>(k) + 1);
        n += k;
    }
    void str(const char* text)
    {
        raw("\"");
        char piece[8];
        // Read as unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for
        // control characters.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            if (*p == '\\' || *p == '"')
                std::snprintf(piece, sizeof piece, "\\%c", *p);
            else if (*p < 0x20)
                std::snprintf(piece, sizeof piece, "\\u%04x", *p);
            else
                piece[0] = static_cast<char>(*p), piece[1] = '\0';
            raw(piece);
        }
        raw("\"");
    }
};

// ---- execution ----

void pfx_tex_alloc(GLuint* name, int w, int h, int kind, int nearest)
{
    if (!*name)
        glGenTextures(1, name);
    glBindTexture(GL_TEXTURE_2D, *name);
    // Positive and zero kinds come from a pass's format, negative ones from the mask (-1, one
    // 8-bit channel) and the depth map (-2, one 32-bit float). An existing name keeps its identity
    // and gets new storage, whose contents are undefined until drawn.
    switch (kind) {
    case 1:
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        break;
    case -1:
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        break;
    case -2:
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
        break;
    default:
        colour_tex_image(w, h);
        break;
    }
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Leaves the framebuffer bound. pfx_surf_mask relies on that to attach its renderbuffer, and
// run_stage to clear a new history texture.
void attach_colour(GLuint* fbo, GLuint tex)
{
    if (!*fbo)
        p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
}

// Draws the three vertices that kVertex builds from gl_VertexID. The target, viewport and program
// have to be bound before the call.
void draw_full()
{
    p_glBindVertexArray(g_gl.arrays.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Paints the source rectangle 0, then 1 where the stencil marks it. The source's own depth-stencil
// renderbuffer is attached to the slot's framebuffer, so the stencil test reads the marks in place
// and nothing is copied.
void pfx_surf_mask(int slot, GLuint rb, int w, int h, const i32 rect[4])
{
    SourceSlot& s = s_smask[slot];
    // The attachment is made again when the picture comes from another renderbuffer or the size
    // changed; texture and renderbuffer must cover the same pixels.
    if (s.key != rb || s.w != w || s.h != h) {
        pfx_tex_alloc(&s.tex, w, h, -1, 1);
        attach_colour(&s.fbo, s.tex);
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
        s.key = rb, s.w = w, s.h = h;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    p_glUseProgram(s_mask_prog);
    p_glUniform4f(s_mask_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glUniform1f(s_mask_uV, 0.0f);
    draw_full();
    // The batch flushes set the stencil bit of value 2 under the marked primitives.
    glEnable(GL_STENCIL_TEST);
    // The compare mask 2 looks at bit 1 alone: stencil values 2 and 3 pass, 0 and 1 do not. The
    // keep operations matter because this is the source's live stencil, whose bit 0 mirrors the
    // mask bit.
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(s_mask_uV, 1.0f);
    draw_full();
    glDisable(GL_STENCIL_TEST);
}

// Copies the source's depth into a texture, because a renderbuffer cannot be sampled by the map
// program.
void pfx_surf_depth(int slot, GLuint src_fbo, GLuint rb, int w, int h)
{
    SourceSlot& s = s_sdepth[slot];
    if (s.key != rb || s.w != w || s.h != h) {
        if (!s.tex)
            glGenTextures(1, &s.tex);
        glBindTexture(GL_TEXTURE_2D, s.tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (!s.fbo)
            p_glGenFramebuffers(1, &s.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, s.tex, 0);
        s.key = rb, s.w = w, s.h = h;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
    // GL accepts a depth blit only with GL_NEAREST and matching depth formats, so the texture's
    // DEPTH24_STENCIL8 has to follow the format of the source renderbuffer.
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Converts a slot's depth copy into columns x0 to x1 of the depth map. Window depth is (zn + 1) /
// 2, so 1 - d = 256 / (SZ + 256): a stored 0.75 becomes 256 / 0.25 - 256 = 768.
void pfx_depth_map(int slot, const i32 rect[4], int x0, int x1, int h)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_depth_fbo);
    glViewport(x0, 0, x1 - x0, h);
    p_glUseProgram(s_depth_map_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_sdepth[slot].tex);
    p_glUniform4f(s_dmap_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glUniform1i(s_dmap_uS, 0);
    p_glUniform4i(s_dmap_uSrc, rect[0], rect[1], rect[2], rect[3]);
    // Left edge, width and height in target pixels; the shader does not read the fourth component.
    p_glUniform4f(s_dmap_uDst, static_cast<float>(x0), static_cast<float>(x1 - x0), static_cast<float>(h), 0.0f);
    draw_full();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The centre's columns in a picture W wide, rounded to nearest with ties to even; false when empty.
bool centre_span(int W, int* c0, int* c1)
{
    if (!s_mask_ctr_valid)
        return false;
    *c0 = static_cast<int>(std::nearbyint(s_mask_ctr_x0 * static_cast<float>(W)));
    *c1 = static_cast<int>(std::nearbyint(s_mask_ctr_x1 * static_cast<float>(W)));
    // Fractions 0.125 and 0.875 of a picture 1284 wide give 160.5 and 1123.5, hence columns 160 to
    // 1124, the end excluded.
    return *c1 > *c0;
}

// Slot `slot`'s coverage of the source rectangle into columns x0..x1 of the mask.
void pfx_mask_map(int slot, const i32 rect[4], int x0, int x1, int h)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_mask_fbo);
    // The viewport keeps the draw inside the columns, so the centre replaces the mask there and
    // nowhere else. gl_FragCoord still counts from the target's corner, which is why u_dst passes
    // x0 for the shader to subtract.
    glViewport(x0, 0, x1 - x0, h);
    p_glUseProgram(s_mask_map_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_smask[slot].tex);
    p_glUniform4f(s_mmap_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glUniform1i(s_mmap_uS, 0);
    p_glUniform4i(s_mmap_uSrc, rect[0], rect[1], rect[2], rect[3]);
    p_glUniform4f(s_mmap_uDst, static_cast<float>(x0), static_cast<float>(x1 - x0), static_cast<float>(h), 0.0f);
    draw_full();
}

// -1 not tried in this present, else 0 or 1.
struct PresentState {
    // Shared by the stages of one present: the first stage that needs the mask or the depth map
    // prepares it, and later ones take the same answer, failure included.
    int mask = -1, depth = -1;
};

// Brings the mask to W by H and reports whether it can be sampled. With sources it is drawn anew;
// without them the answer is s_mask_ok, so the last mask serves again as long as the size has not
// changed.
bool prepare_mask(int mask_sources_ok, int W, int H)
{
    if (!s_mask_prog) {
        s_mask_prog = build_program_ex(kVertex, kMaskFragment, 0);
        s_mask_map_prog = s_mask_prog ? build_program_ex(kVertex, kCoverageFragment, 0) : 0;
        // Both programs or neither: s_mask_prog alone tells that they are built. It goes back to 0
        // when the map program fails, so a later call tries both again.
        if (!s_mask_prog || !s_mask_map_prog) {
            if (s_mask_prog)
                p_glDeleteProgram(s_mask_prog);
            s_mask_prog = 0;
            return false;
        }
        s_mask_uUv = p_glGetUniformLocation(s_mask_prog, "u_uv_rect");
        s_mask_uV = p_glGetUniformLocation(s_mask_prog, "u_v");
        s_mmap_uUv = p_glGetUniformLocation(s_mask_map_prog, "u_uv_rect");
        s_mmap_uS = p_glGetUniformLocation(s_mask_map_prog, "u_s");
        s_mmap_uSrc = p_glGetUniformLocation(s_mask_map_prog, "u_src");
        s_mmap_uDst = p_glGetUniformLocation(s_mask_map_prog, "u_dst");
    }
    if (s_mask_w != W || s_mask_h != H) {
        pfx_tex_alloc(&s_mask_tex, W, H, -1, 1);
        attach_colour(&s_mask_fbo, s_mask_tex);
        s_mask_w = W, s_mask_h = H;
        // The new storage holds no picture yet, so the old mask may not be reused.
        s_mask_ok = 0;
    }
    if (!mask_sources_ok || !s_mask_src_valid)
        return s_mask_ok != 0;
    pfx_surf_mask(0, s_mask_src_rb, s_mask_src_tw, s_mask_src_th, s_mask_src);
    pfx_mask_map(0, s_mask_src, 0, W, H);
    int c0 = 0, c1 = 0;
    // Drawn after the full-width map, because the centre's columns must overwrite what the wide
    // surface put there.
    if (centre_span(W, &c0, &c1)) {
        pfx_surf_mask(1, s_mask_ctr_rb, s_mask_ctr_tw, s_mask_ctr_th, s_mask_ctr);
        pfx_mask_map(1, s_mask_ctr, c0, c1, H);
    }
    s_mask_ok = 1;
    return true;
}

// Follows the same course as prepare_mask, with copied depth in place of stencil coverage.
// s_depth_ok lets a present without sources use the previous map at the same size.
bool prepare_depth(int mask_sources_ok, int W, int H)
{
    if (!s_depth_map_prog) {
        s_depth_map_prog = build_program_ex(kVertex, kDepthMapFragment, 0);
        if (!s_depth_map_prog)
            return false;
        s_dmap_uUv = p_glGetUniformLocation(s_depth_map_prog, "u_uv_rect");
        s_dmap_uS = p_glGetUniformLocation(s_depth_map_prog, "u_s");
        s_dmap_uSrc = p_glGetUniformLocation(s_depth_map_prog, "u_src");
        s_dmap_uDst = p_glGetUniformLocation(s_depth_map_prog, "u_dst");
    }
    if (s_depth_w != W || s_depth_h != H) {
        pfx_tex_alloc(&s_depth_tex, W, H, -2, 1);
        attach_colour(&s_depth_fbo, s_depth_tex);
        s_depth_w = W, s_depth_h = H;
        s_depth_ok = 0;
    }
    if (!mask_sources_ok || !s_mask_src_valid)
        return s_depth_ok != 0;
    pfx_surf_depth(0, s_mask_src_fbo, s_mask_src_rb, s_mask_src_tw, s_mask_src_th);
    if (s_mask_ctr_valid)
        pfx_surf_depth(1, s_mask_ctr_fbo, s_mask_ctr_rb, s_mask_ctr_tw, s_mask_ctr_th);
    pfx_depth_map(0, s_mask_src, 0, W, H);
    int c0 = 0, c1 = 0;
    if (centre_span(W, &c0, &c1))
        pfx_depth_map(1, s_mask_ctr, c0, c1, H);
    s_depth_ok = 1;
    return true;
}

const char* const kTypes[4] = {"float", "vec2", "vec3", "vec4"};

// The pass's program from the prelude, its samplers, the uniforms the body does not declare, and the body.
GLuint build_pass(const PfxPass& pass)
{
    // Counts attempts, so a pass that fails to compile is included.
    ++s_pfx_builds;
    const char* body = pass.shader ? pass.shader : "";
    const size_t cap = std::strlen(body) + 64 * static_cast<size_t>(pass.ninputs + pass.nuniforms) + 512;
    char* text = static_cast<char*>(std::malloc(cap));
    if (!text)
        return 0;
    size_t n = static_cast<size_t>(std::snprintf(text, cap,
                                                 "#version 330\n"
                                                 "in vec2 v_uv; out vec4 o;\n"
                                                 "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
                                                 "uniform float u_time; uniform vec4 u_proj;\n"));
    for (int i = 0; i < pass.ninputs; ++i)
        n += static_cast<size_t>(std::snprintf(text + n, cap - n, "uniform sampler2D %s;\n", pass.inputs[i].sampler));
    // Stops adding declarations while there is still room: a line takes at most 8 + 79 + 1 = 88
    // characters, below the 96 asked for. n therefore stays under cap here, and the unsigned cap -
    // n does not wrap.
    for (int i = 0; i < pass.nuniforms && cap - n >= 96; ++i) {
        const PfxUniform& u = pass.uniforms[i];
        char decl[80];
        // A count outside 1 to 4 is declared as vec4, in step with set_uniform, whose default
        // branch uploads four values.
        std::snprintf(decl, sizeof decl, "%s %s;", kTypes[(u.count >= 1 && u.count <= 4 ? u.count : 4) - 1], u.name);
        // A body that declares the uniform itself keeps its own declaration.
        if (!std::strstr(body, decl))
            n += static_cast<size_t>(std::snprintf(text + n, cap - n, "uniform %s\n", decl));
    }
    std::snprintf(text + n, cap - n, "%s", body);
    const GLuint prog = build_program_ex(kVertex, text, 0);
    std::free(text);
    return prog;
}

void look_up(PfxStage& st, int i)
{
    const PfxPass& pass = st.chain.passes[i];
    const GLuint prog = st.prog[i];
    GLint* loc = st.loc[i];
    // -1 marks a location as absent. GL returns the same for a uniform the compiler dropped as
    // unused, so run_stage skips both cases with one test.
    for (int k = 0; k < kLocs; ++k)
        loc[k] = -1;
    loc[LOC_RCP] = p_glGetUniformLocation(prog, "u_rcp");
    loc[LOC_SIZE] = p_glGetUniformLocation(prog, "u_size");
    loc[LOC_ORG] = p_glGetUniformLocation(prog, "u_org");
    loc[LOC_UV_RECT] = p_glGetUniformLocation(prog, "u_uv_rect");
    loc[LOC_TIME] = p_glGetUniformLocation(prog, "u_time");
    loc[LOC_PROJ] = p_glGetUniformLocation(prog, "u_proj");
    for (int k = 0; k < pass.ninputs; ++k)
        loc[LOC_IN0 + k] = p_glGetUniformLocation(prog, pass.inputs[k].sampler);
    for (int k = 0; k < pass.nuniforms; ++k)
        loc[LOC_UNI0 + k] = p_glGetUniformLocation(prog, pass.uniforms[k].name);
}

void set_uniform(GLint loc, int count, const float* v)
{
    switch (count) {
    case 1:
        p_glUniform1f(loc, v[0]);
        break;
    case 2:
        p_glUniform2f(loc, v[0], v[1]);
        break;
    case 3:
        p_glUniform3f(loc, v[0], v[1], v[2]);
        break;
    default:
        p_glUniform4f(loc, v[0], v[1], v[2], v[3]);
        break;
    }
}

// u_proj from the published GTE projection: (vertical field, centre x, centre y, aspect).
void projection(float aspect, float out[4])
{
    // Starting values, with the centre in 16.16 fixed point. Unless the read replaces them they
    // give 240 / 256 = 0.9375, then 0.5 and 0.5, a centred view.
    GtePostfxProjection p = {256, 160 * 65536, 120 * 65536};
    gte_postfx_projection_read(&p);
    const float ofx = static_cast<float>(p.ofx) / 65536.0f, ofy = static_cast<float>(p.ofy) / 65536.0f;
    out[0] = p.h > 0 ? 240.0f / static_cast<float>(p.h) : 0.9375f;
    // The offset from column 160 is divided by the width that goes with 240 lines. An ofx of 200
    // at aspect 4/3 gives 40 / 320 + 0.5 = 0.625.
    out[1] = (ofx - 160.0f) / (240.0f * aspect) + 0.5f;
    // The GTE counts y downwards and the texture coordinate upwards, hence the 1 minus: an ofy of
    // 60 gives 0.75.
    out[2] = ofy > 0.0f ? 1.0f - ofy / 240.0f : 0.5f;
    out[3] = aspect;
}

// Runs one stage's passes; false when a pass did not build (the stage is then failed).
bool run_stage(int stage, int real_frame, int x0, int y0, int W, int H, float aspect)
{
    PfxStage& st = s_pfx[stage];
    const PfxChain& chain = st.chain;
    // Starts false in each stage, because a stage has to read the window as the one before it left
    // it. Within a stage one copy serves all passes, since the last pass alone draws to the
    // window.
    bool copied = false;
    // The order of the passes matters: a pass can sample the outputs of those before it, and the
    // last one draws straight into the window.
    for (int i = 0; i < chain.npasses; ++i) {
        const PfxPass& pass = chain.passes[i];
        const bool last = i == chain.npasses - 1;
        if (!st.prog[i]) {
            st.prog[i] = build_pass(pass);
            if (!st.prog[i]) {
                std::printf("kivrel: post effect '%s' pass '%s' did not compile; effect off\n", chain.name, pass.name);
                std::fflush(stdout);
                if (stage == 1)
                    std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile", pass.name);
                // From now on pfx_stage_load turns the stage away, so the message is not printed
                // again at each present.
                st.failed = 1;
                return false;
            }
            look_up(st, i);
        }
        // The scale applies to inner passes: 0.25 of a width of 1280 gives 320, and a tiny scale
        // still gives 1. The last pass ignores it, because it has to fill the picture.
        const int pw = last ? W : std::max(1, static_cast<int>(pass.scale * static_cast<float>(W)));
        const int ph = last ? H : std::max(1, static_cast<int>(pass.scale * static_cast<float>(H)));
        // On a generated frame, a pass with `generated` set to 1 keeps the output of an earlier
        // present if one exists at this size, and later passes sample it as it is. The last pass
        // is exempt: its output goes to the window and has to be drawn each time.
        if (!real_frame && !last && pass.generated == 1 && st.out_fbo[i] && st.out_w[i] == pw && st.out_h[i] == ph) {
            ++s_pfx_reused;
            continue;
        }
        if (!last && (st.out_w[i] != pw || st.out_h[i] != ph)) {
            pfx_tex_alloc(&st.out_tex[i], pw, ph, static_cast<int>(pass.format), static_cast<int>(pass.filter));
            attach_colour(&st.out_fbo[i], st.out_tex[i]);
            st.out_w[i] = pw, st.out_h[i] = ph;
        }
        // Copies and allocations come before the target is bound, because they change the
        // framebuffer and texture bindings.
        for (int k = 0; k < pass.ninputs; ++k) {
            const i32 src = pass.inputs[k].source;
            if (src == PFX_SRC_SOURCE && !copied) {
                // The previous pass may have left a higher unit active.
                p_glActiveTexture(GL_TEXTURE0);
                if (!s_post_copy_tex || s_post_copy_w != W || s_post_copy_h != H) {
                    pfx_tex_alloc(&s_post_copy_tex, W, H, 0, 0);
                    s_post_copy_w = W, s_post_copy_h = H;
                }
                glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, W, H);
                copied = true;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                if (st.down_w[i] != pw || st.down_h[i] != ph) {
                    pfx_tex_alloc(&st.down_tex[i], pw, ph, 0, 0);
                    attach_colour(&st.down_fbo[i], st.down_tex[i]);
                    st.down_w[i] = pw, st.down_h[i] = ph;
                }
                // Scales the window straight to the pass size with a linear filter, so this input
                // needs no full-size copy.
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, st.down_fbo[i]);
                p_glBlitFramebuffer(x0, y0, x0 + W, y0 + H, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        if (st.uses_history[i] && (st.hist_w[i] != pw || st.hist_h[i] != ph)) {
            pfx_tex_alloc(&st.hist_tex[i], pw, ph, static_cast<int>(pass.format), static_cast<int>(pass.filter));
            attach_colour(&st.hist_fbo[i], st.hist_tex[i]);
            st.hist_w[i] = pw, st.hist_h[i] = ph;
            // A new history texture has undefined contents, so it starts as transparent black;
            // attach_colour left its framebuffer bound for the clear. The clear colour is
            // context-wide state and is put back afterwards.
            GLfloat previous[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(previous[0], previous[1], previous[2], previous[3]);
        }
        if (last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(x0, y0, W, H);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, st.out_fbo[i]);
            glViewport(0, 0, pw, ph);
        }
        p_glUseProgram(st.prog[i]);
        const GLint* loc = st.loc[i];
        for (int k = 0; k < pass.ninputs; ++k) {
            const i32 src = pass.inputs[k].source;
            GLuint tex = 0;
            switch (src) {
            case PFX_SRC_SOURCE:
                tex = s_post_copy_tex;
                break;
            case PFX_SRC_MASK:
                tex = s_mask_tex;
                break;
            case PFX_SRC_SOURCE_DOWN:
                tex = st.down_tex[i];
                break;
            case PFX_SRC_DEPTH:
                tex = s_depth_tex;
                break;
            case PFX_SRC_HISTORY:
                tex = st.hist_tex[i];
                break;
            default:
                // An index that is negative, or names this pass or a later one, binds no texture.
                // Sampling the pass's own output while drawing into it would be a feedback loop.
                tex = src >= 0 && src < i ? st.out_tex[src] : 0;
                break;
            }
            p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
            glBindTexture(GL_TEXTURE_2D, tex);
            if (loc[LOC_IN0 + k] >= 0)
                p_glUniform1i(loc[LOC_IN0 + k], k);
        }
        if (loc[LOC_RCP] >= 0)
            p_glUniform2f(loc[LOC_RCP], 1.0f / static_cast<float>(pw), 1.0f / static_cast<float>(ph));
        if (loc[LOC_SIZE] >= 0)
            p_glUniform2f(loc[LOC_SIZE], static_cast<float>(pw), static_cast<float>(ph));
        // gl_FragCoord counts from the window's corner, so the last pass needs the picture's
        // origin there; inner passes fill their own target from 0,0.
        if (loc[LOC_ORG] >= 0)
            p_glUniform2i(loc[LOC_ORG], last ? x0 : 0, last ? y0 : 0);
        if (loc[LOC_PROJ] >= 0) {
            float proj[4];
            projection(aspect, proj);
            p_glUniform4f(loc[LOC_PROJ], proj[0], proj[1], proj[2], proj[3]);
        }
        if (loc[LOC_TIME] >= 0) {
            // postfx_present sets `start` before the stage first runs, so the time counts up from
            // about 0.
            const double seconds = static_cast<double>(SDL_GetPerformanceCounter() - st.start) /
                                   static_cast<double>(SDL_GetPerformanceFrequency());
            p_glUniform1f(loc[LOC_TIME], static_cast<float>(seconds));
        }
        for (int k = 0; k < pass.nuniforms; ++k) {
            if (loc[LOC_UNI0 + k] < 0)
                continue;
            const PfxUniform& u = pass.uniforms[k];
            // Works on a copy, so a live value overrides this draw while the chain keeps its own
            // value.
            float v[4] = {u.v[0], u.v[1], u.v[2], u.v[3]};
            // Held just for the lookup; the GL upload happens after the unlock.
            SDL_AtomicLock(&s_pfx_live_lock);
            for (int l = 0; l < s_pfx_nlive; ++l)
                if (!std::strcmp(s_pfx_live[l].name, u.name))
                    std::memcpy(v, s_pfx_live[l].v, sizeof v);
            SDL_AtomicUnlock(&s_pfx_live_lock);
            set_uniform(loc[LOC_UNI0 + k], u.count, v);
        }
        const bool screen = pass.blend == 1;
        if (screen) {
            // A screen blend on colour; the window keeps its alpha.
            glEnable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // The result is source + destination * (1 - source): 0.5 over 0.5 gives 0.75, and the
            // sum does not pass 1 for values up to 1.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        if (loc[LOC_UV_RECT] >= 0)
            p_glUniform4f(loc[LOC_UV_RECT], 0.0f, 1.0f, 1.0f, 0.0f);
        draw_full();
        if (screen)
            glDisable(GL_BLEND);
        // The history is taken after the draw and from real frames alone. A pass thus samples its
        // result of the last real frame, and the generated frames in between do not disturb it.
        if (real_frame && st.uses_history[i]) {
            const int ox = last ? x0 : 0, oy = last ? y0 : 0;
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : st.out_fbo[i]);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, st.hist_fbo[i]);
            p_glBlitFramebuffer(ox, oy, ox + pw, oy + ph, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Runs downwards so that unit 0 is the one left active.
    for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        p_glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    return true;
}

}  // namespace

// ---- stages and settings ----

int pfx_stage_load(int stage)
{
    if (stage < 0 || stage >= kStages)
        return 0;
    PfxStage& st = s_pfx[stage];
    // Tested before `loaded`, because a pass that does not compile in run_stage leaves both set.
    if (st.failed)
        return 0;
    if (st.loaded)
        return 1;
    char err[256] = "";
    // The user's chain may name a built-in preset instead of a file.
    const char* builtin = stage == 1 && !gl_pfx_builtin_preset(s_pfx_user_path) ? nullptr
                          : stage == 1                                          ? s_pfx_user_path
                                                                                : kBuiltin[stage];
    const int ok = builtin ? pfx_chain_builtin(builtin, &st.chain, err, sizeof err)
                           : pfx_chain_load_file(s_pfx_user_path, &st.chain, err, sizeof err);
    if (!ok) {
        std::printf("kivrel: post effect '%s' not loaded: %s\n", stage == 1 ? s_pfx_user_path : "built-in", err);
        std::fflush(stdout);
        if (stage == 1)
            std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", err);
        st.failed = 1;
        return 0;
    }
    st.loaded = 1;
    // Noted once per load, so that run_stage allocates and refreshes history just for the passes
    // that sample it.
    for (int i = 0; i < st.chain.npasses; ++i) {
        st.uses_history[i] = 0;
        for (int k = 0; k < st.chain.passes[i].ninputs; ++k)
            if (st.chain.passes[i].inputs[k].source == PFX_SRC_HISTORY)
                st.uses_history[i] = 1;
    }
    if (stage == 1) {
        std::printf("kivrel: post shader '%s' (%d passes%s)\n", s_pfx_user_path, st.chain.npasses,
                    st.chain.uses_mask ? ", mask" : "");
        std::fflush(stdout);
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", st.chain.npasses);
    }
    return 1;
}

// Works out from the settings what the rest of the renderer has to record: the GTE projection when
// an effect is on, the bloom-source stencil marks, and depth. It relies on the chains' flags, so a
// chain should be loaded before the call if its needs are to count.
int pfx_mask_wanted_update()
{
    const bool wanted = user_path_set() || s_post_aa == 1 || s_post_aa == 2 || s_bloom > 0.0f;
    gte_postfx_projection_enable(wanted ? 1 : 0);
    // Bloom asks for the mask as soon as its strength is above 0; the user's chain and the two
    // anti-aliasing stages ask for it only when loaded and reading it.
    int mask = s_bloom > 0.0f ? 1 : (user_path_set() && stage_uses(1, false)) ? 1 : 0;
    if ((s_post_aa == 1 && stage_uses(2, false)) || (s_post_aa == 2 && stage_uses(3, false)))
        mask = 1;
    s_pfx_depth_on = (s_bloom > 0.0f && stage_uses(0, true)) || (user_path_set() && stage_uses(1, true)) ||
                             (s_post_aa == 1 && stage_uses(2, true)) || (s_post_aa == 2 && stage_uses(3, true))
                         ? 1
                         : 0;
    // The depth decision is worked out again only on a change, so repeated calls with the same
    // settings stop here.
    if (mask != g_gl.mode.bloom_sources) {
        g_gl.mode.bloom_sources = mask;
        gl_depth_recompute_wanted();
    }
    return mask;
}

int gl_postfx_active() { return s_bloom > 0.0f || user_path_set() || s_post_aa == 1 || s_post_aa == 2 ? 1 : 0; }

// PSX_POST_SHADER wins over the argument: the first call that finds it stores its path, and `path`
// is ignored from then on. Returns whether the mask is wanted.
int gl_renderer_set_post_shader(const char* path)
{
    gl_rth_acquire("post_shader");
    if (!s_pfx_user_env) {
        if (const char* env = psx_env_value("PSX_POST_SHADER")) {
            copy_cut(s_pfx_user_path, env, sizeof s_pfx_user_path);
            s_pfx_user_env = 1;
        } else {
            // The old chain has to go first, because pfx_stage_load returns at once for a stage
            // that is already loaded or failed.
            stage_reset(s_pfx[1]);
            copy_cut(s_pfx_user_path, path, sizeof s_pfx_user_path);
        }
        // Loaded now and not at the next present, so that the update below can see whether the
        // chain reads the mask or depth.
        if (user_path_set())
            pfx_stage_load(1);
    }
    return pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded()
{
    gl_rth_acquire("post_shader");
    return s_pfx[1].loaded && !s_pfx[1].failed ? 1 : 0;
}

// Writes the members of a JSON object without its outer braces and returns their length. If they
// do not fit, the result is 0 and an empty string, not a cut text.
int gl_renderer_post_shader_debug(char* buf, int size)
{
    gl_rth_acquire("post_shader_debug");
    PfxLiveUniform live[kLive];
    // The table is copied under the lock and formatted after it, which keeps the lock short.
    SDL_AtomicLock(&s_pfx_live_lock);
    const int nlive = s_pfx_nlive;
    std::memcpy(live, s_pfx_live, sizeof live);
    SDL_AtomicUnlock(&s_pfx_live_lock);
    if (!buf || size <= 0)
        return 0;
    Json j{buf, size};
    buf[0] = '\0';
    j.raw("\"path\":");
    j.str(s_pfx_user_path);
    j.raw(",\"status\":");
    j.str(s_pfx_user_status);
    j.raw(",\"uniforms\":{");
    for (int i = 0; i < nlive; ++i) {
        if (i)
            j.raw(",");
        j.str(live[i].name);
        char values[128];
        // Nine significant digits are enough to read back exactly the same float.
        std::snprintf(values, sizeof values, ":[%.9g,%.9g,%.9g,%.9g]", live[i].v[0], live[i].v[1], live[i].v[2],
                      live[i].v[3]);
        j.raw(values);
    }
    j.raw("}");
    if (j.full) {
        buf[0] = '\0';
        return 0;
    }
    return j.n;
}

// A PSX_BLOOM that is set and not empty overrides the argument at each call; text that is not a
// number reads as 0, which is off.
int gl_renderer_set_bloom(float strength)
{
    gl_rth_acquire("set_bloom");
    if (const char* env = psx_env_value("PSX_BLOOM"); env && env[0])
        strength = static_cast<float>(std::strtod(env, nullptr));
    // std::max and std::min would let a NaN through here, so it is caught first. A strength of 3
    // becomes 2, and -1 becomes 0.
    s_bloom = std::isnan(strength) ? 0.0f : std::min(std::max(strength, 0.0f), 2.0f);
    return pfx_mask_wanted_update();
}

float gl_renderer_get_bloom() { return s_bloom; }

// A strength outside 0 to 2 and a threshold not above 0 leave their settings alone, so a call with
// -1 and 0 just reads the state.
void gl_renderer_bloom_debug(float strength, float threshold, float, BloomDebugInfo* out)
{
    gl_rth_acquire("bloom_debug");
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f)
        s_bloom_thr = threshold;
    if (out)
        *out = BloomDebugInfo{s_bloom, s_bloom_thr, g_gl.postfx.bloom_passes, 0, 0.0, 0, 0.0, s_pfx_reused};
}

int gl_renderer_set_post_aa(int mode)
{
    gl_rth_acquire("post_aa");
    // The unsigned cast handles both ends in one test: -1 becomes 4294967295, fails the comparison
    // and selects 0, as 3 does.
    s_post_aa = static_cast<u32>(mode) <= 2 ? mode : 0;
    return 1;
}

int gl_renderer_post_aa()
{
    gl_rth_acquire("post_aa");
    return s_post_aa;
}

u64 gl_renderer_post_aa_passes()
{
    gl_rth_acquire("post_aa_stats");
    return s_paa_passes;
}

double gl_renderer_post_aa_gpu_us() { return 0.0; }

// Sets or adds a live uniform, which run_stage picks up at the next draw of a pass using that
// name.
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w)
{
    // A name that would not fit with its terminator is refused, since a cut one could match a
    // different uniform. Non-finite values are refused as well.
    if (!name || !name[0] || std::strlen(name) >= kPfxName || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(z) || !std::isfinite(w))
        return;
    SDL_AtomicLock(&s_pfx_live_lock);
    int i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0)
        ++i;
    // A new name takes the next entry, and i then lies below the raised count. With all 16 entries
    // in use i still equals the count, so the value is dropped.
    if (i == s_pfx_nlive && s_pfx_nlive < kLive)
        copy_cut(s_pfx_live[s_pfx_nlive++].name, name, kPfxName);
    if (i < s_pfx_nlive) {
        s_pfx_live[i].v[0] = x, s_pfx_live[i].v[1] = y, s_pfx_live[i].v[2] = z, s_pfx_live[i].v[3] = w;
    }
    SDL_AtomicUnlock(&s_pfx_live_lock);
}

// ---- execution ----

namespace {

// The depth-stencil renderbuffer behind a picture's framebuffer: the high-resolution surface's, a window
// tile's or a wide surface's; 0 for any other.
GLuint depth_source_of(GLuint fbo)
{
    GLuint rb = 0;
    if (fbo == g_gl.surfaces.hr_fbo)
        rb = g_gl.surfaces.hr_rb;
    for (int i = 0; i < g_gl.hiwin.hiw_n && !rb; ++i)
        if (g_gl.hiwin.hiw_t[i].fbo == fbo)
            rb = g_gl.hiwin.hiw_t[i].rb;
    for (int i = 0; i < kWideSlots && !rb; ++i)
        if (g_gl.wide.wide_fbo[i] == fbo)
            rb = g_gl.wide.wide_rb[i];
    return rb;
}

// The rectangle (x, y, w, h of an extent) in texels of `tex`, each edge rounded to nearest; the
// texture's size in tw, th.
void texel_rect(GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h, i32* tw, i32* th, i32 rect[4])
{
    GLint bound = 0, width = 0, height = 0;
    // The size is asked of GL, so the rectangle follows whatever resolution the surface has. The
    // caller's texture binding is put back afterwards.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    const float kx = static_cast<float>(width) / extent_w, ky = static_cast<float>(height) / extent_h;
    *tw = width, *th = height;
    // A texture 4096 wide for an extent of 1024 scales by 4, so x 320 and w 256 give edges 1280
    // and 2304. The far edge is rounded from x + w, not from a rounded width, so adjoining
    // rectangles meet without a gap.
    rect[0] = static_cast<i32>(std::lround(x * kx)), rect[1] = static_cast<i32>(std::lround(y * ky));
    rect[2] = static_cast<i32>(std::lround((x + w) * kx)), rect[3] = static_cast<i32>(std::lround((y + h) * ky));
}

}  // namespace

void postfx_note_source(GLuint fbo, GLuint tex, float native_w, float native_h, int x, int y, int w, int h)
{
    // Both flags drop first, so an early return leaves no source of an earlier picture behind. It
    // also means the centre has to be noted after the main source.
    s_mask_src_valid = 0;
    s_mask_ctr_valid = 0;
    if (native_w <= 0.0f || native_h <= 0.0f || !fbo || !tex || (!g_gl.mode.bloom_sources && !s_pfx_depth_on))
        return;
    const GLuint rb = depth_source_of(fbo);
    if (!rb)
        return;
    s_mask_src_fbo = fbo, s_mask_src_rb = rb;
    texel_rect(tex, native_w, native_h, x, y, w, h, &s_mask_src_tw, &s_mask_src_th, s_mask_src);
    s_mask_src_valid = 1;
}

// Notes where the native picture sits inside a wide one, so that prepare_mask and prepare_depth
// can redraw those columns from this surface. A wide_w of 0 means there is no wide picture.
void postfx_note_center(GLuint fbo, GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h,
                        int wide_off, int wide_w)
{
    s_mask_ctr_valid = 0;
    if (wide_w <= 0 || !tex || !fbo || extent_w <= 0.0f || extent_h <= 0.0f ||
        (!g_gl.mode.bloom_sources && !s_pfx_depth_on))
        return;
    s_mask_ctr_rb = depth_source_of(fbo);
    if (!s_mask_ctr_rb)
        return;
    texel_rect(tex, extent_w, extent_h, x, y, w, h, &s_mask_ctr_tw, &s_mask_ctr_th, s_mask_ctr);
    // Kept as fractions because the presented width is known only later: offset 53 and width 320
    // in a picture 426 wide give about 0.124 and 0.876.
    s_mask_ctr_x0 = static_cast<float>(wide_off) / static_cast<float>(wide_w);
    s_mask_ctr_x1 = static_cast<float>(wide_off + w) / static_cast<float>(wide_w);
    s_mask_ctr_fbo = fbo;
    s_mask_ctr_valid = 1;
}

// Runs the active stages in order over the picture already in the window's framebuffer, then
// consumes the noted sources. It has to come after the picture is drawn and before the buffers are
// swapped.
void postfx_present(int mask_sources_ok, int real_frame, int x, int y, int w, int h)
{
    if (!g_gl.ctx.gl_context) {
        s_mask_src_valid = 0;
        s_mask_ctr_valid = 0;
        return;
    }
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(g_gl.ctx.window, &dw, &dh);
    // Clips the rectangle to the window: x = -10 with w = 660 leaves x0 = 0 and W = 650, which is
    // then cut at the right edge if the window is narrower.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int W = w + std::min(x, 0), H = h + std::min(y, 0);
    if (x0 + W > dw)
        W = dw - x0;
    if (y0 + H > dh)
        H = dh - y0;
    if (W < 8 || H < 8) {
        s_mask_src_valid = 0;
        s_mask_ctr_valid = 0;
        return;
    }
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The stages expect these off: a scissor or stencil test left on would cut holes into the
    // full-target draws. Code below that turns blending or the stencil test on turns it off again.
    glDisable(GL_BLEND), glDisable(GL_DEPTH_TEST), glDisable(GL_SCISSOR_TEST), glDisable(GL_STENCIL_TEST);
    const float aspect = static_cast<float>(W) / static_cast<float>(H);
    PresentState ps;
    for (int stage = 0; stage < kStages; ++stage) {
        // Generated frames skip both anti-aliasing stages. The setting is tested before the load,
        // so a chain is not read until its effect is on.
        if (!stage_condition(stage) || (!real_frame && stage >= 2) || !pfx_stage_load(stage))
            continue;
        PfxStage& st = s_pfx[stage];
        // A stage that cannot get its mask, or below its depth map, is passed over for this
        // present without being marked failed.
        if (st.chain.uses_mask) {
            if (ps.mask < 0)
                ps.mask = prepare_mask(mask_sources_ok, W, H) ? 1 : 0;
            if (!ps.mask)
                continue;
        }
        if (st.chain.uses_depth) {
            if (ps.depth < 0)
                ps.depth = prepare_depth(mask_sources_ok, W, H) ? 1 : 0;
            if (!ps.depth)
                continue;
        }
        if (stage == 0) {
            // Written into the chain at each present, so a changed setting takes effect without
            // loading the chain again.
            const float strength = s_bloom, thr = s_bloom_thr;
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &strength);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &thr);
        }
        if (!st.start)
            st.start = SDL_GetPerformanceCounter();
        if (!run_stage(stage, real_frame, x0, y0, W, H, aspect))
            continue;
        if (stage == 0)
            ++g_gl.postfx.bloom_passes;
        else if (stage >= 2)
            ++s_paa_passes;
    }
    // The noted sources serve one present. The next one has to note its own, or it falls back on
    // the mask and depth map kept from here.
    s_mask_src_valid = 0;
    s_mask_ctr_valid = 0;
    if (blend)
        glEnable(GL_BLEND);
    if (depth)
        glEnable(GL_DEPTH_TEST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (stencil)
        glEnable(GL_STENCIL_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

void gl_postfx_forget_objects()
{
    // The context that owned these names is gone: forget them without deleting.
    for (PfxStage& st : s_pfx) {
        // Sizes are cleared along with the names: a size that still matched would make run_stage
        // skip the allocation and draw with name 0. The parsed chains stay loaded, and a program
        // name of 0 makes the next run build its pass again.
        std::memset(st.prog, 0, sizeof st.prog);
        std::memset(st.out_tex, 0, sizeof st.out_tex), std::memset(st.out_fbo, 0, sizeof st.out_fbo);
        std::memset(st.down_tex, 0, sizeof st.down_tex), std::memset(st.down_fbo, 0, sizeof st.down_fbo);
        std::memset(st.hist_tex, 0, sizeof st.hist_tex), std::memset(st.hist_fbo, 0, sizeof st.hist_fbo);
        std::memset(st.out_w, 0, sizeof st.out_w), std::memset(st.out_h, 0, sizeof st.out_h);
        std::memset(st.down_w, 0, sizeof st.down_w), std::memset(st.down_h, 0, sizeof st.down_h);
        std::memset(st.hist_w, 0, sizeof st.hist_w), std::memset(st.hist_h, 0, sizeof st.hist_h);
    }
    s_post_copy_tex = 0, s_post_copy_w = s_post_copy_h = 0;
    s_mask_tex = s_mask_fbo = 0, s_mask_w = s_mask_h = 0, s_mask_ok = 0;
    s_depth_tex = s_depth_fbo = 0, s_depth_w = s_depth_h = 0, s_depth_ok = 0;
    for (SourceSlot* s : {&s_smask[0], &s_smask[1], &s_sdepth[0], &s_sdepth[1]})
        *s = SourceSlot{};
    // Zero program names make prepare_mask and prepare_depth build again and look up their uniform
    // locations anew.
    s_mask_prog = s_mask_map_prog = s_depth_map_prog = 0;
    s_mask_src_valid = 0;
    s_mask_ctr_valid = 0;
}

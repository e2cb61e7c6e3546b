// Reprojected in-between frames: the held real frame's scaled copy warped to where the fitted camera
// motion puts its pixels at the generated frame's phase. A kind pass draws the captured triangles into a
// float buffer (inverse depth, kind, view) that says which pixels may move and at what depth; the warp
// pass draws a grid of one cell per native pixel from it, and the resolve pass puts the flat overlay
// elements back from the real frame and fills small moving elements from the frame before it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

namespace {

// ---- the programs ----

// The kind pass: triangles in kind-buffer pixels; the colour is (inverse depth, kind, view, 1) and the
// depth the view-space depth over a far plane of 262144 units, so that nearer surfaces win.
const char* const k_rp_kind_vs = R"(#version 330 core
layout(location = 0) in vec4 a_p;
layout(location = 1) in float a_view;
uniform vec2 u_size;
noperspective out float v_q;
flat out vec2 v_kind_view;
void main()
{
    float q = a_p.z;
    float depth = q > 0.0 ? clamp(1.0 / q / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a_p.xy / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_q = q;
    v_kind_view = vec2(a_p.w, a_view);
}
)";
// Inverse depth changes linearly across the screen, so it is interpolated without perspective.
// Kind and view are whole numbers carried as floats, so they come in flat; a blend between kind 1
// and kind 3 would otherwise read as kind 2 when the later passes round it.
const char* const k_rp_kind_fs = R"(#version 330 core
noperspective in float v_q;
flat in vec2 v_kind_view;
out vec4 frag;
void main() { frag = vec4(v_q, v_kind_view.x, v_kind_view.y, 1.0); }
)";

// The warp pass: six vertices a cell from gl_VertexID, no vertex buffer. Every vertex of a cell reads
// the cell's four corners, so that all six agree on dropping it (all at one point outside the view).
const char* const k_rp_warp_vs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
out vec2 v_grid;
const ivec2 k_order[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
vec4 kind_at(vec2 p)
{
    ivec2 t = clamp(ivec2(floor(p * u_zs)), ivec2(0), ivec2(u_zsize) - 1);
    return texelFetch(u_z, t, 0);
}
vec3 warp(vec2 p, vec4 k)
{
    int v = int(k.z + 0.5);
    vec4 V = u_view[v];
    float Z = 1.0 / k.x;
    vec2 rel = p - u_ox;
    vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
    vec3 M = vec3(dot(u_M[3 * v].xyz, P) + u_M[3 * v].w, dot(u_M[3 * v + 1].xyz, P) + u_M[3 * v + 1].w,
                  dot(u_M[3 * v + 2].xyz, P) + u_M[3 * v + 2].w);
    float z = max(M.z, max(16.0, 0.25 * Z));
    return vec3(V.z * M.x / z + V.x + u_ox.x, V.z * M.y / z + V.y + u_ox.y, z);
}
void main()
{
    int cells_x = int(u_grid.x) - 1;
    int cell = gl_VertexID / 6;
    ivec2 corner = k_order[gl_VertexID % 6];
    vec2 base = vec2(float(cell % cells_x), float(cell / cells_x));
    vec4 k[4];
    vec3 q[4];
    bool keep = true;
    for (int i = 0; i < 4; ++i) {
        k[i] = kind_at(base + vec2(float(i & 1), float(i >> 1)));
        int kind = int(k[i].y + 0.5);
        keep = keep && (kind == 1 || kind == 4) && k[i].x > 0.0 && int(k[i].z + 0.5) == int(k[0].z + 0.5);
    }
    if (keep) {
        for (int i = 0; i < 4; ++i)
            q[i] = warp(base + vec2(float(i & 1), float(i >> 1)), k[i]);
        keep = distance(q[0].xy, q[1].xy) <= 1.5 && distance(q[0].xy, q[2].xy) <= 1.5 &&
               distance(q[1].xy, q[3].xy) <= 1.5 && distance(q[2].xy, q[3].xy) <= 1.5;
    }
    if (!keep) {
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
        v_grid = base;
        return;
    }
    vec3 w = q[corner.x + 2 * corner.y];
    float depth = clamp(w.z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
    gl_Position = vec4(w.xy / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_grid = base + vec2(corner);
}
)";
// v_grid is the place in the source frame, in native pixels, that the moved fragment came from.
// Scaled by u_S it picks one texel with no filtering, clamped at the border. Debug mode 1 shows
// that place as a pattern repeating every 32 texels instead of the picture.
const char* const k_rp_warp_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_grid;
out vec4 frag;
void main()
{
    vec2 s = (u_srcorg + v_grid) * u_S;
    if (u_dbg == 1) {
        frag = vec4(fract(s / 32.0), 0.5, 1.0);
        return;
    }
    frag = texelFetch(u_src, clamp(ivec2(floor(s)), ivec2(0), textureSize(u_src, 0) - 1), 0);
}
)";

// The resolve pass: one triangle over the target rectangle (the scissor keeps it there).
const char* const k_rp_resolve_vs = R"(#version 330 core
void main()
{
    vec2 p = gl_VertexID == 1 ? vec2(3.0, -1.0) : (gl_VertexID == 2 ? vec2(-1.0, 3.0) : vec2(-1.0, -1.0));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Two kind texels cover each native pixel in either direction, hence p * 2.0. Kind 0 is copied
// from the base frame and kind 3 from the older frame when u_has_prev is set, else from the base
// frame too. Kinds 1, 2 and 4 are discarded, so whatever the warp or the first copy left there
// stays. Debug mode 2 paints the kinds instead: 1 black, 2 yellow, 3 magenta, 4 red.
const char* const k_rp_resolve_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 frag;
void main()
{
    vec2 p = (gl_FragCoord.xy - u_org) / u_S;
    vec4 k = texelFetch(u_z, clamp(ivec2(floor(p * 2.0)), ivec2(0), ivec2(u_zsize) - 1), 0);
    int kind = int(k.y + 0.5);
    if (u_dbg == 2) {
        frag = vec4(kind == 1 ? 0.0 : 1.0, kind == 2 ? 1.0 : 0.0, kind == 3 ? 1.0 : (kind == 0 ? 0.5 : 0.0), 1.0);
        return;
    }
    ivec2 s = ivec2(floor((u_srcorg + p) * u_S));
    if (kind == 3 && u_has_prev != 0) {
        frag = texelFetch(u_prev, clamp(s, ivec2(0), textureSize(u_prev, 0) - 1), 0);
    } else if (kind == 3 || kind == 0) {
        frag = texelFetch(u_src, clamp(s, ivec2(0), textureSize(u_src, 0) - 1), 0);
    } else {
        discard;  // the warped picture, or the base copy under it
    }
}
)";

// The initialiser is positional: the vertex and fragment source of the kind, warp and resolve
// pass, in the order in which GlRpSources declares its fields.
GlRpSources s_sources_default = {k_rp_kind_vs, k_rp_kind_fs,    k_rp_warp_vs,
                                 k_rp_warp_fs, k_rp_resolve_vs, k_rp_resolve_fs};

// rp_resources takes all three being non-zero as the sign that the programs, their uniform
// locations and the vertex arrays exist.
GLuint s_rp_zprog = 0, s_rp_wprog = 0, s_rp_rprog = 0;
// The first vertex array and the buffer carry the kind pass's list. s_rp_evao has no attributes:
// the warp and resolve shaders work from gl_VertexID, but a core profile still needs some vertex
// array bound for a draw.
GLuint s_rp_vao = 0, s_rp_vbo = 0, s_rp_evao = 0;
// Read from the environment when the programs are built. Debug 1 acts in the warp shader and 2 in
// the resolve shader; s_rp_noprev stops kind 3 pixels from being taken from the older frame.
i32 s_rp_debug = 0, s_rp_noprev = 0;
// Keeps the method report in rp_resources to one per process run: neither rp_free nor gl_rp_forget
// clears it, so rebuilding the programs does not repeat it.
i32 s_rp_estimator_told = 0;

struct KindLocations {
    GLint size;
};
// The field order must match the list of names in rp_resources, which fills this by position. All
// fields have the same type, so a swapped pair would compile and send values to the wrong
// uniforms.
struct WarpLocations {
    GLint z, zsize, zs, grid, size, ox, view, M, dbias, src, srcorg, S, dbg;
};
// Filled by position in rp_resources as well, so the fields and the list of names there must
// change together.
struct ResolveLocations {
    GLint src, z, prev, has_prev, zsize, org, srcorg, S, dbg;
};
KindLocations s_kl{};
WarpLocations s_wl{};
ResolveLocations s_rl{};

// ---- the kind buffers and working lists ----

GLuint s_rp_ztex = 0, s_rp_zfbo = 0, s_rp_zrb = 0;
// The size the newer frame's buffer was made at. It is set to zero before the buffer is remade and
// filled in after success, so a failed attempt is repeated on the next call.
i32 s_rp_zw = 0, s_rp_zh = 0;
GLuint s_rp_ztex2 = 0, s_rp_zfbo2 = 0, s_rp_zrb2 = 0;
i32 s_rp_zw2 = 0, s_rp_zh2 = 0;
// What each kind buffer's contents were drawn for; 0 means that they must be drawn again. A real
// key cannot be 0, because pair_key adds a width of at least 1 and the older frame's key adds 1
// more.
u64 s_rp_key = 0, s_rp_key2 = 0;

// The kind pass's vertices: x, y (kind-buffer pixels), inverse depth, kind, view.
constexpr u32 kVertexFloats = 5;
// One list serves both kind buffers. Each build sets s_rp_vn back to 0, fills the list and uploads
// it in kind_pass before the other build begins, so the two builds must not overlap. The memory is
// kept from frame to frame.
float* s_rp_v = nullptr;
u32 s_rp_vcap = 0;  // floats
u32 s_rp_vn = 0;    // floats used

// One byte for each captured triangle of the newer frame, non-zero where core_service_fg_hud_match
// marked it against the older frame. classify_newer turns such a flat triangle into kind 3. The
// array is also lent out through g_gl.fg.fg_moved, so it must not be freed without clearing that
// pointer.
u8* s_rp_needle = nullptr;
u32 s_rp_needle_cap = 0, s_rp_needle_n = 0;
float* s_rp_pzr = nullptr;
u32 s_rp_pzr_cap = 0;

// What the newer frame knows about a vertex, found by its id. rp_build_older sorts a table of
// these to give the older frame's vertices a class and a view, since the class table covers the
// newer frame alone.
struct RpVertexIdentity {
    u32 id;
    u8 cls;
    s8 view;
};
RpVertexIdentity* s_rp_vm = nullptr;
u32 s_rp_vm_cap = 0, s_rp_vm_n = 0;

// Per view: (cx, cy, H, has) and the 3 x 4 motions of the newer and older frame.
float s_view[16];
// Four views of three rows of four floats: a row's first three are the rotation part and the
// fourth the translation. The warp shader reads them as u_M[3 * v + row].
float s_M_newer[48], s_M_older[48];

// This gives Z = 1000000, past the 262144 far plane, so the depth clamps to 0.99999: behind every
// nearer surface, yet still in front of the cleared 1.0. At a projection distance of 320, a camera
// step of 1000 units shifts such a pixel by only about 0.32.
constexpr float kFarZ = 1e-6f;  // inverse depth of kind 4: the far plane, moved by rotation alone
// A view whose box covers less than this share of the largest view's box is treated as part of the
// flat overlay, not as scenery. With a largest box of 320 x 240 = 76800 pixels, the limit is
// 11520.
constexpr float kSmallView = 0.15f;

double ms_since(u64 t0) { return static_cast<double>(rt_now_ns() - t0) * 1e-6; }

void delete_program(GLuint* prog)
{
    if (*prog && p_glDeleteProgram)
        p_glDeleteProgram(*prog);
    *prog = 0;
}

// A kind buffer of w x h texels: RGBA32F with a depth-stencil renderbuffer. 0 when incomplete (all freed).
int make_kind_buffer(GLuint* tex, GLuint* rb, GLuint* fbo, int w, int h)
{
    // Whatever the three names held goes first, so the same call serves both the first creation
    // and a change of size.
    gl_delete_fbo(fbo);
    gl_delete_rb(rb);
    gl_delete_tex(tex);
    *tex = make_tex(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (make_fbo(fbo, *tex, *rb))
        return 1;
    gl_delete_fbo(fbo);
    gl_delete_rb(rb);
    gl_delete_tex(tex);
    return 0;
}

// Makes room for `more` further floats, doubling from 0x50000 = 327680 floats, which is 65536
// vertices or 21845 whole triangles. The list may move, so a pointer into it does not outlast a
// push.
int grow_vertices(u32 more)
{
    if (s_rp_vn + more <= s_rp_vcap)
        return 1;
    u32 cap = s_rp_vcap ? s_rp_vcap : 0x50000;
    while (cap < s_rp_vn + more)
        cap *= 2;
    // The result goes into a separate pointer: when realloc fails the old block is still valid,
    // and s_rp_v must keep it so that the list can be used again and freed.
    void* p = std::realloc(s_rp_v, static_cast<size_t>(cap) * sizeof(float));
    if (!p)
        return 0;
    s_rp_v = static_cast<float*>(p);
    s_rp_vcap = cap;
    return 1;
}

// The five floats follow the attribute layout set in rp_resources, a stride of 20 bytes with the
// view at byte 16, and kind_pass reads the kind back from the fourth. A change here must be made
// in all three places.
int push_vertex(float x, float y, float q, int kind, int view)
{
    if (!grow_vertices(kVertexFloats))
        return 0;
    float* v = s_rp_v + s_rp_vn;
    v[0] = x, v[1] = y, v[2] = q, v[3] = static_cast<float>(kind), v[4] = static_cast<float>(view);
    s_rp_vn += kVertexFloats;
    return 1;
}

// The box holds left, top, right, bottom. Each side is held at zero on its own, because two
// negative sides of an inverted box would otherwise multiply to a positive area.
float box_area(const float* b) { return std::max(0.0f, b[2] - b[0]) * std::max(0.0f, b[3] - b[1]); }

// The fit's view whose key is `key` and that holds, or -1.
int valid_view_of_key(const FgFit& fit, u32 key)
{
    for (u32 v = 0; v < fit.views && v < kFgMaxViews; ++v)
        if (fit.view[v].valid && fit.view[v].key == key)
            return static_cast<int>(v);
    return -1;
}

// An id of 0 means that the vertex has no identity. One identified vertex is enough to treat the
// triangle as part of the scene instead of as a flat element.
bool has_identity(const FgPrim& p) { return p.id[0] || p.id[1] || p.id[2]; }

void screen_box(const FgPrim& p, float* bw, float* bh)
{
    *bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    *bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
}

// A rectangle command's kind-0 quad relative to the frame's display origin, shifted by ox; 0 when the
// list cannot grow.
int push_rect(const FgFrame& f, const u32* w, float ox, float max_w, float max_h)
{
    // Words 0 to 3 are left, top, width and height. The position is made relative to the display
    // origin here, while captured triangles are used with their coordinates as they stand. The
    // result is doubled for the kind buffer: a 16-pixel-wide rectangle at x 100 with no shift
    // spans 200 to 232.
    const float rw = static_cast<float>(rt_word_i(w, 2)), rh = static_cast<float>(rt_word_i(w, 3));
    // A rectangle over the limit is left out of the list on purpose and reported as success; 0 is
    // kept for a list that cannot grow.
    if (rw > max_w || rh > max_h)
        return 1;
    const float x0 = static_cast<float>(rt_word_i(w, 0) - f.disp_x) + ox;
    const float y0 = static_cast<float>(rt_word_i(w, 1) - f.disp_y);
    return rp_push_quad(0, 2.0f * x0, 2.0f * y0, 2.0f * (x0 + rw), 2.0f * (y0 + rh));
}

bool is_rect(u16 op) { return op == RT_FLAT_RECT || op == RT_TEXTURED_RECT || op == RT_TEXTURED_RECT_SCALED; }
bool is_polygon(u16 op)
{
    // The range test relies on the triangle opcodes from flat to shaded textured being
    // consecutive; the projected triangle lies apart and is tested by itself.
    return (op >= RT_FLAT_TRIANGLE && op <= RT_SHADED_TEXTURED_TRIANGLE) || op == RT_PROJECTED_TRIANGLE;
}

// The captured triangle of command i, or null.
const FgPrim* prim_of(const FgFrame& f, int i, int* index)
{
    // prim_map goes from command number to captured triangle. Commands past its capacity, negative
    // entries and entries past the captured count all mean that there is no triangle, and
    // walk_frame then passes the command over.
    if (!f.prim_map || i >= f.prim_map_capacity)
        return nullptr;
    const int k = f.prim_map[i];
    if (k < 0 || static_cast<u32>(k) >= f.prims.count)
        return nullptr;
    *index = k;
    return &f.prims.items[k];
}

// One kind and one view go to all three corners. kind_pass depends on this, as it reads the kind
// from the first corner alone, and so does the shader, which passes the pair on flat. Coordinates
// are doubled to kind-buffer pixels after the shift.
int push_triangle(const FgPrim& p, float ox, const float q[3], int kind, int view)
{
    for (int k = 0; k < 3; ++k)
        if (!push_vertex(2.0f * (p.sx[k] + ox), 2.0f * p.sy[k], q[k], kind, view))
            return 0;
    return 1;
}

// Walks a frame's commands in order: rectangles up to max_w x max_h become kind-0 quads, and each polygon
// with a captured triangle goes to `triangle` (prim, index), which returns 0 when the list is full.
template <class Triangle>
int walk_frame(const FgFrame& f, float ox, float max_w, float max_h, Triangle triangle)
{
    // The order of the commands is kept because kind_pass paints unmovable triangles over what is
    // already there, so a later overlay element has to come later in the list.
    for (int i = 0; i < f.count; ++i) {
        u16 op = 0, flags = 0;
        u32 bytes = 0;
        const u8* payload = fg_frame_command(&f, i, &op, &flags, &bytes);
        const u32* w = reinterpret_cast<const u32*>(payload);
        if (is_rect(op)) {
            // Sixteen bytes are the four words that push_rect reads; a shorter payload is passed
            // over.
            if (bytes >= 16 && !push_rect(f, w, ox, max_w, max_h))
                return 0;
            continue;
        }
        int index = 0;
        const FgPrim* p = is_polygon(op) ? prim_of(f, i, &index) : nullptr;
        if (p && !triangle(*p, index))
            return 0;
    }
    return 1;
}

// The newer frame's triangles and rectangles, classified; 0 when the list cannot grow.
int classify_newer(const FgFrame& f, float ox, float a_max, float pz_scale)
{
    const GlFgFitScratch& fs = g_gl.fg.fg_fit;
    const FgFit& fit = fs.fit;
    // The table holds three entries per triangle. If it is too short for this frame it is not
    // used: no vertex then counts as usable, and only flat triangles with depths can still become
    // kind 1.
    const FgVertexClass* classes = fs.classes && fs.classes_n >= 3 * f.prims.count ? fs.classes : nullptr;
    return walk_frame(f, ox, 1e30f, 1e30f, [&](const FgPrim& p, int index) {
        const FgVertexClass* vc = classes ? classes + 3 * index : nullptr;
        // An object vertex may follow the camera motion like scenery unless its triangle belongs
        // to the car. The usable test below also wants a view depth of at least 1, which keeps the
        // later 1 / Z finite and at most 1.
        const bool car = rp_is_car(&f.prims, index) != 0;
        const auto usable = [&](int k) {
            return vc && (vc[k].cls == FG_CLASS_CAMERA || (vc[k].cls == FG_CLASS_OBJECT && !car)) &&
                   p.view[3 * k + 2] >= 1.0f;
        };
        int view = -1;
        float q[3] = {0, 0, 0};
        const bool all_usable = usable(0) && usable(1) && usable(2);
        // Kind 1 needs one view for the whole triangle, since a single motion and a single centre
        // apply to it. The view must also have a valid fit and a centre that fit_view_centres
        // could measure.
        if (all_usable && vc[0].view >= 0 && vc[0].view < kFgMaxViews && vc[1].view == vc[0].view &&
            vc[2].view == vc[0].view && s_view[4 * vc[0].view + 3] > 0.0f && fit.view[vc[0].view].valid) {
            view = vc[0].view;
            for (int k = 0; k < 3; ++k)
                q[k] = 1.0f / p.view[3 * k + 2];
        } else if (!has_identity(p) && p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f) {
            // A flat triangle with its own depths can still move with the scene. Its view is found
            // by key, and pz_scale turns its depths into view-space units: with a scale of 4, a
            // depth of 1000 becomes Z = 4000 and q = 0.00025.
            const int v = valid_view_of_key(fit, p.view_key);
            if (v >= 0 && s_view[4 * v + 3] > 0.0f) {
                view = v;
                for (int k = 0; k < 3; ++k)
                    q[k] = 1.0f / (p.depth[k] * pz_scale);
            }
        }
        // A triangle that qualifies but lies in a small view is not returned here; it goes on to
        // the kinds below.
        if (view >= 0 && box_area(fit.view[view].box) >= kSmallView * a_max)
            return push_triangle(p, ox, q, 1, view);
        const float zero[3] = {0, 0, 0};
        // With no usable vertex there is no box to measure, so the view counts as big. An
        // identified triangle then becomes kind 4 or 2 instead of dropping to the flat kinds.
        int known = -1;  // the view of the first usable vertex
        for (int k = 0; k < 3 && known < 0; ++k)
            if (usable(k) && vc[k].view >= 0 && vc[k].view < kFgMaxViews)
                known = vc[k].view;
        const bool big_view = known < 0 || box_area(fit.view[known].box) >= kSmallView * a_max;
        int kind = 0;
        int kind_view = 0;
        const float* kq = zero;
        const float far[3] = {kFarZ, kFarZ, kFarZ};
        if (has_identity(p) && big_view) {
            float bw = 0, bh = 0;
            screen_box(p, &bw, &bh);
            int first = -1;
            for (int k = 0; k < 3 && first < 0; ++k)
                if (vc && vc[k].view >= 0 && vc[k].view < kFgMaxViews)
                    first = vc[k].view;
            // A large identified triangle that cannot be warped at its own depth is moved as if it
            // were at the far plane, so it turns with the camera. A size of 100 x 20 is enough,
            // since one side over its limit counts. A smaller one becomes kind 2, which both later
            // passes leave alone, so the base copy or the other frame's warp shows there.
            if ((bw > 96.0f || bh > 64.0f) && first >= 0 && fit.view[first].valid && s_view[4 * first + 3] > 0.0f) {
                kind = 4, kind_view = first, kq = far;
            } else {
                kind = 2;
            }
        } else {
            // An identified triangle in a small view comes here too, together with the flat ones.
            // Kind 3 asks for the older frame's pixels, kind 0 for the base frame's.
            kind = s_rp_needle && static_cast<u32>(index) < s_rp_needle_n && s_rp_needle[index] ? 3 : 0;
        }
        return push_triangle(p, ox, kq, kind, kind_view);
    });
}

// Kind-0 marks over the small flat elements of a frame that the warp must not move.
int protect(const FgFrame& f, float ox, float a_max, bool newer)
{
    // A frame that is not valid adds no marks, and that counts as success.
    if (!f.valid)
        return 1;
    const float zero[3] = {0, 0, 0};
    // The limits of 160 x 120 keep large flat rectangles from being marked a second time.
    // classify_newer has already entered them in command order; repeated after the scene, they
    // would cover triangles drawn over them.
    return walk_frame(f, ox, 160.0f, 120.0f, [&](const FgPrim& p, int index) {
        float bw = 0, bh = 0;
        screen_box(p, &bw, &bh);
        const float area_w = p.box[2] - p.box[0], area_h = p.box[3] - p.box[1];
        bool mark = (!has_identity(p) && bw <= 160.0f && bh <= 120.0f) ||
                    (area_w > 0 && area_h > 0 && area_w * area_h < kSmallView * a_max);
        // A moved element of the newer frame stays kind 3, so that the older frame fills it.
        if (newer && !has_identity(p) && s_rp_needle && static_cast<u32>(index) < s_rp_needle_n && s_rp_needle[index])
            mark = false;
        return mark ? push_triangle(p, ox, zero, 0, 0) : 1;
    });
}

// Draws the kind list into a kind buffer: runs of warpable triangles with depth test and writes, the
// rest painted over in order.
void kind_pass(GLuint fbo, int w2, int h2)
{
    // Expects scissor and blending to be off, as fg_reproject leaves them: a scissor would cut the
    // clear and the draws, and blending would mix the stored depths and kinds.
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w2, h2);
    // A pixel that no triangle covers ends up as kind 0 with inverse depth 0, so it is not warped
    // and comes from the base frame.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (s_rp_vn > 0) {
        p_glUseProgram(s_rp_zprog);
        p_glUniform2f(s_kl.size, static_cast<float>(w2), static_cast<float>(h2));
        p_glBindVertexArray(s_rp_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s_rp_vn * sizeof(float)), s_rp_v, GL_STREAM_DRAW);
        glEnable(GL_DEPTH_TEST);
        const u32 tris = s_rp_vn / (3 * kVertexFloats);
        const auto warpable = [](u32 t) {
            const int kind = static_cast<int>(s_rp_v[t * 3 * kVertexFloats + 3]);
            return kind == 1 || kind == 4;
        };
        // Runs keep the list's order with few draw calls: kinds 1, 4, 1, 0, 2, 1 become three
        // draws, of three, two and one triangles. Warpable runs sort themselves by depth. The
        // others paint over without writing depth, so a later warpable triangle competes with the
        // scene's depth beneath, not with the mark on top.
        for (u32 t = 0; t < tris;) {
            const bool group = warpable(t);
            u32 end = t + 1;
            while (end < tris && warpable(end) == group)
                ++end;
            glDepthFunc(group ? GL_LESS : GL_ALWAYS);
            glDepthMask(group ? GL_TRUE : GL_FALSE);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(3 * t), static_cast<GLsizei>(3 * (end - t)));
            t = end;
        }
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The copy entry of a captured frame (by slot), or -1.
int copy_of(const FgFrame* frame)
{
    // The copy table remembers frames by slot. An entry counts only while it has a framebuffer,
    // and a null frame or one without a slot has no copy.
    const int slot = frame ? gl_fg_slot_of(frame) : -1;
    if (slot < 0)
        return -1;
    const GlRpCopies& c = g_gl.fg.rp_ls;
    for (int side = 0; side < 2; ++side)
        if (c.li[side] == slot && c.fbo[side])
            return side;
    return -1;
}

void bind_unit(int unit, GLuint tex)
{
    p_glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

// One warp draw of the copy `src` with kind buffer `ztex` and the motions `M`.
void warp_draw(GLuint src, GLuint ztex, const float* M, int w, int h)
{
    // Unit 0 is bound last and stays the active one. The 12 vectors are three rows for each of
    // four views, and six vertices a cell make 460800 for a 320 x 240 picture.
    bind_unit(1, ztex);
    bind_unit(0, src);
    p_glUniform4fv(s_wl.M, 12, M);
    glDrawArrays(GL_TRIANGLES, 0, 6 * w * h);
}

}  // namespace

// The programs' sources start as the built-in ones; tests put others in.
const bool s_rp_sources_set = (g_gl.fg.rp_sources = s_sources_default, true);

int rp_float_cmp(const void* a, const void* b)
{
    const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Ids are compared, not subtracted: an unsigned difference turned into an int would take the wrong
// sign for ids far apart. qsort and bsearch in rp_build_older must both use this order.
int rp_vm_cmp(const void* a, const void* b)
{
    const u32 x = static_cast<const RpVertexIdentity*>(a)->id, y = static_cast<const RpVertexIdentity*>(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The factor from a primitive's own depth to view-space Z: the median of Z / depth over the
// vertices that have an identity and both values. The median keeps a few odd vertices from
// shifting it. With fewer than 16 samples, no frame or no memory, the answer is 1.
float rp_pz_scale(const FgFrame* frame)
{
    if (!frame)
        return 1.0f;
    u32 n = 0;
    for (u32 i = 0; i < frame->prims.count; ++i) {
        const FgPrim& p = frame->prims.items[i];
        for (int k = 0; k < 3; ++k) {
            const float Z = p.view[3 * k + 2], d = p.depth[k];
            if (!p.id[k] || Z < 1.0f || d < 1.0f)
                continue;
            if (!gl_fg_grow(reinterpret_cast<void**>(&s_rp_pzr), &s_rp_pzr_cap, n + 1, sizeof(float)))
                return 1.0f;
            s_rp_pzr[n++] = Z / d;
        }
    }
    if (n < 16)
        return 1.0f;
    std::qsort(s_rp_pzr, n, sizeof(float), rp_float_cmp);
    return s_rp_pzr[n / 2];
}

int rp_push_quad(int count, float x0, float y0, float x1, float y1)
{
    (void)count;  // the list's own length counts
    // Room for all six vertices is made at once, so the pushes below cannot fail halfway and leave
    // part of a triangle, which would shift every triangle after it.
    if (!grow_vertices(6 * kVertexFloats))
        return 0;
    push_vertex(x0, y0, 0, 0, 0);
    push_vertex(x1, y0, 0, 0, 0);
    push_vertex(x0, y1, 0, 0, 0);
    push_vertex(x1, y0, 0, 0, 0);
    push_vertex(x1, y1, 0, 0, 0);
    push_vertex(x0, y1, 0, 0, 0);
    return 1;
}

int rp_resources()
{
    if (s_rp_zprog && s_rp_wprog && s_rp_rprog)
        return 1;
    if (!s_rp_estimator_told) {
        s_rp_estimator_told = 1;
        core_service_fg_set_method(gl_renderer_frame_generation_method());
        core_service_fg_cost_cold(4);
    }
    const GlRpSources& src = g_gl.fg.rp_sources;
    s_rp_rprog = build_program_ex(src.resolve_vs, src.resolve_fs, 0);
    s_rp_zprog = build_program_ex(src.kind_vs, src.kind_fs, 0);
    s_rp_wprog = build_program_ex(src.warp_vs, src.warp_fs, 0);
    // p_glUniform4fv is checked with the programs because the warp cannot receive its views and
    // motions without it.
    if (!s_rp_rprog || !s_rp_zprog || !s_rp_wprog || !p_glUniform4fv) {
        // Without all three passes there is no reprojection: the method switches itself off and the
        // generated frames are replayed.
        delete_program(&s_rp_rprog);
        delete_program(&s_rp_zprog);
        delete_program(&s_rp_wprog);
        gl_fg_reproject_off();
        return 0;
    }
    const auto at = [](GLuint prog, const char* name) { return p_glGetUniformLocation(prog, name); };
    s_kl.size = at(s_rp_zprog, "u_size");
    const GLuint wp = s_rp_wprog;
    s_wl = WarpLocations{at(wp, "u_z"),      at(wp, "u_zsize"), at(wp, "u_zs"), at(wp, "u_grid"),  at(wp, "u_size"),
                         at(wp, "u_ox"),     at(wp, "u_view"),  at(wp, "u_M"),  at(wp, "u_dbias"), at(wp, "u_src"),
                         at(wp, "u_srcorg"), at(wp, "u_S"),     at(wp, "u_dbg")};
    const GLuint rp = s_rp_rprog;
    s_rl =
        ResolveLocations{at(rp, "u_src"), at(rp, "u_z"),      at(rp, "u_prev"), at(rp, "u_has_prev"), at(rp, "u_zsize"),
                         at(rp, "u_org"), at(rp, "u_srcorg"), at(rp, "u_S"),    at(rp, "u_dbg")};
    const char* dbg = psx_env_value("PSX_RP_DEBUG");
    s_rp_debug = dbg ? std::atoi(dbg) : 0;
    const char* noprev = psx_env_value("PSX_RP_NOPREV");
    s_rp_noprev = noprev && noprev[0] && noprev[0] != '0' ? 1 : 0;
    p_glGenVertexArrays(1, &s_rp_vao);
    p_glGenBuffers(1, &s_rp_vbo);
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    p_glEnableVertexAttribArray(0);
    // Attribute 0 takes x, y, inverse depth and kind; attribute 1 takes the view, 16 bytes in. The
    // vertex array remembers the buffer bound at this moment, so s_rp_vbo must be bound first.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, nullptr);
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(16));
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glGenVertexArrays(1, &s_rp_evao);
    return 1;
}

int rp_build_older(const FgFrame* newer, const FgFrame* older, float ox, int w2, int h2, float a_max)
{
    // Returns 1 when the older frame's kind buffer has been drawn. A 0 is no failure of the whole
    // picture: the caller then warps from the newer frame alone.
    if (!older || !older->valid || !older->prim_map || !newer)
        return 0;
    const GlFgFitScratch& fs = g_gl.fg.fg_fit;
    const FgFit& fit = fs.fit;
    const FgVertexClass* classes = fs.classes && fs.classes_n >= 3 * newer->prims.count ? fs.classes : nullptr;
    s_rp_vm_n = 0;
    // An id shared by several triangles is entered once for each use, and the search below may
    // find any of those entries.
    for (u32 i = 0; classes && i < newer->prims.count; ++i)
        for (int k = 0; k < 3; ++k) {
            const u32 id = newer->prims.items[i].id[k];
            if (!id)
                continue;
            if (!gl_fg_grow(reinterpret_cast<void**>(&s_rp_vm), &s_rp_vm_cap, s_rp_vm_n + 1, sizeof(RpVertexIdentity)))
                return 0;
            s_rp_vm[s_rp_vm_n++] = RpVertexIdentity{id, classes[3 * i + k].cls, classes[3 * i + k].view};
        }
    if (s_rp_vm_n > 0)  // with no identity gathered the table may not exist yet, and qsort wants a real one
        std::qsort(s_rp_vm, s_rp_vm_n, sizeof(RpVertexIdentity), rp_vm_cmp);
    if (w2 != s_rp_zw2 || h2 != s_rp_zh2) {
        // Zeroed first, so that after a failed allocation the size test does not take the old size
        // for a living buffer.
        s_rp_zw2 = s_rp_zh2 = 0;
        if (!make_kind_buffer(&s_rp_ztex2, &s_rp_zrb2, &s_rp_zfbo2, w2, h2))
            return 0;
        s_rp_zw2 = w2, s_rp_zh2 = h2;
    }
    const float scale = rp_pz_scale(older);
    // Starts the shared list again. The newer frame's triangles are already drawn into their own
    // buffer by now.
    s_rp_vn = 0;
    const FgFrame& f = *older;
    const float zero[3] = {0, 0, 0}, far[3] = {kFarZ, kFarZ, kFarZ};
    const int built = walk_frame(f, ox, 1e30f, 1e30f, [&](const FgPrim& p, int) {
        const int key_view = valid_view_of_key(fit, p.view_key);
        int views[3] = {-1, -1, -1};
        bool moving = false, chained = true;
        // The loop stops at the first vertex found as an object in the newer frame, which makes
        // the triangle moving. A vertex with no identity or a depth under 1 ends it too, as the
        // triangle then cannot be placed by its vertices. An id that the newer frame lacks takes
        // the view of the triangle's own key.
        for (int k = 0; k < 3 && !moving; ++k) {
            if (!p.id[k] || p.view[3 * k + 2] < 1.0f) {
                chained = false;
                break;
            }
            RpVertexIdentity probe{p.id[k], 0, 0};
            const auto* hit = static_cast<const RpVertexIdentity*>(
                std::bsearch(&probe, s_rp_vm, s_rp_vm_n, sizeof(RpVertexIdentity), rp_vm_cmp));
            if (hit && hit->cls == FG_CLASS_OBJECT)
                moving = true;
            views[k] = hit ? hit->view : key_view;
            if (k > 0 && views[k] != views[0])
                chained = false;
        }
        int kind = 0, view = 0;
        const float* q = zero;
        float depth_q[3] = {0, 0, 0};
        // The same size limits as for the newer frame: a large moving triangle goes to the far
        // plane, a small one becomes kind 2. Kind 3 does not arise here, because the older frame
        // is itself the source for those pixels.
        if (moving) {
            float bw = 0, bh = 0;
            screen_box(p, &bw, &bh);
            if ((bw > 96.0f || bh > 64.0f) && key_view >= 0)
                kind = 4, view = key_view, q = far;
            else
                kind = 2;
        } else if (chained && views[0] >= 0 && views[0] < kFgMaxViews && fit.view[views[0]].valid) {
            // In a small view the triangle keeps kind 0, like the overlay; the flat-depth branch
            // below is not tried for it.
            if (box_area(fit.view[views[0]].box) >= kSmallView * a_max) {
                kind = 1, view = views[0];
                for (int k = 0; k < 3; ++k)
                    depth_q[k] = 1.0f / p.view[3 * k + 2];
                q = depth_q;
            }
        } else if (!has_identity(p) && p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f &&
                   key_view >= 0) {
            if (box_area(fit.view[key_view].box) >= kSmallView * a_max) {
                kind = 1, view = key_view;
                for (int k = 0; k < 3; ++k)
                    depth_q[k] = 1.0f / (p.depth[k] * scale);
                q = depth_q;
            }
        }
        return push_triangle(p, ox, q, kind, view);
    });
    if (!built)
        return 0;
    kind_pass(s_rp_zfbo2, w2, h2);
    return 1;
}

namespace {

// The views' projection centres and distances, from the newer frame's camera-class vertices, into s_view.
void fit_view_centres(const FgFrame* newer, const FgVertexClass* classes)
{
    // Each sample solves sx = X * H / Z + cx for the centre: with X = 100, H = 320, Z = 1000 and
    // sx = 192, cx is 192 - 32 = 160. The mean over all camera vertices of a view evens out the
    // rounding of single screen positions.
    double sum[4][3] = {};
    u32 samples[4] = {};
    for (u32 i = 0; classes && i < newer->prims.count; ++i) {
        const FgPrim& p = newer->prims.items[i];
        for (int k = 0; k < 3; ++k) {
            const FgVertexClass& c = classes[3 * i + k];
            const float X = p.view[3 * k], Y = p.view[3 * k + 1], Z = p.view[3 * k + 2], H = p.h[k];
            if (c.cls != FG_CLASS_CAMERA || c.view < 0 || c.view >= kFgMaxViews || Z < 1.0f || !(H > 0.0f))
                continue;
            sum[c.view][0] += p.sx[k] - X * H / Z;
            sum[c.view][1] += p.sy[k] - Y * H / Z;
            sum[c.view][2] += H;
            ++samples[c.view];
        }
    }
    for (int v = 0; v < 4; ++v) {
        float* r = s_view + 4 * v;
        if (samples[v] > 0) {
            r[0] = static_cast<float>(sum[v][0] / samples[v]);
            r[1] = static_cast<float>(sum[v][1] / samples[v]);
            r[2] = static_cast<float>(sum[v][2] / samples[v]);
            r[3] = 1.0f;
        } else {
            // The last value, 0, tells classify_newer that the centre is unknown. The distance is
            // 1 and not 0 because the warp shader divides by it.
            r[0] = r[1] = 0.0f, r[2] = 1.0f, r[3] = 0.0f;
        }
    }
}

// The measure for kSmallView. Views count here even when their fit is not valid, and a fit without
// views gives 0.
float largest_view_area(const FgFit& fit)
{
    float a_max = 0.0f;
    for (u32 v = 0; v < fit.views && v < kFgMaxViews; ++v)
        a_max = std::max(a_max, box_area(fit.view[v].box));
    return a_max;
}

// The renderer's state the passes change: the viewport, the three texture units they bind and the tests.
struct SavedGlState {
    GLint viewport[4];
    GLint active;
    GLint bound[3];
    GLboolean scissor, blend, stencil;
};

// Walks through units 0 to 2 and leaves unit 2 active, so restore_units has to set the active unit
// as well as the bindings.
SavedGlState save_gl_state()
{
    SavedGlState s{};
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
    for (int unit = 0; unit < 3; ++unit) {
        p_glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound[unit]);
    }
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    s.stencil = glIsEnabled(GL_STENCIL_TEST);
    return s;
}

void restore_units(const SavedGlState& s)
{
    for (int unit = 2; unit >= 0; --unit)
        bind_unit(unit, static_cast<GLuint>(s.bound[unit]));
    p_glActiveTexture(static_cast<GLenum>(s.active));
}

// The renderer's state put back after the passes (or a fall-back half way): the default framebuffer bound.
void restore_gl_state(const SavedGlState& s)
{
    restore_units(s);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (s.scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    // Blending and stencil need no else branch: fg_reproject turned both off and warp_pair turns
    // the stencil off again, so they are off at this point. The scissor can be on or off,
    // depending on how far the passes came.
    if (s.blend)
        glEnable(GL_BLEND);
    if (s.stencil)
        glEnable(GL_STENCIL_TEST);
}

// What the newer frame's kind buffer was made for: the flip, the frame's slot and the width.
u64 pair_key(const FgFrame* newer, int w)
{
    // Slots 0 to 3 and widths below 1024 each have their own place under the flip count: flip 5,
    // slot 2 and width 320 give 20480 + 2048 + 320 = 22848. The height is not part of the key;
    // newer_kind_buffer compares it separately.
    const int slot = gl_fg_slot_of(newer);
    return g_gl.fg.shared.flips.load(std::memory_order_relaxed) * 4096 + static_cast<u64>(slot) * 1024 +
           static_cast<u64>(w);
}

// The newer frame's kind buffer, kept while the pair and the size stay; false when it cannot be made.
bool newer_kind_buffer(const FgFrame* newer, const FgFrame* older, u64 key, float ox, int w2, int h2, float a_max)
{
    const u64 t0 = rt_now_ns();
    // Several generated frames between the same two real ones share the buffer, since the kinds do
    // not depend on the phase; only the motions do.
    if (key != s_rp_key || w2 != s_rp_zw || h2 != s_rp_zh) {
        if (w2 != s_rp_zw || h2 != s_rp_zh) {
            s_rp_zw = s_rp_zh = 0;
            s_rp_key = 0;
            core_service_fg_cost_cold(3);
            if (!make_kind_buffer(&s_rp_ztex, &s_rp_zrb, &s_rp_zfbo, w2, h2))
                return false;
            s_rp_zw = w2, s_rp_zh = h2;
        }
        const u32 n = newer->prims.count;
        // One byte more than needed is asked for, so a frame without triangles still gets an
        // array. The flags are cleared before matching and stay zero when there is no valid older
        // frame.
        if (!gl_fg_grow(reinterpret_cast<void**>(&s_rp_needle), &s_rp_needle_cap, n + 1, 1))
            return false;
        s_rp_needle_n = n;
        std::memset(s_rp_needle, 0, n);
        if (older && older->valid)
            core_service_fg_hud_match(&newer->prims, &older->prims, 24.0f, s_rp_needle);
        const float scale = rp_pz_scale(newer);
        g_gl.fg.shared.pz_scale.store(scale, std::memory_order_relaxed);
        s_rp_vn = 0;
        // Cleared before the build and set after the draw. If the list cannot grow halfway, the
        // next call builds again instead of reusing a buffer drawn for another pair.
        s_rp_key = 0;
        // The order matters: the scene goes in first, then the marks of both frames are painted
        // over it. The older frame's marks are shifted by the difference of the wide margins to
        // line up with the newer picture: margins of 0 and 40 with ox = 40 give a shift of 0.
        if (!classify_newer(*newer, ox, a_max, scale) || !protect(*newer, ox, a_max, true) ||
            (older && !protect(*older, static_cast<float>(older->wide_margin - newer->wide_margin) + ox, a_max, false)))
            return false;
        kind_pass(s_rp_zfbo, w2, h2);
        s_rp_key = key;
        g_gl.fg.shared.rp_zn.store(s_rp_vn / kVertexFloats, std::memory_order_relaxed);
        g_gl.fg.shared.rp_t_z.store(ms_since(t0), std::memory_order_relaxed);
    }
    // Set on every successful call, because growing the array may have moved it.
    g_gl.fg.fg_moved = s_rp_needle;
    g_gl.fg.fg_moved_n = s_rp_needle_n;
    return true;
}

// The older frame's kind buffer, for the holes and the older half of the phases; false when the pair
// warps from the newer frame alone.
bool older_kind_buffer(const FgFrame* newer, const FgFrame* older, u64 key, double t, int theirs, float ox, int w2,
                       int h2, float a_max)
{
    // Near phase 1 the newer frame is shown almost as it is, so the older one is not needed.
    // Different wide margins rule it out too, as one shift ox has to fit both pictures.
    if (!(older && t < 0.999 && theirs >= 0 && older->valid && older->wide_margin == newer->wide_margin))
        return false;
    // Built on the newer frame's key, so a new pair makes this buffer stale as well. The older
    // slot fits below the step of 8, and the added 1 keeps the value from being 0.
    const u64 key2 = static_cast<u64>(gl_fg_slot_of(older)) + key * 8 + 1;
    if (key2 == s_rp_key2 && w2 == s_rp_zw2 && h2 == s_rp_zh2)
        return true;
    const int ok = rp_build_older(newer, older, ox, w2, h2, a_max);
    s_rp_key2 = ok ? key2 : 0;
    return ok != 0;
}

// Each view's affine placement at phase t, for the newer frame and (when used) the older one.
void view_affines(const FgFit& fit, double t, bool use_older)
{
    // A view without a motion keeps a zero matrix. The shader then sends all corners of its cells
    // to the same point, so they cover no pixels and the base copy shows through.
    std::memset(s_M_newer, 0, sizeof s_M_newer);
    std::memset(s_M_older, 0, sizeof s_M_older);
    for (u32 v = 0; v < fit.views && v < kFgMaxViews; ++v) {
        float m[9], tr[3];
        if (core_service_fg_view_affine(&fit, static_cast<int>(v), t, m, tr))
            for (int r = 0; r < 3; ++r) {
                float* row = s_M_newer + 12 * v + 4 * r;
                row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = tr[r];
            }
        if (use_older && core_service_fg_view_affine_older(&fit, static_cast<int>(v), t, m, tr))
            for (int r = 0; r < 3; ++r) {
                float* row = s_M_older + 12 * v + 4 * r;
                row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = tr[r];
            }
    }
}

// Which copies of the pair a warp draws from: the newer frame's (mine), the older one's (theirs, -1
// without it) and the one the warp starts from.
struct WarpPair {
    // base_older says which frame lies underneath, and use_older whether the older kind buffer is
    // ready. They can differ: at t = 0.3 with a failed older buffer, the older copy is underneath
    // but warp and resolve both work from the newer frame.
    int mine, theirs;
    bool base_older, use_older;
};

// The warp: the base frame first, then the other one into what the first left empty.
void warp_pair(const GlRpCopies& c, const WarpPair& pair, double t, u32 target_fbo, int x, int y, int w, int h,
               float ox, int S)
{
    const int w2 = 2 * w, h2 = 2 * h;
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    glViewport(x * S, y * S, w * S, h * S);
    glScissor(x * S, y * S, w * S, h * S);
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the write masks and the scissor, so the masks are opened before it, and the
    // scissor limits the clear to the target rectangle.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_STENCIL_TEST);
    p_glUseProgram(s_rp_wprog);
    p_glUniform1i(s_wl.src, 0);
    p_glUniform1i(s_wl.z, 1);
    p_glUniform2f(s_wl.zsize, static_cast<float>(w2), static_cast<float>(h2));
    p_glUniform1f(s_wl.zs, 2.0f);
    // Corners, not cells: w cells need w + 1 grid points, and the shader takes one off again to
    // find a cell's row and column.
    p_glUniform2f(s_wl.grid, static_cast<float>(w + 1), static_cast<float>(h + 1));
    p_glUniform2f(s_wl.size, static_cast<float>(w), static_cast<float>(h));
    p_glUniform2f(s_wl.ox, ox, 0.0f);
    p_glUniform4fv(s_wl.view, 4, s_view);
    p_glUniform2f(s_wl.srcorg, 0.0f, 0.0f);
    p_glUniform1f(s_wl.S, static_cast<float>(S));
    p_glUniform1i(s_wl.dbg, s_rp_debug);
    p_glUniform1f(s_wl.dbias, 0.0f);
    p_glBindVertexArray(s_rp_evao);
    const bool first_older = pair.base_older && pair.use_older;
    // Phase 0 is the older frame itself. At t up to 0.001 with the older frame in use, neither
    // draw runs and the base copy stands unmoved.
    if (!(t <= 0.001 && pair.use_older)) {
        // Each pixel the first frame covers gets stencil 1, which is how the second draw knows the
        // holes.
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        if (first_older)
            warp_draw(c.tex[pair.theirs], s_rp_ztex2, s_M_older, w, h);
        else
            warp_draw(c.tex[pair.mine], s_rp_ztex, s_M_newer, w, h);
        g_gl.fg.shared.rp_warp_draws.fetch_add(1, std::memory_order_relaxed);
    }
    if (t > 0.001 && pair.use_older) {
        // The second frame fills the pixels with stencil 0 and sorts among its own cells, so the
        // first frame's depths are cleared. The stencil mask is closed because the replace
        // operation from the first draw is still set.
        glClear(GL_DEPTH_BUFFER_BIT);
        glStencilFunc(GL_EQUAL, 0, 0xFF);
        glStencilMask(0x00);
        if (first_older)
            warp_draw(c.tex[pair.mine], s_rp_ztex, s_M_newer, w, h);
        else
            warp_draw(c.tex[pair.theirs], s_rp_ztex2, s_M_older, w, h);
        glStencilMask(0xFF);
        g_gl.fg.shared.rp_warp_draws.fetch_add(1, std::memory_order_relaxed);
    }
    // Leaves neutral stencil settings and an empty depth buffer behind. The scissor stays on and
    // s_rp_evao stays bound, and resolve_pair uses both.
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// The resolve: flat elements from the base frame, small moved ones from the older frame.
void resolve_pair(const GlRpCopies& c, const WarpPair& pair, int x, int y, int w, int h, int S)
{
    p_glUseProgram(s_rp_rprog);
    const bool base_is_older_buffer = pair.base_older && pair.use_older;
    // Unit 2 gets the newer copy when there is no older one, so the sampler has a texture even
    // when u_has_prev is 0.
    bind_unit(2, pair.theirs >= 0 ? c.tex[pair.theirs] : c.tex[pair.mine]);
    // The kind buffer and the copy on unit 0 must come from the same frame; otherwise the overlay
    // would be cut out by the other frame's outlines.
    bind_unit(1, base_is_older_buffer ? s_rp_ztex2 : s_rp_ztex);
    bind_unit(0, c.tex[base_is_older_buffer ? pair.theirs : pair.mine]);
    p_glUniform1i(s_rl.src, 0);
    p_glUniform1i(s_rl.z, 1);
    p_glUniform1i(s_rl.prev, 2);
    // Moved elements are taken from the older frame only when the base is the newer one. With the
    // older frame as base, its copy already shows them at their older place.
    p_glUniform1i(s_rl.has_prev, !pair.base_older && pair.theirs >= 0 && !s_rp_noprev ? 1 : 0);
    p_glUniform2f(s_rl.zsize, static_cast<float>(2 * w), static_cast<float>(2 * h));
    p_glUniform2f(s_rl.org, static_cast<float>(x * S), static_cast<float>(y * S));
    p_glUniform2f(s_rl.srcorg, 0.0f, 0.0f);
    p_glUniform1f(s_rl.S, static_cast<float>(S));
    p_glUniform1i(s_rl.dbg, s_rp_debug);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

int fg_reproject(const FgFrame* newer, const FgFrame* older, double t, u32 target_fbo, int x, int y, int w, int h,
                 float ox, int S)
{
    // rp_resources comes last, so nothing is built for an empty rectangle or a missing frame. A
    // return here changes no saved state and is not counted as a fall-back.
    if (w < 1 || h < 1 || !newer || !rp_resources())
        return 0;
    const FgFit& fit = g_gl.fg.fg_fit.fit;
    const GlFgFitScratch& fs = g_gl.fg.fg_fit;
    fit_view_centres(newer, fs.classes && fs.classes_n >= 3 * newer->prims.count ? fs.classes : nullptr);
    const float a_max = largest_view_area(fit);

    const SavedGlState saved = save_gl_state();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    const auto fall_back = [&] {
        restore_gl_state(saved);
        g_gl.fg.shared.reproject_fallback.fetch_add(1, std::memory_order_relaxed);
        return 0;
    };

    const GlRpCopies& c = g_gl.fg.rp_ls;
    WarpPair pair{copy_of(newer), copy_of(older), false, false};
    // The copy must match the target in scale and in pixel size, since the shaders turn native
    // pixels into texels with S alone.
    if (pair.mine < 0 || c.S[pair.mine] != S || c.w[pair.mine] != w * S || c.h[pair.mine] != h * S)
        return fall_back();
    if (pair.theirs >= 0 && (c.w[pair.theirs] != c.w[pair.mine] || c.h[pair.theirs] != c.h[pair.mine]))
        pair.theirs = -1;
    // The nearer frame in time is the base, so its pixels travel the shorter way. An exact 0.5
    // goes to the newer frame.
    pair.base_older = pair.theirs >= 0 && t < 0.5;
    // This lies under everything and shows wherever neither warp nor resolve writes. A fall-back
    // after this point leaves it in the target.
    fg_blit2(c.fbo[pair.base_older ? pair.theirs : pair.mine], target_fbo, 0, 0, x * S, y * S, w * S, h * S);

    const int w2 = 2 * w, h2 = 2 * h;
    const u64 key = pair_key(newer, w);
    // The newer buffer comes before the older one: both builds use the same vertex list, and the
    // older frame's key is derived from this one.
    if (!newer_kind_buffer(newer, older, key, ox, w2, h2, a_max))
        return fall_back();
    const u64 t1 = rt_now_ns();
    pair.use_older = older_kind_buffer(newer, older, key, t, pair.theirs, ox, w2, h2, a_max);
    view_affines(fit, t, pair.use_older);
    if (pair.use_older)
        g_gl.fg.shared.rp_older.fetch_add(1, std::memory_order_relaxed);

    warp_pair(c, pair, t, target_fbo, x, y, w, h, ox, S);
    // Runs after the warp so that the overlay covers scene pixels that were moved underneath it.
    resolve_pair(c, pair, x, y, w, h, S);
    g_gl.fg.shared.rp_t_w.store(ms_since(t1), std::memory_order_relaxed);

    p_glBindVertexArray(0);
    p_glUseProgram(0);
    restore_gl_state(saved);
    g_gl.fg.shared.reprojected.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int gl_rp_copy_real_frame(const FgFrame* newer)
{
    GlRpCopies& c = g_gl.fg.rp_ls;
    // The two copies take turns: the new frame overwrites the older copy, and the last one becomes
    // the older of the pair. The entry is marked empty first, so an early return cannot leave a
    // slot number that points at outdated pixels.
    const int side = c.newest ^ 1;
    c.li[side] = -1;
    const int slot = gl_fg_slot_of(newer);
    if (slot < 0)
        return 0;
    int wide_slot = -1;
    // A wide surface belongs to this frame when its base equals the frame's left edge in VRAM.
    // Without one, the picture is taken from the VRAM surface.
    if (g_gl.wide.wide_w > 0)
        for (int k = 0; k < kWideSlots && wide_slot < 0; ++k)
            if (g_gl.wide.wide_fbo[k] && g_gl.wide.wide_base[k] == newer->disp_x)
                wide_slot = k;
    // The rows are cut to the 512 lines of VRAM: a frame of 240 lines starting at 280 gives 232.
    const int y0 = std::max(newer->disp_y, 0), y1 = std::min(newer->disp_y + newer->disp_h, 512);
    const int w = wide_slot >= 0 ? g_gl.wide.wide_w : newer->disp_w;
    if (w <= 0 || y1 - y0 <= 0)
        return 0;
    // A wide surface keeps the output scale it was made at; the VRAM surface the internal one.
    const int S = wide_slot >= 0 ? std::max(g_gl.wide.wide_as[wide_slot], 1) : std::max(g_gl.scale.hr, 1);
    const int W = w * S, H = (y1 - y0) * S;
    // The texture is made again only when the size changes or none exists, so the usual frame
    // costs no allocation.
    if (c.w[side] != W || c.h[side] != H || !c.fbo[side]) {
        gl_delete_fbo(&c.fbo[side]);
        gl_delete_tex(&c.tex[side]);
        c.w[side] = c.h[side] = 0;
        core_service_fg_set_method(gl_renderer_frame_generation_method());
        core_service_fg_cost_cold(3);
        c.tex[side] = make_colour_tex(W, H);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!make_fbo(&c.fbo[side], c.tex[side], 0)) {
            // The line is printed; the next present tries again.
            gl_delete_fbo(&c.fbo[side]);
            gl_delete_tex(&c.tex[side]);
            return 0;
        }
        c.w[side] = W, c.h[side] = H;
    }
    // Triangles still waiting in the batches belong to the frame, so they are drawn before it is
    // copied.
    batch_site_note(1, 12054);
    batch_site_note(0, 12054);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    const GLuint src = wide_slot >= 0 ? g_gl.wide.wide_fbo[wide_slot] : g_gl.surfaces.hr_fbo;
    // A wide surface holds its picture from column 0, while the VRAM surface holds it at the
    // display's own position.
    const int sx = wide_slot >= 0 ? 0 : newer->disp_x * S;
    fg_blit2(src, c.fbo[side], sx, y0 * S, 0, 0, W, H);
    if (wide_slot >= 0 && g_gl.wide.wide_fast && g_gl.rt.rths_vp_w <= 0 && !g_gl.rt.rths_bg_full &&
        !g_gl.wide.view_enabled) {
        // The centre of a wide frame is drawn on the VRAM surface too, where it is final.
        if (g_gl.hiwin.hiw)
            return 0;
        // The margins on both sides come off: a width of 426 with margins of 53 leaves 320. The
        // centre is copied only when both surfaces have the same scale, as the two blit sizes
        // would otherwise not fit.
        const int cw = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
        const int hs = std::max(g_gl.scale.hr, 1);
        if (cw > 0 && hs == S)
            fg_blit2(g_gl.surfaces.hr_fbo, c.fbo[side], newer->disp_x * S, y0 * S, g_gl.wide.wide_off * S, 0, cw * S,
                     H);
    }
    // The slot is entered after the pixels are complete, and from then on copy_of finds this copy.
    // newest moves last, so a failed attempt writes to the same side next time.
    c.S[side] = S;
    c.li[side] = slot;
    c.newest = side;
    return 1;
}

void rp_free()
{
    if (!g_gl.ctx.gl_context) {
        // Without a context no name can be deleted, so the copy table is just emptied. The slots
        // become -1 because 0 is a real slot.
        g_gl.fg.rp_ls = GlRpCopies{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, -1}, 0};
        return;
    }
    GlRpCopies& c = g_gl.fg.rp_ls;
    for (int side = 0; side < 2; ++side) {
        gl_delete_fbo(&c.fbo[side]);
        gl_delete_tex(&c.tex[side]);
        c.S[side] = c.w[side] = c.h[side] = 0;
        c.li[side] = -1;
    }
    gl_delete_fbo(&s_rp_zfbo);
    gl_delete_tex(&s_rp_ztex);
    gl_delete_rb(&s_rp_zrb);
    s_rp_zw = s_rp_zh = 0;
    gl_delete_fbo(&s_rp_zfbo2);
    gl_delete_tex(&s_rp_ztex2);
    gl_delete_rb(&s_rp_zrb2);
    s_rp_zw2 = s_rp_zh2 = 0;
    // Cleared with the buffers, so that the next pair draws its kinds again even when flip, slot
    // and width happen to match.
    s_rp_key = s_rp_key2 = 0;
    if (s_rp_vbo)
        p_glDeleteBuffers(1, &s_rp_vbo);
    s_rp_vbo = 0;
    if (s_rp_vao)
        p_glDeleteVertexArrays(1, &s_rp_vao);
    s_rp_vao = 0;
    if (s_rp_evao)
        p_glDeleteVertexArrays(1, &s_rp_evao);
    s_rp_evao = 0;
    // With the programs at 0, the next rp_resources builds everything again and rereads the debug
    // variables.
    delete_program(&s_rp_zprog);
    delete_program(&s_rp_wprog);
    delete_program(&s_rp_rprog);
    std::free(s_rp_vm);
    s_rp_vm = nullptr;
    s_rp_vm_cap = s_rp_vm_n = 0;
    std::free(s_rp_pzr);
    s_rp_pzr = nullptr;
    s_rp_pzr_cap = 0;
    std::free(s_rp_v);
    s_rp_v = nullptr;
    s_rp_vcap = s_rp_vn = 0;
    // The borrowed pointer is taken back before the array is freed, and only if it still points at
    // this array.
    if (g_gl.fg.fg_moved == s_rp_needle) {
        g_gl.fg.fg_moved = nullptr;
        g_gl.fg.fg_moved_n = 0;
    }
    std::free(s_rp_needle);
    s_rp_needle = nullptr;
    s_rp_needle_cap = s_rp_needle_n = 0;
}

void gl_rp_forget()
{
    // The context is gone with every name in it: only the bookkeeping is reset.
    g_gl.fg.rp_ls = GlRpCopies{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, -1}, 0};
    s_rp_ztex = s_rp_zfbo = s_rp_zrb = 0;
    s_rp_ztex2 = s_rp_zfbo2 = s_rp_zrb2 = 0;
    s_rp_zw = s_rp_zh = s_rp_zw2 = s_rp_zh2 = 0;
    s_rp_key = s_rp_key2 = 0;
    s_rp_vao = s_rp_vbo = s_rp_evao = 0;
    // Zero programs make rp_resources build them again in the next context. The vertex list and
    // the other working arrays are ordinary memory and are kept.
    s_rp_zprog = s_rp_wprog = s_rp_rprog = 0;
}

// Hands out the current names without giving them away. Entries 0 and 1 are the two copies by
// side, not by age; 2 is the newer frame's kind buffer and 3 the older one's. A name not yet made
// is 0.
void gl_rp_names(GlRpNames* out)
{
    *out = GlRpNames{};
    const GlRpCopies& c = g_gl.fg.rp_ls;
    out->tex[0] = c.tex[0], out->tex[1] = c.tex[1], out->tex[2] = s_rp_ztex, out->tex[3] = s_rp_ztex2;
    out->fbo[0] = c.fbo[0], out->fbo[1] = c.fbo[1], out->fbo[2] = s_rp_zfbo, out->fbo[3] = s_rp_zfbo2;
    out->prog[0] = s_rp_zprog, out->prog[1] = s_rp_wprog, out->prog[2] = s_rp_rprog;
}

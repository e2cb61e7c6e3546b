/*
 * Wraps the software renderer in a table of calls that writes them down as text before passing
 * them on. Once gpu_recorder_install has pointed g_b at the table, a call made through g_b reaches
 * a lambda that adds a line to s_log with note and then calls the same entry of the software table
 * through sw. Tests read that shared log whole or filtered by prefix, and empty it between steps.
 * Some entries only forward and a few only log, so a missing line does not prove that no call was
 * made.
 */
#include "support/gpu_recorder.h"

#include <sstream>

#include "renderer_sw/sw_renderer.h"

namespace {

// Kept at file level because the table's lambdas capture nothing and have no other place for
// state. It grows until install or clear empties it.
std::vector<std::string> s_log;

// Builds one log line from any number of arguments. The unary plus promotes small integer types to
// int, so they print as numbers, and the values come out in decimal: filling 16 x 16 pixels at the
// origin with 0x7FFF gives "fill_rect(0, 0, 16, 16, 32767)".
template <typename... A>
void note(const char* name, A... args)
{
    std::ostringstream line;
    line << name << '(';
    // Empty before the first argument and ", " after it, so no comma leads or trails. With no
    // arguments the fold below expands to nothing and sep goes unread, hence the attribute.
    [[maybe_unused]] const char* sep = "";
    ((line << sep << +args, sep = ", "), ...);
    line << ')';
    s_log.push_back(line.str());
}

// Called inside the lambdas, so the software table is looked up when a call arrives and not while
// the recording table is being initialised.
const GrBackend& sw() { return SW_BACKEND; }

}  // namespace

// The entries are matched to GrBackend's members by position alone. A member added to or moved in
// that struct needs the same change here, or a lambda lands in the wrong slot, which compiles
// unnoticed when the signatures agree.
const GrBackend RECORDING_BACKEND = {
    "recording",
    [](u16* v) {
        note("init");
        sw().init(v);
    },
    [](int s) { sw().set_scale(s); }, [] { return sw().scale(); }, [](int m) { sw().set_texture_filter(m); },
    [] { return sw().texture_filter(); },
    [](int e, int m) {
        note("set_semi_transparency", e, m);
        sw().set_semi_transparency(e, m);
    },
    [](int s, int c) {
        note("set_mask_bits", s, c);
        sw().set_mask_bits(s, c);
    },
    [](u32 word) {
        note("set_texture_window", word);
        sw().set_texture_window(word);
    },
    [](int r, int g, int b, int raw) {
        note("set_color_modulation", r, g, b, raw);
        sw().set_color_modulation(r, g, b, raw);
    },
    [](int v, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
        // A call with v zero is forwarded, so the renderer's state stays right, but leaves no line
        // in the log. The perspective entry below follows the same rule.
        if (v)
            note("set_precise_triangle", v, x0, y0, x1, y1, x2, y2);
        sw().set_precise_triangle(v, x0, y0, x1, y1, x2, y2);
    },
    [](int v, float a, float b, float c) {
        if (v)
            note("set_perspective_triangle", v, a, b, c);
        sw().set_perspective_triangle(v, a, b, c);
    },
    [](int on) { note("set_dither", on); },
    [](int x, int y, int w, int h, u16 c) {
        note("fill_rect", x, y, w, h, c);
        sw().fill_rect(x, y, w, h, c);
    },
    [](int sx, int sy, int dx, int dy, int w, int h) {
        note("copy_rect", sx, sy, dx, dy, w, h);
        sw().copy_rect(sx, sy, dx, dy, w, h);
    },
    [](int x0, int y0, int x1, int y1, int x2, int y2, u16 c) {
        note("draw_flat_triangle", x0, y0, x1, y1, x2, y2, c);
        sw().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    },
    [](int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
        note("draw_gouraud_triangle", x0, y0, c0, x1, y1, c1, x2, y2, c2);
        sw().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    },
    [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, u16 cx, u16 cy,
       u16 page) {
        note("draw_textured_triangle", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
        sw().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    },
    [](int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1, int x2, int y2, int u2, int v2,
       u32 c2, u16 cx, u16 cy, u16 page, int raw) {
        // The u32 colours are logged as whole decimal words, so 0x808080 appears as 8421504.
        note("draw_shaded_textured_triangle", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page,
             raw);
        sw().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page,
                                           raw);
    },
    [](int x, int y, int w, int h, u16 c) {
        note("draw_flat_rect", x, y, w, h, c);
        sw().draw_flat_rect(x, y, w, h, c);
    },
    [](int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
        note("draw_textured_rect", x, y, w, h, u, v, cx, cy, page);
        sw().draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
    },
    [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
        note("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, page);
        sw().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    },
    [](int x0, int y0, int x1, int y1, u16 c) {
        note("draw_line", x0, y0, x1, y1, c);
        sw().draw_line(x0, y0, x1, y1, c);
    },
    [](int x0, int y0, u16 c0, int x1, int y1, u16 c1) {
        note("draw_shaded_line", x0, y0, c0, x1, y1, c1);
        sw().draw_shaded_line(x0, y0, c0, x1, y1, c1);
    },
    [](u32* out, int pitch, int x, int y, int w, int h) { return sw().render_display(out, pitch, x, y, w, h); },
    [](u32* out, int pitch, int x, int y, int w, int h) { return sw().render_display_hires(out, pitch, x, y, w, h); },
    [](int x, int y, u16 v) {
        note("vram_write", x, y, v);
        sw().vram_write(x, y, v);
    },
    [](int x, int y) { return sw().vram_read(x, y); },
    [](int x, int y, int w, int h, const u16* p) {
        // Only the rectangle is logged, not the pointer or the pixels. Two uploads of different
        // data to the same place give equal lines, so a test of the contents has to look at VRAM.
        note("vram_transfer_in", x, y, w, h);
        sw().vram_transfer_in(x, y, w, h, p);
    },
    [](int x, int y, int w, int h, u16* out) { sw().vram_transfer_out(x, y, w, h, out); },
    [](int x1, int y1, int x2, int y2) {
        note("set_draw_area", x1, y1, x2, y2);
        sw().set_draw_area(x1, y1, x2, y2);
    },
    [](i32* x1, i32* y1, i32* x2, i32* y2) { sw().get_draw_area(x1, y1, x2, y2); },
    [](int x, int y) {
        note("set_draw_offset", x, y);
        sw().set_draw_offset(x, y);
    },
    [](int w, int m) {
        note("wide_configure", w, m);
        sw().wide_configure(w, m);
    },
    [](int e, int s, int l, int r) {
        note("wide_set_view", e, s, l, r);
        sw().wide_set_view(e, s, l, r);
    },
    [](int base) {
        note("wide_set_target", base);
        sw().wide_set_target(base);
    },
    [] {
        note("wide_disable_target");
        sw().wide_disable_target();
    },
    [](int base, int y, int h, u16 c) {
        note("wide_clear", base, y, h, c);
        sw().wide_clear(base, y, h, c);
    },
    [](int base, int y, int h, u16 c, int sides) {
        note("wide_clear_margins", base, y, h, c, sides);
        sw().wide_clear_margins(base, y, h, c, sides);
    },
    [](u32* out, int pitch, int base, int y, int h) { return sw().render_wide_display(out, pitch, base, y, h); },
    [](u32* out, int cap, i32* w, i32* h, int base) { return sw().wide_dump_full(out, cap, w, h, base); },
    [](int v, float a, float b, float c) {
        // Logged only for a nonzero v, and not passed to the software table in either case.
        if (v)
            note("set_depth_triangle", v, a, b, c);
    },
    nullptr, [](int open) { note("vram_upload_open", open); },
    [](int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int semi) {
        note("wide_feedback_rect", sb, sx, sy, dx, dy, w, h, r, g, b, raw, semi);
        sw().wide_feedback_rect(sb, sx, sy, dx, dy, w, h, r, g, b, raw, semi);
    },
    // The optional features answer as the software table's do: they are empty.
    nullptr,  // texture_banks_supported
    nullptr,  // select_texture_bank
    nullptr,  // select_texture_bank_live_clut
    nullptr,  // frame_generation
    nullptr,  // fg_source
    nullptr,  // note_wide_triangle_recovery
    nullptr,  // pgxp_render_wanted
    nullptr,  // projective_supported
    nullptr,  // draw_projected_triangle
    nullptr,  // leave
    nullptr,  // enter
};

void gpu_recorder_install()
{
    // Sets the active table directly and initialises nothing. Calls made by the GPU reset that
    // follows are logged too, so a test that wants only its own commands clears the log after that
    // reset.
    g_b = &RECORDING_BACKEND;
    s_log.clear();
}

// Leaves s_log as it is, so the recorded lines can still be read after the software table is back.
void gpu_recorder_remove() { gr_set_backend(GR_SOFTWARE); }

// Hands out the live log, not a copy: later calls add to it and a clear empties it. Copy it to
// compare two moments.
const std::vector<std::string>& gpu_recorded() { return s_log; }

// Returns a copy in call order. A prefix is compared with the start of the whole line, so
// "draw_textured_rect" also picks up draw_textured_rect_scaled, while "draw_textured_rect(" does
// not. An empty list of prefixes selects nothing.
std::vector<std::string> gpu_recorded(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& line : s_log)
        for (const std::string& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                out.push_back(line);
                // Stops at the first prefix that fits, so a line matching two of them is returned
                // once.
                break;
            }
    return out;
}

void gpu_recorder_clear() { s_log.clear(); }

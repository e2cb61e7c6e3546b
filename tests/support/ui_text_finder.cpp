#include "support/ui_text_finder.h"

#include <cstdlib>

#include "imgui.h"

namespace {

// The coverage of a laid-out text: 0..255 per pixel of a box of the text's size.
struct Mask {
    int width = 0, height = 0;
    std::vector<u8> alpha;
};

// At `scale` the text is laid out that many times its font's size, as ImGui draws a window's scaled font:
// each drawn pixel takes the atlas pixel under its centre.
Mask lay_out(const ImFont* font, const char* text, float scale)
{
    Mask m;
    if (!font || !font->ContainerAtlas || !text || !*text)
        return m;
    ImFontAtlas* atlas = font->ContainerAtlas;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &aw, &ah);
    if (!pixels)
        return m;
    m.width = static_cast<int>(font->CalcTextSizeA(font->FontSize * scale, 1e9f, 0.0f, text).x + 0.5f) + 1;
    m.height = static_cast<int>(font->FontSize * scale + 0.5f) + 1;
    m.alpha.assign(static_cast<size_t>(m.width) * m.height, 0);
    float pen = 0.0f;
    for (const char* c = text; *c; c++) {
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(static_cast<unsigned char>(*c)));
        if (!g)
            continue;
        const int gx = static_cast<int>(pen + g->X0 * scale), gy = static_cast<int>(g->Y0 * scale);
        const int gw = static_cast<int>((g->X1 - g->X0) * scale), gh = static_cast<int>((g->Y1 - g->Y0) * scale);
        // Atlas pixels a drawn pixel spans (1 for an unscaled font that is not oversampled).
        const float u0 = g->U0 * aw, v0 = g->V0 * ah;
        const float du = gw > 0 ? (g->U1 - g->U0) * aw / gw : 0.0f, dv = gh > 0 ? (g->V1 - g->V0) * ah / gh : 0.0f;
        for (int yy = 0; yy < gh; yy++)
            for (int xx = 0; xx < gw; xx++) {
                const int mx = gx + xx, my = gy + yy;
                const int ax = static_cast<int>(u0 + (xx + 0.5f) * du), ay = static_cast<int>(v0 + (yy + 0.5f) * dv);
                if (mx < 0 || my < 0 || mx >= m.width || my >= m.height || ax >= aw || ay >= ah)
                    continue;
                const u8 a = pixels[static_cast<size_t>(ay) * aw + ax];
                u8& dst = m.alpha[static_cast<size_t>(my) * m.width + mx];
                dst = a > dst ? a : dst;
            }
        pen += g->AdvanceX * scale;
    }
    return m;
}

bool near_colour(const u8* p, const u8 (&c)[3], int tolerance)
{
    for (int i = 0; i < 3; i++)
        if (std::abs(static_cast<int>(p[i]) - c[i]) > tolerance)
            return false;
    return true;
}

bool covered(const Mask& m, int x, int y) { return m.alpha[static_cast<size_t>(y) * m.width + x] >= 192; }

// No coverage at the pixel or around it: a gap between strokes, which must not be in the text colour.
bool clear_around(const Mask& m, int x, int y)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < m.width && yy < m.height && m.alpha[static_cast<size_t>(yy) * m.width + xx])
                return false;
        }
    return true;
}

// The mask's stroke pixels and its gap pixels, as offsets in the shot's RGB bytes from the box's corner, so
// that a place costs one addition a pixel read.
struct Probe {
    std::vector<size_t> strokes, gaps;  // (y * the shot's width + x) * 3
};

Probe probe_of(const Mask& m, int shot_width)
{
    Probe p;
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            const size_t at = (static_cast<size_t>(y) * shot_width + x) * 3;
            if (covered(m, x, y))
                p.strokes.push_back(at);
            else if (clear_around(m, x, y))
                p.gaps.push_back(at);
        }
    return p;
}

// Nearly every stroke pixel in the colour and nearly every gap not: the shape matches, not the colour.
// Gives up at the first pixel past what a tenth allows, so most places cost a few reads.
bool matches(const UiShot& shot, const Mask& m, const Probe& p, int ox, int oy, const u8 (&colour)[3], int tolerance)
{
    if (p.strokes.empty() || ox < 0 || oy < 0 || ox + m.width > shot.width || oy + m.height > shot.height)
        return false;
    const u8* corner = &shot.rgb[(static_cast<size_t>(oy) * shot.width + ox) * 3];
    size_t misses = 0;
    for (const size_t o : p.strokes)
        if (!near_colour(corner + o, colour, tolerance) && ++misses * 10 > p.strokes.size())
            return false;
    misses = 0;
    for (const size_t o : p.gaps)
        if (near_colour(corner + o, colour, tolerance) && ++misses * 10 > p.gaps.size())
            return false;
    return true;
}

UiTextHit search(const UiShot& shot, const Mask& m, int x0, int y0, int x1, int y1, int cx, int cy,
                 const u8 (&colour)[3], int tolerance)
{
    const Probe p = probe_of(m, shot.width);
    UiTextHit best;
    long best_distance = -1;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            if (!matches(shot, m, p, x, y, colour, tolerance))
                continue;
            const long d = static_cast<long>(x - cx) * (x - cx) + static_cast<long>(y - cy) * (y - cy);
            if (best_distance < 0 || d < best_distance) {
                best_distance = d;
                best = UiTextHit{true, x, y};
            }
        }
    return best;
}

}  // namespace

UiTextHit ui_text_find(const UiShot& shot, const ImFont* font, const char* text, int x, int y, int slack,
                       const u8 (&colour)[3], int tolerance, float scale)
{
    const Mask m = lay_out(font, text, scale);
    if (m.alpha.empty())
        return {};
    return search(shot, m, x - slack, y - slack, x + slack, y + slack, x, y, colour, tolerance);
}

UiTextHit ui_text_find_in(const UiShot& shot, const ImFont* font, const char* text, int x, int y, int w, int h,
                          const u8 (&colour)[3], int tolerance, float scale)
{
    const Mask m = lay_out(font, text, scale);
    if (m.alpha.empty())
        return {};
    return search(shot, m, x, y, x + w - m.width, y + h - m.height, x, y, colour, tolerance);
}

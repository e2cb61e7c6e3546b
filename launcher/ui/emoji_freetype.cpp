// Colour emoji drawn with FreeType from a colour font's bitmap strikes (the pictures are PNGs inside the font,
// one size or a few): a run's glyphs, joined by the font's own ligatures where it has a picture for the whole
// sequence, are laid side by side at the strike's size and the line is scaled to the height asked for. Country flags come from the flag sheet first. The font is opened once and kept for the
// life of the program; a font that cannot be opened or has no colour strikes turns colour emoji off, and the
// callers keep the emoji's bytes as text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/emoji.h"

namespace {

constexpr int k_max_side = 1024;
// The line at the strike's size before scaling; bounds the memory of a run of many glyphs drawn small.
constexpr int k_max_line_width = 16384;

std::string s_font_path = k_emoji_font_path;
bool s_probed = false, s_backend = false;

struct FreeTypeFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool tried = false, ok = false;
    int ascender = 0, line_height = 0;  // at the selected strike, in pixels
    std::vector<u8> gsub;               // the glyph substitution table; empty when the font has none
};
FreeTypeFont s_font;

void close_font()
{
    if (s_font.face)
        FT_Done_Face(s_font.face);
    if (s_font.library)
        FT_Done_FreeType(s_font.library);
    s_font = FreeTypeFont{};
}

// Opens the font on first use and selects its largest strike: scaling down keeps the picture's detail.
bool font_ready()
{
    if (s_font.tried)
        return s_font.ok;
    s_font.tried = true;
    if (FT_Init_FreeType(&s_font.library) != 0) {
        s_font.library = nullptr;
        return false;
    }
    if (FT_New_Face(s_font.library, s_font_path.c_str(), 0, &s_font.face) != 0) {
        s_font.face = nullptr;
        return false;
    }
    FT_Face face = s_font.face;
    if (!FT_HAS_COLOR(face) || !FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes < 1)
        return false;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; i++)
        if (face->available_sizes[i].height > face->available_sizes[best].height)
            best = i;
    if (FT_Select_Size(face, best) != 0)
        return false;
    s_font.ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    s_font.line_height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    if (s_font.line_height <= 0 || s_font.line_height > k_max_side * 4) {
        s_font.ascender = face->available_sizes[best].height;
        s_font.line_height = face->available_sizes[best].height;
    }
    FT_ULong gsub_size = 0;
    if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, nullptr, &gsub_size) == 0 && gsub_size > 0) {
        s_font.gsub.resize(gsub_size);
        if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, s_font.gsub.data(), &gsub_size) != 0)
            s_font.gsub.clear();
    }
    s_font.ok = s_font.line_height > 0;
    return s_font.ok;
}

// Code points a sequence carries that draw nothing of their own here: the presentation selector, the
// joiner and the tag letters with their cancel tag.
bool is_invisible_in_sequence(u32 cp) { return cp == 0xFE0F || cp == 0x200D || (cp >= 0xE0020 && cp <= 0xE007F); }

// The run's glyphs in order, its ligatures formed; false when one of its visible code points has no glyph
// in the font. The joiner, the selector and the tag letters take part in the ligatures; whatever of them
// is left after draws nothing.
bool glyphs_of(const u8* p, size_t len, std::vector<FT_UInt>* glyphs)
{
    std::vector<u32> ids, invisible;
    for (size_t at = 0; at < len;) {
        size_t n = 0;
        const u32 cp = utf8_decode(p + at, len - at, &n);
        at += n > 0 ? n : 1;
        const FT_UInt glyph = FT_Get_Char_Index(s_font.face, cp);
        if (glyph == 0 && !is_invisible_in_sequence(cp))
            return false;
        if (glyph == 0)
            continue;
        ids.push_back(glyph);
        if (is_invisible_in_sequence(cp))
            invisible.push_back(glyph);
    }
    emoji_apply_ligatures(s_font.gsub.data(), s_font.gsub.size(), &ids);
    for (const u32 id : ids)
        if (std::find(invisible.begin(), invisible.end(), id) == invisible.end())
            glyphs->push_back(id);
    return !glyphs->empty();
}

// Draws the glyphs side by side into a premultiplied BGRA line at the strike's size.
bool draw_line(const std::vector<FT_UInt>& glyphs, int px, std::vector<u8>* line, int* line_w)
{
    struct Placed {
        std::vector<u8> bgra;
        int x, top, w, h, pitch;
    };
    std::vector<Placed> placed;
    int pen = 0;
    for (FT_UInt glyph : glyphs) {
        if (FT_Load_Glyph(s_font.face, glyph, FT_LOAD_COLOR) != 0)
            return false;
        const FT_GlyphSlot slot = s_font.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA)
            return false;
        Placed g{{},
                 pen + slot->bitmap_left,
                 s_font.ascender - slot->bitmap_top,
                 static_cast<int>(bm.width),
                 static_cast<int>(bm.rows),
                 bm.pitch};
        if (g.pitch < g.w * 4)
            return false;
        g.bgra.assign(bm.buffer, bm.buffer + static_cast<size_t>(g.pitch) * g.h);
        const int advance = static_cast<int>(slot->advance.x >> 6);
        pen += advance > 0 ? advance : g.w;
        // The width the scaled picture would take, refused before anything large is allocated.
        const long long scaled = (static_cast<long long>(pen) * px + s_font.line_height - 1) / s_font.line_height;
        if (pen > k_max_line_width || scaled > k_max_side)
            return false;
        placed.push_back(std::move(g));
    }
    if (pen <= 0)
        return false;
    const int h = s_font.line_height;
    line->assign(static_cast<size_t>(pen) * h * 4, 0);
    for (const Placed& g : placed)
        for (int y = 0; y < g.h; y++) {
            const int ty = g.top + y;
            if (ty < 0 || ty >= h)
                continue;
            for (int x = 0; x < g.w; x++) {
                const int tx = g.x + x;
                if (tx < 0 || tx >= pen)
                    continue;
                const u8* s = g.bgra.data() + static_cast<size_t>(y) * g.pitch + x * 4;
                u8* d = line->data() + (static_cast<size_t>(ty) * pen + tx) * 4;
                // Premultiplied "over": a later glyph's picture covers what it overlaps.
                for (int c = 0; c < 4; c++)
                    d[c] = static_cast<u8>(s[c] + d[c] * (255 - s[3]) / 255);
            }
        }
    *line_w = pen;
    return true;
}

// Scales the premultiplied BGRA line to `px` rows by averaging each output pixel's source box, then turns
// it into straight-alpha RGBA.
bool scale_line(const std::vector<u8>& line, int line_w, int px, TrenloEmojiBitmap* out)
{
    const int line_h = s_font.line_height;
    const int w = static_cast<int>((static_cast<long long>(line_w) * px + line_h / 2) / line_h);
    const int h = px;
    if (w <= 0 || w > k_max_side || h > k_max_side)
        return false;
    u8* pixels = static_cast<u8*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!pixels)
        return false;
    for (int y = 0; y < h; y++) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * line_h / h);
        int y1 = static_cast<int>(static_cast<long long>(y + 1) * line_h / h);
        y1 = y1 < y0 + 1 ? y0 + 1 : (y1 > line_h ? line_h : y1);
        for (int x = 0; x < w; x++) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * line_w / w);
            int x1 = static_cast<int>(static_cast<long long>(x + 1) * line_w / w);
            x1 = x1 < x0 + 1 ? x0 + 1 : (x1 > line_w ? line_w : x1);
            unsigned sum[4] = {0, 0, 0, 0}, count = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const u8* s = line.data() + (static_cast<size_t>(sy) * line_w + sx) * 4;
                    for (int c = 0; c < 4; c++)
                        sum[c] += s[c];
                    count++;
                }
            if (count == 0)
                continue;
            const unsigned a = (sum[3] + count / 2) / count;
            if (a == 0)
                continue;
            u8* d = pixels + (static_cast<size_t>(y) * w + x) * 4;
            // Back to straight alpha; the line is BGRA, the bitmap RGBA.
            for (int c = 0; c < 3; c++) {
                const unsigned premultiplied = (sum[c] + count / 2) / count;
                const unsigned straight = premultiplied * 255 / a;
                d[2 - c] = static_cast<u8>(straight > 255 ? 255 : straight);
            }
            d[3] = static_cast<u8>(a);
        }
    }
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return true;
}

// Whether the renderer works: one render of U+1F600, tried once.
bool probe()
{
    if (!s_probed) {
        s_probed = true;
        TrenloEmojiBitmap bitmap{};
        s_backend = trenlo_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &bitmap) != 0;
        trenlo_emoji_free(&bitmap);
    }
    return s_backend;
}

}  // namespace

int trenlo_emoji_render_freetype(const char* text, int len, int px, TrenloEmojiBitmap* out)
{
    if (!out)
        return 0;
    *out = {};
    if (!text || len <= 0 || px <= 0 || px > k_max_side || !font_ready())
        return 0;
    std::vector<FT_UInt> glyphs;
    std::vector<u8> line;
    int line_w = 0;
    if (!glyphs_of(reinterpret_cast<const u8*>(text), static_cast<size_t>(len), &glyphs) ||
        !draw_line(glyphs, px, &line, &line_w) || !scale_line(line, line_w, px, out)) {
        trenlo_emoji_free(out);
        return 0;
    }
    return 1;
}

const char* trenlo_emoji_freetype_name() { return "freetype"; }

int trenlo_emoji_render_win32(const char*, int, int, TrenloEmojiBitmap* out)
{
    if (out)
        *out = {};
    return 0;
}

int trenlo_emoji_render(const char* text, int len, int px, TrenloEmojiBitmap* out)
{
    if (!out)
        return 0;
    *out = {};
    if (!text || len <= 0 || px <= 0)
        return 0;
    char first = 0, second = 0;
    if (trenlo_emoji_flags_code(text, static_cast<size_t>(len), &first, &second) &&
        trenlo_emoji_flags_has(first, second))
        return trenlo_emoji_flags_render(first, second, px, out);
    if (!probe())
        return 0;
    return trenlo_emoji_render_freetype(text, len, px, out);
}

void trenlo_emoji_free(TrenloEmojiBitmap* bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->pixels);
    *bitmap = {};
}

const char* trenlo_emoji_backend_name() { return probe() ? trenlo_emoji_freetype_name() : "none"; }

int trenlo_emoji_backend_available() { return probe() ? 1 : 0; }

void trenlo_emoji_set_font_path(const char* path)
{
    close_font();
    s_font_path = path ? path : k_emoji_font_path;
    s_probed = false;
    s_backend = false;
}

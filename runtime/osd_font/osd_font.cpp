#include "osd_font/osd_font.h"

#include <cstring>

namespace {

const u8 s_glyphs[95][OSD_FONT_SIZE] = {
#include "osd_font_glyphs.inc"
};

}  // namespace

bool osd_font_has_glyph(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
}

const u8* osd_font_glyph(char c) { return s_glyphs[(osd_font_has_glyph(c) ? c : '?') - 0x20]; }

int osd_font_text_width(const char* text, int scale)
{
    if (!text || scale < 1)
        return 0;
    return static_cast<int>(std::strlen(text)) * OSD_FONT_SIZE * scale;
}

void osd_font_draw(u32* pixels, int w, int h, int pitch, int x, int y, const char* text, u32 colour, int scale)
{
    if (!pixels || !text || scale < 1 || w <= 0 || h <= 0 || pitch < w)
        return;
    for (int i = 0; text[i]; ++i) {
        const u8* g = osd_font_glyph(text[i]);
        const int gx = x + i * OSD_FONT_SIZE * scale;
        if (gx >= w)
            break;
        for (int row = 0; row < OSD_FONT_SIZE * scale; ++row) {
            const int py = y + row;
            if (py < 0 || py >= h)
                continue;
            const u8 bits = g[row / scale];
            for (int col = 0; col < OSD_FONT_SIZE * scale; ++col) {
                const int px = gx + col;
                if (px >= 0 && px < w && (bits & (0x80 >> (col / scale))))
                    pixels[static_cast<size_t>(py) * pitch + px] = colour;
            }
        }
    }
}

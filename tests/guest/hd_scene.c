/* guest-base: 0x80100000
 * Textures for texture-pack tests, sent as a game sends them: a 64 x 64 15-bit texture and a 64 x 64
 * 4-bit texture with two 16-colour tables, uploaded through GP0, then drawn as raw textured quads on a
 * cleared 320 x 240 screen: the 15-bit texture at (16, 16), the 4-bit one with the first table at (112,
 * 16) and with the second at (208, 16), each quad 64 x 64 pixels over texels 0..63. `main` uploads and
 * draws; `draw_scene` draws again; `overwrite_half` uploads a new left half (32 x 64) of the 15-bit
 * texture. The texels and tables are result cells, so the test knows what VRAM holds. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)

enum {
    kDirectX = 640,  /* texture page 10 */
    kIndexedX = 768, /* texture page 12, 16 words wide */
    kClutX = 0,
    kClutY = 480,
    kSecondClutX = 16,
};

GUEST_RESULT u16 direct_texels[64 * 64]; /* texel (u, v) at u + 64 v */
GUEST_RESULT u16 indexed_words[16 * 64]; /* four 4-bit texels a word, the first in the low bits */
GUEST_RESULT u16 first_table[16];        /* entry 0 is 0x0000: a transparent texel */
GUEST_RESULT u16 second_table[16];
GUEST_RESULT u16 half_texels[32 * 64]; /* the new left half of the 15-bit texture */
GUEST_RESULT u16 background = 0x0C63;  /* the screen's fill colour, 15-bit */
GUEST_RESULT u32 quads_drawn;

static u16 rgb(u32 r, u32 g, u32 b) { return (u16)((r & 31) | (g & 31) << 5 | (b & 31) << 10); }

/* A CPU-to-VRAM transfer of w x h words (w x h even) at (x, y). */
static void upload(u32 x, u32 y, u32 w, u32 h, const u16* words)
{
    u32 i;
    GP0 = 0x01000000; /* clear the texture cache */
    GP0 = 0xA0000000;
    GP0 = y << 16 | x;
    GP0 = h << 16 | w;
    for (i = 0; i < w * h; i += 2)
        GP0 = words[i] | (u32)words[i + 1] << 16;
}

static void raw_quad(u32 x, u32 y, u32 clut, u32 page)
{
    GP0 = 0x2D808080; /* four-point raw textured polygon */
    GP0 = y << 16 | x;
    GP0 = clut << 16 | 0x0000;
    GP0 = y << 16 | (x + 64);
    GP0 = page << 16 | 0x0040;
    GP0 = (y + 64) << 16 | x;
    GP0 = 0x4000;
    GP0 = (y + 64) << 16 | (x + 64);
    GP0 = 0x4040;
    quads_drawn++;
}

static u32 clut_word(u32 x, u32 y) { return y << 6 | x >> 4; }

void draw_scene(void)
{
    const u32 b = background;
    GP0 = 0xE3000000;                     /* drawing area from (0, 0) */
    GP0 = 0xE4000000 | 239u << 10 | 319u; /* to (319, 239) */
    GP0 = 0xE5000000;                     /* offset 0 */
    GP0 = 0xE2000000;                     /* no texture window */
    GP0 = 0x02000000 | ((b >> 10) & 31) << 19 | ((b >> 5) & 31) << 11 | (b & 31) << 3;
    GP0 = 0;
    GP0 = 240u << 16 | 320u;
    raw_quad(16, 16, 0, 2u << 7 | kDirectX / 64);
    raw_quad(112, 16, clut_word(kClutX, kClutY), kIndexedX / 64);
    raw_quad(208, 16, clut_word(kSecondClutX, kClutY), kIndexedX / 64);
}

void overwrite_half(void) { upload(kDirectX, 0, 32, 64, half_texels); }

int main(void)
{
    u32 u, v, i;
    for (v = 0; v < 64; ++v)
        for (u = 0; u < 64; ++u) {
            direct_texels[v * 64 + u] = rgb(u >> 1, v >> 1, (u + v) % 31 + 1);
            if ((u & 3) == 0)
                indexed_words[v * 16 + u / 4] = 0;
            indexed_words[v * 16 + u / 4] |= (u16)(((u / 8 + v / 8) & 15) << (4 * (u & 3)));
        }
    for (i = 0; i < 16; ++i) {
        first_table[i] = i == 0 ? 0x0000 : rgb(2 * i, 31 - 2 * i, 9);
        second_table[i] = rgb(31 - i, i, 2 * i + 1);
    }
    for (i = 0; i < 32 * 64; ++i)
        half_texels[i] = rgb(25, 3, 7);
    upload(kDirectX, 0, 64, 64, direct_texels);
    upload(kIndexedX, 0, 16, 64, indexed_words);
    upload(kClutX, kClutY, 16, 1, first_table);
    upload(kSecondClutX, kClutY, 16, 1, second_table);
    draw_scene();
    return 0;
}

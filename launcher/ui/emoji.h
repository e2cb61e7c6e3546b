// Colour emoji in launcher text: user-supplied names and texts are turned into their display form before they
// are drawn, so that each emoji shows as a picture. Each distinct emoji run becomes a sprite, drawn as an
// extra glyph of the launcher's font (fonts.h builds those glyphs).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "psx_types.h"

struct ImFont;

// Writes the display form of `src` into `dst` (`capacity` bytes with the terminator); a null `src` gives "".
void emoji_display(const char* src, char* dst, size_t capacity);

// One rendered emoji: straight-alpha RGBA rows, top row first, allocated with the C allocator.
struct TrenloEmojiBitmap {
    i32 width;
    i32 height;
    u8* pixels;
};

// Renders the `len` bytes of one emoji run `px` pixels high into `out`; 1 on success, else 0 with `out`
// all zero.
int trenlo_emoji_render(const char* text, int len, int px, TrenloEmojiBitmap* out);
// Frees the pixels and zeroes the record; null is ignored.
void trenlo_emoji_free(TrenloEmojiBitmap* bitmap);
// The renderer in use, "none" without one.
const char* trenlo_emoji_backend_name();
// Loads the country-flag sheet at `path`; 1 on success, 0 on any failure (a sheet loaded before stays).
int trenlo_emoji_flags_load(const char* path);
// 1 while a flag sheet is loaded.
int trenlo_emoji_flags_available();

// One distinct emoji run and its glyph.
struct EmojiSprite {
    std::string text;   // the run's UTF-8 bytes
    u32 codepoint;      // 0xF0000 + its index in g_emoji_sprites
    i32 width, height;  // 0 until rendered
    std::vector<u8> pixels;
    bool ready;  // rendered at the current pixel size
    i32 rect;    // the font atlas's glyph rectangle, -1 without one
};

extern std::vector<EmojiSprite> g_emoji_sprites;
extern int g_emoji_px;                  // the size sprites are rendered at; 0 before the first font build
extern long long g_emoji_sprite_bytes;  // the pixel bytes of every sprite together
extern bool g_emoji_atlas_dirty;        // a sprite was rendered since the last font build
extern ImFont* g_emoji_font;            // the font the sprite glyphs belong to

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

// One emoji drawn: `width` x `height` pixels, rows top to bottom, R, G, B, A each with straight alpha,
// from the C allocator and the caller's to free. A failed render leaves the record all zero.
struct TrenloEmojiBitmap {
    i32 width;
    i32 height;
    u8* pixels;
};

// The first emoji run in the `len` bytes of `text` from `start` on (an emoji with its presentation
// selector, skin tone, tag run or keycap, and the emoji that U+200D joins to it): 1 with its offset from
// `text` and its length in bytes, 0 when there is none. Bytes that are no UTF-8 are passed over.
int trenlo_emoji_scan(const char* text, size_t len, size_t start, size_t* out_offset, size_t* out_length);

// The flag sheet: a PNG of 26 x 26 equal cells, row the first letter of a country code and column the
// second, a cell with any pixel not fully transparent holding that code's flag. A load that fails keeps
// the sheet loaded before.
int trenlo_emoji_flags_load(const char* path);
int trenlo_emoji_flags_available();
// Whether the sheet has a flag for the two letters (either case).
int trenlo_emoji_flags_has(char first, char second);
// 1 when the `len` bytes are exactly two regional indicators, with their letters ("A".."Z") in the
// outputs given.
int trenlo_emoji_flags_code(const char* text, size_t len, char* out_first, char* out_second);
// The code's flag `px` pixels high (at most 1024 either way), its cell averaged by alpha; 0 with `out`
// zeroed when there is no sheet, no such flag or no such size.
int trenlo_emoji_flags_render(char first, char second, int px, TrenloEmojiBitmap* out);

// Renders the `len` bytes of one emoji run `px` pixels high into `out`; 1 on success, else 0 with `out`
// all zero.
int trenlo_emoji_render(const char* text, int len, int px, TrenloEmojiBitmap* out);
// Frees the pixels and zeroes the record; null is ignored.
void trenlo_emoji_free(TrenloEmojiBitmap* bitmap);
// The renderer in use, "none" without one.
const char* trenlo_emoji_backend_name();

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

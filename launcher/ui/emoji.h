// Colour emoji in launcher text: user-supplied names and texts are turned into their display form before they
// are drawn, so that each emoji shows as a picture. Each distinct emoji run becomes a sprite, drawn as an
// extra glyph of the launcher's font (fonts.h builds those glyphs).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "psx_types.h"

struct ImFont;

// Display form: each emoji run with a rendered sprite replaced by the sprite's own character, which the
// font draws as the sprite's picture. Plain form: the real emoji bytes, what is sent and stored.
//
// Writes the display form of `src` into `dst` (`capacity` bytes with the terminator), making and rendering
// sprites for runs not met before; a null `src` gives "". What does not fit is left off, cut before a whole
// character.
void emoji_display(const char* src, char* dst, size_t capacity);
// Writes the plain form of `src` into `dst`, which holds k_emoji_text_max bytes (text and terminator); the
// text stops before a character or emoji that would not fit. A null `src` gives "".
inline constexpr size_t k_emoji_text_max = 1024;
void emoji_restore(const char* src, char* dst);
// The callback of an ImGui text field that keeps the field in display form, registered with
// ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways. On an edit that completes an emoji
// the field shows its picture, the cursor staying behind the same text. While the field has the focus it
// also puts in, at the cursor, what emoji_take_text_input held. An edit whose text would not fit the field,
// or not round-trip, leaves it as it is. Returns 0.
struct ImGuiInputTextCallbackData;
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// This ImGui's characters are 16 bits wide: a typed or pasted emoji beyond them reaches a field as U+FFFD,
// and a sprite's private-use character is refused as input. So the window hands the text of a text event
// that holds such a character here, while a field has the focus: true when it is held for that field's
// callback to put in on the next frame, false when the window should hand the event to ImGui itself.
bool emoji_take_text_input(const char* text);
// What was held and no field took in the frame after it arrived (the focused field has no emoji
// callback), to be handed to ImGui as ordinary text; empty when there is none.
std::string emoji_unclaimed_text_input();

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

// One code point of UTF-8 from `p` with `left` bytes and its length in bytes (0 when nothing is left).
u32 utf8_decode(const u8* p, size_t left, size_t* length);

// Renders the `len` bytes of one emoji run `px` pixels high into `out`: a flag from the flag sheet when it
// has one, else the colour emoji font. 1 on success, else 0 with `out` all zero (nothing larger than
// 1024 x 1024 is made).
int trenlo_emoji_render(const char* text, int len, int px, TrenloEmojiBitmap* out);
// Frees the pixels and zeroes the record; null is ignored.
void trenlo_emoji_free(TrenloEmojiBitmap* bitmap);
// The renderer in use: "freetype" when the colour emoji font renders, else "none" (only sheet flags
// render then). The first call tries a render once for the whole run of the program.
const char* trenlo_emoji_backend_name();
int trenlo_emoji_backend_available();
// The colour emoji font's renderer itself, and its name. The desktop renderer of the other platform has
// no counterpart here: its entry renders nothing.
int trenlo_emoji_render_freetype(const char* text, int len, int px, TrenloEmojiBitmap* out);
const char* trenlo_emoji_freetype_name();
int trenlo_emoji_render_win32(const char* text, int len, int px, TrenloEmojiBitmap* out);
// Forms the ligatures of a font's glyph substitution table (`size` bytes of "GSUB") in `glyphs`: the lookups
// of the features that compose characters, in the table's order, each glyph sequence a ligature lists
// becoming its one glyph. Returns how many were formed; a table that is not one, or the part of it a bad
// offset points into, forms none.
size_t emoji_apply_ligatures(const u8* table, size_t size, std::vector<u32>* glyphs);

// The colour font's file; Debian's colour emoji font unless a test names another (null: that one again).
// Naming a file closes the font opened before and lets the next use try the renderer again.
inline constexpr const char* k_emoji_font_path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
void trenlo_emoji_set_font_path(const char* path);

// One distinct emoji run and its glyph. This ImGui's characters are 16 bits wide, so the sprites' characters
// lie in the private use area of the first plane, one per sprite from U+E000.
inline constexpr u32 k_emoji_sprite_base = 0xE000;
inline constexpr size_t k_emoji_sprite_limit = 1024;
inline constexpr long long k_emoji_sprite_budget = 0x7FFFFF;  // no new sprite once the pixel bytes pass this
struct EmojiSprite {
    std::string text;   // the run's UTF-8 bytes
    u32 codepoint;      // k_emoji_sprite_base + its index in g_emoji_sprites
    i32 width, height;  // 0 until rendered
    std::vector<u8> pixels;
    bool ready;  // rendered at the current pixel size
    i32 rect;    // the font atlas's glyph rectangle, -1 without one
};

// Renders the sprite's run at `px` into its pixels, marks it ready and counts its bytes; false, leaving it as
// it was, when the render fails.
bool emoji_sprite_render(EmojiSprite* sprite, int px);

// Forgets every sprite (the table, its lookup and the bytes counted), as a program starts without any.
void emoji_sprites_clear();

extern std::vector<EmojiSprite> g_emoji_sprites;
extern int g_emoji_px;                  // the size sprites are rendered at; 0 before the first font build
extern long long g_emoji_sprite_bytes;  // the pixel bytes of every sprite together
extern bool g_emoji_atlas_dirty;        // a sprite was rendered since the last font build
extern ImFont* g_emoji_font;            // the font the sprite glyphs belong to

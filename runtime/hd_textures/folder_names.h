// Folder-format texture packs name every replacement after the texture it replaces: which VRAM data was
// hashed (an upload, "texupload", or a whole texture page, "texpage"), its XXH3-64 hash, the palette's,
// the colour mode, the rectangle the image covers and whether it is meant for semi-transparent drawing:
//   texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15.png
//   texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.webp
// Everything here is pure and may run on any thread.
#pragma once

#include <cstddef>
#include <string>

#include "psx_types.h"

extern "C" {

// Widths of hashed areas are VRAM words, positions and sizes inside them texels: 4 a word in P4, 2 in
// P8, 1 in C16.
struct FolderTextureKey {
    u64 texture_hash;  // XXH3-64 of the hashed VRAM area
    u64 palette_hash;  // XXH3-64 of the palette words (P4, P8); 0 for C16
    u16 width;         // the hashed area in VRAM words, 1..1024
    u16 height;        // and rows, 1..512
    u16 x;             // the replaced region inside the area, in texels
    u16 y;
    u16 region_width;     // in texels, at least 1
    u16 region_height;    // rows, at least 1
    u8 page;              // 0 an upload key ("texupload"), 1 a texture-page key ("texpage")
    u8 mode;              // 0 P4, 1 P8, 2 C16
    u8 semi_transparent;  // the mode field carries "ST"
    u8 palette_first;     // palette indices the image uses, inclusive (P4, P8)
    u8 palette_last;
};

// 1 and the key written when the file name is a valid replacement name (with an image extension, or
// none); 0 otherwise, the key untouched.
int folder_texture_parse_name(const char* name, FolderTextureKey* key);
// The key's name without extension, hash digits in upper case: 1 when all of it fit the buffer.
int folder_texture_format_name(const FolderTextureKey* key, char* buffer, size_t size);
// XXH3-64 of 16-bit words as little-endian bytes; 0 when refused (above 524,288 words, or no words
// pointer for a count above 0).
u64 folder_texture_hash_words_le(const u16* words, size_t count);
// The same over the rows y .. y + h - 1 of VRAM, w words each from column x, with no wrap at the edge;
// 0 when refused (a smaller VRAM, w or h 0, or a rectangle past column 1024 or row 512).
u64 folder_texture_hash_rect(const u16* vram, u64 vram_words, u32 x, u32 y, u32 w, u32 h);
}

namespace folder_pack {

constexpr size_t MAX_NAME_BYTES = 192;

bool valid_key(const FolderTextureKey& key);
// The formatted name, the pack's canonical name of a key; empty when formatting fails.
std::string stem(const FolderTextureKey& key);
// ".png", ".jpg", ".jpeg" or ".webp" in any letter case.
bool image_extension(const std::string& path);
// Whole-text unsigned numbers: u16 and u32 in base 10, u64 in base 16. No sign, spaces or prefix; leading
// zeros allowed; nothing empty.
bool number(const std::string& text, u16* value, int base);
bool number(const std::string& text, u32* value, int base);
bool number(const std::string& text, u64* value, int base);
// "<width>x<height>", both base-10 u16 and not 0.
bool dimensions(const std::string& text, u16* width, u16* height);

}  // namespace folder_pack

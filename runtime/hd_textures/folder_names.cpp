/*
 * Converts between texture file names and keys, and computes the hashes those names contain.
 * Parsing splits a name into fields, reads each strictly and ends with valid_key; formatting
 * starts with valid_key, so both directions accept the same keys. The hash functions feed VRAM
 * words to XXH3 through WordHash, low byte first, which keeps names portable between hosts.
 * Dumping and matching both rely on them, so a change to the format or hashing breaks existing
 * packs.
 */
#include "hd_textures/folder_names.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace folder_pack {

namespace {

constexpr u64 k_names_vram_words = 1024 * 512;
// One full VRAM row, so a rectangle's row is hashed from a single 2048-byte stack buffer.
constexpr size_t k_hash_chunk_words = 1024;

u32 texels_per_word(u8 mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

// Hex or decimal digits of a whole text, into at most `limit`.
bool parse_digits(const std::string& text, u64 limit, int base, u64* value)
{
    if (text.empty())
        return false;
    u64 v = 0;
    for (char c : text) {
        u64 digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<u64>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<u64>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<u64>(c - 'A' + 10);
        else
            return false;
        // Tests for overflow before multiplying. With limit 65535 and v 6553, digit 5 passes as
        // 65530 / 10 = 6553, but digit 6 fails as 65529 / 10 = 6552.
        if (v > (limit - digit) / static_cast<u64>(base))
            return false;
        v = v * static_cast<u64>(base) + digit;
    }
    *value = v;
    return true;
}

// A hash of words fed a chunk at a time, low byte first whatever the host's byte order.
struct WordHash {
    // Holding the state by value avoids an allocation, and needs XXH_STATIC_LINKING_ONLY defined
    // before the include.
    XXH3_state_t state;
    WordHash() { XXH3_64bits_reset(&state); }
    // Where the input is split does not alter the digest, so separate rows hash like one
    // continuous run. The word 0x1234 is fed as 0x34, 0x12.
    void feed(const u16* words, size_t count)
    {
        u8 bytes[2 * k_hash_chunk_words];
        while (count) {
            const size_t n = std::min(count, k_hash_chunk_words);
            for (size_t i = 0; i < n; i++) {
                bytes[2 * i] = static_cast<u8>(words[i]);
                bytes[2 * i + 1] = static_cast<u8>(words[i] >> 8);
            }
            XXH3_64bits_update(&state, bytes, 2 * n);
            words += n;
            count -= n;
        }
    }
    u64 digest() { return XXH3_64bits_digest(&state); }
};

// Empty fields are kept, so a doubled dash adds a field and parse_key refuses the name by its
// count or content.
std::vector<std::string> split_fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t dash = text.find('-', start);
        fields.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos)
            return fields;
        start = dash + 1;
    }
}

bool parse_key(const std::string& whole, FolderTextureKey* out)
{
    if (whole.size() > MAX_NAME_BYTES || whole.find_first_of("/\\") != std::string::npos)
        return false;
    std::string name = whole;
    const size_t last_dot = name.rfind('.');
    if (last_dot != std::string::npos) {
        // The extension is judged from the last dot but the name is cut at the first, so
        // "name.extra.png" reads as "name". A name without any dot is accepted as it is.
        if (!image_extension(name.substr(last_dot)))
            return false;
        name.resize(name.find('.'));
    }
    const std::vector<std::string> f = split_fields(name);
    // Direct-colour names have 7 fields. Paletted ones have 10, adding the palette hash and the
    // first and last index.
    if (f.size() != 7 && f.size() != 10)
        return false;
    FolderTextureKey key = {};
    if (f[0] == "texpage")
        key.page = 1;
    else if (f[0] != "texupload")
        return false;
    std::string mode = f[1];
    if (mode.size() >= 3 && mode.compare(0, 2, "ST") == 0) {
        key.semi_transparent = 1;
        mode.erase(0, 2);
    }
    if (mode == "P4")
        key.mode = 0;
    else if (mode == "P8")
        key.mode = 1;
    else if (mode == "C16")
        key.mode = 2;
    else
        return false;
    // Exactly 16 digits, in either case; formatting writes capitals, so a parsed name does not
    // always come back letter for letter.
    if (f[2].size() != 16 || !number(f[2], &key.texture_hash, 16))
        return false;
    // Index of the size field, which moves up by one when a palette hash precedes it.
    size_t at = 3;
    if (key.mode == 2) {
        if (f.size() != 7)
            return false;
    } else {
        if (f.size() != 10 || f[3].size() != 16 || !number(f[3], &key.palette_hash, 16))
            return false;
        at = 4;
    }
    if (!dimensions(f[at], &key.width, &key.height) || !number(f[at + 1], &key.x, 10) ||
        !number(f[at + 2], &key.y, 10) || !dimensions(f[at + 3], &key.region_width, &key.region_height))
        return false;
    if (key.mode != 2) {
        const std::string& first = f[at + 4];
        u32 palette_first, palette_last;
        if (first.empty() || first[0] != 'P' || !number(first.substr(1), &palette_first, 10) ||
            !number(f[at + 5], &palette_last, 10) || palette_first > 255 || palette_last > 255)
            return false;
        key.palette_first = static_cast<u8>(palette_first);
        key.palette_last = static_cast<u8>(palette_last);
    }
    // Checked before the copy, so a refused name leaves the caller's key unchanged.
    if (!valid_key(key))
        return false;
    *out = key;
    return true;
}

}  // namespace

bool valid_key(const FolderTextureKey& k)
{
    if (k.page > 1 || k.mode > 2 || k.semi_transparent > 1)
        return false;
    if (k.width < 1 || k.width > 1024 || k.height < 1 || k.height > 512 || k.region_width < 1 || k.region_height < 1)
        return false;
    const u32 t = texels_per_word(k.mode);
    // Regions must start and end on whole VRAM words, because matching divides these values down
    // to words.
    if (k.x % t || k.region_width % t)
        return false;
    // Width is in words and x in texels, so width is scaled up: 64 words in mode 0 hold 256
    // texels.
    if (static_cast<u32>(k.x) + k.region_width > static_cast<u32>(k.width) * t ||
        static_cast<u32>(k.y) + k.region_height > k.height)
        return false;
    // A page is 256 texels wide and 256 lines high, which makes its width 64, 128 or 256 words by
    // mode.
    if (k.page && (k.height != 256 || k.width != 256 / t || static_cast<u32>(k.x) + k.region_width > 256))
        return false;
    if (k.mode != 2)
        return k.palette_first <= k.palette_last && (k.mode != 0 || k.palette_last <= 15);
    return k.palette_hash == 0 && k.palette_first == 0 && k.palette_last == 0;
}

// Gives an empty string for a key that valid_key refuses.
std::string stem(const FolderTextureKey& key)
{
    char text[MAX_NAME_BYTES];
    return folder_texture_format_name(&key, text, sizeof text) ? std::string(text) : std::string();
}

bool image_extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in "set.png/readme".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

bool number(const std::string& text, u16* value, int base)
{
    u64 v;
    // The limit matches the target type, so 65536 is refused rather than cut to 0; the wider
    // overload does likewise.
    if (!parse_digits(text, 0xFFFF, base, &v))
        return false;
    *value = static_cast<u16>(v);
    return true;
}

bool number(const std::string& text, u32* value, int base)
{
    u64 v;
    if (!parse_digits(text, 0xFFFFFFFFu, base, &v))
        return false;
    *value = static_cast<u32>(v);
    return true;
}

bool number(const std::string& text, u64* value, int base) { return parse_digits(text, ~u64{0}, base, value); }

bool dimensions(const std::string& text, u16* width, u16* height)
{
    const size_t x = text.find('x');
    u16 w, h;
    // Zero sizes are refused, and so is "64x64x2", because the second number would contain an x.
    // The outputs are written only after both parts pass.
    if (x == std::string::npos || !number(text.substr(0, x), &w, 10) || !number(text.substr(x + 1), &h, 10) || !w || !h)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace folder_pack

extern "C" {

int folder_texture_parse_name(const char* name, FolderTextureKey* key)
{
    if (!name || !key)
        return 0;
    try {
        return folder_pack::parse_key(name, key) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int folder_texture_format_name(const FolderTextureKey* key, char* buffer, size_t size)
{
    if (!key || !buffer || size == 0 || !folder_pack::valid_key(*key))
        return 0;
    const char* prefix = key->page ? "texpage" : "texupload";
    const char* mark = key->semi_transparent ? "ST" : "";
    int n;
    if (key->mode <= 1)
        n = std::snprintf(buffer, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", prefix, mark,
                          key->mode == 0 ? "P4" : "P8", static_cast<unsigned long long>(key->texture_hash),
                          static_cast<unsigned long long>(key->palette_hash), unsigned{key->width},
                          unsigned{key->height}, unsigned{key->x}, unsigned{key->y}, unsigned{key->region_width},
                          unsigned{key->region_height}, unsigned{key->palette_first}, unsigned{key->palette_last});
    else
        n = std::snprintf(buffer, size, "%s-%sC16-%016llX-%ux%u-%u-%u-%ux%u", prefix, mark,
                          static_cast<unsigned long long>(key->texture_hash), unsigned{key->width},
                          unsigned{key->height}, unsigned{key->x}, unsigned{key->y}, unsigned{key->region_width},
                          unsigned{key->region_height});
    // snprintf reports the length it wanted, so a name that did not fit returns 0 although the
    // buffer holds its beginning.
    return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

u64 folder_texture_hash_words_le(const u16* words, size_t count)
{
    // Bad arguments give 0. A count of zero is allowed, even with null words, and gives the digest
    // of empty input.
    if (count > folder_pack::k_names_vram_words || (!words && count > 0))
        return 0;
    folder_pack::WordHash hash;
    if (count)
        hash.feed(words, count);
    return hash.digest();
}

u64 folder_texture_hash_rect(const u16* vram, u64 vram_words, u32 x, u32 y, u32 w, u32 h)
{
    // With each value cut to 16 bits the sums below cannot wrap, so the edge test is reliable: x
    // 1000 with w 32 reaches 1032 and returns 0.
    x &= 0xFFFF;
    y &= 0xFFFF;
    w &= 0xFFFF;
    h &= 0xFFFF;
    if (!vram || vram_words < folder_pack::k_names_vram_words || !w || !h || x + w > 1024 || y + h > 512)
        return 0;
    folder_pack::WordHash hash;
    // Rows are 1024 words apart in VRAM but enter the hash back to back, so the digest depends on
    // the region's words and not on its position.
    for (u32 row = y; row < y + h; row++)
        hash.feed(vram + static_cast<size_t>(row) * 1024 + x, w);
    return hash.digest();
}
}

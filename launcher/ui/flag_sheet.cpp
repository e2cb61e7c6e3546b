// Country flags from the flag sheet: one PNG of 26 x 26 cells addressed by a country code's two letters,
// loaded once, asked whether a code has a flag, and a cell scaled to any height into an emoji bitmap.
#include <cstdlib>
#include <cstring>

#include "launcher/platform.h"
#include "launcher/ui/emoji.h"
#include "platform/file_io.h"

namespace {

constexpr int k_letters = 26;
constexpr int k_render_max = 1024;  // the emoji bitmaps' limit either way
constexpr u64 k_sheet_max_pixels = 0x1000000;

// Owned here and replaced only by a later successful load; null until the first one.
u8* s_sheet = nullptr;  // the whole sheet, RGBA
i32 s_sheet_w = 0, s_cell_w = 0, s_cell_h = 0;
// One entry per cell, nonzero when the cell has at least one pixel that is not fully transparent.
u8 s_present[k_letters * k_letters];

int letter_index(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// The cell of a code, -1 for anything but two letters.
int cell_of(char first, char second)
{
    // The first letter picks the row and the second the column: "DE" is row 3, column 4, so cell 3
    // * 26 + 4 = 82. Rendering takes the cell apart again with / and %.
    const int row = letter_index(first), column = letter_index(second);
    return row < 0 || column < 0 ? -1 : row * k_letters + column;
}

// Needs a loaded sheet and coordinates inside it. The row offset is worked out in size_t, so a
// large sheet does not overflow an int.
const u8* sheet_pixel(int x, int y) { return s_sheet + (static_cast<size_t>(y) * s_sheet_w + x) * 4; }

// The first byte is widened before the shift, since 0x80 or more shifted by 24 would not fit an
// int.
u32 big_endian(const u8* p) { return static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// A PNG whose header names a sheet's size: whole cells, and no more pixels than a texture may have, so a
// small file that claims a huge picture is refused before anything is decoded.
bool is_sheet_png(const char* path)
{
    static const u8 signature[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    u8 head[24];
    // The 16 fixed bytes run up to the header chunk's type; width and height follow at 16 and 20,
    // which makes 24. A shorter file fails on the count.
    if (platform_read_file_prefix(path, head, sizeof head) != 24 || std::memcmp(head, signature, 16) != 0)
        return false;
    const u32 w = big_endian(head + 16), h = big_endian(head + 20);
    // 1664 x 1248 passes, with cells of 64 x 48. The product is taken in 64 bits, so two huge
    // sides cannot wrap round to a small number.
    return w >= k_letters && h >= k_letters && w % k_letters == 0 && h % k_letters == 0 &&
           static_cast<u64>(w) * h <= k_sheet_max_pixels;
}

bool is_regional_indicator(const char* p)
{
    // The letters A to Z differ only in the fourth byte, 0xA6 to 0xBF. Four bytes are read, so the
    // caller checks the length first.
    const auto* b = reinterpret_cast<const u8*>(p);
    return b[0] == 0xF0 && b[1] == 0x9F && b[2] == 0x87 && b[3] >= 0xA6 && b[3] <= 0xBF;
}

}  // namespace

int trenlo_emoji_flags_load(const char* path)
{
    if (!path || !path[0] || !is_sheet_png(path))
        return 0;
    i32 w = 0, h = 0;
    u8* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels)
        return 0;
    // Checked again on the decoded picture, because the cell sizes and every later pixel offset
    // come from these numbers and not from the header read earlier.
    if (w < k_letters || h < k_letters || w % k_letters != 0 || h % k_letters != 0) {
        launcher_image_free(pixels);
        return 0;
    }
    // The old sheet goes only once the new one is accepted, so a failed load leaves the earlier
    // flags working.
    launcher_image_free(s_sheet);
    s_sheet = pixels;
    s_sheet_w = w;
    s_cell_w = w / k_letters;
    s_cell_h = h / k_letters;
    // Needed before the scan: a mark left from the old sheet would end a cell's loops at once and
    // stay set.
    std::memset(s_present, 0, sizeof s_present);
    for (int row = 0; row < k_letters; row++)
        for (int column = 0; column < k_letters; column++) {
            u8& present = s_present[row * k_letters + column];
            for (int y = row * s_cell_h; y < (row + 1) * s_cell_h && !present; y++)
                for (int x = column * s_cell_w; x < (column + 1) * s_cell_w && !present; x++)
                    present = sheet_pixel(x, y)[3] != 0;
        }
    return 1;
}

int trenlo_emoji_flags_available() { return s_sheet ? 1 : 0; }

int trenlo_emoji_flags_has(char first, char second)
{
    const int cell = cell_of(first, second);
    return s_sheet && cell >= 0 && s_present[cell] ? 1 : 0;
}

int trenlo_emoji_flags_code(const char* text, size_t len, char* out_first, char* out_second)
{
    // A flag is exactly two indicators of four bytes. Last bytes 0xA9 and 0xAA are 3 and 4 past
    // 0xA6, giving 'D' and 'E'. Either output may be null.
    if (!text || len != 8 || !is_regional_indicator(text) || !is_regional_indicator(text + 4))
        return 0;
    if (out_first)
        *out_first = static_cast<char>('A' + static_cast<u8>(text[3]) - 0xA6);
    if (out_second)
        *out_second = static_cast<char>('A' + static_cast<u8>(text[7]) - 0xA6);
    return 1;
}

int trenlo_emoji_flags_render(char first, char second, int px, TrenloEmojiBitmap* out)
{
    if (!out)
        return 0;
    *out = {};
    // This also guarantees a loaded sheet and a valid cell, so the divisions and `cell_of` below
    // need no checks of their own.
    if (!trenlo_emoji_flags_has(first, second) || px <= 0 || px > k_render_max)
        return 0;
    // The width keeps the cell's shape, rounded to the nearest pixel: a 64 x 48 cell at height 30
    // becomes 40 wide. A wide cell can pass the limit although `px` does not.
    const int w =
        static_cast<int>(static_cast<float>(px) * static_cast<float>(s_cell_w) / static_cast<float>(s_cell_h) + 0.5f);
    if (w <= 0 || w > k_render_max)
        return 0;
    const int h = px;
    // Zeroed memory is fully transparent, which the pixels skipped below rely on. On success the
    // buffer passes to the caller with `out`.
    u8* pixels = static_cast<u8*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!pixels)
        return 0;
    const int cell = cell_of(first, second);
    const int cell_x = (cell % k_letters) * s_cell_w, cell_y = (cell / k_letters) * s_cell_h;
    const float sx = static_cast<float>(s_cell_w) / static_cast<float>(w);
    const float sy = static_cast<float>(s_cell_h) / static_cast<float>(h);
    for (int y = 0; y < h; y++) {
        // Each output row averages source rows y0 up to but not including y1. At 1.6 source rows
        // per output row, the first takes row 0 and the second rows 1 and 2, with no gap or
        // overlap. When enlarging, a range can come out empty and is widened to one row; the upper
        // limit keeps it from reading the cell below.
        const int y0 = static_cast<int>(static_cast<float>(y) * sy);
        int y1 = static_cast<int>(static_cast<float>(y + 1) * sy);
        y1 = y1 < y0 + 1 ? y0 + 1 : y1;
        y1 = y1 > s_cell_h ? s_cell_h : y1;
        for (int x = 0; x < w; x++) {
            const int x0 = static_cast<int>(static_cast<float>(x) * sx);
            int x1 = static_cast<int>(static_cast<float>(x + 1) * sx);
            x1 = x1 < x0 + 1 ? x0 + 1 : x1;
            x1 = x1 > s_cell_w ? s_cell_w : x1;
            // Colours weighted by their alpha, so transparent pixels lend the edge no colour of theirs.
            float weight = 0, r = 0, g = 0, b = 0;
            int count = 0;
            for (int sy_ = y0; sy_ < y1; sy_++)
                for (int sx_ = x0; sx_ < x1; sx_++) {
                    const u8* s = sheet_pixel(cell_x + sx_, cell_y + sy_);
                    const float a = static_cast<float>(s[3]) / 255.0f;
                    weight += a;
                    r += a * s[0];
                    g += a * s[1];
                    b += a * s[2];
                    count++;
                }
            // Nothing visible in the box: dividing by the weight would fail, and the pixel is
            // already transparent.
            if (weight <= 0)
                continue;
            u8* d = pixels + (static_cast<size_t>(y) * w + x) * 4;
            // Colour is divided by the summed alpha, alpha by the pixel count: an opaque red of
            // 200 beside a transparent pixel stays 200 and gets alpha 128 after rounding.
            const float values[4] = {r / weight, g / weight, b / weight, 255.0f * weight / static_cast<float>(count)};
            for (int i = 0; i < 4; i++) {
                const int v = static_cast<int>(values[i] + 0.5f);
                d[i] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return 1;
}

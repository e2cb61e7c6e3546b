#include "platform/picture_guard.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr u8 kMarker = 0xFF, kStartOfImage = 0xD8, kHuffmanTables = 0xC4, kQuantisationTables = 0xDB;
constexpr size_t kTableCodes = 256;

// The byte at `i`, or 0 past the end, as the decoder reads it.
size_t byte_at(const u8* bytes, size_t size, size_t i) { return i < size ? bytes[i] : 0; }

// The codes of the Huffman table at `at`: after its class byte, the sum of its 16 code counts.
size_t table_codes(const u8* bytes, size_t size, size_t at)
{
    size_t codes = 0;
    for (size_t i = 0; i < 16; i++)
        codes += byte_at(bytes, size, at + 1 + i);
    return codes;
}

// Where a JPEG's start-of-image marker is (past its 0xFF bytes), or 0 for a file of another format.
size_t jpeg_start(const u8* bytes, size_t size)
{
    size_t at = 0;
    while (at < size && bytes[at] == kMarker)
        at++;
    return at == 0 || at >= size || bytes[at] != kStartOfImage ? 0 : at;
}

// What the decoder sees in a segment of Huffman tables at `at` (just past its marker): a length, then
// tables of a class byte, 16 code counts and the codes, until the length is used up.
bool segment_tables_fit(const u8* bytes, size_t size, size_t at)
{
    long left = static_cast<long>(byte_at(bytes, size, at) << 8 | byte_at(bytes, size, at + 1)) - 2;
    at += 2;
    while (left > 0 && at < size) {
        const size_t codes = table_codes(bytes, size, at);
        if (codes > kTableCodes)
            return false;
        at += 17 + codes;
        left -= 17 + static_cast<long>(codes);
    }
    return true;
}

bool pnm_space(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The header of a binary PGM or PPM ("P5", "P6") read as the decoder reads it: white space and "#"
// comments, then the width, the height and the largest sample value in decimal. False when one of
// them does not fit the decoder's int (it adds the digits up unchecked) or the samples need 16 bits;
// true for a file of another format.
bool pnm_header_fits(const u8* bytes, size_t size)
{
    if (size < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return true;
    size_t at = 2;
    u64 values[3] = {};
    for (u64& value : values) {
        for (;;) {
            while (at < size && pnm_space(bytes[at]))
                at++;
            if (at >= size || bytes[at] != '#')
                break;
            while (at < size && bytes[at] != '\n' && bytes[at] != '\r')
                at++;
        }
        for (; at < size && bytes[at] >= '0' && bytes[at] <= '9'; at++)
            if ((value = value * 10 + (bytes[at] - '0')) > INT_MAX)
                return false;
    }
    return values[2] <= 255;
}

// False for a JPEG with a table segment that declares more than 256 codes in one table.
bool huffman_tables_fit(const u8* bytes, size_t size)
{
    const size_t at = jpeg_start(bytes, size);
    if (at == 0)
        return true;
    // Every table segment the decoder can reach starts with these two bytes: in the coded data a 0xFF is
    // always followed by 0 or by a marker, and segments it skips are looked at too, which can only refuse
    // more.
    for (size_t i = at; i + 1 < size; i++)
        if (bytes[i] == kMarker && bytes[i + 1] == kHuffmanTables && !segment_tables_fit(bytes, size, i + 2))
            return false;
    return true;
}

// False for a JPEG that decodes with a table no segment before it defined: a scan whose Huffman tables
// are missing, or a component whose quantisation table is, at the scan that dequantises it (a sequential
// image's scans each dequantise their own components; a progressive image's components are all
// dequantised once its scans are done). The decoder would use the table's memory as it found it. A
// quantisation table of 16-bit entries is refused too: the standard keeps those for 12-bit samples,
// which this decoder does not read, and it multiplies them into its 16-bit coefficients unchecked. The
// segments are walked as the decoder walks them, skipping bytes between them and the coded data after
// each scan header; only the first frame header counts, as the decoder stops at a second.
bool scans_use_defined_tables(const u8* bytes, size_t size)
{
    auto byte = [&](size_t i) { return byte_at(bytes, size, i); };
    size_t at = jpeg_start(bytes, size);
    if (at == 0)
        return true;
    at++;
    bool defined[2][4] = {}, quantised[4] = {}, progressive = false, framed = false;
    struct Component {
        size_t id, table;
    };
    Component frame[4] = {};
    size_t components = 0;
    const auto quantised_by = [&](size_t id) {
        for (size_t i = 0; i < components; i++)
            if (frame[i].id == id)
                return frame[i].table > 3 || quantised[frame[i].table];
        return true;  // a scan of a component the frame lacks is refused by the decoder
    };
    while (at < size) {
        if (bytes[at] != kMarker) {
            at++;
            continue;
        }
        while (at < size && bytes[at] == kMarker)
            at++;
        if (at >= size)
            break;
        const u8 marker = bytes[at++];
        if (marker == 0xD9)  // the end of the image
            break;
        if (marker == kStartOfImage || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;  // markers without a length
        const size_t body = at + 2, end = at + (byte(at) << 8 | byte(at + 1));
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && !framed) {
            framed = true;
            progressive = marker == 0xC2;
            components = std::min<size_t>(byte(body + 5), 4);
            for (size_t i = 0; i < components; i++)
                frame[i] = {byte(body + 6 + 3 * i), byte(body + 8 + 3 * i)};
        }
        if (marker == kHuffmanTables)
            for (size_t p = body; p < end && p < size;) {
                const size_t kind = byte(p) >> 4, id = byte(p) & 15;
                if (kind <= 1 && id <= 3)
                    defined[kind][id] = true;
                p += 17 + table_codes(bytes, size, p);
            }
        if (marker == kQuantisationTables)
            for (size_t p = body; p < end && p < size; p += 65) {
                if (byte(p) >> 4 != 0)
                    return false;
                if ((byte(p) & 15) <= 3)
                    quantised[byte(p) & 15] = true;
            }
        at = end > at ? end : at + 2;
        if (marker != 0xDA)
            continue;
        // A scan: each component names its DC and AC tables. A progressive scan of the first DC bits
        // decodes with the DC table alone, one of AC coefficients with the AC table alone.
        const size_t count = byte(body), spectral = body + 1 + 2 * count;
        const bool dc = !progressive || (byte(spectral) == 0 && (byte(spectral + 2) >> 4) == 0);
        const bool ac = !progressive || byte(spectral) != 0;
        for (size_t i = 0; i < count; i++) {
            const size_t tables = byte(body + 2 + 2 * i), dc_id = tables >> 4, ac_id = tables & 15;
            if ((dc && dc_id <= 3 && !defined[0][dc_id]) || (ac && ac_id <= 3 && !defined[1][ac_id]))
                return false;
            if (!progressive && !quantised_by(byte(body + 1 + 2 * i)))
                return false;
        }
        while (at + 1 < size &&
               !(bytes[at] == kMarker && bytes[at + 1] != 0 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
            at++;
    }
    for (size_t i = 0; progressive && i < components; i++)
        if (!quantised_by(frame[i].id))
            return false;
    return true;
}

// False for a PNG with an image-data chunk that claims more bytes than the file has left: the decoder
// grows its buffer to the claimed length before it finds the bytes missing, so a file of a few bytes
// could make it ask for gigabytes. The chunks are walked as the decoder walks them, up to the end chunk.
bool png_chunks_fit(const u8* bytes, size_t size)
{
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return true;
    for (size_t at = 8; size - at >= 8;) {
        const u64 length = u64{bytes[at]} << 24 | u64{bytes[at + 1]} << 16 | u64{bytes[at + 2]} << 8 | bytes[at + 3];
        const u8* type = bytes + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "IDAT", 4) == 0 && length > size - at - 8)
            return false;
        if (length > size - at - 8)
            break;
        const size_t crc = at + 8 + length;
        if (size - crc < 4)
            break;
        at = crc + 4;
    }
    return true;
}

}  // namespace

bool picture_decoder_safe(const u8* bytes, size_t size)
{
    return huffman_tables_fit(bytes, size) && scans_use_defined_tables(bytes, size) && pnm_header_fits(bytes, size) &&
           png_chunks_fit(bytes, size);
}

/*
 * Opens version 5 CHD images from a file or a memory copy and reads them one hunk at a time. Both
 * open calls go through finish_open, which checks the header and then loads the hunk map; a
 * compressed map is unpacked into plain 12-byte entries, so later code sees just a few entry
 * types. read_hunk looks up an entry, fetches and decodes its bytes and, for compressed images,
 * compares a CRC. All state, including the last error text, the file position and a scratch
 * buffer, lives in ChdFile, so calls on one image must not overlap.
 */
#include "disc/chd_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "disc/crc16.h"
#include "platform/file_io.h"

namespace {

constexpr u32 kHeaderBytesV5 = 124;
constexpr u32 kMapHeaderBytes = 16;
// One type byte, 3 bytes of length, 6 of offset and 2 of CRC, all big-endian.
constexpr u32 kMapEntryBytes = 12;
// Bounds the walk over the metadata list, whose links could otherwise form a circle.
constexpr u32 kMaxMetadataEntries = 4096;

// Compression types of a version 5 map entry.
enum : u8 {
    kTypeCodec0 = 0,  // 0..3: the header's compressors
    kTypeNone = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    // Types from here on are shorthand of the packed map. Loading rewrites them as kTypeSelf or
    // kTypeParent, so they do not reach read_hunk.
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
};

// Reads a big-endian number of up to 8 bytes: the bytes 00 4C 80 give 19584.
u64 be(const u8* p, int bytes)
{
    u64 v = 0;
    for (int i = 0; i < bytes; i++)
        v = (v << 8) | p[i];
    return v;
}

// Reads MSB-first bit fields; reads past the end count as an overrun and give zeros.
class BitReader {
public:
    BitReader(const u8* data, size_t size) : m_data(data), m_size(size) {}
    // Looking ahead does not move the position, so peeking 8 bits near the end for a shorter code
    // is no overrun. From the byte A5 (10100101), reading 3 bits gives 5, and the next 5 bits give
    // 5 again.
    u32 peek(int bits)
    {
        u32 v = 0;
        for (int i = 0; i < bits; i++) {
            size_t bit = m_pos + static_cast<size_t>(i);
            u32 b = (bit / 8 < m_size) ? (m_data[bit / 8] >> (7 - bit % 8)) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    }
    void skip(int bits) { m_pos += static_cast<size_t>(bits); }
    u32 read(int bits)
    {
        u32 v = peek(bits);
        skip(bits);
        return v;
    }
    // Holds once more bits have been consumed than exist. Callers may read a batch and check
    // afterwards, as the missing bits were zeros.
    bool overrun() const { return m_pos > m_size * 8; }

private:
    const u8* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The canonical Huffman code of the map's compression types: 16 symbols, codes of at most 8 bits.
class MapHuffman {
public:
    // Reads the 16 code lengths, then builds the lookup table. The value 1 is an escape: 1, 1
    // means a single length of 1, while 1, x, n means length x repeated n + 3 times, so 1, 0, 5
    // gives eight symbols without a code.
    bool import_tree_rle(BitReader& bits)
    {
        const int numbits = 4;  // field width for a tree whose codes are at most 8 bits long
        int node = 0;
        while (node < 16) {
            u32 len = bits.read(numbits);
            if (len != 1) {
                m_len[node++] = static_cast<u8>(len);
                continue;
            }
            len = bits.read(numbits);
            if (len == 1) {
                m_len[node++] = 1;
                continue;
            }
            u32 repeat = bits.read(numbits) + 3;
            while (repeat--) {
                // A run may not spill past the last symbol.
                if (node >= 16)
                    return false;
                m_len[node++] = static_cast<u8>(len);
            }
        }
        // A truncated table reads as zero lengths and ends the loop normally, so the overrun has
        // to be tested here.
        return !bits.overrun() && build();
    }

    // -1 for a bit pattern no code starts with.
    int decode(BitReader& bits)
    {
        // Every 8-bit pattern indexes the table directly, and the entry tells how many of those
        // bits the code really used.
        const LookupEntry& e = m_lookup[bits.peek(8)];
        if (e.bits == 0)
            return -1;
        bits.skip(e.bits);
        return e.symbol;
    }

private:
    struct LookupEntry {
        u8 symbol = 0;
        u8 bits = 0;
    };

    // Assigns codes from the longest length to the shortest, so the longest ones get the lowest
    // values. Lengths 1, 2, 2 for symbols 0, 1, 2 give the codes 1, 00 and 01.
    bool build()
    {
        u32 histogram[33] = {};
        for (u8 l : m_len) {
            // A 4-bit field can say up to 15, but the lookup table covers only 8 bits.
            if (l > 8)
                return false;
            histogram[l]++;
        }
        u32 start = 0;
        for (int len = 32; len > 0; len--) {
            u32 next = (start + histogram[len]) >> 1;
            // Codes of one length must pair up into prefixes of the next shorter length, so an odd
            // total is refused. Length 1 is exempt, which admits a table with a single one-bit
            // code.
            if (len != 1 && next * 2 != start + histogram[len])
                return false;
            // From here the array holds the first code of each length instead of the count.
            histogram[len] = start;
            start = next;
        }
        u32 code[16] = {};
        for (int i = 0; i < 16; i++)
            if (m_len[i] > 0)
                code[i] = histogram[m_len[i]]++;
        for (int i = 0; i < 16; i++) {
            if (m_len[i] == 0)
                continue;
            // A short code owns every table entry that begins with it: code 1 of length 1 fills
            // entries 128 to 255, and code 01 of length 2 fills 64 to 127.
            const u32 shift = 8u - m_len[i];
            const u32 first = code[i] << shift;
            const u32 count = 1u << shift;
            // Too many codes for their lengths would write past the table: a third one-bit code
            // would start at 256.
            if (first + count > 256)
                return false;
            for (u32 k = 0; k < count; k++)
                m_lookup[first + k] = {static_cast<u8>(i), m_len[i]};
        }
        return true;
    }

    u8 m_len[16] = {};
    // Entries that no code fills keep bits at 0, which decode() reports as -1.
    LookupEntry m_lookup[256];
};

}  // namespace

struct ChdFile {
    FILE* fp = nullptr;
    std::vector<u8> memory;  // the whole image when opened from memory
    // Chooses the source in read_at; `fp` stays null for images in memory.
    bool in_memory = false;
    u64 file_size = 0;
    ChdHeader header;
    bool compressed = false;
    std::vector<u8> map;  // 12-byte entries (compressed) or 4-byte entries (uncompressed)
    // Reused by each compressed read, which saves an allocation per hunk.
    std::vector<u8> compressed_buffer;
    // Text of the latest failure. Successful calls do not clear it.
    std::string error;
};

namespace {

// Every read of the image goes through here. The bounds test subtracts instead of adding, so a
// huge offset from the file cannot wrap around and pass.
bool read_at(ChdFile* f, u64 offset, void* out, size_t n)
{
    if (offset > f->file_size || n > f->file_size - offset)
        return false;
    if (n == 0)
        return true;
    if (f->in_memory) {
        std::memcpy(out, f->memory.data() + offset, n);
        return true;
    }
    if (fseeko(f->fp, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f->fp) == n;
}

// Returns the code it is given, so a caller can record the message and leave in one statement.
int fail(ChdFile* f, int code, const std::string& message)
{
    f->error = message;
    return code;
}

int parse_header(ChdFile* f)
{
    u8 raw[kHeaderBytesV5];
    if (!read_at(f, 0, raw, 16) || std::memcmp(raw, "MComprHD", 8) != 0)
        return fail(f, CHDERR_INVALID_FILE, "not a CHD file (no \"MComprHD\" signature)");
    const u32 length = static_cast<u32>(be(raw + 8, 4));
    ChdHeader& h = f->header;
    h.version = static_cast<u32>(be(raw + 12, 4));
    // The version is tested before the header length, so an image of another version is reported
    // as such and not as a damaged header.
    if (h.version != 5)
        return fail(f, CHDERR_UNSUPPORTED_VERSION,
                    "CHD version " + std::to_string(h.version) + " is not supported (only version 5)");
    if (length != kHeaderBytesV5 || !read_at(f, 0, raw, kHeaderBytesV5))
        return fail(f, CHDERR_INVALID_FILE, "the CHD header is truncated or has a wrong length");
    for (int i = 0; i < 4; i++)
        h.compressors[i] = static_cast<u32>(be(raw + 16 + 4 * i, 4));
    h.logical_bytes = be(raw + 32, 8);
    h.map_offset = be(raw + 40, 8);
    h.meta_offset = be(raw + 48, 8);
    h.hunk_bytes = static_cast<u32>(be(raw + 56, 4));
    h.unit_bytes = static_cast<u32>(be(raw + 60, 4));
    // Bytes 104 to 123 identify the parent image; any nonzero byte there means one is needed.
    bool has_parent = false;
    for (int i = 104; i < 124; i++)
        has_parent = has_parent || raw[i] != 0;
    if (has_parent)
        return fail(f, CHDERR_REQUIRES_PARENT, "the CHD image needs a parent image, which is not supported");
    if (h.hunk_bytes == 0 || h.hunk_bytes > kChdMaxHunkBytes)
        return fail(f, CHDERR_INVALID_FILE, "the CHD hunk size " + std::to_string(h.hunk_bytes) + " is out of range");
    // A whole number of units per hunk is required by the parent offsets in the map, which are
    // counted in units.
    if (h.unit_bytes == 0 || h.unit_bytes > h.hunk_bytes || h.hunk_bytes % h.unit_bytes != 0)
        return fail(f, CHDERR_INVALID_FILE, "the CHD unit size does not divide its hunk size");
    // Rounds up, so 20000 bytes in hunks of 19584 make 2 hunks. If the sum wraps for an enormous
    // size, the quotient is 0 and is refused just below.
    const u64 hunks = (h.logical_bytes + h.hunk_bytes - 1) / h.hunk_bytes;
    if (hunks == 0 || hunks > kChdMaxHunks)
        return fail(f, CHDERR_INVALID_FILE, "the CHD logical size gives an unusable hunk count");
    h.hunk_count = static_cast<u32>(hunks);
    // The first compressor slot decides the map format and the way hunks are read. Later slots may
    // be empty.
    f->compressed = h.compressors[0] != 0;
    for (u32 c : h.compressors)
        if (c != 0 && !chd_codec_known(c))
            return fail(f, CHDERR_UNSUPPORTED_FORMAT, "the CHD uses the unsupported codec " + chd_codec_name(c));
    return CHDERR_NONE;
}

int load_uncompressed_map(ChdFile* f)
{
    const u64 bytes = static_cast<u64>(f->header.hunk_count) * 4;
    // Tested before the resize, so a false hunk count cannot ask for more memory than the file has
    // bytes.
    if (f->header.map_offset > f->file_size || bytes > f->file_size - f->header.map_offset)
        return fail(f, CHDERR_READ_ERROR, "the CHD hunk map lies outside the file");
    f->map.resize(bytes);
    if (!read_at(f, f->header.map_offset, f->map.data(), bytes))
        return fail(f, CHDERR_READ_ERROR, "the CHD hunk map lies outside the file");
    return CHDERR_NONE;
}

// Unpacks the map in two passes over one bit stream: first the types of all hunks, then the
// lengths, offsets and CRCs in hunk order. The second pass continues where the first stopped, so
// the two cannot be merged.
int load_compressed_map(ChdFile* f)
{
    const ChdHeader& h = f->header;
    u8 mh[kMapHeaderBytes];
    if (!read_at(f, h.map_offset, mh, sizeof mh))
        return fail(f, CHDERR_READ_ERROR, "the CHD map header lies outside the file");
    const u64 map_bytes = be(mh, 4);
    const u64 first_offset = be(mh + 4, 6);
    const u16 map_crc = static_cast<u16>(be(mh + 10, 2));
    // Lengths, hunk references and parent references each have their own field width, chosen per
    // image.
    const int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // The bit reader returns 32-bit values, so wider fields would lose their top bits.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32)
        return fail(f, CHDERR_INVALID_FILE, "the CHD map header has impossible field widths");
    // std::min keeps the subtraction from going below zero. Both limits apply before the buffer is
    // allocated.
    if (map_bytes > f->file_size - std::min<u64>(f->file_size, h.map_offset + kMapHeaderBytes) ||
        map_bytes > static_cast<u64>(kChdMaxHunks) * 16)
        return fail(f, CHDERR_INVALID_FILE, "the CHD map is longer than the file");
    std::vector<u8> packed(map_bytes);
    if (!read_at(f, h.map_offset + kMapHeaderBytes, packed.data(), packed.size()))
        return fail(f, CHDERR_READ_ERROR, "the CHD map could not be read");

    BitReader bits(packed.data(), packed.size());
    MapHuffman huffman;
    if (!huffman.import_tree_rle(bits))
        return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map's code table is corrupt");

    const u32 hunks = h.hunk_count;
    f->map.assign(static_cast<size_t>(hunks) * kMapEntryBytes, 0);
    u8* map = f->map.data();

    u32 repeat = 0;
    u8 last_type = 0;
    for (u32 n = 0; n < hunks; n++) {
        u8* e = map + static_cast<size_t>(n) * kMapEntryBytes;
        // Hunks inside a run take no bits from the stream.
        if (repeat > 0) {
            e[0] = last_type;
            repeat--;
            continue;
        }
        int v = huffman.decode(bits);
        if (v < 0)
            return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map holds an invalid code");
        // A run code covers this hunk as well as the ones after it: a count of 4 sets repeat to 6,
        // so 7 hunks share the type. The hunks take last_type, which a run code leaves unchanged.
        if (v == kTypeRleSmall) {
            e[0] = last_type;
            repeat = 2 + static_cast<u32>(std::max(0, huffman.decode(bits)));
        } else if (v == kTypeRleLarge) {
            e[0] = last_type;
            // The large form takes two more symbols, high part first: 1 and 2 give 2 + 16 + 16 + 2
            // = 36 further hunks.
            repeat = 2 + 16 + (static_cast<u32>(std::max(0, huffman.decode(bits))) << 4);
            repeat += static_cast<u32>(std::max(0, huffman.decode(bits)));
        } else {
            e[0] = last_type = static_cast<u8>(v);
        }
        if (bits.overrun())
            return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map ends early");
    }

    // Stored hunks lie one after another, so the map gives no offsets for them. Starting at 1000,
    // lengths 300 and 200 put hunks at 1000 and 1300. References to other hunks do not move the
    // cursor.
    u64 offset_cursor = first_offset;
    u64 last_self = 0, last_parent = 0;
    for (u32 n = 0; n < hunks; n++) {
        u8* e = map + static_cast<size_t>(n) * kMapEntryBytes;
        u64 offset = offset_cursor;
        u32 length = 0;
        u16 crc = 0;
        switch (e[0]) {
        case 0:
        case 1:
        case 2:
        case 3:
            length = bits.read(length_bits);
            offset_cursor += length;
            crc = static_cast<u16>(bits.read(16));
            break;
        case kTypeNone:
            length = h.hunk_bytes;
            offset_cursor += length;
            crc = static_cast<u16>(bits.read(16));
            break;
        case kTypeSelf:
            // For this type the offset field holds a hunk number, not a place in the file.
            last_self = offset = bits.read(self_bits);
            break;
        case kTypeParent:
            offset = bits.read(parent_bits);
            last_parent = offset;
            break;
        // Refers to the hunk after the last one referenced, which keeps a run of consecutive
        // copies short; kTypeSelf0 names the same one again.
        case kTypeSelf1:
            last_self++;
            [[fallthrough]];
        case kTypeSelf0:
            e[0] = kTypeSelf;
            offset = last_self;
            break;
        case kTypeParentSelf:
            e[0] = kTypeParent;
            // The same position in the parent, counted in units: hunk 5 of 19584 bytes with
            // 2448-byte units gives 40.
            last_parent = offset = (static_cast<u64>(n) * h.hunk_bytes) / h.unit_bytes;
            break;
        case kTypeParent1:
            // Moves on by one hunk, expressed in units.
            last_parent += h.hunk_bytes / h.unit_bytes;
            [[fallthrough]];
        case kTypeParent0:
            e[0] = kTypeParent;
            offset = last_parent;
            break;
        default:
            return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map holds an unknown hunk type");
        }
        // Every entry is written out in full, with shorthand types already replaced, because the
        // checksum below covers the unpacked entries and not the packed bits.
        e[1] = static_cast<u8>(length >> 16);
        e[2] = static_cast<u8>(length >> 8);
        e[3] = static_cast<u8>(length);
        for (int i = 0; i < 6; i++)
            e[4 + i] = static_cast<u8>(offset >> (40 - 8 * i));
        e[10] = static_cast<u8>(crc >> 8);
        e[11] = static_cast<u8>(crc);
    }
    if (bits.overrun())
        return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map ends early");
    // Covers the entries as rebuilt here, so a change to their layout or to the rewritten types
    // would make valid images fail.
    if (crc16_ccitt_update(0xFFFF, map, f->map.size()) != map_crc)
        return fail(f, CHDERR_DECOMPRESSION_ERROR, "the CHD map fails its checksum");
    return CHDERR_NONE;
}

}  // namespace

// Looks only at the map, without reading any hunk data, and names the first hunk that does not fit
// in the file. Opening does not call it, so a caller that wants this check has to ask for it.
int chd_check_hunks_in_file(ChdFile* f)
{
    const ChdHeader& h = f->header;
    for (u32 hunk = 0; hunk < h.hunk_count; hunk++) {
        u64 offset = 0, length = 0;
        if (!f->compressed) {
            // Entries count in whole hunks from the start of the file: with 4096-byte hunks, entry
            // 3 is offset 12288. Entry 0 marks a hunk that is not stored, so it needs no bytes.
            offset = be(f->map.data() + static_cast<size_t>(hunk) * 4, 4) * h.hunk_bytes;
            length = offset ? h.hunk_bytes : 0;
        } else {
            const u8* e = f->map.data() + static_cast<size_t>(hunk) * kMapEntryBytes;
            if (e[0] > kTypeNone)
                continue;  // a copy of another hunk, or one kept in a parent image
            offset = be(e + 4, 6);
            length = e[0] == kTypeNone ? h.hunk_bytes : be(e + 1, 3);
        }
        if (offset > f->file_size || length > f->file_size - offset)
            return fail(f, CHDERR_READ_ERROR,
                        "the CHD is cut short: hunk " + std::to_string(hunk) + " of " + std::to_string(h.hunk_count) +
                            " lies past the end of the file (" + std::to_string(f->file_size) + " bytes)");
    }
    return CHDERR_NONE;
}

namespace {

int finish_open(ChdFile* f)
{
    int err = parse_header(f);
    if (err != CHDERR_NONE)
        return err;
    // The loaders size their vectors from values in the image, so running out of memory is turned
    // into an error code here.
    try {
        err = f->compressed ? load_compressed_map(f) : load_uncompressed_map(f);
    } catch (const std::bad_alloc&) {
        return fail(f, CHDERR_OUT_OF_MEMORY, "out of memory while loading the CHD map");
    }
    return err;
}

int read_hunk(ChdFile* f, u32 hunk, u8* dest)
{
    const ChdHeader& h = f->header;
    // The map is indexed without further tests below, so this must come first.
    if (hunk >= h.hunk_count)
        return fail(f, CHDERR_HUNK_OUT_OF_RANGE, "CHD hunk " + std::to_string(hunk) + " is out of range");
    // A hunk may repeat an earlier one; following only strictly earlier hunks cannot loop.
    while (f->compressed && f->map[static_cast<size_t>(hunk) * kMapEntryBytes] == kTypeSelf) {
        const u64 target = be(f->map.data() + static_cast<size_t>(hunk) * kMapEntryBytes + 4, 6);
        if (target >= hunk)
            return fail(f, CHDERR_DECOMPRESSION_ERROR,
                        "CHD hunk " + std::to_string(hunk) + " refers to a hunk that does not precede it");
        // The target is smaller each time, so the chain ends at hunk 0 at the latest. Entry, CRC
        // and messages below belong to the hunk finally reached.
        hunk = static_cast<u32>(target);
    }
    if (!f->compressed) {
        const u64 block = be(f->map.data() + static_cast<size_t>(hunk) * 4, 4) * h.hunk_bytes;
        // A block number of 0 means the hunk is not stored and reads as zeros.
        if (block == 0) {
            std::memset(dest, 0, h.hunk_bytes);
            return CHDERR_NONE;
        }
        if (!read_at(f, block, dest, h.hunk_bytes))
            return fail(f, CHDERR_READ_ERROR, "CHD hunk " + std::to_string(hunk) + " lies outside the file");
        // Uncompressed images have 4-byte entries with no CRC, so these reads end without a
        // checksum.
        return CHDERR_NONE;
    }
    const u8* e = f->map.data() + static_cast<size_t>(hunk) * kMapEntryBytes;
    const u32 length = static_cast<u32>(be(e + 1, 3));
    const u64 offset = be(e + 4, 6);
    const u16 crc = static_cast<u16>(be(e + 10, 2));
    const std::string name = "CHD hunk " + std::to_string(hunk);
    switch (e[0]) {
    case 0:
    case 1:
    case 2:
    case 3: {
        const u32 codec = h.compressors[e[0]];
        // The type picks one of four header slots, and an image may use fewer than four.
        if (codec == 0)
            return fail(f, CHDERR_DECOMPRESSION_ERROR, name + " names a codec slot the header leaves empty");
        // Limits the scratch buffer: a hunk of 19584 bytes may take at most 40192 compressed
        // bytes.
        if (length > h.hunk_bytes * 2u + 1024u)
            return fail(f, CHDERR_DECOMPRESSION_ERROR, name + " has an impossible compressed length");
        try {
            f->compressed_buffer.resize(length);
        } catch (const std::bad_alloc&) {
            return fail(f, CHDERR_OUT_OF_MEMORY, "out of memory while reading " + name);
        }
        if (!read_at(f, offset, f->compressed_buffer.data(), length))
            return fail(f, CHDERR_READ_ERROR, name + " lies outside the file");
        std::string why;
        if (!chd_codec_decompress(codec, f->compressed_buffer.data(), length, dest, h.hunk_bytes, &why))
            return fail(f, CHDERR_DECOMPRESSION_ERROR, name + " (" + chd_codec_name(codec) + "): " + why);
        break;
    }
    case kTypeNone:
        if (!read_at(f, offset, dest, h.hunk_bytes))
            return fail(f, CHDERR_READ_ERROR, name + " lies outside the file");
        break;
    case kTypeParent:
        return fail(f, CHDERR_REQUIRES_PARENT, name + " is stored in a parent image");
    default:
        return fail(f, CHDERR_DECOMPRESSION_ERROR, name + " has an unknown type");
    }
    // Computed over the unpacked hunk, so it covers the decoder's result as well as the stored
    // bytes. On a mismatch `dest` already holds the bad data, and the caller must discard it.
    if (crc16_ccitt_update(0xFFFF, dest, h.hunk_bytes) != crc)
        return fail(f, CHDERR_DECOMPRESSION_ERROR, name + " fails its checksum");
    return CHDERR_NONE;
}

}  // namespace

int chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out, std::string* error)
{
    if (!out)
        return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    // `mode` and `parent` are accepted only as 1 and null.
    if (!path || mode != 1 || parent) {
        if (error)
            *error = "the CHD reader opens files read-only and without a parent";
        return CHDERR_INVALID_PARAMETER;
    }
    ChdFile* f = new (std::nothrow) ChdFile;
    if (!f)
        return CHDERR_OUT_OF_MEMORY;
    std::string why;
    f->fp = platform_open_regular_file(path, &why);
    if (!f->fp) {
        if (error)
            *error = std::string("cannot open \"") + path + "\": " + why;
        delete f;
        return CHDERR_FILE_NOT_FOUND;
    }
    // If the size cannot be found it stays 0, and then the first header read fails.
    if (fseeko(f->fp, 0, SEEK_END) == 0) {
        off_t end = ftello(f->fp);
        f->file_size = end > 0 ? static_cast<u64>(end) : 0;
    }
    int err = finish_open(f);
    if (err != CHDERR_NONE) {
        // Copied before chd_close, which destroys the text along with the file object.
        if (error)
            *error = f->error;
        chd_close(f);
        return err;
    }
    *out = f;
    return CHDERR_NONE;
}

int chd_open_memory(const void* data, size_t size, ChdFile** out, std::string* error)
{
    if (!out)
        return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    ChdFile* f = new (std::nothrow) ChdFile;
    if (!f)
        return CHDERR_OUT_OF_MEMORY;
    int err = CHDERR_NONE;
    try {
        // The image is copied, so the caller may release `data` after the call.
        f->memory.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        f->in_memory = true;
        f->file_size = size;
        err = finish_open(f);
    } catch (const std::bad_alloc&) {
        err = fail(f, CHDERR_OUT_OF_MEMORY, "out of memory");
    }
    if (err != CHDERR_NONE) {
        if (error)
            *error = f->error;
        chd_close(f);
        return err;
    }
    *out = f;
    return CHDERR_NONE;
}

const ChdHeader* chd_get_header(const ChdFile* file) { return file ? &file->header : nullptr; }

// Finds the index-th entry with the given tag, counting from 0 and skipping other tags. Copies at
// most `length` bytes and adds no terminator, while result_length receives the full size, which
// can be larger.
int chd_get_metadata(ChdFile* f, u32 tag, u32 index, void* buffer, u32 length, u32* result_length)
{
    if (!f)
        return CHDERR_INVALID_PARAMETER;
    u64 offset = f->header.meta_offset;
    u32 seen = 0;
    for (u32 step = 0; offset != 0; step++) {
        u8 eh[16];
        if (step >= kMaxMetadataEntries)
            return fail(f, CHDERR_INVALID_FILE, "the CHD metadata list does not end");
        if (!read_at(f, offset, eh, sizeof eh))
            return fail(f, CHDERR_INVALID_FILE, "the CHD metadata list leaves the file");
        // A 16-byte entry header: 4 bytes of tag, one byte not used here, 3 of length and 8 for
        // the offset of the next entry, where 0 ends the list.
        const u32 entry_tag = static_cast<u32>(be(eh, 4));
        const u32 entry_length = static_cast<u32>(be(eh + 5, 3));
        const u64 next = be(eh + 8, 8);
        // `seen` goes up only when the tag matches, as the right side is not evaluated otherwise.
        if (entry_tag == tag && seen++ == index) {
            if (result_length)
                *result_length = entry_length;
            const u32 n = std::min(entry_length, length);
            if (n > 0 && (!buffer || !read_at(f, offset + 16, buffer, n)))
                return fail(f, CHDERR_READ_ERROR, "a CHD metadata entry leaves the file");
            return CHDERR_NONE;
        }
        offset = next;
    }
    // Leaves the error text unchanged, since running off the end is how callers learn that there
    // are no more entries.
    return CHDERR_METADATA_NOT_FOUND;
}

// `buffer` must hold hunk_bytes bytes. Its contents are not usable after a failure.
int chd_read(ChdFile* f, u32 hunk, void* buffer)
{
    if (!f || !buffer)
        return CHDERR_INVALID_PARAMETER;
    return read_hunk(f, hunk, static_cast<u8*>(buffer));
}

// The reference points into the file object: the next failure changes the text, and chd_close ends
// its life.
const std::string& chd_last_error(const ChdFile* f)
{
    static const std::string none;
    return f ? f->error : none;
}

// Accepts null, and an image in memory has no `fp` to close. The header pointer from
// chd_get_header is invalid afterwards.
void chd_close(ChdFile* f)
{
    if (!f)
        return;
    if (f->fp)
        std::fclose(f->fp);
    delete f;
}

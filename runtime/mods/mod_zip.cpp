// The archive reader of mod_zip.h. Offsets are checked in 64 bits so that no field of a hostile archive
// can wrap a bound. The deflate streams are zlib's; the reader's own limits sit around it.
#include "mods/mod_zip.h"

#include <zlib.h>

#include <algorithm>
#include <set>

#include "core/crc32.h"
#include "mods/mod_versions.h"
#include "psx_memory_map.h"

namespace KivrelV4 {
namespace {

constexpr u32 kEndSignature = 0x06054B50;
constexpr u32 kCentralSignature = 0x02014B50;
constexpr u32 kLocalSignature = 0x04034B50;
constexpr size_t kEndBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kMaxCommentBytes = 65535;
// The file type in the upper half of the external attributes, as Unix archivers write it.
constexpr u32 kUnixTypeMask = 0170000;
constexpr u32 kUnixLink = 0120000;

u16 le16(const std::vector<u8>& b, size_t at) { return psx_load_le16(b.data() + at); }

u32 le32(const std::vector<u8>& b, size_t at) { return psx_load_le32(b.data() + at); }

bool fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

// The highest position of the end record, or npos.
size_t find_end_record(const std::vector<u8>& archive)
{
    const size_t last = archive.size() - kEndBytes;
    const size_t lowest =
        archive.size() > kEndBytes + kMaxCommentBytes ? archive.size() - kEndBytes - kMaxCommentBytes : 0;
    for (size_t at = last + 1; at-- > lowest;)
        if (le32(archive, at) == kEndSignature)
            return at;
    return std::string::npos;
}

// The name as a message shows it: a control byte (a NUL above all, which would cut the text) as \xNN.
std::string printable_name(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool has_control_byte(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

}  // namespace

bool read_zip_directory(const std::vector<u8>& archive, std::vector<ZipEntry>& entries, std::string& error,
                        const ZipLimits& limits)
{
    entries.clear();
    if (archive.size() < kEndBytes)
        return fail(error, "not a ZIP archive");
    const size_t end = find_end_record(archive);
    if (end == std::string::npos)
        return fail(error, "ZIP end record is missing");
    const u32 count = le16(archive, end + 10);
    const u64 directory_size = le32(archive, end + 12);
    const u64 directory_offset = le32(archive, end + 16);
    if (count > limits.max_entries || directory_offset + directory_size > archive.size())
        return fail(error, "ZIP central directory is invalid");

    std::vector<ZipEntry> read;
    read.reserve(count);
    u64 expanded = 0;
    u64 at = directory_offset;
    // Every path the archive names, normalised as extraction will join it: a second entry of one path would
    // replace what the first wrote (a manifest hidden behind the one a reader sees).
    std::set<std::string> paths;
    for (u32 i = 0; i < count; i++) {
        if (archive.size() - at < kCentralBytes || le32(archive, at) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        if (le16(archive, at + 8) & 1)
            return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry entry;
        entry.method = le16(archive, at + 10);
        if ((entry.method & 0xFFF7) != 0)
            return fail(error, "ZIP compression method is not supported");
        const u64 name_length = le16(archive, at + 28);
        const u64 record = kCentralBytes + name_length + le16(archive, at + 30) + le16(archive, at + 32);
        if (at + record > archive.size())
            return fail(error, "ZIP entry name is truncated");
        entry.crc32 = le32(archive, at + 16);
        entry.compressed_size = le32(archive, at + 20);
        entry.uncompressed_size = le32(archive, at + 24);
        entry.local_header_offset = le32(archive, at + 42);
        entry.name.assign(reinterpret_cast<const char*>(archive.data() + at + kCentralBytes), name_length);
        for (char& c : entry.name)
            if (c == '\\')
                c = '/';
        entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
        const std::string checked = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        // A NUL ends the name the file system sees, so "manifest.toml\0..." would land on the manifest; no
        // archiver writes any other control byte into a name either.
        if (has_control_byte(entry.name) || !safe_archive_name(checked))
            return fail(error, "unsafe ZIP path: " + printable_name(entry.name));
        if (!paths.insert(std::filesystem::path(checked).lexically_normal().generic_string()).second)
            return fail(error, "duplicate ZIP path: " + entry.name);
        // A link would let a later entry, or the package's own reader, reach outside the mods folder.
        if (((le32(archive, at + 38) >> 16) & kUnixTypeMask) == kUnixLink)
            return fail(error, "ZIP entry is a link: " + entry.name);
        entry.unix_mode = static_cast<u16>((le32(archive, at + 38) >> 16) & 07777);
        expanded += entry.uncompressed_size;
        if (expanded > limits.max_expanded_bytes)
            return fail(error, "expanded archive exceeds the size limit");
        read.push_back(std::move(entry));
        at += record;
    }
    entries = std::move(read);
    return true;
}

bool read_zip_entry_data(const std::vector<u8>& archive, const ZipEntry& entry, std::vector<u8>& out,
                         std::string& error)
{
    const u64 header = entry.local_header_offset;
    if (header + kLocalBytes > archive.size() || le32(archive, header) != kLocalSignature)
        return fail(error, "ZIP local entry is invalid");
    const u64 start = header + kLocalBytes + le16(archive, header + 26) + le16(archive, header + 28);
    if (start + entry.compressed_size > archive.size())
        return fail(error, "ZIP entry payload is invalid");
    const u8* data = archive.data() + start;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(data, data + entry.compressed_size);
    } else if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, out)) {
        return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    if (crc32_compute(out.data(), out.size()) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}

bool inflate_deflate(const u8* data, size_t size, u32 expected_size, std::vector<u8>& out)
{
    // One byte of room beyond the declared size tells a stream that would go on from one that ends.
    out.assign(static_cast<size_t>(expected_size) + 1, 0);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = Z_OK;
    size_t left = size;
    // avail_in is 32 bits wide; feed the stream in pieces so that no size is cut.
    do {
        const uInt piece = static_cast<uInt>(std::min<size_t>(left, 0x40000000));
        z.avail_in = piece;
        rc = inflate(&z, left > piece ? Z_NO_FLUSH : Z_FINISH);
        left -= piece - z.avail_in;
    } while (rc == Z_OK && left > 0 && z.avail_out > 0);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != expected_size) {
        out.clear();
        return false;
    }
    out.resize(expected_size);
    return true;
}

bool build_huffman(const std::vector<u8>& lengths, DeflateHuffman& out)
{
    out = {};
    for (const u8 length : lengths) {
        if (length > 15)
            return false;
        out.counts[length]++;
    }
    if (out.counts[0] == lengths.size())
        return false;
    s64 left = 1;
    for (int length = 1; length <= 15; length++) {
        left = left * 2 - out.counts[length];
        if (left < 0)
            return false;
    }
    u16 offsets[16] = {};
    for (int length = 1; length < 15; length++)
        offsets[length + 1] = static_cast<u16>(offsets[length] + out.counts[length]);
    out.symbols.assign(lengths.size() - out.counts[0], 0);
    for (size_t symbol = 0; symbol < lengths.size(); symbol++)
        if (lengths[symbol] != 0)
            out.symbols[offsets[lengths[symbol]]++] = static_cast<u16>(symbol);
    return true;
}

}  // namespace KivrelV4

// The ZIP archives mods arrive in, read whole from memory: the end record, the central directory with
// every entry checked before anything is written, and each entry's bytes located, inflated and checked
// against their CRC-32. Only single-disk archives of at most 4,096 stored or deflated entries without
// encryption or ZIP64 records are read. Links are refused, and so are names with a control byte and two
// entries of one path: an archive is outside input and must never redirect or hide a write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct ZipEntry {
    std::string name;  // as stored, every backslash turned into '/'; a folder keeps its trailing '/'
    u16 method = 0;    // 0 stored, 8 deflate
    u32 crc32 = 0;
    u32 compressed_size = 0;
    u32 uncompressed_size = 0;
    u32 local_header_offset = 0;
    bool is_directory = false;
    u16 unix_mode = 0;  // the permission bits a Unix archiver recorded (07777 at most), else 0
};

// One canonical Huffman code in decoding form.
struct DeflateHuffman {
    u16 counts[16] = {};       // codes of each length; [0] counts the symbols with no code
    std::vector<u16> symbols;  // by code length, then by symbol value
};

constexpr u32 kZipMaxEntries = 4096;
// The declared uncompressed sizes of one archive add up to at most this.
constexpr u64 kZipMaxExpandedBytes = 0x10000000;

// What one reader accepts: a mod's archive is held to the limits above; a larger kind of archive (a compiler
// toolchain) names its own.
struct ZipLimits {
    u32 max_entries = kZipMaxEntries;
    u64 max_expanded_bytes = kZipMaxExpandedBytes;
};

// The directory in central-directory order; `entries` is complete only on success.
bool read_zip_directory(const std::vector<u8>& archive, std::vector<ZipEntry>& entries, std::string& error,
                        const ZipLimits& limits = ZipLimits{});
// One file entry's bytes: a copy of the stored bytes or the inflated ones, checked against the CRC-32.
bool read_zip_entry_data(const std::vector<u8>& archive, const ZipEntry& entry, std::vector<u8>& out,
                         std::string& error);
// Writes every entry below the existing folder `staging`, in directory order, never through a link and never
// outside it. Files get mode 0644, or 0755 with `keep_executable` when the archive marks them executable;
// folders 0755. False with the first failure's text.
// `control` (mod_package_manager.h), when given, hears the bytes written and may stop the extraction
// between pieces of at most 4 MiB, with "install cancelled".
struct ModInstallControl;
bool extract_zip_entries(const std::vector<u8>& archive, const std::vector<ZipEntry>& entries,
                         const std::filesystem::path& staging, bool keep_executable, std::string& error,
                         const ModInstallControl* control = nullptr);
// One raw deflate stream that must end, with exactly `expected_size` bytes of output. Never produces more
// than one byte beyond the expected size, however much the stream would expand to.
bool inflate_deflate(const u8* data, size_t size, u32 expected_size, std::vector<u8>& out);
// The decoding form of one code from its lengths: fails on a length above 15, on all lengths 0 and on an
// over-subscribed code; an incomplete code is accepted.
bool build_huffman(const std::vector<u8>& lengths, DeflateHuffman& out);

}  // namespace KivrelV4

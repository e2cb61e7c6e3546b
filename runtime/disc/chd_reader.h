// The CHD container (version 5): header, hunk map, metadata list and hunk decompression. Hunks are
// decompressed by the codecs in chd_codecs.cpp. Parent images are not supported. Every size and offset
// taken from the file is checked against the file and against fixed caps before it sizes anything.
#pragma once

#include <string>

#include "psx_types.h"

struct ChdFile;

enum ChdError : int {
    CHDERR_NONE = 0,
    CHDERR_INVALID_FILE = 2,
    CHDERR_OUT_OF_MEMORY = 3,
    CHDERR_FILE_NOT_FOUND = 5,
    CHDERR_REQUIRES_PARENT = 6,
    CHDERR_READ_ERROR = 8,
    CHDERR_INVALID_PARAMETER = 10,
    CHDERR_HUNK_OUT_OF_RANGE = 12,
    CHDERR_DECOMPRESSION_ERROR = 13,
    CHDERR_UNSUPPORTED_VERSION = 17,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_UNSUPPORTED_FORMAT = 25,
};

struct ChdHeader {
    u32 version = 0;
    u32 compressors[4] = {};
    u64 logical_bytes = 0;
    u64 map_offset = 0;
    u64 meta_offset = 0;
    u32 hunk_bytes = 0;
    u32 unit_bytes = 0;
    u32 hunk_count = 0;
};

// Four-character codes of the hunk codecs.
constexpr u32 chd_fourcc(char a, char b, char c, char d)
{
    return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}
constexpr u32 kChdCodecZlib = chd_fourcc('z', 'l', 'i', 'b');
constexpr u32 kChdCodecZstd = chd_fourcc('z', 's', 't', 'd');
constexpr u32 kChdCodecLzma = chd_fourcc('l', 'z', 'm', 'a');
constexpr u32 kChdCodecFlac = chd_fourcc('f', 'l', 'a', 'c');
constexpr u32 kChdCodecCdZlib = chd_fourcc('c', 'd', 'z', 'l');
constexpr u32 kChdCodecCdZstd = chd_fourcc('c', 'd', 'z', 's');
constexpr u32 kChdCodecCdLzma = chd_fourcc('c', 'd', 'l', 'z');
constexpr u32 kChdCodecCdFlac = chd_fourcc('c', 'd', 'f', 'l');
constexpr u32 kChdMetaCdTrack = chd_fourcc('C', 'H', 'T', 'R');
constexpr u32 kChdMetaCdTrack2 = chd_fourcc('C', 'H', 'T', '2');

// Caps on what a file may ask for: a hunk above 8 MiB or a map of more than 2^21 hunks belongs to no CD.
constexpr u32 kChdMaxHunkBytes = 8u << 20;
constexpr u32 kChdMaxHunks = 1u << 21;

// Opens `path` read-only (mode 1) with no parent. On failure *out is null and `error` says why.
int chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out, std::string* error = nullptr);
// Opens an image held in memory (the bytes are copied), for the fuzz targets.
int chd_open_memory(const void* data, size_t size, ChdFile** out, std::string* error = nullptr);
const ChdHeader* chd_get_header(const ChdFile* file);
// The `index`-th metadata entry tagged `tag`: copies at most `length` bytes to `buffer` and sets the
// entry's full length. CHDERR_METADATA_NOT_FOUND past the last one.
int chd_get_metadata(ChdFile* file, u32 tag, u32 index, void* buffer, u32 length, u32* result_length);
// Decompresses hunk `hunk` into `buffer` (hunk_bytes long) and checks its checksum.
int chd_read(ChdFile* file, u32 hunk, void* buffer);
// Every hunk the file stores lies inside it. A file cut short (a download or a copy that stopped) keeps
// its header and map, so it opens, and then fails every read past the cut: a disc that boots halfway and
// waits for ever. CHDERR_NONE, or CHDERR_READ_ERROR naming the first hunk past the end.
int chd_check_hunks_in_file(ChdFile* file);
// The reason of the last failed call on `file`.
const std::string& chd_last_error(const ChdFile* file);
void chd_close(ChdFile* file);

// The codecs (chd_codecs.cpp). Each fills exactly `dest_len` bytes from `src_len` compressed bytes and
// returns false, with a reason, on any mismatch.
bool chd_codec_decompress(u32 codec, const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error);
bool chd_codec_known(u32 codec);
std::string chd_codec_name(u32 codec);

// Regenerates the Mode 1 / Mode 2 Form 1 P and Q parity of a raw sector in place (cd_ecc.cpp).
void cd_ecc_generate(u8* sector2352);
bool cd_ecc_verify(const u8* sector2352);

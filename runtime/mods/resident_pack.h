// Resident disc packs inside the runtime: the pack record plug-ins hold by pointer, the pack file they
// are cached in, and the status of each preparation. The plug-in side is in psx_mod_plugin.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "psx_mod_plugin.h"
#include "psx_types.h"

struct PSXResidentPack {
    struct FileRec {
        u32 lba, size, padded_size, stock, blob;
    };
    struct DerivedRec {
        u32 file, kind;
        u32 params[4];
        u32 blob;
    };
    struct Blob {
        u64 offset;
        u32 length;
        u8 sha256[32];
    };
    std::vector<u8> bytes;  // the store: every blob starts at a multiple of 16, zeros between
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<u32> lba_index;  // file indices by ascending LBA
    u32 modified = 0;            // files whose stock flag is 0
};

// What a derive callback adds through: the pack being built, its blobs by digest, the description's file
// count and the last error of psx_resident_emit.
struct PSXResidentSink {
    PSXResidentPack* pack;
    std::map<std::string, u32> blob_by_sha;
    u32 file_count;
    std::string error;
};

namespace KivrelV4 {

inline constexpr u64 kResidentStoreLimit = 1ull << 31;
inline constexpr u32 kResidentSectorBytes = 2048;

// SHA-256 through the system's provider, else the runtime's own (the same digest).
void resident_sha256(const void* data, u64 length, u8 digest[32]);
// Adds bytes as a blob (deduplicated by digest, 16-byte aligned) and gives its index; throws
// std::length_error("pack size limit") when the store would pass 2^31 bytes.
u32 resident_add_blob(PSXResidentSink& sink, const u8* bytes, u32 length);
// Rebuilds the LBA index and the modified count from the file records.
void resident_index_pack(PSXResidentPack& pack);

// The cache key of a description under a plan fingerprint (32 bytes).
void resident_cache_key(const PSXResidentSpec& spec, const std::string& fingerprint, u8 key[32]);
// The pack file's header and tables with their digest; the store follows them in the file.
std::vector<u8> resident_pack_head(const PSXResidentPack& pack, const u8 key[32]);
// A pack file read whole: true with `out` filled when every count, offset, length and digest checks and
// the file holds `file_count` files under `key`; false leaves `out` unspecified.
bool resident_pack_parse(const u8* data, u64 size, u32 file_count, const u8 key[32], PSXResidentPack* out);

// The JSON reports' answer: 1 with `text` and its NUL in `buffer`, 0 when there is no buffer or the text does
// not fit in `capacity` bytes.
int resident_json_out(const std::string& text, char* buffer, u32 capacity);

}  // namespace KivrelV4

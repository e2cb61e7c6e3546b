// The record of a folder-format pack that its files share: creation, scan and configuration
// (folder_pack.cpp). Nothing outside this folder includes it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hd_textures/folder_pack.h"

namespace folder_pack {

constexpr u64 MAX_SCAN_ENTRIES = 1048576;
constexpr u64 MAX_FILES = 262144;
constexpr u64 MAX_ENTRIES = 262144;
constexpr int MAX_NESTING = 16;
constexpr u64 MAX_CONFIG_BYTES = 1048576;
constexpr size_t MAX_CONFIG_LINE = 4096;
constexpr size_t MAX_NOTES_STORED = 2047;
constexpr u64 DEFAULT_BUDGET = 67108864;  // 64 MiB
constexpr u64 DEFAULT_HASH_CACHE_ENTRIES = 256;
constexpr u64 MAX_HASH_CACHE_ENTRIES = 4096;

struct Entry {
    FolderTextureKey key;
    std::string path;
    bool ambiguous = false;
};

// The texture-page keys of one rectangle of a page, by texture hash.
struct PageGroup {
    u32 x = 0, y = 0, region_width = 0, region_height = 0;
    std::unordered_map<u64, std::vector<u64>> entries;
};

inline u64 page_rect_key(u32 x, u32 y, u32 w, u32 h) { return (u64{x} << 48) | (u64{y} << 32) | (u64{w} << 16) | h; }

}  // namespace folder_pack

struct FolderTexturePack {
    std::string root;
    std::string notes;
    std::string info_text;
    std::string replacements_dir;
    std::string dumps_dir;
    std::vector<folder_pack::Entry> entries;                    // an entry's number is its position + 1
    std::unordered_map<u64, std::vector<u64>> upload_index[3];  // by mode: texture hash -> positions
    std::unordered_map<u64, folder_pack::PageGroup> page_index[3];
    std::unordered_map<std::string, u64> name_index;  // canonical name -> position
    FolderTexturePackConfig config;
    u64 snapshot_bytes = 0;  // pixel bytes of the queued sources
    u64 dumped_textures = 0;
    u64 snapshot_budget = folder_pack::DEFAULT_BUDGET;                 // "MaxHashCacheVRAMUsageMB"
    u64 hash_cache_entries = folder_pack::DEFAULT_HASH_CACHE_ENTRIES;  // "MaxHashCacheEntries"
    u64 decode_budget = folder_pack::DEFAULT_BUDGET;                   // "MaxReplacementCacheVRAMUsage"
    u64 revision = 1;
    std::string tracking_error;
    u64 notes_count = 0;
    u64 ambiguous_count = 0;

    FolderTexturePack();
};

namespace folder_pack {

// Records a problem that does not stop the pack: always counted, kept in the text while it is short.
void note(FolderTexturePack& pack, const std::string& text);
// Indexes a key under its canonical name; false (with the message) at the entry limit. A name met again
// marks the first entry ambiguous and adds nothing.
bool add_entry(FolderTexturePack& pack, const FolderTextureKey& key, const std::string& path, std::string* error);
// Reads "config.yaml" text into the pack's options, limits and aliases.
void read_config(FolderTexturePack& pack, const std::string& text);

}  // namespace folder_pack

// Folder-format texture packs: a folder whose "replacements" subfolder holds images named after
// FolderTextureKeys (folder_names.h), with an optional "config.yaml" of options and aliases beside it and
// a "dumps" folder for textures the game draws. Creation scans and indexes the folder under fixed bounds;
// problems that do not stop the pack are kept as notes.
//
// Every call accepts a null pack. The pack is used from the one thread that runs the GPU.
#pragma once

#include <cstddef>

#include "hd_textures/folder_names.h"
#include "psx_types.h"

extern "C" {

struct FolderTexturePack;

struct FolderTexturePackInfo {
    const char* root;
    const char* notes;  // the pack's notes and errors, joined by "; " (valid until the next call)
    u64 replacements;   // entries
    u64 ambiguous;      // entries whose name occurred more than once
    u64 ignored;        // notes recorded
    u64 dumped_textures;
    u64 pending_dump_sources;
    u64 pending_dump_records;
    u64 snapshot_bytes;
    u64 decoded_images;
    u64 decode_evictions;
    u64 decoded_bytes;
};

// The options of "config.yaml"; a pack without one has the defaults noted.
struct FolderTexturePackConfig {
    u16 max_vram_write_splits;                 // "MaxVRAMWriteSplits", 0
    u16 max_vram_write_coalesce_width;         // "MaxVRAMWriteCoalesceWidth", 0
    u16 max_vram_write_coalesce_height;        // "MaxVRAMWriteCoalesceHeight", 0
    u16 dump_texture_width_threshold;          // "DumpTextureWidthThreshold", 16
    u16 dump_texture_height_threshold;         // "DumpTextureHeightThreshold", 16
    u16 dump_vram_write_width_threshold;       // "DumpVRAMWriteWidthThreshold", 128
    u16 dump_vram_write_height_threshold;      // "DumpVRAMWriteHeightThreshold", 128
    bool dump_texture_pages;                   // "DumpTexturePages", false
    bool dump_full_texture_pages;              // "DumpFullTexturePages", false
    bool dump_texture_force_alpha_channel;     // "DumpTextureForceAlphaChannel", false
    bool dump_vram_write_force_alpha_channel;  // "DumpVRAMWriteForceAlphaChannel", true
    bool dump_c16_textures;                    // "DumpC16Textures", false
    bool reduce_palette_range;                 // "ReducePaletteRange", true
    bool convert_copies_to_writes;             // "ConvertCopiesToWrites", false
    bool replacement_scale_linear_filter;      // "ReplacementScaleLinearFilter", false
};

// 1 with the pack in *out; 0 with *out null and the reason in `error` (cut to `error_size`). A root that
// does not exist gives an empty pack; a root named "replacements" (in any case) is the replacements
// folder itself, its parent the pack.
int folder_texture_pack_create(const char* root, FolderTexturePack** out, char* error, size_t error_size);
void folder_texture_pack_destroy(FolderTexturePack* pack);
void folder_texture_pack_get_info(FolderTexturePack* pack, FolderTexturePackInfo* out);
void folder_texture_pack_get_config(const FolderTexturePack* pack, FolderTexturePackConfig* out);
int folder_texture_pack_linear_filter(const FolderTexturePack* pack);
// Grows whenever tracking changes what a match could answer; 0 for a null pack.
u64 folder_texture_pack_revision(const FolderTexturePack* pack);
}

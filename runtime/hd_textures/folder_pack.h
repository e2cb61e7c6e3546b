// Folder-format texture packs: a folder whose "replacements" subfolder holds images named after
// FolderTextureKeys (folder_names.h), with an optional "config.yaml" of options and aliases beside it and
// a "dumps" folder for textures the game draws. Creation scans and indexes the folder under fixed bounds;
// problems that do not stop the pack are kept as notes.
//
// Every call accepts a null pack. The pack is used from the one thread that runs the GPU.
#pragma once

#include <cstddef>

#include "hd_textures/folder_names.h"
#include "hd_textures/hd_draw_query.h"
#include "hd_textures/texture_preload.h"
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

// One replacement part of a draw, in texture-page texels: the image covers the source rectangle, and
// draws the part of it inside the draw's texel box and inside still-valid VRAM data (the target).
struct FolderTextureMatch {
    FolderTextureKey key;
    u64 handle;  // the entry's number (position + 1), the decode handle
    const char* path;
    i32 source_x, source_y;
    u16 source_width, source_height;
    i32 target_x, target_y;
    u16 target_width, target_height;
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

// Tracking, from the VRAM hooks (VRAM of 1024 x 512 words). An upload is hashed once as it lands; every
// write cuts the uploads under it.
int folder_texture_pack_track_upload(FolderTexturePack* pack, u32 x, u32 y, u32 w, u32 h, const u16* vram,
                                     u64 vram_words);
void folder_texture_pack_invalidate(FolderTexturePack* pack, u32 x, u32 y, u32 w, u32 h);
// Around a VRAM-to-VRAM copy: when begin gives 1, end must follow once the copy is done.
int folder_texture_pack_begin_copy(FolderTexturePack* pack, u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 w, u32 h,
                                   const u16* vram, u64 vram_words);
int folder_texture_pack_end_copy(FolderTexturePack* pack, const u16* vram, u64 vram_words);
void folder_texture_pack_reset_tracking(FolderTexturePack* pack);
// Carries the tracking of `origin` over to `target` (a pack reopened on the same folder): 1 done.
int folder_texture_pack_copy_tracking(FolderTexturePack* target, const FolderTexturePack* origin);

// Dumping, on the thread that runs renderer commands; messages go into the buffer (null or size 0: none).
// A textured draw offered for dumping: 1 a usage record was added or changed, 0 nothing recorded, -1 an
// error (the worker's or the tracking's), which stays until a reset.
int folder_texture_pack_dump_draw(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  char* message, size_t message_size);
// Queues the dumps of every pending source, keeping its records: 1 done, -1 not.
int folder_texture_pack_checkpoint_dumps(FolderTexturePack* pack, char* message, size_t message_size);
// Queues every source's dumps and waits until the worker has written them all: 1, or -1 with the error.
int folder_texture_pack_flush_dumps(FolderTexturePack* pack, char* message, size_t message_size);
// Flushes, then forgets the names dumped and clears a failed dump state, so that dumping can start again.
void folder_texture_pack_reset_dump(FolderTexturePack* pack);

// Matching a draw: up to `capacity` parts in drawing order. 1 parts found, 0 none, 2 ambiguous, -1
// refused, over a search budget, more than 64 parts, or too small an array.
int folder_texture_pack_match_parts(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                    FolderTextureMatch* parts, u64 capacity, u64* count);
// The one part that covers the whole texel box: 1 copied out, 0 none, 2 several (or ambiguous).
int folder_texture_pack_match_draw(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                   FolderTextureMatch* out);
int folder_texture_pack_match(FolderTexturePack* pack, const HdTextureDrawQuery* query, FolderTextureMatch* out);

// Decoded pixels of an entry, leased: they stay valid until released, also after eviction or the pack.
struct FolderTexturePixels {
    const u8* pixels;  // RGBA8
    u32 width;
    u32 height;
    u32 stride;  // width * 4
    void* lease;
};

// Decoding by an entry's handle (position + 1), on the pack's worker thread. Request: 1 ready, 0 queued
// or busy (ask again), -1 failed, refused or a decode budget of 0. Acquire: 1 leased, 0 not ready, -1
// failed.
int folder_texture_pack_request_decode(FolderTexturePack* pack, u64 handle);
int folder_texture_pack_acquire_decoded(FolderTexturePack* pack, u64 handle, FolderTexturePixels* out);
void folder_texture_pixels_release(FolderTexturePixels* pixels);
// Bytes of decoded images kept besides the preloaded ones; evicts down to it.
void folder_texture_pack_set_decode_budget(FolderTexturePack* pack, u64 bytes);
// Decodes and pins every entry that fits `byte_cap` on up to `threads` threads: 1 all pinned, 0 some not,
// -1 a null pack, a cap below what is already pinned, or a failure.
int folder_texture_pack_preload(FolderTexturePack* pack, u64 byte_cap, u32 threads, TexturePreloadStats* out);
}

// Texture packs of the "Hashes.ini" kind: a folder of PNGs named after the CRC-32 of the game's VRAM
// uploads ("1A2B3C4D-00FF00FF.png", the second number a palette checksum or "index" for any palette), an
// optional "Hashes.ini" naming the keys, the tracking of uploads as VRAM is overwritten, draw matching,
// and a decode cache with its own worker thread.
//
// Every call takes the pack as an opaque pointer and accepts a null one. Results are int codes: -1
// refused or failed, 0 nothing or not yet, 1 success, 2 ambiguous. Out records are zero-filled on entry.
// Tracking, matching and the tracking state run on the one thread that executes GPU commands; the decode
// calls may run on any thread.
#pragma once

#include <cstddef>

#include "hd_textures/hd_draw_query.h"
#include "hd_textures/texture_preload.h"
#include "psx_types.h"

extern "C" {

struct HdTexturePack;

struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    u64 image_file_count;  // files that parsed as numeric PNG names
    u64 replacements;      // entries that are not ambiguous
    u64 ambiguous_count;   // keys with more than one file
    u64 named_key_count;   // keys "Hashes.ini" names, with an image or not
};

struct HdTexturePackEntry {
    u32 first;   // checksum of the uploaded image
    u32 second;  // palette checksum, 0 for 15-bit images, 0xFFFFFFFF for any palette
    const char* path;
    const char* name;  // empty when unnamed
};

struct HdTexturePackMatch {
    u32 first;
    u32 second;
    const char* path;
    const char* name;
    u64 upload_serial;
    u16 upload_width;  // the uploaded image in VRAM pixels
    u16 upload_height;
    u16 source_x;  // where texel (u_min, v_min) lies inside the uploaded image
    u16 source_y;
};

struct HdTexturePixels {
    const u8* pixels;  // RGBA8, rows top to bottom
    u32 width;
    u32 height;
    u32 stride;   // width * 4
    void* lease;  // owns one reference to the image; null when the record is empty
};

// The pack index. A null or empty root is taken from KIVREL_HD_TEXTURE_ROOT. 1 on success; 0 with the
// reason in `error` (cut to `error_size`) and nothing handed out.
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size);
// Stops the decode worker, then frees the pack. Leased pixels stay valid until released.
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);
// 1 found (record filled), 0 no entry, 2 ambiguous (record zero), -1 null pack.
int hd_texture_pack_lookup(const HdTexturePack* pack, u32 first, u32 second, HdTexturePackEntry* out);
// A checksum of the key set alone (never 0 for a pack; 0 for null).
u32 hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, u32 checksum);

// CRC-32 of 16-bit words, each fed low byte first; 0 for null or no words.
u32 hd_texture_crc32_words_le(const u16* words, size_t count);
// CRC-32 of the 16 (mode 0) or 256 (mode 1) CLUT words at (clut_x, clut_y), the column wrapping within
// its row; 0 for 15-bit or other modes and for a VRAM smaller than 1024 x 512.
u32 hd_texture_hash_clut(const u16* vram, u64 vram_words, u32 clut_x, u32 clut_y, u32 mode);

// Upload tracking. Coordinates are VRAM pixels and wrap at 1024 x 512.
// Records an upload of w x h words (1 when recorded, 0 refused); `out_checksum` gets its CRC-32 or 0.
int hd_texture_pack_track_upload(HdTexturePack* pack, int x, int y, int w, int h, const u16* words, u64 word_count,
                                 u32* out_checksum);
// Removes the rectangle from every tracked upload.
void hd_texture_pack_invalidate(HdTexturePack* pack, int x, int y, int w, int h);
// Forgets every upload; serials keep counting.
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
u64 hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// The uploads holding VRAM pixel (x, y), newest first, as comma-separated JSON objects; the number written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* text, size_t size);

// The tracking as an "HDT1" byte image, for reopening the pack and for save states. Save hands out a
// malloc'd buffer (1) or nothing (0); check and load refuse anything malformed (0) and load then leaves
// the pack as it was. A null pack saves the empty image and only validates on load.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out_bytes, size_t* out_size);
int hd_texture_pack_tracking_state_check(const void* bytes, size_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* bytes, size_t size);

// Draw matching: 1 when one live upload with an entry covers every texel the draw samples, 0 none, 2
// ambiguous, -1 an unusable query. Only 1 fills the record.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out);
// The same from the GPU's raw values; a texture-page word of colour mode 3 gives -1 at once.
int hd_texture_pack_match_draw(const HdTexturePack* pack, u16 texpage, u16 clut_x, u16 clut_y, u8 u_min, u8 u_max,
                               u8 v_min, u8 v_max, const u16* vram, u64 vram_words, HdTexturePackMatch* out);

// Decoding. 1 ready, 0 queued or decoding (or the queue is full: ask again), -1 never (no entry, an
// ambiguous one, an earlier failure, or a budget of 0 for a new key).
int hd_texture_pack_request_decode(HdTexturePack* pack, u32 first, u32 second);
// 1 with a new lease, 0 not ready, -1 failed or a null out record.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, u32 first, u32 second, HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
// Bytes of decoded images kept (64 MiB when created); evicts down to it.
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, u64 bytes);
// Decodes and pins every entry that fits `byte_cap` on up to `threads` threads: 1 when all are pinned, 0
// when some are not, -1 for a null pack, a cap below what is pinned, or a failure of the run.
int hd_texture_pack_preload(HdTexturePack* pack, u64 byte_cap, u32 threads, TexturePreloadStats* out);
}

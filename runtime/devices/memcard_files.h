// Memory-card image files: the two card slots, each a 128 KiB raw card image held in memory and bound to
// a file ("card1.mcd", "card2.mcd" in the card folder, or a path the user chose). The image may be
// followed in the file by an extension area of up to 128 KiB that mods use; it is kept and written back
// untouched. Every write to disk goes through a temporary file that replaces the card file whole.
#pragma once

#include "psx_types.h"

enum : u32 {
    MEMCARD_IMAGE_BYTES = 131072,
    MEMCARD_FRAME_BYTES = 128,
    MEMCARD_FRAMES = 1024,
    MEMCARD_EXTENSION_MAX = 131072,
    MEMCARD_DIR_FRAMES = 15,
};

// Results of the last flush of a slot.
enum : int { MEMCARD_FLUSH_WRITTEN = 0, MEMCARD_FLUSH_FAILED = -1, MEMCARD_FLUSH_REFUSED = -2 };

// Per slot: an explicit path (null or empty = the folder's default name) and whether the slot is used.
struct MemcardSlotConfig {
    const char* path;
    int enabled;
};
struct MemcardConfig {
    MemcardSlotConfig slot[2];
};

// Binds both slots at session start; `config` may be null (both enabled on the default names). A missing
// card file is created formatted; a file too short to be a card leaves the slot empty and is not touched.
void memcard_init_slots(const char* folder, const MemcardConfig* config);
void memcard_init(const char* folder);

bool memcard_is_present(int slot);
// 128-byte sector access: 0, or -1 for a slot above 1, a sector of 1,024 or more, or an absent card.
int memcard_read_sector(int slot, u32 sector, u8* out);
int memcard_write_sector(int slot, u32 sector, const u8* data);

// Writes a dirty card back to its file; the outcome is kept for memcard_last_flush_result.
void memcard_flush(int slot);
// Slot 0, then slot 1. Also runs once at process exit after the first binding.
void memcard_flush_all();
int memcard_last_flush_result(int slot);

// Extension codec of a mod: load (slot, image, extension or null, length) < 0 refuses the card; save
// (slot, image, out, capacity) returns the extension length to write (0 to capacity). Both or neither.
using MemcardExtensionLoad = int (*)(int slot, const u8* image, const u8* extension, u32 length);
using MemcardExtensionSave = int (*)(int slot, const u8* image, u8* out, u32 capacity);
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
bool memcard_extension_codec_active();

// What the launcher shows of a card file without binding it.
struct MemcardSummary {
    i32 exists;
    i32 valid;  // 131,072 bytes starting with "MC"
    i32 used;   // directory frames in use
    i32 total;  // 15
    u8 in_use[MEMCARD_DIR_FRAMES];
    s64 modified;  // seconds
    s64 size;
};
int memcard_summary_path(const char* path, MemcardSummary* out);

// A freshly formatted card image, into 131,072 bytes.
void memcard_format_image(u8* image);
int memcard_format_file(const char* path);
int memcard_export_raw(int slot, u8* out);
// Replaces a bound slot's card with `image` and writes it out; returns the flush result.
int memcard_import_raw(int slot, const u8* image);

// Moving the cards. A card file already present at the new place is loaded, never written over; a card
// that is present in memory and has no file there yet is written to it.
int memcard_rebind_dir(const char* folder);
void memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound();

// Diagnostics.
int memcard_debug_info(int slot, const char** path, u8* first_bytes, int* present, int* dirty);
u32 memcard_debug_read_buffer(int slot, u32 offset, u32 length, u8* out);

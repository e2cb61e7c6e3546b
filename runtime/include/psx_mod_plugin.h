// What a plug-in module calls while a mod plan is active: the entry points it reaches from inside its
// hooks. Separately built plug-ins compile against this header alone, so it names only contract types.
#pragma once

#include "psx_types.h"

struct CPUState;

typedef void (*PsxModEntryCallback)(CPUState* cpu, u32 address);
typedef int (*PsxModFilterCallback)(CPUState* cpu, u32 address);
typedef u32 (*PsxModMemoryCallback)(const CPUState* cpu, u32 address, u32 word, u32 effective_address);
// Writes at most reply_size - 1 characters of reply; the runtime terminates the buffer whatever it wrote.
typedef int (*PsxModCommandCallback)(const char* argument, char* reply, u32 reply_size);

enum { kModCommandCapacity = 16, kModCommandNameCapacity = 64 };

extern "C" {
// From inside a function-entry callback: skip the function being entered, so the guest returns to its
// caller. 1 when the request was taken; 0 outside such a callback, or for another CPU context.
int psx_mod_finish_function(CPUState* cpu);
// 1 while a host-output callback of a netplay view plan runs: its guest writes go nowhere.
int psx_mod_host_output_scope();
// The game's own netplay hooks, kept for the process. 1 when registered (again registering the same pair
// answers 1 and adds nothing); 0 for a null callback or address 0.
int psx_game_register_netplay_function_entry(u32 address, PsxModEntryCallback entry);
int psx_game_register_netplay_function_filter(u32 address, PsxModFilterCallback filter);

// Guest memory. Every access must lie whole inside active RAM or a mod arena: a read outside answers 0,
// a write outside changes nothing. Writes take the host path, which keeps compiled code coherent; in a
// netplay view plan a host-output plug-in's writes go nowhere and its reads are side-effect-free.
u8 psx_mod_read_byte(u32 address);
u16 psx_mod_read_half(u32 address);
u32 psx_mod_read_word(u32 address);
void psx_mod_write_byte(u32 address, u8 value);
void psx_mod_write_half(u32 address, u16 value);
void psx_mod_write_word(u32 address, u32 value);
// The word, and the code there run afresh.
void psx_mod_write_code_word(u32 address, u32 word);
// 1 when all `length` bytes lay inside active RAM and were written (bytes to a word boundary, then whole
// words, then bytes); 0 with nothing written otherwise.
int psx_mod_host_write_ram(u32 address, const u8* bytes, u32 length);
// Whole words delivered as a CD-ROM DMA transfer would; `length` a multiple of 4 inside guest memory.
int psx_mod_dma_write_ram(u32 address, const u8* bytes, u32 length, int tag);
// Zero-filled arena memory; 0 when refused (alignment 0 or a power of two up to 4096).
u32 psx_mod_alloc_guest_memory(u32 length, u32 alignment);
u32 psx_mod_alloc_gpu_dma_memory(u32 length, u32 alignment);

// Runs the guest function at `address` with a0-a3 until it returns to `return_address`; every register
// the call changed is put back, and v0 is answered. The plain form charges its cycles as guest code; the
// uncharged ones do not while the call stays within `budget` cycles (0: no limit). `charged` is 1 when it
// ran past the budget and the cycles from there on stayed charged; `counted` the cycles inside.
u32 psx_mod_call_guest(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3);
u32 psx_mod_call_guest_uncharged(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3,
                                 u32 budget, int* charged);
u32 psx_mod_call_guest_uncharged_counted(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3,
                                         u32 budget, int* charged, u64* counted);

// Named commands the debug server runs. Registering a name again replaces its callback; at most 16 names
// of at most 63 characters. Running answers the callback's result, -1 for no such name or no buffer.
int psx_mod_register_command(const char* name, PsxModCommandCallback callback);
int psx_mod_run_command(const char* name, const char* argument, char* reply, int reply_size);

// Hooks, live from the next activation while a plug-in of the plan has the id. 1 when registered.
int psx_mod_register_function_entry_plugin(const char* id, u32 address, PsxModEntryCallback callback);
int psx_mod_register_function_filter_plugin(const char* id, u32 address, PsxModFilterCallback filter);
int psx_mod_register_guest_function_plugin(const char* id, u32 address, PsxModEntryCallback callback);
int psx_mod_register_instruction_plugin(const char* id, u32 address, u32 word, PsxModEntryCallback callback);
int psx_mod_register_memory_address_plugin(const char* id, u32 address, u32 word, PsxModMemoryCallback callback);
// An override of the guest function at `address`; `name` is the plug-in id, optionally followed by ':'
// and more. Armed at the next activation while a plug-in of the plan has the id.
int psx_mod_register_function_override(const char* name, u32 address, int (*handler)(CPUState* cpu), const u32* guard,
                                       u32 guard_count, i32 credit);

// Options of the calling plug-in's feature. An option-changed callback answers non-zero when it took the
// new value; a value no plug-in takes is rolled back. The reads answer 1 when a non-empty value (or path)
// fit the buffer with its terminator, else 0 with an empty text.
typedef int (*PsxModOptionChangedCallback)(const char* option, const char* value);
int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedCallback callback);
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, u32 size);
int psx_mod_current_option_value(const char* option, char* out, int size);
int psx_mod_current_resource_path(const char* resource_id, char* out, u32 size);
// Dumping of the configured texture pack (0 without one), and the pack read again (0 on failure).
int psx_mod_set_hd_texture_dump(int enable);
int psx_mod_reload_hd_texture_pack();

// One track of a replacement CD audio list: with a resource id, `sector_count` raw audio sectors of 2352
// bytes from `offset` in that resource of the calling plug-in (source_track 0); without one, a copy of
// audio track `source_track` of the disc (offset and sector_count 0).
struct DADUziCddaTrackSpec {
    const char* resource_id;
    u64 offset;
    u32 sector_count;
    u32 source_track;
};

// The loaded bytes of a resource of the calling plug-in's feature; 1 when found.
int psx_mod_current_resource_bytes(const char* resource_id, const u8** data, u64* size);
// During activation only: appends `sector_count` Mode 2 sectors (2336 bytes each: subheader, user data
// and error-correction bytes) from `offset` in a resource after the disc's last sector; gives the first
// LBA. The extents together are one more data track.
int psx_mod_append_disc_extent(const char* resource_id, u64 offset, u32 sector_count, u32* start_lba);
// During activation only: appends `count` tracks to the replacement CD audio list, all or none; gives each
// track's start and length.
int psx_mod_append_cdda_tracks(const DADUziCddaTrackSpec* specs, u32 count, u32* start_lbas, u32* sector_counts);

// Files of the disc the game reads, with the mod plan's disc changes applied; paths are relative to the
// disc's root, "/" or "\" between components, in any letter case. 1 on success. With a null buffer and
// size 0 the read only gives the size; a buffer smaller than the file reads nothing.
int psx_mod_read_disc_file(const char* path, u8* buffer, u32 buffer_size, u32* size);
int psx_mod_disc_file_extent(const char* path, u32* lba, u32* size);
// The disc set's index of the mounted disc (0 for a single disc).
int psx_mod_mounted_disc();

int psx_mod_game_started();
// The displayed area as the GPU reports it, at most 640 by 512.
u32 psx_mod_display_width();
u32 psx_mod_display_height();

// Opens the HD texture pack in the calling plug-in's resource `resource` (the folder the user selected
// for it) with replacements and dumping switched as asked: 1 when the pack is configured; 0, with the
// reason printed, when there is no such folder or it does not open.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping);

// Resident disc packs: chosen files of the effective disc read once (with the plan's disc changes),
// checked against the stock disc, kept in memory with data a plug-in derives from them, and cached in a
// pack file so that a later run with the same plan and description loads them without reading the disc.
struct PSXResidentPack;
struct PSXResidentSink;

// One disc file of a pack (24 bytes). `stock_sha256`: null, or 64 lower-case hexadecimal digits of the
// stock file's whole sectors; `stock_size` 0 when not known.
struct PSXResidentFileSpec {
    const char* path;
    u32 stock_size;
    u32 reserved;
    const char* stock_sha256;
};

// Called once per file after it was added, with its whole sectors; `stock` is 1 when the file matched
// its stock digest. Adds derived blobs with psx_resident_emit and answers non-zero on success.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, u32 file_index, const u8* bytes, u32 length, int stock,
                                   void* user);

// The description of a pack (72 bytes). `title` is also a folder name: none of ". / : \" in it. `format`
// is the pack's kind and file-name prefix: letters, digits, "-", "." and "_". `max_file_bytes` 0 means
// 737,280,000; `keep` (older packs of the format kept in the cache folder) 0 means 3.
struct PSXResidentSpec {
    u32 struct_size;  // at least sizeof(PSXResidentSpec)
    u32 reserved0;
    const char* title;
    const char* format;
    const PSXResidentFileSpec* files;
    u32 file_count;
    u32 strict;  // 1: every file with a stock digest must match it
    u32 max_file_bytes;
    u32 reserved1;
    PSXResidentDeriveFn derive;
    void* derive_user;
    u32 keep;
    u32 reserved2;
};
static_assert(sizeof(PSXResidentFileSpec) == 24 && sizeof(PSXResidentSpec) == 72, "plug-ins build these records");

// A guest memory range, `end` exclusive.
struct PSXResidentRange {
    u32 start;
    u32 end;
};

// Builds or loads the pack of (title, format); null when the description is invalid or the build fails
// (the status JSON says why). The pack belongs to the runtime: the pointer from an earlier preparation
// of the same title and format, and every pointer read from it, is invalid once the next one starts.
PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
// Every preparation's state as a JSON array; 1 when the text and its NUL fit, else 0 with the buffer
// untouched.
int psx_resident_status_json(char* buffer, u32 capacity);

// Queries. A null pack or an index out of range answers 0 (null) and leaves the outputs alone.
u32 psx_resident_file_count(const PSXResidentPack* pack);
const u8* psx_resident_file(const PSXResidentPack* pack, u32 index, u32* size, u32* padded_size);
u32 psx_resident_file_lba(const PSXResidentPack* pack, u32 index);
u32 psx_resident_file_stock(const PSXResidentPack* pack, u32 index);
u32 psx_resident_modified_files(const PSXResidentPack* pack);
// The bytes of sector `lba` in the file that holds it, when `bytes` bytes follow inside that file.
const u8* psx_resident_find_lba(const PSXResidentPack* pack, u32 lba, u32 bytes, u32* file_index);
u32 psx_resident_derived_count(const PSXResidentPack* pack);
const u8* psx_resident_derived(const PSXResidentPack* pack, u32 index, u32* file_index, u32* kind, u8* params16,
                               u32* length);
// From a derive callback: a derived blob of the file being added (`params16` may be null: zeros).
int psx_resident_emit(PSXResidentSink* sink, u32 file_index, u32 kind, const u8* params16, const u8* bytes, u32 length);
// 1 when the SHA-256 of the guest bytes of the ranges, in order, is `sha256_hex` (lower case).
int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, u32 count, const char* sha256_hex);

// The event ring (8,192 newest): `op` is kept, not copied, so it must live for the run (a literal).
// Answers the served flag as 0 or 1.
int psx_resident_record(const char* op, i32 file_index, u32 lba, u32 bytes, int served);
// The events of frames first..last (inclusive), at most `max_entries` of the newest, oldest first, as
// {"total","capacity","entries"}; 1 when the text and its NUL fit, else 0 with the buffer untouched.
int psx_resident_events_json(char* buffer, u32 capacity, u64 first_frame, u64 last_frame, u32 max_entries);

// From a plug-in's hook on the emulation thread: completes the drive's pending data read of `count`
// sectors at `lba` from `source` (count x 2048 bytes), written to guest memory at `address` as the
// CD-ROM DMA would. 1 when the drive took it; 0 changes nothing and the drive reads the disc.
int psx_mod_resident_cd_read(u32 address, const u8* source, u32 lba, u32 count);
// Delivers 2048 bytes as the next sector of the drive's running read at `lba`; 1 when taken.
int psx_mod_resident_cd_sector(u32 lba, const u8* source);
}

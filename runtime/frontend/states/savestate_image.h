// The save-state image: the one format in which the whole console is stored, for slot files, rewind
// snapshots, the backup taken before every load and the self-check. A 36-byte header, then numbered
// sections, each raw or zlib-compressed. Everything here runs on the emulation thread at a safe point.
#pragma once

#include <cstddef>
#include <cstdio>

#include "psx_types.h"

struct CPUState;

enum : u32 {
    BOOT_STATE_MAGIC = 0x50535842,  // "BXSP"
    BOOT_STATE_VERSION = 9,
    BOOT_STATE_VERSION_MIN = 7,
    BOOT_STATE_CODEGEN_HASH = 0x1BF58ED4,
    BOOT_STATE_ABI_TAG = 34,
    BOOT_STATE_CODEGEN_VERSION = 18,
    BOOT_STATE_HEADER_BYTES = 36,
    BOOT_STATE_SECTION_HEAD_BYTES = 16,
    BOOT_STATE_MAX_SECTIONS = 256,
    BOOT_STATE_MAX_BYTES = 0x4000000,           // 64 MiB: whole images and single sections
    BOOT_STATE_MAX_INFLATED_BYTES = 0x4000000,  // 64 MiB: all the compressed sections of one image inflated
};

// Where one write goes: a file, or a growable memory buffer (file null) owned by the caller.
struct BootStateWriter {
    FILE* file;
    u8* buffer;
    size_t used;
    size_t capacity;
    u32 raw;  // 1: every section uncompressed, VRAM through the mirror of changed rows
};

// 1 written, 0 failed. `cpu` must not be null.
int boot_state_save_to(BootStateWriter* writer, const CPUState* cpu, u32 bios_checksum, u32 entry_pc);
// A compressed image in a file, replaced atomically (a failed save leaves the old file as it was).
int boot_state_save(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, const char* path);
// Compressed, or raw, into a new buffer the caller frees with free().
int boot_state_save_buffer(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, void** out, size_t* out_len);
int boot_state_save_buffer_raw(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, void** out, size_t* out_len);

// The header alone; `why`, when given, receives every reason joined by ",". 1 compatible.
int boot_state_check_buffer(const void* buf, size_t len, u32 want_bios, u32 want_entry, char* why, size_t why_size);
// Restores the console from an image. All or nothing: an image that is refused changes nothing, and a
// section that fails while being applied puts back the state from before the load.
int boot_state_load_buffer(const void* buf, size_t len, u32 want_bios, u32 want_entry, CPUState* cpu);
int boot_state_load(const char* path, u32 want_bios, u32 want_entry, CPUState* cpu);

double boot_state_mono_ms();

// The bytes the last load inflated, its compressed sections together; never above
// BOOT_STATE_MAX_INFLATED_BYTES.
u64 boot_state_last_load_inflated_bytes();

// A one-shot capture written when the game's own code starts.
void boot_state_set_capture(const char* path, u32 bios_checksum, u32 entry_pc);
void boot_state_trigger_capture(const CPUState* cpu);

// The last raw save's VRAM copy: rows copied (512 for all) and whether only changed rows were copied.
u32 boot_state_last_vram_dirty_rows();
int boot_state_last_vram_incremental();
void boot_state_vram_mirror_reset();

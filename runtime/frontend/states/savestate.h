// Save-state slots and requests. Requests only record a pending slot; the interrupt check calls
// savestate_poll at its safe points (and whenever g_psx_savestate_pending is set), where a save finds a PC
// the guest can resume at and a load restarts the scheduler at the loaded PC. Twelve slots, 0..11 (1..12
// in messages), each with its image (".pst"), thumbnail (".thumb") and HD-texture residency (".hdres"),
// all replaced atomically; a save writes the thumbnail first and the image's rename commits the two, and a
// thumbnail names the image it belongs to. Everything runs on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/host_polls.h"  // g_psx_savestate_pending
#include "frontend/states/savestate_image.h"
#include "psx_types.h"

struct CPUState;

enum : int {
    SAVESTATE_SLOTS = 12,
    SAVESTATE_THUMB_W = 128,
    SAVESTATE_THUMB_H = 96,
    SAVESTATE_THUMB_BYTES = 12 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4,  // "PSTH", width, height, pixels
    // Then "PSTS" and the SHA-256 of the slot's image it is the picture of: shown only beside that image.
    SAVESTATE_THUMB_FILE_BYTES = SAVESTATE_THUMB_BYTES + 4 + 32,
    SAVESTATE_PATH_MAX = 600,
};

// Host-tick stamps set by a successful load: input is held back until the first, and until the second
// while the confirming input is still held (0 = no guard).
extern u32 g_savestate_input_guard_min_until;
extern u32 g_savestate_input_guard_max_until;

// The safe-point step; a completed load does not return.
void savestate_poll(CPUState* cpu, u32 hint);

// ---- configuration and scope ----

// Stores the header values, migrates pre-BIOS-folder slot files once and prepares the slot folder:
// root/bios_token, or the root itself without a token; no root puts the files in the working directory.
void savestate_configure(const char* root, u32 bios_checksum, u32 entry_pc, const char* bios_token,
                         u32 videdozu_wordsum);
// Multi-disc games name their slot files after the mounted disc (1-based; 0 = no disc part).
void savestate_set_disc_scope(int disc);
// A 64-digit lowercase hexadecimal mod-plan fingerprint, or empty/null for none; anything else makes the
// scope invalid (0) and every request is then refused. A change abandons what is pending.
int savestate_set_content_scope(const char* fingerprint);
void savestate_set_title_blocked(int blocked);
int savestate_title_blocked();
const char* savestate_dir();
const char* savestate_root_dir();
const char* savestate_bios_token();
u32 savestate_videdozu_wordsum();
void savestate_get_integrity(u32* bios_checksum, u32* entry_pc);

// ---- slot files (0 for a slot above 11, when not configured, or with an invalid scope) ----

int savestate_slot_path(int slot, char* buf, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out);
// The picture of the current display for the image the slot holds (0 when it holds none).
int savestate_capture_thumb(int slot);
// 1 with the pixels only when the thumbnail is the picture of the image in the slot now.
int savestate_read_thumb(int slot, u32* pixels, int width, int height);
// A whole image of 1 byte to 16 MiB in a new buffer the caller frees with free().
int savestate_read_slot(int slot, void** out, size_t* len);
int savestate_slot_compatible(int slot, char* why, size_t why_size);
int savestate_write_slot(int slot, const void* data, size_t len);
void savestate_read_hd_residency(int slot);

// ---- requests and results ----

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const void* image, size_t len);
int savestate_pending();

struct SavestateStatus {
    u32 generation;  // finished operations
    u32 pending;     // the outstanding flag
    u32 last_ok;
    u32 last_op;  // 1 load, 0 save
    u32 last_slot;
};
void savestate_get_status(SavestateStatus* out);
void savestate_status_json(char* buf, size_t size);
int savestate_take_load_completed();
int savestate_take_load_failed();
int savestate_take_save_failed();
u32 savestate_last_save_pc();

// ---- shared with rewind ----

// A PC a load can resume the guest at: non-zero, aligned, dispatchable and no exception vector.
int savestate_resume_pc_valid(u32 pc);
// The first usable resume PC among the interrupt resume context, the hint, the CPU's next PC, the
// compiled and last interrupt-check PCs and ra; 0 when none. `*safe` (optional) tells whether a snapshot
// may be taken resuming there.
u32 savestate_choose_resume_pc(const CPUState* cpu, u32 hint, int* safe);
// The current display as 128 x 96 ARGB pixels (alpha 0xFF), nearest pixel; `blank` fills a disabled one.
void savestate_thumb_pixels(u32* out, u32 blank);

// ---- front-end notices ----

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* reason);
// The front end's reset after a load.
void psx_frontend_on_savestate_loaded();

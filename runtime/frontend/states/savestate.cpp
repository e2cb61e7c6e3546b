// Save-state slots, their files, the requests from menus, hotkeys and the debug protocol, and the
// safe-point poll that carries them out.
//
// The poll's load path ends in psx_scheduler_resume_at, a longjmp: the frames here hold no RAII objects,
// and every buffer is freed before the jump.
#include "frontend/states/savestate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/sha256.h"
#include "debug/frame_recorder.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/scheduler.h"
#include "framegen/projection.h"
#include "frontend/audio/audio_output.h"
#include "frontend/diag/post_load_probe.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/dynres.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/states/savestate_menu.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_present.h"
#include "hd_textures/hd_textures.h"
#include "mods/mod_hooks.h"
#include "netplay/netplay.h"
#include "netplay/netplay_rollback.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

// Host-tick deadlines set by psx_frontend_on_savestate_notify after a successful load, 90 ms and
// 700 ms ahead. A load reported at tick 5000 gives 5090 and 5700; failed loads and all saves leave
// both values alone.
u32 g_savestate_input_guard_min_until = 0;
u32 g_savestate_input_guard_max_until = 0;

namespace {

// How long a save may wait for a safe resume PC, counted from its first deferral. At 1999 ms the
// poll still waits; at 2000 ms the save fails.
constexpr u32 kSaveDeferMs = 2000;
// The cap of 16 MiB (16 x 1,048,576 bytes) holds both for reading a slot's image and for hashing
// it, so an image too large to read also gets no digest and therefore shows no picture.
constexpr size_t kMaxSlotImage = 16u << 20;
// Bounds what is held in memory for a blob load and the size of an "hdres" file.
constexpr size_t kMaxBlob = 64u << 20;
// The presence of this file in the root folder is what stops migrate_legacy from scanning again.
constexpr const char* kMarker = ".pst_bios_isolated";

bool s_configured = false;
u32 s_bios_checksum = 0, s_entry_pc = 0;
char s_root[512];
char s_bios_token[32];
u32 s_videdozu_wordsum = 0;
char s_dir[512];
// Sized for the longest token: "_disc" is 5 characters, the largest int has 10 digits, and the
// terminator makes 16.
char s_disc_token[16];
// Sized exactly: "_mods_" is 6 characters, the fingerprint 64, and the terminator makes 71. Empty
// means that no content plan is in force, and slot names then carry no such part.
char s_content_token[71];
// Starts true with an empty token, so slots work without a content plan. A malformed fingerprint
// makes it false, which closes every slot path through usable().
bool s_content_scope_valid = true;
bool s_title_blocked = false;

// A slot number, or -1 for none. A save and a load can wait at the same time; the poll handles the
// save first. For a blob load the value is 0 and only marks the request as present.
i32 s_save_pending = -1, s_load_pending = -1;
// The slot whose save is being deferred, or -1. It tells poll_save whether the clock in
// s_save_defer_t0 belongs to the current request.
i32 s_save_defer_slot = -1;
u32 s_save_defer_t0 = 0;  // host ticks
// A malloc copy owned here. While it is set, poll_load takes it in place of the slot's file, then
// frees it whether or not the load worked.
u8* s_load_blob = nullptr;
size_t s_load_blob_len = 0;
// Latches for callers that look later: each is raised by the outcome, cleared by a new request of
// its kind, and cleared by its savestate_take_ function when read.
bool s_save_failed = false, s_load_failed = false, s_load_completed = false;
u32 s_last_save_pc = 0;

// Goes up by one for each save or load that reaches finish(), good or bad, so a caller can note
// the number and wait for it to change. Requests dropped by abandon_pending do not count.
u32 s_status_generation = 0;
i32 s_status_last_ok = 0;
bool s_status_last_load = false;
i32 s_status_last_slot = -1;
u32 s_status_polls = 0;
char s_status_wait[16];
bool s_status_pending = false;

int s_post_load_probe = -1;

bool slot_ok(int slot) { return slot >= 0 && slot < SAVESTATE_SLOTS; }
bool usable() { return s_configured && s_content_scope_valid; }

void set_wait(const char* w) { std::snprintf(s_status_wait, sizeof s_status_wait, "%s", w); }

// Creates every folder on the way to `path` (at most 511 characters), ignoring those that exist.
void ensure_dir(const char* path)
{
    // Works on a copy because the loop below writes terminators into the path.
    char p[512];
    std::snprintf(p, sizeof p, "%s", path ? path : "");
    size_t n = std::strlen(p);
    while (n > 1 && (p[n - 1] == '/' || p[n - 1] == '\\'))
        p[--n] = 0;
    if (n == 0)
        return;
    // Starts at 1 so that a leading slash is not cut to an empty name. For "a/b/c" the loop makes
    // "a" and "a/b", and the call after it makes "a/b/c". Results of mkdir are ignored; a folder
    // that could not be made shows up when a file is written into it.
    for (size_t i = 1; i < n; i++) {
        if (p[i] != '/' && p[i] != '\\')
            continue;
        if (i == 2 && p[1] == ':')
            continue;  // a drive prefix
        // The separator is replaced by a terminator just for the call and then put back, whichever
        // of the two kinds it was.
        const char c = p[i];
        p[i] = 0;
        mkdir(p, 0777);
        p[i] = c;
    }
    mkdir(p, 0777);
}

bool file_exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// A path for one of a slot's files, or false when there is none.
bool slot_file(int slot, const char* ext, char* buf, size_t size)
{
    // The buffer is emptied before the checks, so a refused call leaves an empty string and not an
    // old path.
    if (buf && size)
        buf[0] = 0;
    if (!slot_ok(slot) || !usable() || !buf)
        return false;
    char path[SAVESTATE_PATH_MAX + 64];
    // The name carries everything that keeps states apart: entry PC, disc, content plan and slot.
    // Entry 0x80010000 on disc 2 without a content plan gives "state_80010000_disc2_slot03.pst"
    // for slot 3. With an empty s_dir the path is relative to the working directory.
    const int n = std::snprintf(path, sizeof path, "%s%sstate_%08X%s%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "",
                                s_entry_pc, s_disc_token, s_content_token, slot, ext);
    // A path that does not fit is refused rather than cut, since a shortened name could point at a
    // different file.
    if (n < 0 || n >= SAVESTATE_PATH_MAX || static_cast<size_t>(n) >= size)
        return false;
    std::memcpy(buf, path, static_cast<size_t>(n) + 1);
    return true;
}

bool valid_resume_pc(u32 pc) { return savestate_resume_pc_valid(pc) != 0; }

// The places a resume address can come from, gathered once so that the choice and the diagnostic
// print see the same values.
struct ResumeCandidates {
    u32 site_pc, hint, cpu, compiled, last, sticky, ra;
    u32 site;
};

ResumeCandidates resume_candidates(const CPUState* cpu, u32 hint)
{
    ResumeCandidates c{};
    c.site = psx_irq_resume_context_snapshot_site();
    // The snapshot's PC counts only when a site was recorded; otherwise 0 drops it from the
    // choice.
    c.site_pc = c.site ? psx_irq_resume_context_snapshot_pc() : 0;
    c.hint = hint;
    c.cpu = cpu ? cpu->next_pc : 0;
    c.compiled = psx_compiled_irq_resume_pc();
    c.last = psx_last_irq_check_pc();
    c.sticky = psx_netplay_rb_sticky_bb_pc();
    c.ra = cpu ? cpu->gpr[31] : 0;
    return c;
}

u32 choose_resume_pc(const ResumeCandidates& c)
{
    // The order is the priority, and the first valid address wins. If site_pc is 0 and hint is
    // 0x80000080, both are passed over, the latter as an exception vector, and cpu is tried next.
    // The return address in gpr[31] is the last resort.
    const u32 order[7] = {c.site_pc, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra};
    for (u32 pc : order)
        if (valid_resume_pc(pc))
            return pc;
    // Zero is never a valid resume PC, so callers can test the result with valid_resume_pc alone.
    return 0;
}

void abandon_pending()
{
    // Only the kind that was really waiting is marked as failed, so a caller polling the latches
    // learns that its request is gone. Nothing is shown on screen and the generation stays the
    // same.
    if (s_save_pending >= 0 || s_save_defer_slot >= 0)
        s_save_failed = true;
    if (s_load_pending >= 0)
        s_load_failed = true;
    s_save_pending = s_load_pending = -1;
    s_save_defer_slot = -1;
    s_last_save_pc = 0;
    // The flag is the signal that a poll is wanted. Each place that changes it calls
    // psx_irq_check_special_refresh straight after, and new code that changes it needs to do the
    // same.
    g_psx_savestate_pending = 0;
    psx_irq_check_special_refresh();
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
}

// The gates every request passes; a refusal is printed and shown.
bool refused_by_gates(int is_load, int slot)
{
    const char* reason = nullptr;
    // The first reason that applies is the one reported. The blob path passes slot -1 here because
    // it has no slot.
    if (!s_content_scope_valid)
        reason = "Save states require a verified content plan";
    else if (s_title_blocked)
        reason = "Save states are unavailable in this game mode";
    else if (!psx_mod_netplay_savestates_supported())
        reason = "Save states are unavailable in this netplay mode";
    if (!reason)
        return false;
    std::fprintf(stderr, "savestate: %s\n", reason);
    psx_frontend_on_savestate_refused(is_load, slot, reason);
    return true;
}

// Only queues the work and returns 1 when it did; savestate_poll carries it out later at the safe
// point, so success here says nothing about the outcome. The protocol entry points pass false for
// check_netplay and still go through all the other gates.
int request(int is_load, int slot, bool check_netplay)
{
    if (check_netplay && psx_netplay_active()) {
        std::fprintf(stderr, psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                                   : "savestate: netplay guest cannot save/load (host-only)\n");
        return 0;
    }
    if (refused_by_gates(is_load, slot))
        return 0;
    if (!s_configured) {
        std::fprintf(stderr, "savestate: not configured\n");
        psx_frontend_on_savestate_refused(is_load, slot, "Save states are not available yet");
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS)
        return 0;
    // A load ends in psx_scheduler_resume_at, so it is refused before anything is queued when that
    // scheduler is off. Saves do not need it.
    if (is_load && !psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot "
                             "load states.\n");
        psx_frontend_on_savestate_refused(is_load, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    if (is_load) {
        // Old outcomes are cleared so that the latches speak of this request. A second request of
        // the same kind replaces the slot of the first.
        s_load_failed = false;
        s_load_completed = false;
        s_load_pending = slot;
    } else {
        s_save_failed = false;
        s_last_save_pc = 0;
        // Forgetting the deferral gives a repeated save of the same slot its full two seconds
        // again.
        s_save_defer_slot = -1;
        s_save_pending = slot;
    }
    s_status_polls = 0;
    set_wait("boundary");
    g_psx_savestate_pending = 1;
    psx_irq_check_special_refresh();
    s_status_pending = true;
    s_status_last_load = is_load != 0;
    s_status_last_slot = slot;
    return 1;
}

// Callers clear their own pending slot first. The shared flag drops only when neither kind is
// waiting, so a save that finishes ahead of a queued load keeps the poll alive for that load.
void finish(bool is_load, bool ok)
{
    s_status_last_ok = ok ? 1 : 0;
    s_status_last_load = is_load;
    s_status_generation++;
    if (s_save_pending < 0 && s_load_pending < 0) {
        g_psx_savestate_pending = 0;
        psx_irq_check_special_refresh();
        s_status_pending = false;
        set_wait("");
    }
}

void print_resume(const char* what, int slot, const ResumeCandidates& c, int safe)
{
    std::fprintf(stderr,
                 "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                 "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 what, slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, safe, static_cast<int>(c.site));
}

// Clears the request before calling finish(), which would otherwise see it as still waiting and
// leave the flag up.
void fail_save(int slot)
{
    s_save_pending = -1;
    s_save_defer_slot = -1;
    s_last_save_pc = 0;
    s_save_failed = true;
    finish(false, false);
    psx_frontend_on_savestate_notify(0, slot, 0);
}

// Called only after the state itself was written. A failure here is printed but does not turn the
// save into a failed one.
void write_hd_residency(int slot)
{
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "hdres", path, sizeof path))
        return;
    void* blob = nullptr;
    size_t len = 0;
    if (!gpu_hd_textures_residency_save(&blob, &len) || !blob || len == 0) {
        std::free(blob);
        std::remove(path);  // an old record would describe another moment
        return;
    }
    std::string error;
    if (!psx::atomic_write_file(path, blob, len, &error))
        std::fprintf(stderr, "savestate: slot %d HD texture residency not written: %s\n", slot, error.c_str());
    std::free(blob);
}

// A slot's state and its picture are one unit: the picture is written first and ends in "PSTS" and the
// SHA-256 of the image it was taken with, the state's rename is the commit, and a reader shows the picture
// only while the slot's image has that digest. A writer killed between the two leaves a picture no image
// matches, never a picture of another save.
constexpr char kThumbStateTag[4] = {'P', 'S', 'T', 'S'};
// Layout: "PSTH", width and height as little-endian words, pixels from byte 12 up to
// SAVESTATE_THUMB_BYTES, then the 4-byte tag and the 32-byte digest.
constexpr size_t kThumbFileBytes = SAVESTATE_THUMB_FILE_BYTES;

// The digest of the image last read in each slot, with what identifies that file, so that a menu that
// shows twelve pictures does not read twelve images each time it draws them. One entry a slot.
struct SlotImageDigest {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    u8 digest[32] = {};
};
// Indexed by slot number, not by path. When the disc or content token changes, the slot names
// another file, and the comparison of device, inode, size and time makes the entry reload.
SlotImageDigest s_image_digests[SAVESTATE_SLOTS];

// The SHA-256 of the image in `slot`; false when there is none to read.
bool slot_image_digest(int slot, u8 digest[32])
{
    char path[SAVESTATE_PATH_MAX];
    struct stat st;
    // Requires a regular, non-empty file; slot_file has also checked the slot range, which makes
    // the array index below valid.
    if (!slot_file(slot, "pst", path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    SlotImageDigest& known = s_image_digests[slot];
    if (!known.known || known.device != st.st_dev || known.inode != st.st_ino || known.size != st.st_size ||
        known.modified.tv_sec != st.st_mtim.tv_sec || known.modified.tv_nsec != st.st_mtim.tv_nsec) {
        // The entry is dropped before the read, so a failed hash cannot leave an old digest marked
        // as known.
        known.known = false;
        u8 fresh[32];
        if (psx_sha256_file(path, fresh, kMaxSlotImage) != 0)
            return false;
        known = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}};
        std::memcpy(known.digest, fresh, 32);
    }
    std::memcpy(digest, known.digest, 32);
    return true;
}

// Writes the picture of the current display for the image whose digest is `image_digest`.
bool write_thumb(int slot, const u8 image_digest[32])
{
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "thumb", path, sizeof path))
        return false;
    std::vector<u8> file(kThumbFileBytes);
    std::memcpy(file.data(), "PSTH", 4);
    psx_store_le32(file.data() + 4, SAVESTATE_THUMB_W);
    psx_store_le32(file.data() + 8, SAVESTATE_THUMB_H);
    std::vector<u32> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    // A blanked display becomes opaque black in the picture.
    savestate_thumb_pixels(px.data(), 0xFF000000u);
    // Stored word by word in little-endian order, so the file does not depend on the host's byte
    // order.
    for (size_t i = 0; i < px.size(); i++)
        psx_store_le32(file.data() + 12 + 4 * i, px[i]);
    std::memcpy(file.data() + SAVESTATE_THUMB_BYTES, kThumbStateTag, sizeof kThumbStateTag);
    std::memcpy(file.data() + SAVESTATE_THUMB_BYTES + sizeof kThumbStateTag, image_digest, 32);
    std::string error;
    if (psx::atomic_write_file(path, file.data(), file.size(), &error))
        return true;
    std::fprintf(stderr, "savestate: slot %d thumbnail not written: %s\n", slot, error.c_str());
    std::remove(path);  // the old picture would stand beside the new state
    return false;
}

// The state of a save and its picture, in that unit's order: the picture, then the image as the commit.
bool write_slot_unit(int slot, const CPUState* cpu, const char* path)
{
    void* image = nullptr;
    size_t len = 0;
    // The image is built in memory first because its digest has to go into the picture, which is
    // written before the state.
    if (!boot_state_save_buffer(cpu, s_bios_checksum, s_entry_pc, &image, &len))
        return false;
    u8 digest[32];
    psx_sha256_compute(image, len, digest);
    // The result is ignored on purpose of order only: a save without a picture is still a good
    // save, and write_thumb has already removed the old picture if writing failed.
    write_thumb(slot, digest);
    std::string error;
    const bool ok = psx::atomic_write_file(path, image, len, &error);
    std::free(image);
    if (!ok)
        std::fprintf(stderr, "savestate: cannot write %s: %s\n", path, error.c_str());
    return ok;
}

// Returns true when the poll must stop here (the save is deferred).
bool poll_save(CPUState* cpu, u32 hint)
{
    const int slot = s_save_pending;
    const ResumeCandidates c = resume_candidates(cpu, hint);
    const u32 resume = choose_resume_pc(c);
    // The mask drops the top three address bits, so the same place seen through different segments
    // agrees: 0x80012340 and 0xA0012340 both become 0x00012340.
    const bool next_pc_agrees = cpu && cpu->next_pc != 0 && (cpu->next_pc & 0x1FFFFFFF) == (resume & 0x1FFFFFFF);
    // Three conditions: the address can be dispatched, the interrupt snapshot calls it safe, and
    // it is backed either by a hint or by the CPU's own next_pc. Without the last one, a zero hint
    // could let a save settle on an address that came only from a weaker candidate.
    const int safe =
        valid_resume_pc(resume) && psx_irq_resume_context_snapshot_safe_at(resume) && (hint != 0 || next_pc_agrees);
    if (!safe) {
        // Starts the clock and prints once per deferral. Later polls for the same slot fall
        // through to the time check, while a different slot starts its own wait.
        if (s_save_defer_slot != slot) {
            s_save_defer_slot = slot;
            s_save_defer_t0 = host_ticks_ms();
            print_resume("deferring", slot, c, safe);
        }
        if (host_ticks_ms() - s_save_defer_t0 < kSaveDeferMs)
            return true;
        print_resume("SAVE FAILED", slot, c, safe);
        fail_save(slot);
        // False lets the poll go on to a queued load; only a save that is still waiting holds it
        // back.
        return false;
    }
    // The request is taken off before the work starts, and the flag stays up only if a load is
    // waiting behind it.
    s_save_pending = -1;
    s_save_defer_slot = -1;
    g_psx_savestate_pending = s_load_pending >= 0 ? 1 : 0;
    psx_irq_check_special_refresh();
    if (hint == 0)
        std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, resume);
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        fail_save(slot);
        return false;
    }
    ensure_dir(s_dir);
    // The chosen PC goes into a copy, so the running machine keeps its own next_pc. The null check
    // is in savestate_poll, which returns before reaching this point.
    CPUState copy = *cpu;
    copy.next_pc = resume;
    const bool ok = write_slot_unit(slot, &copy, path);
    if (ok) {
        s_last_save_pc = resume;
        s_save_failed = false;
        // Written after the state's commit, so a failed save does not replace the residency record
        // of the older state.
        write_hd_residency(slot);
    } else {
        s_last_save_pc = 0;
        s_save_failed = true;
    }
    finish(false, ok);
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, resume, path);
    psx_frontend_on_savestate_notify(0, slot, ok ? 1 : 0);
    return false;
}

// Takes ownership of the backup and frees it, so a caller that wants the old machine back must
// restore it before calling. A null backup is fine.
void load_failed(int slot, void* backup)
{
    s_load_failed = true;
    std::free(backup);
    finish(true, false);
    psx_frontend_on_savestate_notify(1, slot, 0);
}

void poll_load(CPUState* cpu, double t_poll)
{
    const int slot = s_load_pending;
    // Cleared at the start because a successful load leaves by a jump and would not come back to
    // do it, and because finish() looks at it.
    s_load_pending = -1;
    g_psx_savestate_pending = s_save_pending >= 0 ? 1 : 0;
    psx_irq_check_special_refresh();
    void* backup = nullptr;
    size_t backup_len = 0;
    // A snapshot of the machine as it is now, for undoing an image that loads but cannot be
    // resumed. Without one the load still goes ahead.
    if (!boot_state_save_buffer_raw(cpu, s_bios_checksum, s_entry_pc, &backup, &backup_len))
        backup = nullptr;

    const bool blob = s_load_blob != nullptr;
    bool loaded;
    if (blob) {
        loaded = boot_state_load_buffer(s_load_blob, s_load_blob_len, s_bios_checksum, s_entry_pc, cpu) != 0;
        if (!loaded)
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_load_blob_len, s_entry_pc);
        // The blob serves one load only. Freeing it here, before the outcome is examined, covers
        // every later exit, including the jump.
        std::free(s_load_blob);
        s_load_blob = nullptr;
        s_load_blob_len = 0;
    } else {
        char path[SAVESTATE_PATH_MAX];
        if (!slot_file(slot, "pst", path, sizeof path)) {
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            load_failed(slot, backup);
            return;
        }
        loaded = boot_state_load(path, s_bios_checksum, s_entry_pc, cpu) != 0;
        if (!loaded)
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
    }
    if (!loaded) {
        load_failed(slot, backup);
        return;
    }
    const double t_boot = boot_state_mono_ms();
    const u32 resume = cpu->next_pc;
    // The image has already replaced the machine by now, so refusing its PC means putting the
    // backup back, if there is one, before reporting the failure.
    if (!valid_resume_pc(resume)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot,
                     resume, blob ? " [blob]" : "");
        if (backup)
            boot_state_load_buffer(backup, backup_len, s_bios_checksum, s_entry_pc, cpu);
        load_failed(slot, backup);
        return;
    }
    // Must happen before the jump at the end, which would skip it and leak the buffer.
    std::free(backup);
    // Cycle and interrupt bookkeeping is brought into line with the restored machine before any
    // front-end notice runs.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // The drive's pending delays stay as the image holds them: a loaded state runs on as the console
    // would have, not with its waits shortened.
    s_load_completed = true;
    // All status, latches and notices have to be settled from here on, since nothing after the
    // resume call runs.
    finish(true, true);
    psx_frontend_on_savestate_loaded();
    // The residency record belongs to a slot's files; a blob has none, and its placeholder slot 0
    // would pick up an unrelated record.
    if (!blob)
        savestate_read_hd_residency(slot);
    const double now = boot_state_mono_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, resume, t_boot - t_poll, now - t_boot, now - t_poll, blob ? " [blob]" : "");
    psx_frontend_on_savestate_notify(1, slot, 1);
    // Does not return on this path. Anything added to the load has to go above it and must not own
    // memory through a destructor.
    psx_scheduler_resume_at(resume);
}

// The one-time move of slot files from before the per-BIOS folders.
void migrate_legacy(void)
{
    char marker[600];
    std::snprintf(marker, sizeof marker, "%s/%s", s_root, kMarker);
    // With the marker in place the folder is not scanned again.
    if (file_exists(marker))
        return;
    ensure_dir(s_root);
    int moved = 0, skipped = 0;
    if (DIR* d = opendir(s_root)) {
        while (dirent* e = readdir(d)) {
            const char* name = e->d_name;
            const size_t n = std::strlen(name);
            // "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst"
            if (n < 6 + 1 + 5 + 2 + 4 || std::strncmp(name, "state_", 6) != 0 || std::strcmp(name + n - 4, ".pst"))
                continue;
            // Counts the hex digits after "state_". For "state_80010000_slot03.pst" hex is 8 and
            // rest is "_slot03.pst", which passes. A name with a "_disc2" part fails because rest
            // does not begin with "_slot".
            size_t hex = 0;
            while (6 + hex < n && std::isxdigit(static_cast<unsigned char>(name[6 + hex])))
                hex++;
            const char* rest = name + 6 + hex;
            if (hex < 1 || hex > 8 || std::strncmp(rest, "_slot", 5) != 0 ||
                !std::isdigit(static_cast<unsigned char>(rest[5])) ||
                !std::isdigit(static_cast<unsigned char>(rest[6])) || std::strcmp(rest + 7, ".pst") != 0)
                continue;
            char from[1200];
            std::snprintf(from, sizeof from, "%s/%s", s_root, name);
            struct stat st;
            if (stat(from, &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // The folder used unless the file's header proves otherwise, so unreadable or short
            // files go here too.
            const char* folder = "scph1001";
            if (FILE* f = platform_open_regular_file(from)) {
                u8 head[12];
                // The first 12 bytes are three little-endian words: magic, version and a BIOS word
                // sum. All three have to fit, and the known sum must be nonzero, before the file
                // goes to the other folder.
                if (std::fread(head, 1, 12, f) == 12 && psx_load_le32(head) == BOOT_STATE_MAGIC) {
                    const u32 version = psx_load_le32(head + 4);
                    if (version >= BOOT_STATE_VERSION_MIN && version <= BOOT_STATE_VERSION && s_videdozu_wordsum &&
                        psx_load_le32(head + 8) == s_videdozu_wordsum)
                        folder = "videdozu";
                }
                std::fclose(f);
            }
            char dir[700], to[1400];
            std::snprintf(dir, sizeof dir, "%s/%s", s_root, folder);
            ensure_dir(dir);
            std::snprintf(to, sizeof to, "%s/%s", dir, name);
            // An existing file in the target folder is never replaced; the old one stays where it
            // is and counts as skipped.
            if (!file_exists(to) && std::rename(from, to) == 0)
                moved++;
            else
                skipped++;
        }
        closedir(d);
    }
    char text[96];
    std::snprintf(text, sizeof text, "kivrel-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Written even when nothing was moved, so that an empty folder is also scanned just once.
    // Skipped files are therefore not tried again while the marker exists.
    psx::atomic_write_file(marker, std::string(text));
    if (moved > 0 || skipped > 0)
        std::printf("kivrel: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped,
                    s_root);
}

// Slot files without a disc part cannot be told apart once the names carry the disc.
void warn_undisced_files()
{
    int count = 0;
    if (DIR* d = opendir(s_dir[0] ? s_dir : ".")) {
        while (dirent* e = readdir(d)) {
            const char* name = e->d_name;
            const size_t n = std::strlen(name);
            // Ten is the length of "state_" plus ".pst", which keeps the suffix test inside the
            // name.
            if (n < 10 || std::strncmp(name, "state_", 6) != 0 || std::strcmp(name + n - 4, ".pst") != 0)
                continue;
            bool has_disc = false;
            // Every "_disc" in the name is tried, and one followed by a digit is enough.
            // "state_80010000_slot03.pst" is counted, "state_80010000_disc2_slot03.pst" is not.
            for (const char* p = std::strstr(name, "_disc"); p; p = std::strstr(p + 1, "_disc"))
                has_disc |= std::isdigit(static_cast<unsigned char>(p[5])) != 0;
            count += has_disc ? 0 : 1;
        }
        closedir(d);
    }
    if (count > 0)
        std::printf("kivrel: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_dir);
}

// Hands back a malloc buffer that the caller frees. An absent file fails quietly, any other read
// error is printed, and an empty file counts as a failure. The outputs are written only on
// success.
bool read_whole(const char* path, size_t max, void** out, size_t* len)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(path, &bytes, &error, max)) {
        if (!platform_nothing_at(path))
            std::fprintf(stderr, "savestate: %s: %s; not read, and left as it is\n", path, error.c_str());
        return false;
    }
    if (bytes.empty())
        return false;
    void* buf = std::malloc(bytes.size());
    if (!buf)
        return false;
    std::memcpy(buf, bytes.data(), bytes.size());
    *out = buf;
    *len = bytes.size();
    return true;
}

}  // namespace

// ---- configuration ----

void savestate_configure(const char* root, u32 bios_checksum, u32 entry_pc, const char* bios_token,
                         u32 videdozu_wordsum)
{
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_configured = true;
    // Both folders are emptied first. With no root the function stops there but stays configured,
    // so slot files land in the working directory.
    s_root[0] = s_dir[0] = 0;
    if (!root || !root[0])
        return;
    // Without a BIOS token the root itself holds the slots: s_root stays empty and no migration
    // runs.
    if (!bios_token || !bios_token[0]) {
        std::snprintf(s_dir, sizeof s_dir, "%s", root);
        ensure_dir(s_dir);
        return;
    }
    std::snprintf(s_root, sizeof s_root, "%s", root);
    size_t n = std::strlen(s_root);
    while (n > 1 && (s_root[n - 1] == '/' || s_root[n - 1] == '\\'))
        s_root[--n] = 0;
    std::snprintf(s_bios_token, sizeof s_bios_token, "%s", bios_token);
    s_videdozu_wordsum = videdozu_wordsum;
    // Runs before the per-BIOS folder is chosen, since it needs only the root, the word sum and
    // the marker.
    migrate_legacy();
    const std::string dir = std::string(s_root) + "/" + s_bios_token;
    // A folder name over 511 characters would not fit in s_dir, so the plain root is used in place
    // of a cut path.
    std::snprintf(s_dir, sizeof s_dir, "%s", dir.size() > 511 ? s_root : dir.c_str());
    ensure_dir(s_dir);
    // The warning depends on the disc scope already being set when this function is called.
    if (s_disc_token[0])
        warn_undisced_files();
}

void savestate_set_disc_scope(int disc)
{
    if (disc > 0)
        std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
    else
        s_disc_token[0] = 0;
}

// An empty or null fingerprint is valid and means no token. Anything other than 64 lowercase hex
// digits is invalid, returns 0 and disables slots until a valid value is set.
int savestate_set_content_scope(const char* fingerprint)
{
    char token[sizeof s_content_token] = {0};
    bool valid = true;
    if (fingerprint && fingerprint[0]) {
        valid = std::strlen(fingerprint) == 64 && std::strspn(fingerprint, "0123456789abcdef") == 64;
        if (valid)
            std::snprintf(token, sizeof token, "_mods_%s", fingerprint);
    }
    // A waiting request was made for the old set of names; under a new token the same slot number
    // would mean another file, so it is dropped. Setting the same scope again leaves requests
    // alone.
    if (valid != s_content_scope_valid || std::strcmp(token, s_content_token) != 0)
        abandon_pending();
    s_content_scope_valid = valid;
    std::memcpy(s_content_token, token, sizeof token);
    return valid ? 1 : 0;
}

// Blocking also drops what is already queued; unblocking does not bring it back.
void savestate_set_title_blocked(int blocked)
{
    s_title_blocked = blocked != 0;
    if (s_title_blocked)
        abandon_pending();
}

int savestate_title_blocked() { return s_title_blocked ? 1 : 0; }
const char* savestate_dir() { return s_dir; }
const char* savestate_root_dir() { return s_root; }
const char* savestate_bios_token() { return s_bios_token; }
u32 savestate_videdozu_wordsum() { return s_videdozu_wordsum; }

void savestate_get_integrity(u32* bios_checksum, u32* entry_pc)
{
    if (bios_checksum)
        *bios_checksum = s_bios_checksum;
    if (entry_pc)
        *entry_pc = s_entry_pc;
}

// ---- slot files ----

int savestate_slot_path(int slot, char* buf, size_t size) { return slot_file(slot, "pst", buf, size) ? 1 : 0; }

int savestate_slot_exists(int slot)
{
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "pst", path, sizeof path))
        return 0;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* out)
{
    char path[SAVESTATE_PATH_MAX];
    struct stat st;
    if (!slot_file(slot, "pst", path, sizeof path) || stat(path, &st) != 0 || st.st_size <= 0)
        return 0;
    if (out)
        *out = static_cast<int64_t>(st.st_mtime);
    return 1;
}

// Pairs the current display with the image already in the slot. This suits a state stored through
// savestate_write_slot, which writes no picture of its own.
int savestate_capture_thumb(int slot)
{
    u8 digest[32] = {};
    if (!slot_ok(slot) || !slot_image_digest(slot, digest))
        return 0;  // a picture is always the picture of a state
    return write_thumb(slot, digest) ? 1 : 0;
}

int savestate_read_thumb(int slot, u32* pixels, int width, int height)
{
    // Only the stored size is accepted; there is no scaling.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H)
        return 0;
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "thumb", path, sizeof path))
        return 0;
    std::vector<unsigned char> file;
    std::string error;
    if (!platform_read_file(path, &file, &error, kThumbFileBytes) || file.size() != kThumbFileBytes)
        return 0;
    const u8* head = file.data();
    const u8* tag = head + SAVESTATE_THUMB_BYTES;
    u8 image_digest[32];
    // The cheap header and tag checks come first, and the image's digest is fetched only if they
    // pass. Pixels are written after all of them, so a return of 0 leaves the caller's buffer
    // untouched.
    if (std::memcmp(head, "PSTH", 4) != 0 || psx_load_le32(head + 4) != SAVESTATE_THUMB_W ||
        psx_load_le32(head + 8) != SAVESTATE_THUMB_H || std::memcmp(tag, kThumbStateTag, sizeof kThumbStateTag) != 0 ||
        !slot_image_digest(slot, image_digest) ||
        std::memcmp(tag + sizeof kThumbStateTag, image_digest, sizeof image_digest) != 0)
        return 0;
    for (size_t i = 0; i < static_cast<size_t>(SAVESTATE_THUMB_W) * SAVESTATE_THUMB_H; i++)
        pixels[i] = psx_load_le32(head + 12 + 4 * i);
    return 1;
}

// On success the caller owns the buffer and releases it with free.
int savestate_read_slot(int slot, void** out, size_t* len)
{
    char path[SAVESTATE_PATH_MAX];
    if (!out || !len || !slot_file(slot, "pst", path, sizeof path))
        return 0;
    return read_whole(path, kMaxSlotImage, out, len) ? 1 : 0;
}

int savestate_slot_compatible(int slot, char* why, size_t why_size)
{
    // Returns 0 so that a refusal can set its reason and leave in one statement; a missing or
    // zero-sized buffer is allowed.
    auto say = [&](const char* text) {
        if (why && why_size)
            std::snprintf(why, why_size, "%s", text);
        return 0;
    };
    if (!usable())
        return say("not_configured");
    void* image = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &image, &len))
        return say("missing");
    const int ok = boot_state_check_buffer(image, len, s_bios_checksum, s_entry_pc, why, why_size);
    std::free(image);
    return ok;
}

// Stores a ready-made image without checking its contents. Any picture left from a different image
// stops showing, because its digest no longer matches.
int savestate_write_slot(int slot, const void* data, size_t len)
{
    if (!data || len == 0)
        return 0;
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
                     slot, s_dir, s_configured ? 1 : 0);
        return 0;
    }
    ensure_dir(s_dir);
    std::string error;
    if (!psx::atomic_write_file(path, data, len, &error)) {
        std::fprintf(stderr, "savestate: write_slot('%s') failed: %s\n", path, error.c_str());
        return 0;
    }
    return 1;
}

void savestate_read_hd_residency(int slot)
{
    char path[SAVESTATE_PATH_MAX];
    if (!slot_file(slot, "hdres", path, sizeof path) || !file_exists(path))
        return;
    void* blob = nullptr;
    size_t len = 0;
    // Short-circuits so that the loader sees only a blob that was read; blob stays null after a
    // failed read, which free accepts.
    const bool fits = read_whole(path, kMaxBlob, &blob, &len) && gpu_hd_textures_residency_load(blob, len);
    std::free(blob);
    if (!fits)
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); "
                     "replacements resume on new uploads\n",
                     slot);
}

// ---- requests ----

int savestate_request_save(int slot) { return request(0, slot, true); }
int savestate_request_load(int slot) { return request(1, slot, true); }
int savestate_request_save_protocol(int slot) { return request(0, slot, false); }

int savestate_request_load_protocol(int slot)
{
    // A blob still queued has to go first, or poll_load would take it in place of the slot asked
    // for here.
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
    return request(1, slot, false);
}

int savestate_request_load_blob_protocol(const void* image, size_t len)
{
    if (refused_by_gates(1, -1))
        return 0;
    if (!s_configured) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!image || len == 0 || len > kMaxBlob)
        return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    u8* copy = static_cast<u8*>(std::malloc(len));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    // The bytes are copied because the load happens at a later poll, when the caller's buffer may
    // be gone.
    std::memcpy(copy, image, len);
    std::free(s_load_blob);
    s_load_blob = copy;
    s_load_blob_len = len;
    s_load_failed = false;
    s_load_completed = false;
    // Any value of 0 or more means a load is waiting; the blob set above decides what gets loaded.
    // The notices on screen will therefore speak of slot 1.
    s_load_pending = 0;
    g_psx_savestate_pending = 1;
    psx_irq_check_special_refresh();
    return 1;
}

int savestate_pending() { return s_save_pending >= 0 || s_load_pending >= 0 ? 1 : 0; }

void savestate_get_status(SavestateStatus* out)
{
    if (!out)
        return;
    *out = {s_status_generation, static_cast<u32>(g_psx_savestate_pending), static_cast<u32>(s_status_last_ok),
            s_status_last_load ? 1u : 0u, static_cast<u32>(s_status_last_slot)};
}

void savestate_status_json(char* buf, size_t size)
{
    if (!buf || size == 0)
        return;
    // Writes the members without surrounding braces, for the caller to place inside an object. The
    // wait text is blank unless a request is pending.
    std::snprintf(buf, size,
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
                  "\"wait\":\"%s\"",
                  s_status_generation, g_psx_savestate_pending ? 1 : 0, s_status_last_ok,
                  s_status_last_load ? "load" : "save", s_status_last_slot, s_status_polls,
                  g_psx_savestate_pending ? s_status_wait : "");
}

int savestate_take_load_completed()
{
    const int v = s_load_completed;
    s_load_completed = false;
    return v;
}

int savestate_take_load_failed()
{
    const int v = s_load_failed;
    s_load_failed = false;
    return v;
}

int savestate_take_save_failed()
{
    const int v = s_save_failed;
    s_save_failed = false;
    return v;
}

u32 savestate_last_save_pc() { return s_last_save_pc; }

// The order of the steps matters: a save is finished or failed before a queued load replaces the
// machine it was meant to capture.
void savestate_poll(CPUState* cpu, u32 hint)
{
    if (s_save_pending < 0 && s_load_pending < 0)
        return;
    const double t_poll = boot_state_mono_ms();
    s_status_polls++;
    // Nothing is attempted while a mod function entry is active. The request stays queued, and a
    // deferral clock that is already running keeps running.
    if (psx_mod_function_entry_active()) {
        set_wait("mod_callback");
        return;
    }
    set_wait("resume_pc");
    if (!cpu)
        return;
    if (s_save_pending >= 0 && poll_save(cpu, hint))
        return;  // a deferred save holds the load back
    if (s_load_pending >= 0)
        poll_load(cpu, t_poll);
}

// ---- shared with rewind ----

int savestate_resume_pc_valid(u32 pc)
{
    // An address must be nonzero, on a 4-byte boundary and known to the dispatcher. The three
    // fixed addresses are exception entry points, where resuming would start a handler without its
    // exception; 0x80012342 fails on alignment alone.
    return pc != 0 && (pc & 3) == 0 && pc != 0xBFC00180 && pc != 0x80000000 && pc != 0x80000080 &&
                   psx_is_dispatchable(pc)
               ? 1
               : 0;
}

// The same choice as a save makes, but the safe flag here does not ask for a hint or an agreeing
// next_pc as poll_save does. The address is returned even when it is not safe, and may be 0.
u32 savestate_choose_resume_pc(const CPUState* cpu, u32 hint, int* safe)
{
    const u32 pc = choose_resume_pc(resume_candidates(cpu, hint));
    if (safe)
        *safe = valid_resume_pc(pc) && psx_irq_resume_context_snapshot_safe_at(pc) ? 1 : 0;
    return pc;
}

void savestate_thumb_pixels(u32* out, u32 blank)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Falls back to 320 x 240 when the display reports no size, so the scaling below has something
    // to work with.
    if (info.width <= 0)
        info.width = 320;
    if (info.height <= 0)
        info.height = 240;
    for (int r = 0; r < SAVESTATE_THUMB_H; r++)
        for (int c = 0; c < SAVESTATE_THUMB_W; c++)
            out[r * SAVESTATE_THUMB_W + c] = info.blanked
                                                 ? blank
                                                 : gpu_display_pixel_argb(&info, c * info.width / SAVESTATE_THUMB_W,
                                                                          r * info.height / SAVESTATE_THUMB_H) |
                                                       0xFF000000u;
}

// ---- front-end notices ----

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok)
{
    char text[48];
    // Slots count from 0 inside and from 1 on screen, so slot 0 is shown as "slot 1".
    std::snprintf(text, sizeof text, "%s slot %d",
                  is_load ? (ok ? "Loaded" : "Load failed") : (ok ? "Saved" : "Save failed"), slot + 1);
    host_osd_push(text, 2000);
    if (!is_load && ok)
        psx_savestate_menu_note_slots_changed();
    // Pointer movement from before the load is discarded and the input guard times are set anew,
    // counted from this notice.
    if (is_load && ok) {
        psx_local_mouse_reset();
        const u32 now = host_ticks_ms();
        g_savestate_input_guard_min_until = now + 90;
        g_savestate_input_guard_max_until = now + 700;
    }
}

void psx_frontend_on_savestate_refused(int, int, const char* reason) { host_osd_push(reason, 3000); }

// Tells the subsystems that keep state outside the image that the machine has changed under them.
// poll_load calls it after the restore and before the resume, so this all happens before the
// loaded game runs on.
void psx_frontend_on_savestate_loaded()
{
    debug_server_note_savestate_loaded();
    psx_projection_reset_session();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();
    g_audio_cycle_resync = 1;  // the audio pump drops what the SPU queued before the load
    dynres_hold_pending(2.0);  // the first frames after a load are no measure of the scale
    gpu_depth24_on_savestate_loaded();
    // The renderer is given the restored VRAM again and its last presented picture is marked
    // stale, so what was drawn before the load is not reused.
    g_renderer_coherence->restage_vram_after_savestate();
    g_renderer_present->invalidate_present();
    // The environment is read once, at the first load, and the answer is kept; -1 means not read
    // yet. Only a value beginning with '1' turns the probe on.
    if (s_post_load_probe < 0) {
        const char* v = psx_env_value("PSX_POST_LOAD_PROBE");
        s_post_load_probe = v && v[0] == '1' ? 1 : 0;
    }
    if (s_post_load_probe) {
        g_renderer_coherence->present_probe_reset();
        post_load_probe_arm();
        std::fprintf(stderr,
                     "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    }
}

/*
 * Edits the launcher model's optional media and extras: memory cards, the battery save, a game
 * password, ROM patches, Transfer Paks, MSU-1 audio and a few per-game switches. Functions check
 * the model, and where it matters the slot, port or offer, before changing settings held in the
 * LauncherModel that the caller passes in. Choosing a card or pak is followed by an inspection
 * that refills the cached facts about it, so settings and cache are changed together through these
 * functions. File changes go through whole-file reads and atomic writes, and a battery save is
 * copied aside before it is replaced or deleted. ROM patching builds a new image under another
 * name and then points the model at it; the source ROM is only read.
 */
#include "launcher/model_cards.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/binds_glue.h"
#include "launcher/checksums.h"
#include "launcher/memcard_format.h"
#include "launcher/model_input.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/rom_patch.h"
#include "platform/atomic_file.h"

namespace {

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

bool is_psx(const LauncherModel& m) { return m.profile && lps_streq_ci(m.profile->id, "psx"); }

// Uses `stat`, so a link to a regular file passes while a folder or device does not. `size` is
// written only on success.
bool regular_file(const char* path, off_t* size = nullptr)
{
    struct stat st {};
    if (!lm_has_text(path) || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

// Uses `lstat`, so a dangling link still counts as something present. `back_up_save` then tries to
// copy it, fails, and stops the caller before the path is replaced or removed.
bool exists(const char* path)
{
    struct stat st {};
    return lm_has_text(path) && ::lstat(path, &st) == 0;
}

// The joined message is cut to fit `error_text`, and it replaces whatever message was there.
void report(LauncherModel& m, const char* what, const char* path)
{
    std::snprintf(m.error_text, sizeof m.error_text, "%s %s", what, path);
}

}  // namespace

// Memory cards.

bool lm_inspect_memcard(LauncherModel* model, int slot)
{
    if (!model || !valid_slot(slot))
        return false;
    LauncherModel& m = *model;
    // Cleared ahead of the early returns below, so the facts of a previous card cannot survive an
    // empty path, a game with no inspector or a failed inspection.
    m.memcard_used_mask[slot] = 0;
    m.memcard_formatted[slot] = m.memcard_inspected[slot] = false;
    if (!m.memcard_inspect || !m.settings.memcard_path[slot][0])
        return false;
    TrenloLauncherCMemcard card{};
    if (!m.memcard_inspect(m.settings.memcard_path[slot], &card))
        return false;
    m.memcard_inspected[slot] = true;
    m.memcard_formatted[slot] = card.formatted != 0;
    // Block `b` sets bit `b + 1` and bit 0 stays clear: blocks 0 and 2 in use give binary 1010, or
    // 10. All fifteen blocks give 0xFFFE, which still fits the 16-bit mask.
    for (int b = 0; b < 15; ++b)
        if (card.block_used[b])
            m.memcard_used_mask[slot] = static_cast<u16>(m.memcard_used_mask[slot] | (1u << (b + 1)));
    return true;
}

void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path)
{
    if (!model || !valid_slot(slot))
        return;
    lm_copy_text(model->settings.memcard_path[slot], path);
    lm_inspect_memcard(model, slot);
}

void launcher_model_toggle_memcard(LauncherModel* model, int slot)
{
    if (model && valid_slot(slot))
        model->settings.memcard_enabled[slot] = model->settings.memcard_enabled[slot] ? 0 : 1;
}

// Formats the file first and adopts its path only when that worked, so a failure keeps the slot's
// previous card. Returns the formatter's own code on failure, 1 when the new card was also
// inspected, and 0 when it was formatted but could not be inspected.
int launcher_model_new_memcard(LauncherModel* model, int slot, const char* path)
{
    if (!model || !valid_slot(slot))
        return LAUNCHER_MEMCARD_BAD_SLOT;
    if (!lm_has_text(path))
        return LAUNCHER_MEMCARD_NO_PATH;
    const int formatted = trenloui_memcard_format_file(path);
    if (formatted != 0)
        return formatted;
    lm_copy_text(model->settings.memcard_path[slot], path);
    const bool inspected = lm_inspect_memcard(model, slot);
    // Has to follow the inspection, which resets this flag. It lets
    // `launcher_model_memcard_blocks_used` report a new card as known and empty even without an
    // inspector.
    model->memcard_formatted[slot] = true;
    return inspected ? 1 : 0;
}

// Returns the bit mask built by `lm_inspect_memcard`, not a number of blocks. A result of 0 is
// ambiguous by itself: `known` tells an empty card from one that was not read.
u32 launcher_model_memcard_blocks_used(const LauncherModel* model, int slot, bool* known)
{
    if (known)
        *known = false;
    if (!model || !valid_slot(slot))
        return 0;
    if (model->memcard_inspected[slot]) {
        if (known)
            *known = true;
        return model->memcard_used_mask[slot];
    }
    // A card this launcher just formatted holds nothing yet, whether or not it could be inspected.
    if (model->memcard_formatted[slot] && known)
        *known = true;
    return 0;
}

// The multitap and the players shown.

bool launcher_model_multitap_available(const LauncherModel* model)
{
    // Needs a PSX profile and more than two players; otherwise a stored multitap setting is kept
    // but reads as off.
    return model && model->player_count > 2 && is_psx(*model);
}

bool launcher_model_multitap_enabled(const LauncherModel* model)
{
    return launcher_model_multitap_available(model) && model->settings.multitap != 0;
}

void launcher_model_toggle_multitap(LauncherModel* model)
{
    if (!launcher_model_multitap_available(model))
        return;
    model->settings.multitap = model->settings.multitap ? 0 : 1;
    // Counted after the flip, so the limit belongs to the new setting. With two players visible, a
    // `config_player` of 4 drops to 1, the last valid index.
    const i32 visible = launcher_model_visible_player_count(model);
    if (model->config_player >= visible)
        model->config_player = visible - 1;
}

void launcher_model_set_audio_device(LauncherModel* model, const char* name)
{
    if (model)
        lm_copy_text(model->settings.audio_device, name);
}

// An empty device name stands for the system default, and only the label spells that out; the
// setting itself stays empty.
const char* launcher_model_audio_device_label(const LauncherModel* model)
{
    return model && model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

// The battery save.

bool lm_read_whole_file(const char* path, std::vector<u8>* out)
{
    // On any failure `out` keeps its old content, because the bytes gather in a local vector that
    // is swapped in at the end. An empty file is a success and gives an empty vector.
    if (!out || !regular_file(path))
        return false;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<u8> bytes;
    u8 piece[8192];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    // `fread` returns 0 both at the end of the file and on an error; only `ferror` tells a
    // complete read from a broken one. It must be asked before the stream is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok)
        out->swap(bytes);
    return ok;
}

// The source is read completely before the target is touched, so an unreadable source leaves the
// target as it was.
bool lm_copy_file(const char* source, const char* target)
{
    std::vector<u8> bytes;
    if (!lm_has_text(target) || !lm_read_whole_file(source, &bytes))
        return false;
    if (!psx::atomic_write_file(target, bytes.data(), bytes.size()))
        return false;
    // The copy is trusted only once it is on disk at the source's size.
    off_t size = 0;
    return regular_file(target, &size) && static_cast<size_t>(size) == bytes.size();
}

namespace {

// Copies the save to "<save>.bak"; true when there was no save to keep.
bool back_up_save(LauncherModel& m, const char* save)
{
    // Nothing to keep is a success, which lets a first import go ahead without a backup.
    if (!exists(save))
        return true;
    // The suffix is appended to the full name, so "game.srm" gives "game.srm.bak". There is one
    // backup per save, and each new one replaces the last.
    const std::string backup = std::string(save) + ".bak";
    if (lm_copy_file(save, backup.c_str()))
        return true;
    report(m, "Could not back up the save to", backup.c_str());
    return false;
}

}  // namespace

// The backup comes first, and its failure ends the import with the current save still in place.
// `error_text` is set for a failed backup or copy, but not when a path or the game is absent.
bool launcher_model_import_sram(LauncherModel* model, const char* source)
{
    if (!model || !model->game || !lm_has_text(model->game->sram_path) || !lm_has_text(source))
        return false;
    const char* save = model->game->sram_path;
    if (!back_up_save(*model, save))
        return false;
    if (!lm_copy_file(source, save)) {
        report(*model, "Could not import the save from", source);
        return false;
    }
    return true;
}

// A save that is already gone counts as cleared. An existing one is deleted only after its backup
// has succeeded.
bool launcher_model_clear_sram(LauncherModel* model)
{
    if (!model || !model->game || !lm_has_text(model->game->sram_path))
        return false;
    const char* save = model->game->sram_path;
    if (!exists(save))
        return true;
    if (!back_up_save(*model, save))
        return false;
    if (std::remove(save) != 0) {
        report(*model, "Could not delete the save", save);
        return false;
    }
    return true;
}

// The game password.

bool launcher_model_password_commit(LauncherModel* model, const char* text)
{
    // Two destinations are possible: a binary record inside the game's save, which wins when its
    // path is set, or a plain text file. With neither path set nothing is written and the result
    // is false.
    if (!model || !text)
        return false;
    LauncherModel& m = *model;
    bool written = false;
    if (m.password_save_path[0]) {
        TrenloLauncherCPassword record{};
        size_t digits = 0;
        for (const char* c = text; *c; ++c) {
            // Blanks, line ends and dashes are only separators: "1234-5678 1234" yields the twelve
            // digits 1 to 8 followed by 1 to 4.
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-')
                continue;
            // The count is tested before the digit is stored, so a thirteenth digit is refused
            // instead of being written past the array. Refusal here happens before any file is
            // opened.
            if (*c < '1' || *c > '8' || digits == 12)
                return false;
            record.digits[digits++] = static_cast<u8>(*c - '0');
        }
        if (digits != 12 || m.password_offset < 0)
            return false;
        std::memcpy(record.magic, k_launcher_password_magic, sizeof record.magic);
        record.version = k_launcher_password_version;
        // The check value is computed from the digits, so it can only be filled in once all twelve
        // are in place.
        record.check = launcher_password_check(record.digits);

        // The record lives inside the game's save: the whole file is rewritten atomically so a crash never
        // leaves the save half written.
        std::vector<u8> file;
        // A missing save starts as an empty buffer. One that exists but cannot be read ends the
        // commit, since going on would replace its content with zeros.
        if (exists(m.password_save_path) && !lm_read_whole_file(m.password_save_path, &file))
            return false;
        const size_t wanted = static_cast<size_t>(m.password_save_size > 0 ? m.password_save_size : 2048);
        const size_t end = static_cast<size_t>(m.password_offset) + sizeof record;
        // The buffer only ever grows, with zeros: where the record ends within 2048 bytes, a
        // 512-byte save becomes 2048 with the default size, while an 8192-byte save keeps its
        // length. Growing to at least `end` is what keeps the copy below in bounds.
        if (file.size() < wanted || file.size() < end)
            file.resize(wanted > end ? wanted : end, 0);
        std::memcpy(file.data() + m.password_offset, &record, sizeof record);
        written = psx::atomic_write_file(m.password_save_path, file.data(), file.size());
    } else if (m.password_text_path[0]) {
        // The text form is stored as typed plus a line end; the digit rules above apply only to
        // the binary record.
        written = psx::atomic_write_file(m.password_text_path, std::string(text) + "\n");
    }
    if (written)
        lm_load_password(model);
    return written;
}

// ROM patches.

namespace {

// The hook table is read by position: entry 0 is the folder for patched images and entry 1 the
// SHA-1 expected of the patched image. Null without a game.
const char* patch_hook(const LauncherModel& m, int index)
{
    return m.game ? static_cast<const char*>(m.game->rom_patch_hooks[index]) : nullptr;
}

// A prepared image belongs to one patch choice, so a change of patch must drop its path, hash and
// status together.
void forget_prepared(LauncherModel& m) { m.patched_rom_path[0] = m.patched_rom_sha1[0] = m.patch_status[0] = '\0'; }

// Always returns 0, so that `launcher_model_prepare_rom_patch` can record the reason and fail in
// one statement.
i32 patch_refused(LauncherModel& m, const char* why)
{
    lm_copy_text(m.patch_status, why);
    return 0;
}

// `out` takes 41 characters: two hex digits for each of the 20 digest bytes, and the terminator.
void sha1_text(const u8* data, size_t size, char out[41])
{
    u8 digest[20];
    trenloui_sha1_compute(data, size, digest);
    trenloui_sha1_hex(digest, out);
}

}  // namespace

// Choosing a patch also enables it, and an empty path disables it. The image is not built here;
// `launcher_model_prepare_rom_patch` does that.
void launcher_model_set_rom_patch(LauncherModel* model, const char* path)
{
    if (!model || !model->rom_patch_offered)
        return;
    lm_copy_text(model->settings.rom_patch_path, path);
    model->settings.rom_patch_enabled = lm_has_text(path) ? 1 : 0;
    forget_prepared(*model);
}

// Unlike the setter and the toggle, this works even when the game offers no patching, so a
// remembered patch can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* model)
{
    if (!model)
        return;
    TrenloLauncherCSettings& s = model->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_state[0] = s.rom_patch_hash[0] = s.rom_patch_flag[0] = '\0';
    forget_prepared(*model);
}

void launcher_model_toggle_rom_patch(LauncherModel* model)
{
    if (!model || !model->rom_patch_offered)
        return;
    if (model->settings.rom_patch_path[0]) {
        model->settings.rom_patch_enabled = model->settings.rom_patch_enabled ? 0 : 1;
        // Dropped whichever way the switch goes: after turning the patch on again, the image has
        // to be prepared anew.
        model->patched_rom_path[0] = model->patched_rom_sha1[0] = '\0';
    } else {
        model->settings.rom_patch_enabled = 0;
        lm_copy_text(model->patch_status, "Select a patch file first.");
    }
}

// Returns 1 when the ROM to start is settled, patched or not, and 0 with the reason in
// `patch_status`. The checks run from cheap to costly, and the cache file is written only after
// all of them pass.
i32 launcher_model_prepare_rom_patch(LauncherModel* model)
{
    if (!model)
        return 0;
    LauncherModel& m = *model;
    TrenloLauncherCSettings& s = m.settings;
    if (!m.rom_patch_offered || !s.rom_patch_enabled) {
        // No patch wanted is a success too: the traces of an earlier patch are cleared and
        // `rom_patch_state` names the plain ROM.
        m.patched_rom_path[0] = m.patched_rom_sha1[0] = s.rom_patch_hash[0] = s.rom_patch_flag[0] = '\0';
        lm_copy_text(s.rom_patch_state, m.rom_path);
        return 1;
    }
    // The ROM's SHA-1 is needed as well as its verified status, because it becomes part of the
    // cache name below.
    if (!m.rom_loaded || m.rom_status != LAUNCHER_ROM_VERIFIED || !m.rom_sha1_hex[0])
        return patch_refused(m, "The source ROM must verify before applying a patch.");
    const char* folder = patch_hook(m, 0);
    if (!s.rom_patch_path[0] || !lm_has_text(folder))
        return patch_refused(m, "Patch file or cache directory is unavailable.");
    std::vector<u8> rom, patch;
    if (!lm_read_whole_file(m.rom_path, &rom) || !lm_read_whole_file(s.rom_patch_path, &patch))
        return patch_refused(m, "Could not read the source ROM or patch file.");
    u8* image = nullptr;
    size_t image_size = 0;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &image, &image_size))
        return patch_refused(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // The patcher hands back a buffer released with `free`, so this owner covers every return from
    // here on.
    std::unique_ptr<u8, decltype(&std::free)> owned(image, &std::free);

    char patch_sha1[41], patched_sha1[41];
    sha1_text(patch.data(), patch.size(), patch_sha1);
    sha1_text(image, image_size, patched_sha1);
    const char* expected = patch_hook(m, 1);
    // The comparison ignores letter case. Without an expected hash, any patch that applied is
    // accepted.
    if (lm_has_text(expected) && !lps_streq_ci(expected, patched_sha1))
        return patch_refused(m, "This executable was built for a different patch release.");
    // The CRC-32 of the patched image is stored as eight hex digits with leading zeros, so 0x1a2b
    // becomes "00001a2b".
    std::snprintf(s.rom_patch_flag, sizeof s.rom_patch_flag, "%08x", trenloui_crc32_compute(image, image_size));

    char cache[512];
    // Both hashes go into the name, so another ROM or another patch gets its own cache file
    // instead of overwriting this one.
    if (!lm_patched_rom_cache_name(folder, m.rom_sha1_hex, patch_sha1, m.rom_path, cache, sizeof cache))
        return patch_refused(m, "The patched-ROM cache path is too long.");
    // Published atomically: a cut-short write never leaves a half image under the final name.
    if (!psx::atomic_write_file(cache, image, image_size))
        return patch_refused(m, "Could not write the patched-ROM cache.");

    // `patched_rom_path` is set only now, with the image already in place under that name.
    lm_copy_text(m.patched_rom_path, cache);
    lm_copy_text(m.patched_rom_sha1, patched_sha1);
    lm_copy_text(s.rom_patch_hash, patched_sha1);
    lm_copy_text(s.rom_patch_state, m.rom_path);
    lm_copy_text(m.patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

// Transfer Paks.

namespace {

// The bound is the number of ports the model reports, and a null model fails before that number is
// asked for.
bool pak_port(const LauncherModel* m, i32 port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

}  // namespace

void lm_probe_tpak(LauncherModel* model, i32 port)
{
    // The limit here is the four slots of the cached info, not the reported port count that
    // `pak_port` uses.
    if (!model || port < 0 || port >= 4)
        return;
    LauncherModel& m = *model;
    std::memset(&m.tpak_info[port], 0, sizeof m.tpak_info[port]);
    m.tpak_info_valid[port] = false;
    if (!m.game || !m.game->tpak_inspect || !m.settings.tpak_rom[port][0])
        return;
    // An unset save is passed as null rather than as an empty string, so the inspector is told
    // plainly that there is none.
    const char* save = m.settings.tpak_save[port][0] ? m.settings.tpak_save[port] : nullptr;
    m.tpak_info_valid[port] = m.game->tpak_inspect(m.settings.tpak_rom[port], save, &m.tpak_info[port]) != 0;
    // A failed inspector may have filled part of the record; wiping it keeps invalid info all
    // zero.
    if (!m.tpak_info_valid[port])
        std::memset(&m.tpak_info[port], 0, sizeof m.tpak_info[port]);
}

i32 launcher_model_set_tpak_rom(LauncherModel* model, i32 port, const char* path)
{
    if (!pak_port(model, port))
        return launcher_model_pak_ports(model);
    lm_copy_text(model->settings.tpak_rom[port], path);
    // A chosen ROM switches the port on explicitly, overriding an earlier "off". An empty path
    // leaves the switch alone.
    if (lm_has_text(path))
        model->settings.tpak_enabled[port] = 1;
    lm_probe_tpak(model, port);
    return 0;
}

i32 launcher_model_set_tpak_save(LauncherModel* model, i32 port, const char* path)
{
    if (!pak_port(model, port))
        return launcher_model_pak_ports(model);
    lm_copy_text(model->settings.tpak_save[port], path);
    // The save is remembered either way, but there is nothing to inspect until the port has a ROM.
    if (model->settings.tpak_rom[port][0])
        lm_probe_tpak(model, port);
    return 0;
}

void launcher_model_clear_tpak(LauncherModel* model, i32 port)
{
    if (!pak_port(model, port))
        return;
    model->settings.tpak_rom[port][0] = model->settings.tpak_save[port][0] = '\0';
    model->settings.tpak_enabled[port] = 0;
    lm_probe_tpak(model, port);
}

// The setting has three states: positive is on, negative is off, and 0 follows the ROM path. A
// port at 0 with a ROM therefore reads as on, and becomes off once `launcher_model_clear_tpak`
// empties the path.
bool launcher_model_tpak_enabled(const LauncherModel* model, i32 port)
{
    if (!pak_port(model, port))
        return false;
    const i32 enabled = model->settings.tpak_enabled[port];
    return enabled > 0 || (enabled == 0 && model->settings.tpak_rom[port][0]);
}

// Flips what the user sees, not the raw number: a port at 0 with a ROM goes to -1 and stays off
// although the ROM is still chosen. It never writes 0.
void launcher_model_toggle_tpak(LauncherModel* model, i32 port)
{
    if (pak_port(model, port))
        model->settings.tpak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

// MSU-1 audio.

void launcher_model_apply_msu1_patch(LauncherModel* model)
{
    // Runs only while armed, with a ROM loaded and a patch path given. Any failure returns with
    // the current ROM still selected and `msu1_applied` unchanged.
    if (!model || !model->msu1_armed || !model->rom_loaded || !model->game ||
        !lm_has_text(model->game->msu1_patch_path))
        return;
    const char* patch_path = model->game->msu1_patch_path;
    std::vector<u8> rom, patch;
    if (!lm_read_whole_file(model->rom_path, &rom) || !lm_read_whole_file(patch_path, &patch))
        return;
    u8* image = nullptr;
    size_t size = 0;
    if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &image, &size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
        return;
    }
    std::unique_ptr<u8, decltype(&std::free)> owned(image, &std::free);
    char target[600];
    // The patched image gets its own name beside the source, so "game.sfc" is kept and
    // "game.msu1.sfc" is written.
    lm_msu1_target_path(model->rom_path, target);
    std::string error;
    if (!psx::atomic_write_file(target, image, size, &error)) {
        // The start of the writer's error text selects the message, so a change to that wording
        // would turn the first message into the second.
        std::fprintf(stderr,
                     error.rfind("temporary write failed", 0) == 0 ? "launcher: short write to %s\n"
                                                                   : "launcher: cannot write %s\n",
                     target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Set before the new ROM is adopted, so the flag already holds while `launcher_model_set_rom`
    // runs.
    model->msu1_applied = true;
    launcher_model_set_rom(model, target);
}

// Other offers.

void launcher_model_toggle_integer_scale(LauncherModel* model)
{
    if (model && model->game && model->game->integer_scale_offered)
        model->settings.integer_scale = model->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* model)
{
    if (model && model->game && model->game->hdpack_offered)
        model->settings.hdpack_enabled = model->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path)
{
    if (model)
        lm_copy_text(model->settings.hdpack_dir, path);
}

bool launcher_model_virtual_stylus_available(const LauncherModel* model)
{
    return model && model->game && model->game->virtual_stylus_offered;
}

// Any value from 0 up is on, so an untouched 0 means enabled when the game offers the stylus; only
// a negative value turns it off. The toggle writes -1 or 1.
bool launcher_model_virtual_stylus_enabled(const LauncherModel* model)
{
    return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* model)
{
    if (launcher_model_virtual_stylus_available(model))
        model->settings.virtual_stylus = model->settings.virtual_stylus >= 0 ? -1 : 1;
}

void launcher_model_toggle_msu1(LauncherModel* model)
{
    if (model && model->game && model->game->msu1_offered)
        model->settings.msu1_enabled = model->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* model, const char* path)
{
    if (model)
        lm_copy_text(model->settings.msu1_dir, path);
}

// Disarming makes `launcher_model_apply_msu1_patch` return at once. The step is marked as applied
// although no image was written.
void launcher_model_skip_msu1_patch(LauncherModel* model)
{
    if (model && model->msu1_armed) {
        model->msu1_armed = false;
        model->msu1_applied = true;
    }
}

// The solar sensor's settings, as the settings record lays out its solar block.
namespace {

// A typed view of raw settings bytes, copied in and out whole. The text fields hold at most 15 and
// 7 characters plus the terminator.
struct SolarSettings {
    char zip[16];
    char country[8];
    i32 source;  // 0 manual, 1 live
    i32 manual_step;
    i32 full_sun;
};
// This compares sizes only. Swapping two `i32` fields would still compile but would read the
// stored values wrongly.
static_assert(sizeof(SolarSettings) == sizeof(TrenloLauncherCSettings::solar));

bool solar_offered(const LauncherModel* m) { return m && m->game && m->game->solar_offered; }

// Copies the block out, lets `edit` change the copy and writes it back, so the settings bytes are
// never accessed through a `SolarSettings` pointer. When the sensor is not offered, `edit` does
// not run.
template <typename Edit>
void edit_solar(LauncherModel* m, Edit edit)
{
    if (!solar_offered(m))
        return;
    SolarSettings solar;
    std::memcpy(&solar, m->settings.solar, sizeof solar);
    edit(solar);
    std::memcpy(m->settings.solar, &solar, sizeof solar);
}

// Drops spaces and tabs at both ends, then cuts to the room available: "  90210\t" is stored as
// "90210", and an 8-byte field keeps the first 7 characters. Null or all-blank text stores an
// empty string.
template <size_t N>
void copy_trimmed(char (&out)[N], const char* text)
{
    if (!text) {
        out[0] = '\0';
        return;
    }
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = std::strlen(text);
    while (length && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    if (length > N - 1)
        length = N - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

const char* solar_text(const LauncherModel* m, size_t offset, size_t capacity)
{
    // One buffer per thread serves both getters, so a returned ZIP text is overwritten by the next
    // call for the country. Callers that need both must copy the first; `capacity` may not exceed
    // 16.
    static thread_local char text[16];
    if (!m)
        return "";
    std::memcpy(text, reinterpret_cast<const char*>(m->settings.solar) + offset, capacity);
    // The stored bytes may lack a terminator, so the last position is forced to be one.
    text[capacity - 1] = '\0';
    return text;
}

// Callers must have checked `game`, which is used here without a test. Both switches are stored on
// every change, either as 1 or -1 in the settings or through the input bindings.
void zapper_changed(LauncherModel* m)
{
    if (m->game->own_zapper_settings) {
        m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
        m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
    } else {
        launcher_binds_set_zapper(m, m->zapper_mouse_on, m->zapper_crosshair_on);
    }
}

}  // namespace

void launcher_model_set_solar_zip(LauncherModel* model, const char* text)
{
    edit_solar(model, [&](SolarSettings& s) { copy_trimmed(s.zip, text); });
}

void launcher_model_set_solar_country(LauncherModel* model, const char* text)
{
    edit_solar(model, [&](SolarSettings& s) { copy_trimmed(s.country, text); });
}

void launcher_model_set_solar_source(LauncherModel* model, i32 value)
{
    edit_solar(model, [&](SolarSettings& s) { s.source = value ? 1 : 0; });
}

// Held to the range 0 to 8: a step of 12 is stored as 8, and -3 as 0.
void launcher_model_set_solar_manual_step(LauncherModel* model, i32 step)
{
    edit_solar(model, [&](SolarSettings& s) { s.manual_step = step < 0 ? 0 : (step > 8 ? 8 : step); });
}

// Held to the range 300 to 1200, so 0 is stored as 300 and 5000 as 1200.
void launcher_model_set_solar_full_sun(LauncherModel* model, i32 value)
{
    edit_solar(model, [&](SolarSettings& s) { s.full_sun = value < 300 ? 300 : (value > 1200 ? 1200 : value); });
}

const char* launcher_model_solar_zip(const LauncherModel* model)
{
    return solar_text(model, offsetof(SolarSettings, zip), sizeof(SolarSettings::zip));
}

const char* launcher_model_solar_country(const LauncherModel* model)
{
    return solar_text(model, offsetof(SolarSettings, country), sizeof(SolarSettings::country));
}

void launcher_model_toggle_zapper_mouse(LauncherModel* model)
{
    if (!model || !model->game || !model->game->zapper_offered)
        return;
    model->zapper_mouse_on = !model->zapper_mouse_on;
    zapper_changed(model);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* model)
{
    if (!model || !model->game || !model->game->zapper_offered)
        return;
    model->zapper_crosshair_on = !model->zapper_crosshair_on;
    zapper_changed(model);
}

// Patched-ROM names.

const char* lm_path_extension(const char* path)
{
    if (!path)
        return ".rom";
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    // Only the file name is searched, so the dot in "/roms.v2/game" is ignored and the result is
    // ".rom". An extension counts up to 12 characters with its dot. The result points into `path`
    // or at a constant, so it is not to be freed.
    const char* dot = std::strrchr(name, '.');
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

bool lm_patched_rom_cache_name(const char* folder, const char* rom_sha1, const char* patch_sha1, const char* rom_path,
                               char* out, size_t capacity)
{
    if (!lm_has_text(folder) || !rom_sha1 || !patch_sha1 || !out || capacity == 0)
        return false;
    const size_t length = std::strlen(folder);
    // The text check above guarantees at least one character, which makes `length - 1` valid.
    // Either kind of slash counts as an ending, so "cache" and "cache/" give the same name.
    const bool ends_in_separator = folder[length - 1] == '/' || folder[length - 1] == '\\';
    const int n = std::snprintf(out, capacity, "%s%s%s-%s%s", folder, ends_in_separator ? "" : "/", rom_sha1,
                                patch_sha1, lm_path_extension(rom_path));
    // `snprintf` returns the length it needed, so a value equal to `capacity` already means the
    // name was cut. The content of `out` is not to be used then.
    return n > 0 && static_cast<size_t>(n) < capacity;
}

void lm_msu1_target_path(const char* rom_path, char out[600])
{
    out[0] = '\0';
    if (!rom_path)
        return;
    const char* name = rom_path;
    for (const char* c = rom_path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    const char* dot = std::strrchr(name, '.');
    // Both lengths serve as print precisions: "/roms/game.sfc" has a folder part of 6 and a stem
    // of 4, giving "/roms/game.msu1.sfc". Without a dot, "game" becomes "game.msu1".
    const int folder = static_cast<int>(name - rom_path);
    const int stem = static_cast<int>(dot ? dot - name : std::strlen(name));
    std::snprintf(out, 600, "%.*s%.*s.msu1%s", folder, rom_path, stem, name, dot ? dot : "");
}

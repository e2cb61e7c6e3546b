#include "launcher/model_cards.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/memcard_format.h"
#include "launcher/model_input.h"
#include "launcher/model_text.h"
#include "platform/atomic_file.h"

namespace {

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

bool is_psx(const LauncherModel& m) { return m.profile && lps_streq_ci(m.profile->id, "psx"); }

bool regular_file(const char* path, off_t* size = nullptr)
{
    struct stat st {};
    if (!lm_has_text(path) || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

bool exists(const char* path)
{
    struct stat st {};
    return lm_has_text(path) && ::lstat(path, &st) == 0;
}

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
    m.memcard_used_mask[slot] = 0;
    m.memcard_formatted[slot] = m.memcard_inspected[slot] = false;
    if (!m.memcard_inspect || !m.settings.memcard_path[slot][0])
        return false;
    TrenloLauncherCMemcard card{};
    if (!m.memcard_inspect(m.settings.memcard_path[slot], &card))
        return false;
    m.memcard_inspected[slot] = true;
    m.memcard_formatted[slot] = card.formatted != 0;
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
    model->memcard_formatted[slot] = true;
    return inspected ? 1 : 0;
}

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
    const i32 visible = launcher_model_visible_player_count(model);
    if (model->config_player >= visible)
        model->config_player = visible - 1;
}

void launcher_model_set_audio_device(LauncherModel* model, const char* name)
{
    if (model)
        lm_copy_text(model->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* model)
{
    return model && model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

// The battery save.

bool lm_read_whole_file(const char* path, std::vector<u8>* out)
{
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
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok)
        out->swap(bytes);
    return ok;
}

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
    if (!exists(save))
        return true;
    const std::string backup = std::string(save) + ".bak";
    if (lm_copy_file(save, backup.c_str()))
        return true;
    report(m, "Could not back up the save to", backup.c_str());
    return false;
}

}  // namespace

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
    if (!model || !text)
        return false;
    LauncherModel& m = *model;
    bool written = false;
    if (m.password_save_path[0]) {
        TrenloLauncherCPassword record{};
        size_t digits = 0;
        for (const char* c = text; *c; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-')
                continue;
            if (*c < '1' || *c > '8' || digits == 12)
                return false;
            record.digits[digits++] = static_cast<u8>(*c - '0');
        }
        if (digits != 12 || m.password_offset < 0)
            return false;
        std::memcpy(record.magic, k_launcher_password_magic, sizeof record.magic);
        record.version = k_launcher_password_version;
        record.check = launcher_password_check(record.digits);

        // The record lives inside the game's save: the whole file is rewritten atomically so a crash never
        // leaves the save half written.
        std::vector<u8> file;
        if (exists(m.password_save_path) && !lm_read_whole_file(m.password_save_path, &file))
            return false;
        const size_t wanted = static_cast<size_t>(m.password_save_size > 0 ? m.password_save_size : 2048);
        const size_t end = static_cast<size_t>(m.password_offset) + sizeof record;
        if (file.size() < wanted || file.size() < end)
            file.resize(wanted > end ? wanted : end, 0);
        std::memcpy(file.data() + m.password_offset, &record, sizeof record);
        written = psx::atomic_write_file(m.password_save_path, file.data(), file.size());
    } else if (m.password_text_path[0]) {
        written = psx::atomic_write_file(m.password_text_path, std::string(text) + "\n");
    }
    if (written)
        lm_load_password(model);
    return written;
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
    const char* dot = std::strrchr(name, '.');
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

bool lm_patched_rom_cache_name(const char* folder, const char* rom_sha1, const char* patch_sha1, const char* rom_path,
                               char* out, size_t capacity)
{
    if (!lm_has_text(folder) || !rom_sha1 || !patch_sha1 || !out || capacity == 0)
        return false;
    const size_t length = std::strlen(folder);
    const bool ends_in_separator = folder[length - 1] == '/' || folder[length - 1] == '\\';
    const int n = std::snprintf(out, capacity, "%s%s%s-%s%s", folder, ends_in_separator ? "" : "/", rom_sha1,
                                patch_sha1, lm_path_extension(rom_path));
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
    const int folder = static_cast<int>(name - rom_path);
    const int stem = static_cast<int>(dot ? dot - name : std::strlen(name));
    std::snprintf(out, 600, "%.*s%.*s.msu1%s", folder, rom_path, stem, name, dot ? dot : "");
}

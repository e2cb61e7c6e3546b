// The BIOS status and choice, the set-up wizard's and Play's rules, and the set-up files.
#include "launcher/model_bios.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "platform/atomic_file.h"

namespace {

const char k_using_videdozu[] = "Using VideDOZU.";

bool bios_disc_profile(const LauncherModel& m) { return m.profile && m.profile->disc_based; }
// Only 0 and 3 count as refused. Opening the mods page and netplay ask for more, namely exactly 1.
bool bios_disc_refused(const LauncherModel& m) { return m.disc_verdict == 0 || m.disc_verdict == 3; }
// A loaded game whose size text is still "--" does not count as known, which keeps Play and the
// BIOS rebuild back.
bool bios_size_known(const LauncherModel& m) { return m.rom_loaded && std::strcmp(m.rom_size_text, "--") != 0; }
bool bios_has_fallback(const LauncherModel& m) { return m.game && m.game->bios_fallback; }
bool bios_can_generate(const LauncherModel& m) { return m.generate || m.prepare_disc; }

// The game's verdict on `path`: -1 without a callback, 0 when the check failed, 1 with `v` filled.
int bios_check(const LauncherModel& m, const char* path, TrenloLauncherCBiosVerify& v)
{
    // Cleared first, so a caller that reads `v` after -1 or 0 finds zero flags and an empty
    // message.
    v = TrenloLauncherCBiosVerify{};
    int ran = -1;
    if (m.bios_verify_ex)
        ran = m.bios_verify_ex(m.bios_verify_user, path, m.rom_loaded ? m.rom_path : "", &v) ? 1 : 0;
    else if (m.bios_verify)
        ran = m.bios_verify(path, &v) ? 1 : 0;
    // The callback filled this buffer, so its end is forced before the message is read as a
    // string.
    v.message[sizeof v.message - 1] = '\0';
    return ran;
}

void clear_staging(LauncherModel& m)
{
    // While this flag is set, `settings.bios_path` holds a choice that can still be undone, and
    // `bios_previous_path` is what it goes back to.
    m.bios_uncommitted = false;
    m.bios_previous_path[0] = m.bios_pending_path[0] = '\0';
}

void adopt(LauncherModel& m, const char* path)
{
    // The path has to be in the settings before the refresh, which judges that field, and before
    // the set-up files are written from it.
    lm_copy_text(m.settings.bios_path, path);
    clear_staging(m);
    // A choice of the player's: what an earlier failed preparation said is no longer news.
    m.bios_unused_path[0] = m.bios_unused_reason[0] = '\0';
    m.bios_confirm_pending = false;
    launcher_model_refresh_bios_status(&m);
    lm_persist_setup_sidecars(&m);
}

void reopen_wizard(LauncherModel& m, i32 step)
{
    m.setup_active = true;
    m.setup_step = step;
}

// The folder part of a path, or the empty text.
std::string folder_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators wins, so mixed paths work: "C:/games\out\app.exe" gives
    // "C:/games\out". Both "app" and "/app" give the empty text.
    const char* cut = back && (!slash || back > slash) ? back : slash;
    return cut ? std::string(path, static_cast<size_t>(cut - path)) : std::string();
}

}  // namespace

void launcher_model_refresh_bios_status(LauncherModel* model)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    // The flags are rebuilt from nothing on each call, so an early return below leaves those it
    // did not set at false.
    m.bios_not_needed = m.bios_ok = m.bios_crc_mismatch = m.bios_needs_prepare = false;
    m.bios_message[0] = '\0';
    if (!m.uses_bios) {
        m.bios_ok = true;
        return;
    }
    TrenloLauncherCBiosVerify v;
    const int ran = bios_check(m, m.settings.bios_path, v);
    // Without a callback, an empty path is accepted as it is, and a chosen file only has to open.
    if (ran < 0) {
        if (!m.settings.bios_path[0]) {
            m.bios_ok = true;
            lm_copy_text(m.bios_message, k_using_videdozu);
        } else if (lm_file_opens(m.settings.bios_path)) {
            m.bios_ok = true;
        } else {
            lm_copy_text(m.bios_message, "BIOS file not found.");
        }
        return;
    }
    if (ran == 0) {
        // `bios_ok` and `bios_needs_prepare` both stay false here, so a failed check reads as
        // unusable and not as something to prepare.
        lm_copy_text(m.bios_message, "BIOS verification failed.");
        return;
    }
    m.bios_not_needed = v.not_needed != 0;
    // A BIOS the game does not need counts as in order, even when the callback calls the file
    // unusable.
    m.bios_ok = v.usable != 0 || m.bios_not_needed;
    m.bios_crc_mismatch = v.crc_mismatch != 0;
    lm_copy_text(m.bios_message, v.message);
    if (!m.settings.bios_path[0]) {
        if (!m.bios_message[0] && m.bios_ok && !bios_has_fallback(m))
            lm_copy_text(m.bios_message, k_using_videdozu);
    } else {
        // Only a chosen file can need preparation; with an empty path the flag stays false
        // whatever the callback reports.
        m.bios_needs_prepare = v.needs_prepare != 0;
    }
}

bool launcher_model_bios_applies(const LauncherModel* model)
{
    return model && model->uses_bios && !model->bios_not_needed;
}

bool launcher_model_bios_missing(const LauncherModel* model)
{
    return launcher_model_bios_applies(model) && !model->bios_ok;
}

void launcher_model_set_bios_path(LauncherModel* model, const char* path)
{
    if (!model)
        return;
    char full[512];
    lm_full_path(path, full);
    // Adopted and saved without asking for a verdict first; `launcher_model_request_bios_path` is
    // the way that may reject or stage a file.
    adopt(*model, full);
}

void launcher_model_request_bios_path(LauncherModel* model, const char* path)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    char candidate[512];
    lm_full_path(path, candidate);
    // Paths compare with their letter case: two files may differ only in case here.
    if (std::strcmp(candidate, m.settings.bios_path) == 0)
        return;
    m.bios_rejected = false;

    TrenloLauncherCBiosVerify v;
    // The candidate is judged before the settings change, and the verdict leads to one of three
    // ends: adopted at once, rejected with a message, or staged until it has been prepared.
    const int ran = bios_check(m, candidate, v);
    bool usable = true, needs_prepare = false;
    const char* message = v.message;
    if (ran == 0) {
        usable = false;
        // A check that fails on a named file leads to staging, not to rejection.
        needs_prepare = candidate[0] != '\0';
        message = "BIOS verification failed.";
    } else if (ran > 0) {
        usable = v.usable != 0 || v.not_needed != 0;
        needs_prepare = v.needs_prepare != 0;
    }

    // An empty path is adopted whatever the check said, so the player can always drop a chosen
    // BIOS.
    if (!candidate[0] || (usable && !needs_prepare)) {
        adopt(m, candidate);
        return;
    }
    if (!needs_prepare) {
        lm_copy_text(m.bios_message, message[0] ? message : "That file is not a usable BIOS.");
        m.bios_rejected = true;
        return;
    }
    const char* staged = message[0] ? message
                                    : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                      "to add it (or Use VideDOZU).";
    char staged_message[256];
    // Kept apart because the refresh below empties `bios_message`; the text is put back if the
    // refresh leaves none.
    lm_copy_text(staged_message, staged);
    lm_copy_text(m.bios_pending_path, candidate);
    lm_copy_text(m.bios_message, staged_message);
    // Outside the wizard the settings stay as they are until the player accepts the question.
    if (!m.setup_active) {
        m.bios_confirm_pending = true;
        return;
    }
    // Only the first staging records the way back. With A saved, picking B and then C still keeps
    // A, so an undo returns to A and not to the unprepared B.
    if (!m.bios_uncommitted)
        lm_copy_text(m.bios_previous_path, m.settings.bios_path);
    lm_copy_text(m.settings.bios_path, candidate);
    m.bios_uncommitted = true;
    launcher_model_refresh_bios_status(&m);
    if (!m.bios_message[0])
        lm_copy_text(m.bios_message, staged_message);
}

void launcher_model_bios_confirm_accept(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    LauncherModel& m = *model;
    m.bios_confirm_pending = false;
    lm_copy_text(m.bios_previous_path, m.settings.bios_path);
    lm_copy_text(m.settings.bios_path, m.bios_pending_path);
    m.bios_pending_path[0] = '\0';
    // Set before the generate step starts, because its ways out undo the choice only while this
    // flag is set.
    m.bios_uncommitted = true;
    launcher_model_refresh_bios_status(&m);
    lm_bios_kick_generate(&m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* model)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    m.bios_confirm_pending = false;
    m.bios_pending_path[0] = '\0';
    // The flag says that the generate step was asked for from the wizard, so cancelling leads back
    // there.
    if (m.bios_kick_pending) {
        m.bios_kick_pending = false;
        m.setup_active = true;
    }
    launcher_model_refresh_bios_status(&m);
}

void lm_bios_kick_generate(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    LauncherModel& m = *model;
    // The routes are tried in order: BIOS preparation, then the toolchain check, then generating
    // from the loaded disc. A route that cannot go on undoes the staged choice, reopens the
    // wizard, or does both.
    if (!m.build_tools_host) {
        lm_bios_revert_uncommitted(&m);
        m.bios_kick_pending = false;
        return;
    }
    m.setup_active = false;
    m.bios_confirm_pending = m.bios_play_prompt = false;
    // This route comes before the toolchain and disc checks and returns, so it depends on neither.
    if (m.bios_prepare && m.settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(&m);
        return;
    }
    if (m.toolchain_available) {
        // Asked again because the tools may have become ready since the last time. A negative
        // answer does not clear a readiness already recorded.
        if (m.toolchain_is_ready && m.toolchain_is_ready())
            m.toolchain_ready = true;
        if (!m.toolchain_ready) {
            // The wizard reopens with the staged BIOS kept, so the player can go on once the tools
            // are there. Outside it, the earlier BIOS comes back.
            if (m.bios_kick_pending || m.build_required)
                reopen_wizard(m, 0);
            else
                lm_bios_revert_uncommitted(&m);
            m.bios_kick_pending = false;
            return;
        }
    }
    if (m.rom_loaded && bios_can_generate(m)) {
        // Passed as a copy, so the argument stays valid even if the model's own `rom_path` is
        // written during the call.
        const std::string rom = m.rom_path;
        launcher_model_start_prepare_disc(&m, rom.c_str());
        return;
    }
    // The undo comes first, so the wizard reopens on the last kept BIOS.
    lm_bios_revert_uncommitted(&m);
    reopen_wizard(m, 1);
    m.bios_kick_pending = false;
}

void launcher_model_bios_prepare_failed_close(LauncherModel* model)
{
    if (model)
        model->bios_prepare_failed = false;
}

void lm_bios_revert_uncommitted(LauncherModel* model)
{
    // `adopt` clears the flag, so a choice already accepted is never undone here.
    if (!model || !model->bios_uncommitted)
        return;
    LauncherModel& m = *model;
    lm_copy_text(m.settings.bios_path, m.bios_previous_path);
    clear_staging(m);
    launcher_model_refresh_bios_status(&m);
    // Written again so that the set-up files name the restored BIOS.
    lm_persist_setup_sidecars(&m);
}

bool launcher_model_bios_blocks_play(const LauncherModel* model)
{
    if (!model || !model->uses_bios || model->job_running || !bios_size_known(*model))
        return false;
    const LauncherModel& m = *model;
    // A refused disc already stops Play, so the BIOS is not named as the reason.
    if (bios_disc_profile(m) && bios_disc_refused(m))
        return false;
    if (!m.settings.bios_path[0])
        return false;
    // A fallback excuses an unusable BIOS but not one waiting for preparation: with a fallback,
    // `bios_ok` false alone does not block, while `bios_needs_prepare` does.
    return m.bios_needs_prepare || (!bios_has_fallback(m) && !m.bios_ok);
}

void launcher_model_bios_play_prompt(LauncherModel* model)
{
    if (model)
        model->bios_play_prompt = true;
}

void launcher_model_bios_play_use_videdozu(LauncherModel* model)
{
    if (!model)
        return;
    model->bios_play_prompt = false;
    launcher_model_request_bios_path(model, nullptr);
}

void launcher_model_bios_play_generate(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    model->bios_play_prompt = false;
    lm_bios_kick_generate(model);
}

void launcher_model_bios_play_cancel(LauncherModel* model)
{
    if (model)
        model->bios_play_prompt = false;
}

bool launcher_model_bios_prepare_available(const LauncherModel* model)
{
    return model && model->build_tools_host && model->bios_prepare;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* model)
{
    return model && lm_has_text(model->bios_prepare_title) ? model->bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* model)
{
    return model && lm_has_text(model->bios_prepare_note)
               ? model->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to VideDOZU to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* model)
{
    return model && lm_has_text(model->bios_prepare_button) ? model->bios_prepare_button : "Prepare BIOS";
}

bool launcher_model_setup_media_confirm_only(const LauncherModel* model)
{
    return model && model->build_tools_host && !model->build_required && bios_can_generate(*model);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* model)
{
    return model && model->build_tools_host && model->uses_bios && model->bios_needs_prepare;
}

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model)
{
    // Null has two meanings: nothing stands in the way, or there is nothing to regenerate. A
    // caller that wants to start has to test these conditions itself, as
    // `launcher_model_can_start_bios_regen` does.
    if (!model || !model->build_tools_host || !model->uses_bios || !model->settings.bios_path[0] ||
        !model->bios_needs_prepare)
        return nullptr;
    const LauncherModel& m = *model;
    if (m.job_running)
        return "Wait for the current job to finish";
    // Preparing the BIOS works without a disc, so the disc conditions below do not apply.
    if (m.bios_prepare)
        return nullptr;
    if (!bios_can_generate(m))
        return "Generate is unavailable (project/SDK not found)";
    if (!m.rom_loaded || !m.rom_path[0] || !bios_size_known(m))
        return "Select a disc image first";
    if (m.disc_count > 1 && launcher_model_discs_ready_count(&m) < m.disc_count)
        return "Locate every disc of the set first";
    if (bios_disc_profile(m) && bios_disc_refused(m))
        return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel* model)
{
    return model && model->build_tools_host && model->uses_bios && model->settings.bios_path[0] &&
           model->bios_needs_prepare && !launcher_model_setup_bios_regen_blocker(model);
}

void launcher_model_setup_start_bios_regen(LauncherModel* model)
{
    if (!launcher_model_can_start_bios_regen(model))
        return;
    // Noted before the generate step, which clears `setup_active`; afterwards nothing else would
    // tell it that the wizard was open.
    if (model->setup_active)
        model->bios_kick_pending = true;
    lm_bios_kick_generate(model);
}

bool launcher_model_can_finish_setup(const LauncherModel* model)
{
    if (!model || model->job_running || !model->rom_loaded || !model->rom_path[0])
        return false;
    const LauncherModel& m = *model;
    if (m.uses_bios && !m.bios_ok)
        return false;
    // Each disc of a set has to be there: with three discs and two ready, set-up cannot finish.
    if (m.disc_count > 1 && launcher_model_discs_ready_count(&m) < m.disc_count)
        return false;
    if (m.build_required && !m.build_succeeded)
        return false;
    // A live netplay session also asks for `disc_valid`; otherwise a verdict that is not refused
    // is enough.
    if (bios_disc_profile(m) && (bios_disc_refused(m) || (m.netplay_live && !m.disc_valid)))
        return false;
    return true;
}

void launcher_model_finish_setup(LauncherModel* model)
{
    if (!launcher_model_can_finish_setup(model))
        return;
    // The error of a file that could not be written stays for the user to see.
    const bool written = lm_persist_setup_sidecars(model);
    model->setup_active = false;
    model->status_text[0] = '\0';
    if (written)
        model->error_text[0] = '\0';
}

bool launcher_model_can_open_mods(const LauncherModel* model)
{
    if (!model || model->regional_handoff || model->job_running)
        return false;
    if (!bios_disc_profile(*model))
        return true;
    return model->rom_loaded && model->rom_path[0] && model->disc_verdict == 1;
}

bool launcher_model_can_launch(const LauncherModel* model)
{
    if (!model || !bios_size_known(*model) || model->job_running)
        return false;
    const LauncherModel& m = *model;
    // A patch that is switched on but has no file blocks the start, so the game does not run
    // unpatched unnoticed.
    if (m.rom_patch_offered && m.settings.rom_patch_enabled && !m.settings.rom_patch_path[0])
        return false;
    // Disc games are judged by the verdict, others by their fingerprint. A game without a
    // fingerprint has nothing to compare with and passes.
    if (bios_disc_profile(m)) {
        if (bios_disc_refused(m))
            return false;
    } else if (launcher_model_rom_has_fingerprint(&m) && m.rom_status != LAUNCHER_ROM_VERIFIED) {
        return false;
    }
    return !m.uses_bios || m.bios_ok;
}

bool launcher_model_netplay_disc_ok(const LauncherModel* model)
{
    if (!model || !model->netplay_live)
        return false;
    if (!bios_disc_profile(*model))
        return true;
    // Stricter than a local start: a verdict of 2 passes `launcher_model_can_launch`, but netplay
    // needs exactly 1, a valid disc and its name.
    return model->rom_loaded && model->disc_verdict == 1 && model->disc_valid && model->disc_name[0];
}

bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value, std::string* error)
{
    char path[1100];
    int n;
    if (lm_has_text(folder)) {
        const size_t len = std::strlen(folder);
        // Avoids a doubled separator: "saves" and "saves/" both give "saves/rom.cfg". An empty
        // folder leaves the bare name, which means the working folder.
        const bool ends = folder[len - 1] == '/' || folder[len - 1] == '\\';
        n = std::snprintf(path, sizeof path, "%s%s%s", folder, ends ? "" : "/", name);
    } else {
        n = std::snprintf(path, sizeof path, "%s", name);
    }
    // `snprintf` returns the length it needed, so 1100 or more means the path was cut and would
    // name another file.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        if (error)
            *error = "the path is too long";
        return false;
    }
    // An empty value deletes the file, so a choice that was dropped leaves no old path behind.
    if (lm_has_text(value))
        return psx::atomic_write_file(path, std::string(value) + "\n", error);
    std::error_code ec;
    // Removing a file that does not exist sets no error, so clearing twice succeeds.
    std::filesystem::remove(path, ec);
    if (ec && error)
        *error = ec.message();
    return !ec;
}

bool lm_persist_setup_sidecars(LauncherModel* model)
{
    if (!model)
        return false;
    LauncherModel& m = *model;
    const char* rom = m.rom_loaded ? m.rom_path : nullptr;
    // Null makes the loop below delete bios.cfg, also for a game that uses no BIOS.
    const char* bios = m.uses_bios && m.settings.bios_path[0] ? m.settings.bios_path : nullptr;
    std::string discs;
    const char* disc = rom;
    if (m.disc_count > 1) {
        bool any_opens = false;
        for (i32 i = 0; i < m.disc_count; ++i) {
            if (i)
                discs += '\n';
            discs += launcher_model_disc_path(&m, i);
            any_opens = any_opens || launcher_model_disc_ready(&m, i);
        }
        // The list, one path per line, is used when at least one disc is ready and it fits the
        // limit. Otherwise disc.cfg gets the same single path as rom.cfg.
        if (any_opens && discs.size() <= 4158)
            disc = discs.c_str();
    }

    bool ok = true;
    if (!m.host_persists_setup) {
        // The slots are the working folder, the folder kept for each file name, and the folder of
        // the build output.
        std::string folders[3] = {std::string(), std::string(), std::string()};
        const std::string build_folder = m.build_output_path[0] ? folder_of(m.build_output_path) : std::string();
        if (!build_folder.empty() && build_folder.size() <= 1023)
            folders[2] = build_folder;
        const char* const names[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};
        const char* const values[3] = {rom, disc, bios};
        for (int f = 0; f < 3; ++f) {
            for (int i = 0; i < 3; ++i) {
                // The executable's copy goes where the program keeps the file; none where nothing can be
                // kept (start-up has said so).
                if (f == 1)
                    folders[1] = lm_kept_folder(names[i]);
                // Only slot 0 may be empty. In the other two, an empty folder would write to the
                // working folder a second time.
                if (f > 0 && folders[f].empty())
                    continue;
                std::string error;
                if (lm_write_sidecar_in_dir(folders[f].c_str(), names[i], values[i], &error))
                    continue;
                // The choice stays in memory; the user learns that the next start will not remember it.
                ok = false;
                // The loop goes on after a failure, so the other copies are still written and
                // `error_text` ends with the last one that failed.
                std::snprintf(m.error_text, sizeof m.error_text, "kivrel: launcher: could not save %s in %s: %s",
                              names[i], folders[f].empty() ? "the working folder" : folders[f].c_str(), error.c_str());
                std::fprintf(stderr, "%s\n", m.error_text);
            }
        }
    }

    // The callbacks run even when the host keeps the set-up itself or a file failed. A set of
    // discs without the list callback falls back to the single-path one.
    if (m.disc_count >= 2 && m.persist_setup_discs) {
        // Filled by disc index without a bound check, so `disc_count` must not exceed
        // `k_launcher_max_discs`.
        const char* paths[k_launcher_max_discs];
        for (i32 i = 0; i < m.disc_count; ++i)
            paths[i] = launcher_model_disc_path(&m, i);
        m.persist_setup_discs(m.persist_user, paths, m.disc_count, bios ? bios : "");
    } else if (m.persist_setup) {
        m.persist_setup(m.persist_user, rom ? rom : "", bios ? bios : "");
    }
    // Speaks for the files only; what the callbacks did is not part of it.
    return ok;
}

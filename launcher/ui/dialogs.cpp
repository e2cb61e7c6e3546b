// The launcher's confirmation dialogs: switching to a BIOS that the build does not hold yet, PLAY with such a
// BIOS, the two FMV rebuilds, skipping the launcher on later starts and restoring the default settings. Each
// shows what the model holds and acts only through the model's operations, which also clear its flag.
#include "launcher/ui/dialogs.h"

#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_input.h"
#include "launcher/model_jobs.h"
#include "launcher/model_settings.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"

namespace {

// Opens `title` on a frame its flag is set and closes it on the first frame it is not, whoever cleared it (the
// model on its own); true while the dialog is showing (end it with `end_flagged_modal`).
bool begin_flagged_modal(const char* title, bool flag)
{
    if (!flag) {
        ui_close_popup(title);
        return false;
    }
    if (!ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// A button's operation cleared the flag: the dialog goes in this frame.
void end_flagged_modal(bool flag)
{
    if (!flag)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void wrapped(const char* text, float wrap, const ImVec4* colour = nullptr)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    if (colour)
        ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(launcher_i18n_text(text));
    if (colour)
        ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// What both BIOS dialogs share: the explanation, the BIOS it is about, the last preparation error, and the
// action button with its reason when it cannot act. True when the action button was pressed.
bool bios_question_body(LauncherModel& m, const LauncherTheme& theme, float wrap, const char* no_prepare_text,
                        const char* selected_label, const char* path)
{
    const bool prepare = launcher_model_bios_prepare_available(&m);
    wrapped(prepare ? launcher_model_bios_prepare_note(&m) : no_prepare_text, wrap);
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec4 dim = launcher_theme_vec4(theme.text_muted);
    if (path && path[0]) {
        ImGui::TextColored(dim, "%s", launcher_i18n_text(selected_label));
        wrapped(path, wrap);
    } else {
        ImGui::TextColored(dim, "%s %s", launcher_i18n_text(selected_label), "VideDOZU");
    }
    if (m.error_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        const ImVec4 warn = launcher_theme_vec4(theme.warn);
        wrapped(m.error_text, wrap, &warn);
    }
    ImGui::Dummy(ImVec2(0, 12));
    if (prepare)
        return ImGui::Button(launcher_i18n_text(launcher_model_bios_prepare_button(&m)), ImVec2(200, 32));
    // A rebuild needs the game's generator (found with the project and its toolchain) and a disc to run it on.
    const bool can_rebuild = m.generate || m.prepare_disc;
    const bool enabled = can_rebuild && m.rom_loaded && m.rom_path[0];
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(launcher_i18n_text("Generate & rebuild\u2026"), ImVec2(200, 32));
    ImGui::EndDisabled();
    if (!enabled)
        ui_tooltip(can_rebuild ? "Select a disc image first"
                               : "Generate is unavailable (project/SDK not found).\nLaunch from Zanvo Launcher, or "
                                 "run the game from its source tree (src/current).",
                   false, true);
    return pressed;
}

// The two FMV rebuilds ask alike: what the rebuild does, how long it takes, what netplay peers must share.
struct RebuildQuestion {
    const char* title;
    const char* body;
    const char* duration;  // in the warning colour
    const char* netplay;   // dimmed
    const char* accept;
    float accept_width;
    void (*on_accept)(LauncherModel*);
    void (*on_cancel)(LauncherModel*);
};

// `flag` is the model's own: an operation that refuses (a job runs) leaves the question open.
void draw_rebuild_question(LauncherModel& m, const LauncherTheme& theme, const bool& flag, const RebuildQuestion& q)
{
    if (!begin_flagged_modal(q.title, flag))
        return;
    const ImVec4 warn = launcher_theme_vec4(theme.warn), dim = launcher_theme_vec4(theme.text_muted);
    wrapped(q.body, 460);
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(q.duration, 460, &warn);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(q.netplay, 460, &dim);
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(launcher_i18n_text(q.accept), ImVec2(q.accept_width, 32)))
        q.on_accept(&m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32)))
        q.on_cancel(&m);
    end_flagged_modal(flag);
}

}  // namespace

void draw_bios_switch_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model || !begin_flagged_modal("Switch BIOS?", model->bios_confirm_pending))
        return;
    LauncherModel& m = *model;
    const bool accept = bios_question_body(
        m, theme, 420,
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain. VideDOZU switches never need this \u2014 "
        "use Use VideDOZU instead.",
        "Selected:", m.bios_pending_path);
    if (accept)
        launcher_model_bios_confirm_accept(&m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Use VideDOZU"), ImVec2(130, 32))) {
        launcher_model_bios_confirm_cancel(&m);
        launcher_model_request_bios_path(&m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32)))
        launcher_model_bios_confirm_cancel(&m);
    end_flagged_modal(m.bios_confirm_pending);
}

void draw_bios_play_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model || !begin_flagged_modal("BIOS not ready to Play", model->bios_play_prompt))
        return;
    LauncherModel& m = *model;
    const bool accept = bios_question_body(
        m, theme, 440,
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to VideDOZU to Play without rebuilding, or cancel and keep the current selection.",
        "Current selection:", m.settings.bios_path);
    if (accept)
        launcher_model_bios_play_generate(&m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Use VideDOZU"), ImVec2(130, 32)))
        launcher_model_bios_play_use_videdozu(&m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32)))
        launcher_model_bios_play_cancel(&m);
    end_flagged_modal(m.bios_play_prompt);
}

void draw_bios_prepare_failed_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model || !begin_flagged_modal("BIOS Not Prepared", model->bios_prepare_failed))
        return;
    LauncherModel& m = *model;
    const ImVec4 warn = launcher_theme_vec4(theme.warn), dim = launcher_theme_vec4(theme.text_muted);
    ImGui::TextColored(dim, "%s", launcher_i18n_text("This BIOS could not be prepared:"));
    wrapped(m.bios_unused_path, 460);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(m.bios_unused_reason[0] ? m.bios_unused_reason : "BIOS prepare failed.", 460, &warn);
    ImGui::Dummy(ImVec2(0, 8));
    if (std::strcmp(m.settings.bios_path, m.bios_unused_path) == 0) {
        wrapped("It stays selected but cannot start the game: choose another BIOS, or VideDOZU, in Settings > "
                "System.",
                460, &dim);
    } else {
        ImGui::TextColored(dim, "%s", launcher_i18n_text("The BIOS in use stays:"));
        ImGui::SameLine();
        ImGui::TextUnformatted(m.settings.bios_path[0] ? m.settings.bios_path : "VideDOZU");
    }
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(100, 32)))
        launcher_model_bios_prepare_failed_close(&m);
    end_flagged_modal(m.bios_prepare_failed);
}

void draw_fmv_optimize_modal(LauncherModel* model, const LauncherTheme& theme)
{
    static const RebuildQuestion question = {
        "Optimize FMV Playback?",
        "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
        "\u2014 do not close or interact with it), then rebuild the game with those profiles. Existing generated C "
        "is reused; the setup wizard is not run.",
        "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
        "relaunches.",
        "Each peer may run this independently for rollback netplay. Digests must still match.",
        "Start training",
        160,
        launcher_model_pgo_confirm_accept,
        launcher_model_pgo_confirm_cancel,
    };
    if (model)
        draw_rebuild_question(*model, theme, model->pgo_confirm, question);
}

void draw_fmv_timing_modal(LauncherModel* model, const LauncherTheme& theme)
{
    static const RebuildQuestion question = {
        "Apply FMV Timing Opt?",
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
        "not disable load-delay and does not run PGO training.",
        "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
        "Both peers need the same load_charge_batch setting for matching rollback digests.",
        "Generate & rebuild",
        180,
        launcher_model_fmv_timing_confirm_accept,
        launcher_model_fmv_timing_confirm_cancel,
    };
    if (model)
        draw_rebuild_question(*model, theme, model->fmv_timing_confirm, question);
}

void draw_skip_confirm_modal(LauncherModel* model, const LauncherTheme&)
{
    if (!model || !begin_flagged_modal("Skip the launcher on boot?", model->skip_confirm_pending))
        return;
    // This game keeps the choice in settings.toml; the command-line switch brings the launcher back once.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextWrapped("%s", launcher_i18n_text("The launcher will no longer appear - the game boots straight in. "
                                                "Run with \"--launcher\" to bring it back, or set "
                                                "\"skip_launcher = false\" under [launcher] in settings.toml."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) {
        launcher_model_skip_cancel(model);
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Skip on Boot"), ImVec2(140, 0))) {
        launcher_model_skip_confirm(model);
    }
    end_flagged_modal(model->skip_confirm_pending);
}

void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme&)
{
    if (!model || !begin_flagged_modal("Restore default settings?", model->restore_confirm_pending))
        return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextWrapped("%s", launcher_i18n_text("This resets display, audio, controller, and launcher choices. Your "
                                                "selected ROM, SRAM, and save states are not changed."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) {
        launcher_model_cancel_restore_defaults(model);
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 0))) {
        launcher_model_restore_defaults(model);
    }
    end_flagged_modal(model->restore_confirm_pending);
}

#include "launcher/ui/setup_pieces.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/utf8_text.h"

const char k_setup_disc_dumping_url[] = "https://kelvarion.org/docs/dumping-your-disc";
const char k_setup_toolchain_url[] = "https://kelvarion.org/docs/build-tools";
const char k_setup_toolchain_releases_url[] = "https://kelvarion.org/docs/build-tools/releases";

namespace {

const char k_progress_popup[] = "Setup progress";
// The status block shows at most this many bytes of the status.
constexpr int k_status_shown_max = 259;

bool status_is_warning(const char* status)
{
    return std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
           std::strstr(status, "DO NOT");
}

// Whether `text` (its first `length` bytes, then "…" when `cut`) wraps to at most `limit` high at `width`.
bool status_fits(const char* text, int length, bool cut, float width, float limit)
{
    char buf[k_status_shown_max + 4];
    if (cut)
        std::snprintf(buf, sizeof buf, "%.*s\u2026", length, text);
    else
        std::snprintf(buf, sizeof buf, "%.*s", length, text);
    return ImGui::CalcTextSize(buf, nullptr, false, width).y <= limit;
}

// The start of the character that holds byte `at` of `text`.
int character_start(const char* text, int at)
{
    while (at > 0 && ui_utf8_continuation(text[at]))
        --at;
    return at;
}

// The status as the block shows it: whole when it fits, else its longest head, cut where a character starts,
// that fits with "…" after it. At most `k_status_shown_max` bytes of it are shown.
void status_for_block(const char* status, float width, float limit, char (&out)[k_status_shown_max + 4])
{
    const int total = static_cast<int>(std::strlen(status));
    const int shown = total > k_status_shown_max ? character_start(status, k_status_shown_max) : total;
    if (shown == total && status_fits(status, total, false, width, limit)) {
        std::snprintf(out, sizeof out, "%s", status);
        return;
    }
    // A binary search over byte lengths; every length stands for the character boundary at or before it, and
    // the one `lo` stands for always fits (the bare "…" is taken to).
    int lo = 0, hi = shown;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        const int cut = character_start(status, mid);
        if (status_fits(status, cut, true, width, limit))
            lo = mid;
        else
            hi = cut - 1;
    }
    std::snprintf(out, sizeof out, "%.*s\u2026", character_start(status, lo), status);
}

}  // namespace

bool setup_url_link(const char* label, const char* url)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    // The address is part of the ID, so that two links of one label on a page stay apart.
    ImGui::PushID(url ? url : "");
    const ImGuiID id = window->GetID(label);
    ImGui::PopID();
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(box, id))
        return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held);
    // The running theme's accent; the style's pressed-button colour is the same accent when no theme is set.
    const ImVec4 colour = g_th ? launcher_theme_vec4(g_th->accent) : ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderText(box.Min, label);
    ImGui::PopStyleColor();
    if (hovered) {
        // A one-pixel bar rather than a line: it stays crisp at any scale, with no anti-aliased ends.
        window->DrawList->AddRectFilled(ImVec2(box.Min.x, box.Max.y - 1.0f), box.Max, ImGui::GetColorU32(colour));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url ? url : "");
    }
    if (pressed)
        launcher_open_url(url);
    return pressed;
}

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    if (!ImGui::IsPopupOpen(k_progress_popup))
        ImGui::OpenPopup(k_progress_popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(k_progress_popup, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const char* heading = m.job_title[0] ? m.job_title : lm_has_text(m.generate_title) ? m.generate_title : "Setup";
    ImGui::TextColored(launcher_theme_vec4(theme.accent), "%s", launcher_i18n_text(heading));
    ImGui::PushTextWrapPos(wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
    ImGui::TextWrapped(launcher_i18n_text("Please wait \u2014 %s is working. Do not close this window."),
                       m.title[0] ? m.title : "this game");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));

    const char* status = m.status_text[0] ? m.status_text : launcher_i18n_text("Working\u2026");
    const bool warning = status_is_warning(status);
    const float line = ImGui::GetTextLineHeight();
    const float block = 2 * line + 1;
    char shown[k_status_shown_max + 4];
    status_for_block(status, ImGui::GetContentRegionAvail().x, block, shown);
    const float top = ImGui::GetCursorPosY();
    ImGui::PushTextWrapPos(wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(warning ? theme.warn : theme.accent));
    ImGui::TextWrapped("%s", shown);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPosY(top + block);

    ImGui::Dummy(ImVec2(0, 8));
    const float fraction = m.job_step_progress >= 0.0f ? m.job_step_progress : m.job_progress;
    ImGui::ProgressBar(fraction < 0.0f ? 0.0f : fraction, ImVec2(-1, 14), "");
    if (m.job_detail[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushTextWrapPos(wrap);
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.warn));
        ImGui::TextWrapped("%s", m.job_detail);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
    if (m.job_running && !ImGui::IsPopupOpen(k_progress_popup))
        ImGui::OpenPopup(k_progress_popup);
}

void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme, const char* const* patterns,
                           int pattern_count, const char* filter_label, const char* title_format)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    const int count = launcher_model_disc_count(&m);
    const int ready = launcher_model_discs_ready_count(&m);
    ImGui::TextColored(launcher_theme_vec4(ready == count ? theme.ok : theme.warn),
                       launcher_i18n_text("%d of %d located"), ready, count);
    ImGui::SameLine();
    ui_text_dim(theme, "- all discs are required.");
    ImGui::SameLine();
    ui_text_dim(theme, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(launcher_i18n_text(
            "kivrel games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
            "re-release image (.car, e.g. from the Steam Velorn Edition).\n\nA single-track .bin or .iso cannot "
            "be converted to multitrack. Redump-style dumps are the usual source; you can make your own from the "
            "original disc with redumper"));
        ImGui::SameLine(0, 0);
        ImGui::Text(" (%s).\n\n%s", k_setup_disc_dumping_url,
                    launcher_i18n_text("Always point Generate at the .cue when one exists."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = count * ImGui::GetFrameHeightWithSpacing() + 2 * style.WindowPadding.y;
    ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        const float row_x = ImGui::GetCursorPosX();
        const float row_w = ImGui::GetContentRegionAvail().x;
        const char* label = launcher_model_disc_label(&m, i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(launcher_theme_vec4(theme.text), "%s", label);
        ImGui::SameLine(row_x + 72);
        const float name_w = ImGui::GetContentRegionAvail().x - 100;
        char shown[260];
        if (launcher_model_disc_ready(&m, i)) {
            const char* path = launcher_model_disc_path(&m, i);
            ImGui::TextColored(launcher_theme_vec4(theme.text), "%s", elide_left(path, name_w, shown, sizeof shown));
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", path);
        } else if (const char* suggested = launcher_model_disc_suggested_name(&m, i); lm_has_text(suggested)) {
            ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s",
                               elide_left(suggested, name_w, shown, sizeof shown));
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(launcher_i18n_text("Look for a file named:\n%s"), suggested);
        } else {
            ui_text_dim(theme, "(not selected)");
        }
        ImGui::SameLine(row_x + row_w - 88);
        if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(88, 0))) {
            char title[96];
            std::snprintf(title, sizeof title, title_format ? title_format : "%s", label);
            PickRequest request = rom_pick_request(&m, title, patterns, pattern_count, filter_label, true);
            request.callback = [model, i](const char* path) { setup_disc_slot_chosen(model, i, path); };
            ui_pick(model, std::move(request));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();

    const bool none_located = ready == 0;
    const bool disabled = count == 0 || none_located || ready == count;
    ImGui::BeginDisabled(disabled);
    if (ImGui::Button(launcher_i18n_text("Find other discs"), ImVec2(150, 28))) {
        const int found = launcher_model_autofill_sibling_discs(&m);
        if (found > 0)
            std::snprintf(m.status_text, sizeof m.status_text, launcher_i18n_text("Located %d more disc image(s)."),
                          found);
        else
            lm_copy_text(m.status_text, launcher_i18n_text("No sibling disc images found next to the one you "
                                                           "picked -- browse for them."));
    }
    ImGui::EndDisabled();
    if (none_located && count > 0)
        ui_tooltip("Pick one disc first, then this looks for the rest.", false, true);
}

void setup_toolchain_zip_chosen(LauncherModel* model, const char* path)
{
    if (!model || !path)
        return;
    lm_copy_text(model->toolchain_zip_path, path);
    model->job_detail[0] = model->error_text[0] = '\0';
}

void setup_raw_disc_chosen(LauncherModel* model, const char* path)
{
    if (model && path)
        launcher_model_start_prepare_disc(model, path);
}

void setup_disc_slot_chosen(LauncherModel* model, int slot, const char* path)
{
    if (model && path)
        launcher_model_set_disc_path(model, slot, path);
}

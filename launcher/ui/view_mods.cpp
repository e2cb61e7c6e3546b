// The mods view (view 4): the ROM patch box, the packages that failed to load, and either the feature page or
// the installed packages with their details, versions and options. Everything a package offers comes through
// the game's mod provider; the view keeps only the page, the selection and the search text in the model.
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_records.h"
#include "launcher/ui/mod_resources.h"
#include "launcher/ui/page_features.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/views.h"

namespace {

// The feature page needs all five callbacks. If one is missing, the view falls back to the package
// list, with an enable box and options for each package. `p` must not be null.
bool feature_mode(const TrenloLauncherCModProvider* p)
{
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme& theme)
{
    TrenloLauncherCSettings& s = m->settings;
    ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true);
    eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
    bool enabled = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &enabled))
        launcher_model_toggle_rom_patch(m);
    // Places the two buttons against the right edge: their widths of 95 and 70 and the gap of 8
    // are taken off the free width, so 600 puts Browse at 427. A changed button width has to be
    // changed here too.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95.0f - 70.0f - 8.0f);
    // The callback keeps the model's pointer, so the model has to exist when it runs. A null path
    // leaves the present patch alone.
    if (ImGui::Button(launcher_i18n_text("Browse..."), ImVec2(95.0f, 28.0f)))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
            if (path)
                launcher_model_set_rom_patch(m, path);
        });
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::BeginDisabled(!s.rom_patch_path[0]);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(70.0f, 28.0f)))
        launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    // Shortened from the left to the width that remains, so the end of the path with the file name
    // stays readable.
    elide_left(s.rom_patch_path[0] ? s.rom_patch_path : launcher_i18n_text("No patch selected"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    mod_text_in(theme.text_muted, shown);
    // IsItemHovered asks about the item drawn last, so this has to follow the path text directly.
    // The tooltip gives the path uncut.
    if (s.rom_patch_path[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", s.rom_patch_path);
    if (m->patch_status[0]) {
        mod_text_wrapped_in(theme.accent, m->patch_status);
    }
    ImGui::EndChild();
}

// Both callbacks are optional for a provider; without them, or with a count below 1, not even the
// separator is drawn.
void draw_failed_packages(const TrenloLauncherCModProvider* p, const LauncherTheme& theme)
{
    if (!p->load_failure_count || !p->load_failure_get)
        return;
    const i32 n = p->load_failure_count(p->user);
    if (n < 1)
        return;
    char title[128];
    // The translated text is itself the format, so a translation must keep exactly one %d.
    std::snprintf(title, sizeof title,
                  launcher_i18n_text(n == 1 ? "%d mod package could not be loaded"
                                            : "%d mod packages could not be "
                                              "loaded"),
                  n);
    // The title is also the header's ImGui id, so a different count makes a header with its own
    // open state, which starts open.
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ui_text_dim(theme, launcher_i18n_text("These are not installed. Fix the manifest named below and start the "
                                              "launcher again; docs/MODDING.md explains each message."));
        for (i32 i = 0; i < n; ++i) {
            // Each record starts zeroed, is skipped when the provider refuses it, and passes
            // through mod_end_record before its text is used. The other loops over provider
            // records keep the same order.
            TrenloLauncherCModDiagnostic d{};
            if (!p->load_failure_get(p->user, i, &d))
                continue;
            mod_end_record(d);
            mod_text_wrapped_in(theme.warn, d.message);
            if (d.code[0])
                mod_text_wrapped_in(theme.text, d.code);
            ImGui::Spacing();
        }
    }
    ImGui::Separator();
    ImGui::Spacing();
}

// The option, as the search sees it: a copy of the package named by the option's label and described by its
// help and group.
bool option_matches(const char* search, const TrenloLauncherCModPackage& package, const TrenloLauncherCModOption& o)
{
    // An empty search matches before a copy is made.
    if (!search[0])
        return true;
    TrenloLauncherCModPackage copy = package;
    lm_copy_text(copy.name, o.label);
    // The space keeps the last word of the help apart from the group: "Sharper text" in "Video" is
    // searched as "Sharper text Video".
    lm_copy_text(copy.description, (std::string(o.description) + " " + o.group).c_str());
    return mod_text_matches(search, copy);
}

void draw_package_option(LauncherModel* m, const TrenloLauncherCModPackage& k, const TrenloLauncherCModOption& o)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // Options can share labels, so their own id separates their widgets.
    ImGui::PushID(o.id);
    char value[128];
    // Reads a choice by index for the control; a provider without choice_get answers false, as for
    // an index it refuses. It holds k and o by reference and must not outlive this call.
    const ModChoiceReader choice_at = [p, &k, &o](i32 i, TrenloLauncherCModChoice* c) {
        return p->choice_get && p->choice_get(p->user, k.id, o.id, i, c) != 0;
    };
    const bool changed = draw_mod_option_control(o, choice_at, value, sizeof value);
    // Has to come straight after the control, since it asks about the last item drawn.
    if (ImGui::IsItemHovered())
        mod_option_help_tooltip(o.description);
    if (changed) {
        // A missing set_option is reported in the same way as a refused value. The BIOS refresh
        // follows in either case.
        if (!p->set_option || !p->set_option(p->user, k.id, o.id, value))
            mod_note_error(m);
        mod_refresh_bios(m);
    }
    ImGui::PopID();
}

// Draws the options that pass the search, in the provider's order, under group headings. A heading
// comes when the group differs from that of the last option shown: Video, Video, Audio, Video
// gives three headings. Options are not sorted, so a provider has to keep a group together to get
// one heading for it.
void draw_package_options(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModPackage& k)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (!p->option_get)
        return;
    // Needed for a first option without a group: its empty group equals the initial `group`, and
    // the "General" heading would be left out.
    bool first = true;
    std::string group;
    for (i32 j = 0; j < k.option_count; ++j) {
        TrenloLauncherCModOption o{};
        if (!p->option_get(p->user, k.id, j, &o))
            continue;
        mod_end_record(o);
        if (!option_matches(m->mod_search, k, o))
            continue;
        if (first || group != o.group) {
            first = false;
            group = o.group;
            ImGui::Spacing();
            mod_text_in(theme.accent, group.empty() ? "General" : group.c_str());
            ImGui::Separator();
        }
        draw_package_option(m, k, o);
    }
}

// Called each frame for a removable package, since a popup opened by the button is drawn from
// here. It needs the same id scope as that OpenPopup call.
void draw_remove_modal(LauncherModel* m, const TrenloLauncherCModPackage& k)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text("Remove %s %s from this installation?", k.name, k.version);
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 0.0f)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(110.0f, 0.0f))) {
        if (p->remove && p->remove(p->user, k.id, k.version)) {
            // The packages after the removed one move up, so the selection steps back: removing
            // the last of four moves it from 3 to 2. At 0 it stays.
            if (m->mod_selected >= 1)
                --m->mod_selected;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_package_versions(LauncherModel* m, const TrenloLauncherCModPackage& k)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // A switch needs the count, the records and select together; lacking one, no combo is drawn.
    if (!p->version_count || !p->version_get || !p->select)
        return;
    const i32 n = p->version_count(p->user, k.id);
    // With a single installed version there is nothing to choose.
    if (n < 2)
        return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", k.version)) {
        for (i32 i = 0; i < n; ++i) {
            TrenloLauncherCModVersion v{};
            if (!p->version_get(p->user, k.id, i, &v))
                continue;
            mod_end_record(v);
            ImGui::PushID(i);
            // The && makes the order matter: select is called just when the row is clicked, and an
            // error is noted when it fails.
            if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, k.id, v.version))
                mod_note_error(m);
            if (v.selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Select an installed version (rollback)");
}

// What the package adds: its features, each with whether it is on (they are switched on the Features page).
void draw_package_features(const LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModPackage& k)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (!p->feature_count || !p->feature_get)
        return;
    // The heading waits for the first feature that belongs to this package, so a package without
    // listed features gets none.
    bool first = true;
    const i32 n = p->feature_count(p->user);
    for (i32 i = 0; i < n; ++i) {
        TrenloLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f))
            continue;
        mod_end_record(f);
        // The provider counts the features of all packages in one list, so each is matched to this
        // package by its id.
        if (std::strcmp(f.package_id, k.id) != 0 || !launcher_mod_feature_listed(p, &f))
            continue;
        if (first) {
            first = false;
            ImGui::Spacing();
            mod_text_in(theme.accent, launcher_i18n_text("Features"));
            ImGui::Separator();
        }
        ImGui::PushID(i);
        ImGui::TextUnformatted(f.name);
        ImGui::SameLine();
        mod_text_in(f.enabled ? theme.ok : theme.text_muted, launcher_i18n_text(f.enabled ? "on" : "off"));
        if (f.description[0])
            mod_text_wrapped_in(theme.text_muted, f.description);
        ImGui::PopID();
    }
}

// Shows the package at mod_selected. It calls package_get untested, so it relies on
// draw_mod_packages having checked it.
void draw_package_details(LauncherModel* m, const LauncherTheme& theme, bool features)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    TrenloLauncherCModPackage k{};
    // The comma puts mod_end_record between the fetch and the use of k.id. A refused index and an
    // unlisted package both end in the hint.
    if (!p->package_get(p->user, m->mod_selected, &k) || (mod_end_record(k), !launcher_mod_package_listed(p, k.id))) {
        ui_text_dim(theme, "Install or select a package to configure it.");
        // ImGui wants EndChild for each BeginChild, on this early way out as well.
        ImGui::EndChild();
        return;
    }
    mod_text_in(theme.highlight, k.name);
    ImGui::SameLine();
    mod_text_in(theme.text_muted, k.version);
    if (k.author[0])
        draw_linkified_mod_author(k.author, k.author_links, k.author_link_count, theme);
    if (k.description[0])
        mod_text_wrapped_in(theme.text, k.description);
    if (k.source_url[0])
        draw_mod_source_link(k.source_name, k.source_url, theme);
    if (k.license[0])
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "License: %s", k.license);
    ImGui::Spacing();
    // In feature mode the switching is done on the feature page, so neither this box nor the
    // options below are drawn.
    if (!features) {
        bool on = k.has_enabled_feature != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on)) {
            // `on` already holds the state after the click. A missing or failing enable notes an
            // error, and the box takes the provider's state again on the next frame.
            if (!p->enable || !p->enable(p->user, k.id, on ? 1 : 0))
                mod_note_error(m);
            mod_refresh_bios(m);
        }
    }
    draw_package_versions(m, k);
    if (k.removable) {
        ImGui::SameLine();
        if (ImGui::Button("Remove"))
            ImGui::OpenPopup("Remove mod package?");
        // Follows OpenPopup in the same child window, so both work out the same popup id.
        draw_remove_modal(m, k);
    }
    ImGui::Separator();
    draw_package_features(m, theme, k);
    if (!features && k.option_count >= 1)
        draw_package_options(m, theme, k);
    ImGui::EndChild();
}

// Whether one of the package's options matches the search: such a package is listed, showing that option.
bool package_options_match(const LauncherModel* m, const TrenloLauncherCModPackage& k)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // Without a search text no option is fetched; option_matches would otherwise accept the first
    // one.
    if (!m->mod_search[0] || !p->option_get)
        return false;
    for (i32 j = 0; j < k.option_count; ++j) {
        TrenloLauncherCModOption o{};
        if (!p->option_get(p->user, k.id, j, &o))
            continue;
        mod_end_record(o);
        if (option_matches(m->mod_search, k, o))
            return true;
    }
    return false;
}

void draw_package_list(LauncherModel* m, const LauncherTheme& theme, bool features)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
    // Rows are indices into the provider's list, gaps included: an unlisted package keeps its
    // index, and mod_selected uses the same numbering.
    const i32 n = p->package_count(p->user);
    bool selected_listed = false, drawn = false;
    i32 first_listed = -1;
    for (i32 i = 0; i < n; ++i) {
        TrenloLauncherCModPackage k{};
        if (!p->package_get(p->user, i, &k))
            continue;
        mod_end_record(k);
        if (!launcher_mod_package_listed(p, k.id))
            continue;
        if (first_listed < 0)
            first_listed = i;
        selected_listed = selected_listed || i == m->mod_selected;
        // The package's own text is tried first, so the walk through its options is made just for
        // packages that would otherwise be hidden.
        if (!mod_text_matches(m->mod_search, k) && !package_options_match(m, k))
            continue;
        drawn = true;
        char label[192];
        // The enabled mark is left out in feature mode, where features are switched one by one.
        if (features)
            std::snprintf(label, sizeof label, "%s\n%s", k.name, k.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", k.name, k.version,
                          k.has_enabled_feature ? "[enabled]" : "[disabled]");
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == m->mod_selected, 0, ImVec2(0.0f, 52.0f)))
            m->mod_selected = i;
        ImGui::PopID();
    }
    if (!drawn)
        ui_text_dim(theme, "No matching packages.");
    if (!selected_listed && first_listed >= 0)
        m->mod_selected = first_listed;
    ImGui::EndChild();
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme& theme, bool features)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // The list and the details call these two without testing them again.
    if (!p->package_count || !p->package_get)
        return;
    mod_draw_install(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // InputText reads the buffer as terminated text, so the last byte is forced to zero first.
    m->mod_search[sizeof m->mod_search - 1] = '\0';
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search, sizeof m->mod_search);
    // A reason can be long (an install's runs to a few lines): on a line of its own, wrapped to the window.
    if (m->mod_status[0])
        mod_text_wrapped_in(theme.warn, m->mod_status);
    ImGui::Spacing();
    // The list goes first because a click in it changes mod_selected, which the details then read
    // in the same frame.
    draw_package_list(m, theme, features);
    ImGui::SameLine();
    draw_package_details(m, theme, features);
}

}  // namespace

void draw_mods_view(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    // The patch box does not need a provider, so it is drawn before the null test.
    if (model->rom_patch_offered)
        draw_rom_patch(model, theme);
    if (!p)
        return;
    if (model->rom_patch_offered)
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
    draw_failed_packages(p, theme);
    const bool features = feature_mode(p);
    if (features) {
        // Tab 0 is the feature page and 1 the package list. The tab is tested after both buttons,
        // so a click takes effect in the same frame.
        if (ImGui::RadioButton(launcher_i18n_text("Features"), model->mod_tab == 0))
            model->mod_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(launcher_i18n_text("Installed packages"), model->mod_tab == 1))
            model->mod_tab = 1;
        ImGui::Spacing();
        if (model->mod_tab == 0) {
            draw_mod_features(model, theme);
            return;
        }
    } else {
        // Without the feature page a tab left at 0 would name a page that cannot be shown.
        model->mod_tab = 1;
    }
    draw_mod_packages(model, theme, features);
}

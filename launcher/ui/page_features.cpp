// The mods view's feature page: the top row (install, disable all, search, status), the grouped list and the
// selected feature's details, and the two ways features change (one switch, all off).
#include "launcher/ui/page_features.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/artwork.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_records.h"
#include "launcher/ui/mod_resources.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/utf8_text.h"

namespace {

const char* const k_exp_explanation =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* const k_dev_explanation =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

bool feature_page_offered(const TrenloLauncherCModProvider* p)
{
    // These five slots are required for the page, so the drawing code below calls feature_get and
    // feature_option_get without testing them. Other slots, such as those for files and quick
    // mods, are tested where they are used.
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Channel 1 is experimental and every other value reads as developer, so callers test for 1 or 2
// before they show a channel. The explanation and the colour follow the same rule.
const char* channel_word(i32 channel) { return launcher_i18n_text(channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"); }

const char* channel_explanation(i32 channel)
{
    return launcher_i18n_text(channel == 1 ? k_exp_explanation : k_dev_explanation);
}

const LauncherThemeColor& channel_colour(const LauncherTheme& theme, i32 channel)
{
    return channel == 1 ? theme.warn : theme.highlight;
}

// The package a feature comes from, as the list and the details name it: empty when the package has the
// feature's own name (a package of one feature), so that no row reads the same name twice.
const char* feature_origin(const TrenloLauncherCModFeature& f)
{
    // A package without a name is known by its id, and the comparison with the feature's name uses
    // whichever of the two was taken.
    const char* package = f.package_name[0] ? f.package_name : f.package_id;
    return std::strcmp(package, f.name) == 0 ? "" : package;
}

bool search_keeps(const TrenloLauncherCModFeature& f, const char* search)
{
    // The fields are joined with spaces and searched as one text, ignoring ASCII case. A search
    // may therefore run across two neighbouring fields: name "Fast Boot" with id "fb" is found by
    // "boot fb".
    std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                       f.package_name + " " + f.package_id + " " + f.diagnostic;
    // The channel word is added as the user sees it, in the launcher's language, so typing it
    // finds the features of that channel.
    if (f.channel == 1 || f.channel == 2)
        text += std::string(" ") + channel_word(f.channel);
    return ui_ascii_lowered(text).find(ui_ascii_lowered(search)) != std::string::npos;
}

// Whether the feature `feature` (by package and id) is among the listed ones now.
bool feature_listed_now(const TrenloLauncherCModProvider* p, const TrenloLauncherCModFeature& feature)
{
    // The provider is asked afresh and matched by package and id, not by index, because a record
    // held by the caller may be older than the provider's present list.
    const i32 n = p->feature_count ? p->feature_count(p->user) : 0;
    for (i32 i = 0; p->feature_get && i < n; ++i) {
        TrenloLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f))
            continue;
        mod_end_record(f);
        if (std::strcmp(f.package_id, feature.package_id) == 0 && std::strcmp(f.id, feature.id) == 0)
            return launcher_mod_feature_listed(p, &f) != 0;
    }
    return false;
}

void draw_top_row(LauncherModel* m, const LauncherTheme& theme)
{
    mod_draw_install(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Disable all")))
        mod_disable_all_features(m);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // The box edits mod_search in place. mod_feature_list runs after this row in
    // draw_mod_features, so typed text filters the list in the same frame.
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0])
        mod_text_wrapped_in(theme.warn, m->mod_status);
    ImGui::Spacing();
}

void draw_feature_item(LauncherModel* m, const LauncherTheme& theme, const ModFeatureListItem& item)
{
    const TrenloLauncherCModFeature& f = item.feature;
    // Each row uses the same "##enabled" id, so the package and feature ids are pushed to tell
    // rows apart. Both are needed, as two packages may use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // The change goes to the provider while f stays the record read for this frame, so the rest of
    // the row still describes the old state until the next one.
    if (ImGui::Checkbox("##enabled", &on))
        change_mod_feature(m, f, on);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", launcher_i18n_text(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                          f.diagnostic[0] ? "\n" : "", f.diagnostic);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        mod_text_in(theme.warn, "!");
        if (f.diagnostic[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.diagnostic);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        mod_text_in(channel_colour(theme, f.channel), launcher_i18n_text(f.channel == 1 ? "EXP" : "DEV"));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", channel_word(f.channel), channel_explanation(f.channel));
    }
    ImGui::SameLine();
    char label[320];
    const char* origin = feature_origin(f);
    // The label has two lines, the name above the origin and version. Name "Wide", package
    // "Extras" and version "1.2" give "Wide" over "Extras  1.2"; without an origin the second line
    // is just "1.2". A label longer than 319 bytes is cut.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, origin, origin[0] && f.version[0] ? "  " : "", f.version);
    // The selection holds the provider's index and not the row number, so sorting and searching do
    // not change which feature it means.
    if (ImGui::Selectable(label, m->mod_feature_selected == item.index, 0, ImVec2(0.0f, 44.0f)))
        m->mod_feature_selected = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_list(LauncherModel* m, const LauncherTheme& theme, const std::vector<ModFeatureListItem>& items,
                       int listed)
{
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    const bool searching = m->mod_search[0] != '\0';
    // Walks the list one group at a time and relies on mod_feature_list having sorted it by group;
    // unsorted items would give the same header more than once. With groups A, A, B the first run
    // covers 0 and 1, the second covers 2. The inner loop first compares an item with itself, so
    // end moves past i and the outer loop cannot stall.
    for (size_t i = 0; i < items.size();) {
        const char* group = items[i].feature.group;
        size_t end = i;
        while (end < items.size() && std::strcmp(items[end].feature.group, group) == 0)
            ++end;
        ImGui::PushID(group[0] ? group : "##general");
        // A search opens every group under an id of its own, so the headers' own open state is kept for when
        // the search is cleared.
        if (searching) {
            ImGui::PushID("##searching");
            ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        }
        const bool open =
            ImGui::CollapsingHeader(group[0] ? group : launcher_i18n_text("General"), ImGuiTreeNodeFlags_DefaultOpen);
        // The extra id is dropped before the items are drawn, so a row keeps the same ImGui id
        // whether or not a search is active.
        if (searching)
            ImGui::PopID();
        if (open)
            for (size_t k = i; k < end; ++k)
                draw_feature_item(m, theme, items[k]);
        ImGui::PopID();
        i = end;
    }
    // The listed count is taken before the search is applied, which tells a search without matches
    // from a page without features.
    if (items.empty())
        ui_text_dim(theme, launcher_i18n_text(listed ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

void draw_feature_resource(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModFeature& f,
                           TrenloLauncherCModResource& r)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // Buttons in this block have the same labels for each resource, so the resource's id keeps
    // their clicks apart.
    ImGui::PushID(r.id);
    if (r.required)
        ImGui::TextUnformatted(r.label);
    else
        ImGui::Text("%s %s", r.label, launcher_i18n_text("(optional)"));
    if (r.description[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(r.description);
        ImGui::PopTextWrapPos();
    }
    // A texture pack is recognised by this exact description; it changes the colour of a good
    // status and the text of the select button.
    const bool texture_pack = std::strcmp(r.file_description, "HD texture pack") == 0;
    const char* status = r.status[0] ? r.status : launcher_i18n_text("Not selected");
    // Muted is the starting colour and stays for an optional resource that was never chosen. A
    // resource that is not ok turns to the warning colour when it is required or has a path,
    // unless its status is one of the two plain "not installed" texts. For example, an empty
    // status with no path warns for a required resource and stays muted for an optional one.
    LauncherThemeColor colour = theme.text_muted;
    if (r.ok)
        colour = texture_pack ? LauncherThemeColor{0.25f, 0.80f, 0.35f, 1.0f} : theme.highlight;
    else if (std::strcmp(r.status, "Not installed") != 0 && std::strcmp(r.status, "No texture pack installed") != 0 &&
             (r.required || r.path[0]))
        colour = theme.warn;
    mod_text_wrapped_in(colour, status);
    if (r.path[0]) {
        // Finds the part after the last separator and accepts both kinds: "mods/hd/pack.zip" shows
        // as "pack.zip", with the full path in the tooltip.
        const char* last = r.path;
        for (const char* c = r.path; *c; ++c)
            if (*c == '/' || *c == '\\')
                last = c + 1;
        mod_text_in(theme.text_muted, last);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = mod_resource_is_folder(r);
    const char* button = texture_pack ? "Select Texture Pack Folder"
                                      : launcher_i18n_text(folder ? (r.path[0] ? "Change folder" : "Select folder")
                                                                  : (r.path[0] ? "Change file" : "Select file"));
    if (ImGui::Button(button))
        pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    // Clearing is offered only for optional resources; a required one can be changed but not
    // emptied here.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Clear selection"))) {
            // An empty path is how a selection is cleared. This call is made without testing the
            // slot, because draw_feature_files has already done so.
            if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                lm_copy_text(m->mod_status,
                             (std::string(r.label) + " selection cleared. Changes apply on PLAY.").c_str());
            else
                mod_note_error(m);
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Open folder"))) {
            // A failure of the opener is put into the same string that the URL conversion
            // receives, so one message below serves both.
            std::string url, error;
            if (launcher_directory_url(r.path, url, error)) {
                if (launcher_open_folder_url(url.c_str()))
                    lm_copy_text(m->mod_status, (std::string(r.label) + " opened.").c_str());
                else
                    error = "The system folder opener failed.";
            }
            if (!error.empty())
                lm_copy_text(m->mod_status, ("Could not open folder: " + error).c_str());
        }
    }
    ImGui::Spacing();
    ImGui::PopID();
}

void draw_feature_files(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModFeature& f)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    // All three slots are needed together, since a listed resource also offers buttons that set
    // its path.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
        return;
    const i32 n = p->feature_resource_count(p->user, f.package_id, f.id);
    // Leaving before the separator keeps an empty "Files" section off the page.
    if (n < 1)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    mod_text_in(theme.accent, launcher_i18n_text("Files"));
    for (i32 i = 0; i < n; ++i) {
        TrenloLauncherCModResource r{};
        // A resource that cannot be read is passed over and the others are still drawn.
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r))
            continue;
        mod_end_record(r);
        draw_feature_resource(m, theme, f, r);
    }
}

void draw_feature_options(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModFeature& f)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (f.option_count < 1)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    // Remembers the group of the last option drawn. A heading appears when the group changes, so
    // "Video", "Video", "Audio" gives two headings. It starts empty, so ungrouped options at the
    // top stand directly below the separator.
    std::string section;
    for (i32 i = 0; i < f.option_count; ++i) {
        TrenloLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o))
            continue;
        mod_end_record(o);
        if (section != o.group) {
            section = o.group;
            ImGui::Spacing();
            mod_text_in(theme.accent, section.empty() ? launcher_i18n_text("Configuration") : section.c_str());
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

void draw_feature_details(LauncherModel* m, const LauncherTheme& theme, int listed)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    TrenloLauncherCModFeature f{};
    // The selection is checked again before use: something must be listed, the record must be
    // readable and it must itself be listed. The comma expression runs mod_end_record first, so
    // the listing test sees the finished record.
    const bool shown = listed > 0 && p->feature_get(p->user, m->mod_feature_selected, &f) &&
                       (mod_end_record(f), launcher_mod_feature_listed(p, &f));
    if (!shown) {
        ui_text_dim(theme, launcher_i18n_text("Install or select a feature to configure it."));
        // ImGui needs EndChild for every BeginChild, on this early way out too.
        ImGui::EndChild();
        return;
    }
    mod_text_in(theme.highlight, f.name);
    // The switch needs both the model's quick controls and a provider that can store the flag.
    if (m->quick_controls && p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The setter runs only on a click, because the checkbox result is tested first; a refusal
        // is reported through the provider's error.
        if (ImGui::Checkbox(launcher_i18n_text("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        mod_text_in(channel_colour(theme, f.channel), channel_word(f.channel));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        mod_text_in(theme.text_muted, f.group);
    }
    // The version goes on the same line as the origin when there is one, and gets a line of its
    // own otherwise.
    if (const char* origin = feature_origin(f); origin[0])
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s %s%s%s", launcher_i18n_text("From"), origin,
                           f.version[0] ? " " : "", f.version);
    else if (f.version[0])
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s %s", launcher_i18n_text("Version"), f.version);
    if (f.author[0])
        draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
    if (f.source_url[0])
        draw_mod_source_link(f.source_name, f.source_url, theme);
    if (f.channel == 1 || f.channel == 2) {
        mod_text_wrapped_in(channel_colour(theme, f.channel), channel_explanation(f.channel));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(f.description);
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
    }
    draw_feature_files(m, theme, f);
    draw_mod_feature_diagnostics(p, theme, f);
    draw_feature_options(m, theme, f);
    ImGui::EndChild();
}

}  // namespace

// Orders by group, then name, package id and feature id, with the later fields deciding only when
// the earlier ones are equal. Group has to come first, because draw_feature_list builds its
// headers from runs of equal groups. The comparison is by bytes, so capitals sort before small
// letters, and each length limit keeps the read inside its field. Two records equal in all four
// fields are not less than each other, as std::stable_sort requires.
bool mod_feature_less(const TrenloLauncherCModFeature& a, const TrenloLauncherCModFeature& b)
{
    if (int c = std::strncmp(a.group, b.group, sizeof a.group))
        return c < 0;
    if (int c = std::strncmp(a.name, b.name, sizeof a.name))
        return c < 0;
    if (int c = std::strncmp(a.package_id, b.package_id, sizeof a.package_id))
        return c < 0;
    return std::strncmp(a.id, b.id, sizeof a.id) < 0;
}

void change_mod_feature(LauncherModel* model, const TrenloLauncherCModFeature& feature, bool enable)
{
    if (!model)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    if (!p) {
        lm_copy_text(model->mod_status, "The mod operation failed.");
        return;
    }
    // Works on a copy, since the caller's record is const and mod_end_record needs one it can
    // change.
    TrenloLauncherCModFeature f = feature;
    mod_end_record(f);
    // The tests run from left to right and stop at the first that fails, so the provider is asked
    // to switch only when it has the slot, the mods may be opened and the feature is still listed.
    const bool switched = p->feature_enable && launcher_model_can_open_mods(model) && feature_listed_now(p, f) &&
                          p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0);
    // The prompt for files that are still needed follows a successful enable only; switching off
    // needs none.
    if (!switched)
        mod_note_error(model);
    else if (enable)
        prompt_missing_mod_resources(model, f.package_id, f.id, 0);
    // Runs after a refused switch as well as after a successful one.
    mod_refresh_bios(model);
}

void mod_disable_all_features(LauncherModel* model)
{
    if (!model || !model->mod_provider)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    if (!p->feature_count || !p->feature_get || !p->feature_enable)
        return;
    // All records are collected before anything is switched, so a read that fails halfway leaves
    // every feature as it was. The vector no longer grows after this loop, which keeps the
    // pointers stored in done valid.
    std::vector<TrenloLauncherCModFeature> all;
    const i32 n = p->feature_count(p->user);
    for (i32 i = 0; i < n; ++i) {
        TrenloLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) {
            mod_note_error(model);
            return;
        }
        mod_end_record(f);
        all.push_back(f);
    }
    std::vector<const TrenloLauncherCModFeature*> done;
    for (const TrenloLauncherCModFeature& f : all) {
        // Concealed features keep their state, as do those already off; neither kind enters the
        // list to be restored.
        if (!f.enabled || launcher_mod_feature_concealed(p, &f))
            continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        // The reason is copied before anything is restored, because the calls below may replace
        // the provider's error text.
        const char* first = p->error ? p->error(p->user) : nullptr;
        const std::string kept = lm_has_text(first) ? first : "";
        // Features are switched back on in reverse order. If A and B went off and C refuses, B is
        // enabled first and then A, so the last change is undone first.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (!kept.empty())
            lm_copy_text(model->mod_status, kept.c_str());
        else
            mod_note_error(model);
        return;
    }
    mod_refresh_bios(model);
    lm_copy_text(model->mod_status, "All mod features disabled. Changes apply on PLAY.");
}

std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* model, int* listed_count)
{
    std::vector<ModFeatureListItem> items;
    if (listed_count)
        *listed_count = 0;
    // The count is set to 0 before this test, so a caller gets a usable value on each way out.
    if (!model || !feature_page_offered(model->mod_provider))
        return items;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    const i32 n = p->feature_count(p->user);
    // With no features the selection returns to 0.
    if (n <= 0) {
        model->mod_feature_selected = 0;
        return items;
    }
    // Pulls the selection back after the list has shrunk: index 5 with three features left becomes
    // 2.
    if (model->mod_feature_selected >= n)
        model->mod_feature_selected = n - 1;
    int listed = 0;
    i32 first_listed = -1;
    bool selected_listed = false;
    // Ends the search text before it is read as a C string here and in search_keeps.
    model->mod_search[sizeof model->mod_search - 1] = '\0';
    for (i32 i = 0; i < n; ++i) {
        ModFeatureListItem item{i, {}};
        if (!p->feature_get(p->user, i, &item.feature))
            continue;
        mod_end_record(item.feature);
        if (!launcher_mod_feature_listed(p, &item.feature))
            continue;
        // Counted before the search is applied, so the result is the number of features that could
        // be shown and may exceed the size of the returned list.
        ++listed;
        if (first_listed < 0)
            first_listed = i;
        // This also comes before the search test, so a selected feature hidden by the search stays
        // selected and its details remain open.
        selected_listed = selected_listed || i == model->mod_feature_selected;
        if (model->mod_search[0] && !search_keeps(item.feature, model->mod_search))
            continue;
        items.push_back(item);
    }
    // Records that compare equal keep the provider's order, so their rows do not swap places
    // between frames.
    std::stable_sort(items.begin(), items.end(), [](const ModFeatureListItem& a, const ModFeatureListItem& b) {
        return mod_feature_less(a.feature, b.feature);
    });
    // A selection that is no longer listed moves to the top row as sorted. If the search hides
    // everything, it goes to the first listed feature in the provider's order instead.
    if (listed > 0 && !selected_listed)
        model->mod_feature_selected = items.empty() ? first_listed : items.front().index;
    if (listed_count)
        *listed_count = listed;
    return items;
}

void draw_mod_features(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model || !feature_page_offered(model->mod_provider))
        return;
    // The top row is drawn first because its controls can change the features and the search text;
    // the list is read from the provider afterwards and already reflects that.
    draw_top_row(model, theme);
    int listed = 0;
    const std::vector<ModFeatureListItem> items = mod_feature_list(model, &listed);
    draw_feature_list(model, theme, items, listed);
    ImGui::SameLine();
    // Drawn after the list, so a row clicked in this frame shows its details at once.
    draw_feature_details(model, theme, listed);
}

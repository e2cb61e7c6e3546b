// The mod pages' pieces: search match, author and source links, option editors, a feature option's row, a
// feature's diagnostics and the archive install.
#include "launcher/ui/mod_option_editors.h"
#include "launcher/mod_jobs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_records.h"
#include "launcher/ui/mod_resources.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/setup_pieces.h"
#include "launcher/ui/utf8_text.h"

namespace {

// The text, choice and integer editors share this column start and width, so their fields line up
// whatever the length of the label.
constexpr float k_option_control_x = 260.0f;
constexpr float k_option_control_w = 230.0f;
constexpr float k_help_wrap = 420.0f;

// Copies a fixed array out of a provider record. The read is bounded by N, so an array filled to
// its last byte without a terminator is still read within its limits, and the copy can be passed
// on as a C string.
template <size_t N>
std::string mod_field(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

// Draws the range from `begin` up to `end`; a null `end` means up to the terminator. The range
// form lets the author line draw slices of one string without copying them.
void author_muted(const LauncherTheme& theme, const char* begin, const char* end)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
    ImGui::TextUnformatted(begin, end);
    ImGui::PopStyleColor();
}

// The width applies only to the next item, so the caller must draw its control straight after this
// call. Aligning to the frame padding puts the label on the same baseline as the framed control.
void option_label_then_control(const char* label)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(k_option_control_x);
    ImGui::SetNextItemWidth(k_option_control_w);
}

}  // namespace

void mod_text_in(const LauncherThemeColor& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void mod_text_wrapped_in(const LauncherThemeColor& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    // A wrap position of 0 wraps at the right edge of the window's content area.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Does nothing unless the game uses a BIOS and at least one of the two verify callbacks is set; a
// null model is accepted.
void mod_refresh_bios(LauncherModel* model)
{
    if (model && model->uses_bios && (model->bios_verify || model->bios_verify_ex))
        launcher_model_refresh_bios_status(model);
}

// An empty query matches every package. The fields are joined by single spaces before the search,
// so a query may span two neighbours: name "Blue" with id "sky" matches "blue sky". Only ASCII
// letters are compared without regard to case.
bool mod_text_matches(const char* query, const TrenloLauncherCModPackage& package)
{
    if (!query || !*query)
        return true;
    const std::string text = mod_field(package.name) + " " + mod_field(package.id) + " " + mod_field(package.author) +
                             " " + mod_field(package.description);
    return ui_ascii_lowered(text).find(ui_ascii_lowered(query)) != std::string::npos;
}

// Draws the author text once from left to right, turning names that have an openable link into
// links. Each pass looks for the earliest such name at or after `at`, draws the plain text before
// it, then the link, and moves past it. For "Ann and Bob" with a link for Bob only, that gives the
// plain "Ann and " followed by the link "Bob".
void draw_linkified_mod_author(const char* author, const TrenloLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& theme)
{
    if (!author || !*author)
        return;
    const std::string text = author;
    author_muted(theme, "by: ", nullptr);
    ImGui::SameLine(0.0f, 0.0f);
    // At most eight links are read, whatever count is passed in; a zero or negative count leaves
    // the whole text plain.
    if (link_count > 8)
        link_count = 8;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int best_link = -1;
        std::string best_name;
        for (int i = 0; links && i < link_count; ++i) {
            const std::string name = mod_field(links[i].name);
            const std::string url = mod_field(links[i].url);
            // An empty name would be found at every position without moving `at` forward, so the
            // loop would never end. Names whose address cannot be opened stay plain text.
            if (name.empty() || !launcher_url_openable(url.c_str()))
                continue;
            const size_t found = text.find(name, at);
            // The strict comparison keeps the lower index when two names start at the same place.
            if (found != std::string::npos && found < best) {
                best = found;
                best_link = i;
                best_name = name;
            }
        }
        if (best_link < 0) {
            author_muted(theme, text.c_str() + at, text.c_str() + text.size());
            return;
        }
        if (best > at) {
            author_muted(theme, text.c_str() + at, text.c_str() + best);
            ImGui::SameLine(0.0f, 0.0f);
        }
        const std::string url = mod_field(links[best_link].url);
        setup_url_link(best_name.c_str(), url.c_str());
        at = best + best_name.size();
        // The next piece must continue on this line; after the last piece the line is left to end,
        // so the following item starts below.
        if (at < text.size())
            ImGui::SameLine(0.0f, 0.0f);
    }
}

void draw_mod_source_link(const char* label, const char* url, const LauncherTheme& theme)
{
    if (!url || !*url)
        return;
    // A source without its own label is shown under a general one, both as a link and as plain
    // text.
    const char* shown = label && *label ? label : launcher_i18n_text("Project page");
    author_muted(theme, launcher_i18n_text("Source: "), nullptr);
    ImGui::SameLine(0.0f, 0.0f);
    if (launcher_url_openable(url)) {
        setup_url_link(shown, url);
    } else {
        // Not a web address: named, never opened; the address itself says what it is.
        author_muted(theme, shown, nullptr);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", url);
    }
}

// Returns true only on the frame an edited field loses focus, with the new text in `out`; on other
// frames `out` is untouched.
bool draw_mod_text_option(const TrenloLauncherCModOption& option, char* out, size_t out_size)
{
    // The text being typed, kept per field from its activation to its end: one buffer shared by every field
    // would take the next field's value when the user moves from one field straight into another, and commit
    // that in place of what was typed. An idle field always shows the provider's value.
    static std::unordered_map<ImGuiID, std::array<char, 128>> typing;
    option_label_then_control(mod_field(option.label).c_str());
    // Resolved under the ids the caller has pushed, which is what keeps fields with the same
    // "##text" label apart in the map.
    const ImGuiID id = ImGui::GetID("##text");
    std::array<char, 128> idle{};
    auto it = typing.find(id);
    std::array<char, 128>& edit = it != typing.end() ? it->second : idle;
    if (it == typing.end())
        lm_copy_n(edit.data(), edit.size(), mod_field(option.value).c_str());
    ImGui::InputText("##text", edit.data(), edit.size());
    // On the activation frame the text still sits in the local buffer, which is gone after this
    // call; storing it lets the next frame carry on with it.
    if (ImGui::IsItemActivated() && it == typing.end())
        typing[id] = edit;
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        lm_copy_n(out, out_size, edit.data());
        committed = true;
    }
    // The entry goes whether or not the text changed, so an abandoned edit falls back to the
    // provider's value. This has to follow the commit above, because `edit` may refer to the entry
    // being erased.
    if (ImGui::IsItemDeactivated())
        typing.erase(id);
    return committed;
}

// The whole text must be one decimal number that fits 64 bits. Empty text, "12abc" and an
// overflowing number all give the option's minimum.
s64 mod_integer_option_start(const TrenloLauncherCModOption& option)
{
    const std::string text = mod_field(option.value);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return option.min;
    return v;
}

namespace {

// Steps of 0, 1 or below zero all count as 1, which also keeps the remainder in the commit from
// dividing by zero.
s64 integer_step(const TrenloLauncherCModOption& option) { return option.step < 2 ? 1 : option.step; }

s64 integer_clamp(const TrenloLauncherCModOption& option, s64 v)
{
    if (v > option.max)
        v = option.max;
    // The minimum is tested last, so it wins if the bounds are the wrong way round.
    if (v < option.min)
        v = option.min;
    return v;
}

}  // namespace

// Clamps the value, then rounds it down to the nearest whole step counted from the minimum. With
// minimum 5, maximum 20 and step 4, an entry of 30 clamps to 20; the distance 15 leaves a
// remainder of 3, so the result is 17. The maximum itself is therefore reachable only when it lies
// on a step.
s64 mod_integer_option_commit(const TrenloLauncherCModOption& option, s64 value)
{
    const s64 v = integer_clamp(option, value);
    // Unsigned arithmetic: the distance from the minimum can exceed the signed range for extreme bounds.
    const u64 distance = static_cast<u64>(v) - static_cast<u64>(option.min);
    const u64 step = static_cast<u64>(integer_step(option));
    return static_cast<s64>(static_cast<u64>(v) - distance % step);
}

// Typing changes only the kept state; `out` is written when an edit ends or a button is pressed,
// and the function then returns true. The value typed in between may lie outside the bounds, since
// the commit is what clamps it and puts it on a step.
bool draw_mod_integer_option(const TrenloLauncherCModOption& option, char* out, size_t out_size)
{
    struct EditState {
        s64 value = 0;
        std::string text;
    };
    static std::unordered_map<ImGuiID, EditState> edits;
    option_label_then_control(mod_field(option.label).c_str());
    const ImGuiID id = ImGui::GetID("##integer");
    EditState& state = edits[id];
    const std::string text = mod_field(option.value);
    // Reloads only when the provider's text differs from the text last seen. Reloading each frame
    // would overwrite a number while it is being typed.
    if (state.text != text) {
        state.value = integer_clamp(option, mod_integer_option_start(option));
        state.text = text;
    }
    // The field and its -/+ buttons are drawn apart, not by InputScalar's own step buttons: in this Dear ImGui
    // those mark an edit typed into the field under the buttons' identifier, which its checks abort on.
    const s64 step = integer_step(option);
    const float button = ImGui::GetFrameHeight();
    const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    // The group makes the field and both buttons count as one item, so the caller's hover test
    // after this call covers all three.
    ImGui::BeginGroup();
    // The two buttons and their gaps come out of the shared width: with a button of 20 and a gap
    // of 4, the field gets 230 - 48 = 182. The floor of 1 matters because Dear ImGui gives zero
    // and negative widths another meaning.
    ImGui::SetNextItemWidth(std::max(1.0f, k_option_control_w - 2.0f * (button + gap)));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &state.value, nullptr, nullptr, "%lld");
    bool commit = ImGui::IsItemDeactivatedAfterEdit();
    s64 stepped = 0;
    ImGui::SameLine(0.0f, gap);
    // A step that would overflow 64 bits leaves the value alone and commits nothing. A step that
    // only passes a bound is accepted here and pulled back by the commit.
    if (ImGui::Button("-", ImVec2(button, button)) && !__builtin_sub_overflow(state.value, step, &stepped)) {
        state.value = stepped;
        commit = true;
    }
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("+", ImVec2(button, button)) && !__builtin_add_overflow(state.value, step, &stepped)) {
        state.value = stepped;
        commit = true;
    }
    ImGui::EndGroup();
    if (!commit)
        return false;
    state.value = mod_integer_option_commit(option, state.value);
    std::snprintf(out, out_size, "%lld", static_cast<long long>(state.value));
    // Remembering the committed text prevents a reload once the provider returns the same text. If
    // the provider keeps its old value instead, the texts differ on the next frame and the field
    // goes back to it.
    state.text = out;
    return true;
}

bool mod_option_reads_true(const char* value)
{
    if (!value)
        return false;
    if (std::strcmp(value, "1") == 0)
        return true;
    const char* word = "true";
    // A shorter value such as "tru" fails at its terminator, so the loop never reads past its end.
    for (; *word; ++word, ++value)
        if (ui_ascii_lower(*value) != *word)
            return false;
    // Anything left after the word, even a space, makes the value false.
    return *value == '\0';
}

// Opens the tooltip without testing for hover, so the caller must have done that.
void mod_option_help_tooltip(const char* help)
{
    if (!help || !*help)
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(k_help_wrap);
    ImGui::TextUnformatted(help);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Chooses the editor by type: 3 is text, 1 a choice list, 0 a checkbox, and any other number the
// integer editor. The result is true only when the user has made a change, with the new value in
// `out`.
bool draw_mod_option_control(const TrenloLauncherCModOption& option, const ModChoiceReader& choice_at, char* out,
                             size_t out_size)
{
    const std::string label = mod_field(option.label);
    const std::string value = mod_field(option.value);
    // Until an editor writes to it, `out` holds the current value, so it is readable even when the
    // result is false.
    lm_copy_n(out, out_size, value.c_str());
    if (option.type == 3)
        return draw_mod_text_option(option, out, out_size);
    if (option.type == 1) {
        option_label_then_control(label.c_str());
        // The stored value itself is the preview when no readable choice matches it, so a value
        // that is no longer on the list stays visible.
        std::string preview = value;
        for (i32 i = 0; i < option.choice_count; ++i) {
            TrenloLauncherCModChoice c{};
            if (!choice_at(i, &c))
                continue;
            mod_end_record(c);
            if (value == c.value) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        bool changed = false;
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (i32 i = 0; i < option.choice_count; ++i) {
                TrenloLauncherCModChoice c{};
                if (!choice_at(i, &c))
                    continue;
                mod_end_record(c);
                const bool current = value == c.value;
                // The index keeps two choices with the same label apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
                    // Picking the current choice again is reported as a change too.
                    lm_copy_n(out, out_size, c.value);
                    changed = true;
                }
                if (current)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        return changed;
    }
    if (option.type != 0)
        return draw_mod_integer_option(option, out, out_size);
    // Shown as the mod will read it: a "TRUE" or "1" written by hand is on. A click writes the canonical word.
    bool on = mod_option_reads_true(value.c_str());
    if (!ImGui::Checkbox(label.c_str(), &on))
        return false;
    lm_copy_n(out, out_size, on ? "true" : "false");
    return true;
}

// Draws one option and passes a change to the provider at once as text. The option's id is pushed
// so that the editors' fixed labels become distinct identifiers; two features with equal option
// ids need a further id from the caller.
void draw_mod_feature_option(LauncherModel* model, const TrenloLauncherCModFeature& feature,
                             const TrenloLauncherCModOption& option)
{
    if (!model)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    const std::string key = mod_field(option.id);
    const std::string package = mod_field(feature.package_id);
    const std::string id = mod_field(feature.id);
    ImGui::PushID(key.c_str());
    char buffer[128];
    const bool disabled = option.disabled != 0;
    if (disabled)
        ImGui::BeginDisabled();
    const ModChoiceReader choice_at = [&](i32 i, TrenloLauncherCModChoice* c) {
        // A missing callback reads as a failure for each index, so the list opens empty and the
        // preview shows the raw value.
        return p && p->feature_choice_get &&
               p->feature_choice_get(p->user, package.c_str(), id.c_str(), key.c_str(), i, c) != 0;
    };
    const bool changed = draw_mod_option_control(option, choice_at, buffer, sizeof buffer);
    // A disabled widget reports no hovering once its block ends; read it inside.
    const bool hovered = !disabled && ImGui::IsItemHovered();
    if (disabled)
        ImGui::EndDisabled();
    if (hovered)
        mod_option_help_tooltip(mod_field(option.description).c_str());
    if (changed && !disabled) {
        // A provider without a setter is treated like one that refuses the value: the error is
        // noted on the model.
        if (!p || !p->feature_set_option ||
            !p->feature_set_option(p->user, package.c_str(), id.c_str(), key.c_str(), buffer))
            mod_note_error(model);
        mod_refresh_bios(model);
    }
    ImGui::PopID();
}

// Shows the feature's own message first, which needs no provider, then the provider's list of
// findings if it can give one. The heading appears only when the reported count is above zero.
void draw_mod_feature_diagnostics(const TrenloLauncherCModProvider* provider, const LauncherTheme& theme,
                                  const TrenloLauncherCModFeature& feature)
{
    const std::string problem = mod_field(feature.diagnostic);
    if (!problem.empty()) {
        ImGui::Spacing();
        // The flag chooses only the colour; text without it is still shown, muted.
        mod_text_wrapped_in(feature.has_diagnostic ? theme.warn : theme.text_muted, problem.c_str());
    }
    const TrenloLauncherCModProvider* p = provider;
    if (!p || !p->diagnostic_count || !p->diagnostic_get)
        return;
    const std::string package = mod_field(feature.package_id);
    const std::string id = mod_field(feature.id);
    const i32 n = p->diagnostic_count(p->user, package.c_str(), id.c_str());
    if (n <= 0)
        return;
    ImGui::Spacing();
    mod_text_in(theme.accent, "Validation");
    ImGui::Separator();
    for (i32 i = 0; i < n; ++i) {
        TrenloLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, package.c_str(), id.c_str(), i, &d))
            continue;
        ImGui::PushID(i);
        mod_text_wrapped_in(d.severity == 2 ? theme.warn : theme.text_muted, mod_field(d.message).c_str());
        const std::string resource = mod_field(d.code);
        const std::string other_package = mod_field(d.related_package);
        const std::string other_feature = mod_field(d.related_feature);
        if (!resource.empty())
            ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "Resource: %s", resource.c_str());
        // With package "a" and feature "b" this reads "a / b", and without a package just "b". A
        // related package without a feature is not shown.
        if (!other_feature.empty())
            ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "Also involved: %s%s%s", other_package.c_str(),
                               other_package.empty() ? "" : " / ", other_feature.c_str());
        ImGui::PopID();
    }
}

// The callback keeps the bare model pointer, so the model must outlive whatever holds the
// callback. It tries the worker first and falls back to a blocking install when none was started;
// a failed or absent install callback is noted as an error.
std::function<void(const char* path)> mod_install_callback(LauncherModel* model)
{
    return [model](const char* path) {
        if (!path || !model)
            return;
        // A provider that reports its progress installs on a worker; the mods view shows how far it is.
        if (mod_install_start(model, path))
            return;
        const TrenloLauncherCModProvider* p = model->mod_provider;
        if (p && p->install && p->install(p->user, path))
            lm_copy_text(model->mod_status,
                         launcher_i18n_text("Package installed. Changes apply when you press PLAY."));
        else
            mod_note_error(model);
    };
}

namespace {

const char* install_extension(const TrenloLauncherCModProvider* p)
{
    return p && lm_has_text(p->archive_extension) ? p->archive_extension : ".daduzi";
}

}  // namespace

void mod_install_label(const TrenloLauncherCModProvider* provider, char* out, size_t out_size)
{
    std::snprintf(out, out_size, "%s %s", launcher_i18n_text("Install"), install_extension(provider));
}

// Draws either the running install's cancel button and progress or the button that starts one, so
// this place offers no second install meanwhile. The model must not be null.
void mod_draw_install(LauncherModel* model)
{
    std::string installing;
    u64 written = 0, total = 0;
    if (mod_install_running(model, &installing, &written, &total)) {
        // The install runs on a worker: the window draws on, with how far it is and a way to stop it.
        if (ImGui::Button(launcher_i18n_text("Cancel install")))
            mod_install_cancel(model);
        ImGui::SameLine();
        char overlay[160];
        // Shifting by 20 turns bytes into whole MiB, rounded down: 5767168 bytes, or 5.5 MiB,
        // shows as 5.
        std::snprintf(overlay, sizeof overlay, "%s: %llu of %llu MiB", installing.c_str(),
                      static_cast<unsigned long long>(written >> 20), static_cast<unsigned long long>(total >> 20));
        // A total of zero keeps the bar empty instead of dividing by zero.
        const float done = total ? static_cast<float>(static_cast<double>(written) / static_cast<double>(total)) : 0.0f;
        ImGui::ProgressBar(done, ImVec2(300.0f, 0.0f), overlay);
        return;
    }
    char install[96];
    mod_install_label(model->mod_provider, install, sizeof install);
    if (ImGui::Button(install))
        mod_request_install(model);
}

// Only asks for a file; the install itself happens in the callback given to the picker.
void mod_request_install(LauncherModel* model)
{
    if (!model)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    const char* description =
        p && lm_has_text(p->archive_description) ? p->archive_description : "Kivrel mod package (.daduzi)";
    // Packages are ZIP archives: one the modder zipped by hand, named ".zip", installs as well.
    std::vector<std::string> patterns = {std::string("*") + install_extension(p)};
    // With the default extension the picker gets "*.daduzi" and "*.zip"; a provider whose
    // extension is already ".zip" gets that pattern once.
    if (patterns.front() != "*.zip")
        patterns.push_back("*.zip");
    ui_pick_file(model, launcher_i18n_text("Install Mod Package"), patterns, description, mod_install_callback(model));
}

// The save panel of the dashboard: one card per memory-card slot (picture, Enabled box, file name, the 15
// directory blocks, Browse and New) and the quick-mods card, laid out in 300-wide columns; on consoles
// without memory cards, the save row alone.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/page_features.h"
#include "launcher/ui/panel_game.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/save_layout.h"

#include <cstring>
#include <filesystem>

namespace {

// Preferred card width in pixels; save_grid_for goes below it only when a single column is
// narrower than this.
constexpr float k_card_w = 300.0f;
constexpr float k_quick_mods_h = 250.0f;

// Draws slot s from the top down: picture with the texts beside it, block gauge, then the two
// buttons. With fill, the picture grows and the buttons move to the bottom of the card.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& theme, int s, bool fill)
{
    const ImVec2 origin = ImGui::GetCursorPos();
    // Read once before the checkbox, so a click changes the model now but the card's colours and
    // fading only on the next draw.
    const bool enabled = m->settings.memcard_enabled[s] != 0;
    const u32 mask = launcher_model_memcard_blocks_used(m, s);
    const int used = save_blocks_used(mask);
    const float cw = ImGui::GetContentRegionAvail().x;
    float g = 108.0f;
    // The factor 1.108108 is the inverse of the 0.902439 below, so the first limit keeps the
    // placeholder's width to half the card. The second leaves 110 pixels for what lies under the
    // picture. With cw 280 and 400 pixels of height, min(155.1, 290) gives g = 155.1 and a width
    // of about 140.
    if (fill)
        g = std::clamp(std::min(cw * 0.5f * 1.108108f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f, 200.0f);
    float pic_w = 0.902439f * g;
    if (g_memcard.name && g_memcard.height > 0) {
        pic_w = g * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.name)), ImVec2(pic_w, g));
    } else {
        // Without a texture, an empty item of the default proportions holds the picture's place.
        ImGui::Dummy(ImVec2(pic_w, g));
    }
    const float x = origin.x + pic_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(x, origin.y));
    bool on = enabled;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on))
        launcher_model_toggle_memcard(m, s);
    const float name_y = origin.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(x, name_y));
    char name[40];
    save_card_name(m->settings.memcard_path[s], s, name, sizeof name);
    ImGui::TextColored(launcher_theme_vec4(enabled ? theme.accent : theme.text_muted), "%s", name);
    ImGui::SetCursorPos(ImVec2(x, name_y + ImGui::GetTextLineHeight() + 6.0f));
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%d / 15", used);

    // Everything from the gauge down fades with a disabled card, its buttons included.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + g + 14.0f));
    // Multiplying by the current alpha keeps any fade already in force. Only the look changes: the
    // buttons of a disabled card still respond.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // Fifteen squares have 14 gaps of 4 pixels, hence the 56. At cw 280 a square is about 14.9
    // wide; the cap of 18 is reached from cw 326.
    const float l = std::min(18.0f, (cw - 56.0f) / 15.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Draw-list shapes ignore the style's alpha, so it is read after the push and passed in with
    // each colour.
    const float alpha = ImGui::GetStyle().Alpha;
    for (int j = 0; j < 15; ++j) {
        const ImVec2 a(at.x + static_cast<float>(j) * (l + 4.0f), at.y);
        const ImVec2 b(a.x + l, a.y + l);
        // Block j sits at bit j + 1; bit 0 stands for no block here, as in save_blocks_used.
        const bool in_use = (mask >> (j + 1)) & 1u;
        draw->AddRectFilled(a, b, launcher_theme_u32(in_use ? theme.accent : theme.button, alpha), 3.0f);
        draw->AddRect(a, b, launcher_theme_u32(theme.border, alpha), 3.0f, 0, 1.0f);
    }
    // Drawing through the draw list does not move the cursor, so the gauge's area has to be
    // reserved by hand.
    ImGui::Dummy(ImVec2(15.0f * l + 56.0f, l));
    // With fill, the spacer takes all remaining height but the buttons' 32 pixels, and never less
    // than 16.
    ImGui::Dummy(ImVec2(0, fill ? std::max(ImGui::GetContentRegionAvail().y - 32.0f, 16.0f) : 16.0f));
    const float bw = (cw - theme.space_s) / 2.0f;
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(bw, 32)))
        ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                     [m, s](const char* path) {
                         if (path)
                             launcher_model_set_memcard_path(m, s, path);
                     });
    ImGui::SameLine(0, theme.space_s);
    if (ImGui::Button(launcher_i18n_text("New"), ImVec2(bw, 32))) {
        PickRequest request;
        request.kind = 1;
        request.title = "Create new memory card";
        request.patterns = {"*.mcd", "*.mcr", "*.mc"};
        request.description = "PS1 memory card (.mcd)";
        request.start_path = save_new_card_proposal(m, s);
        // The model pointer and slot are captured by value, so the callback relies on no local of
        // this function. A null path creates nothing.
        request.callback = [m, s](const char* path) {
            if (path)
                save_new_card(m, s, path);
        };
        ui_pick(m, std::move(request));
    }
    ImGui::PopStyleVar();
}

void draw_quick_mods(LauncherModel* m)
{
    eyebrow_tracked(launcher_i18n_text("Quick Mods"));
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable)
        return;
    // The loop below runs over this local copy, so change_mod_feature can be called in the middle
    // of it without disturbing the iteration.
    std::vector<TrenloLauncherCModFeature> features;
    const i32 count = p->feature_count(p->user);
    for (i32 j = 0; j < count; ++j) {
        TrenloLauncherCModFeature f{};
        if (p->feature_get(p->user, j, &f) && f.quick && launcher_mod_feature_listed(p, &f))
            features.push_back(f);
    }
    // The provider fills fixed-size arrays, while PushID and the %s formats read up to a
    // terminator, so one is forced into the last byte of each.
    for (TrenloLauncherCModFeature& f : features)
        f.name[sizeof f.name - 1] = f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] =
            f.group[sizeof f.group - 1] = f.diagnostic[sizeof f.diagnostic - 1] = '\0';
    // Stable, so features that compare equal keep the provider's order.
    std::stable_sort(features.begin(), features.end(), mod_feature_less);
    // Dear ImGui does not report disabled items as hovered or clicked by default, so a blocked
    // list offers neither toggles nor tooltips.
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    for (const TrenloLauncherCModFeature& f : features) {
        // The package id is pushed as well, so equal feature ids in two packages do not clash.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        bool changed = ImGui::Checkbox("##enabled", &on);
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::TextWrapped("%s", f.name[0] ? f.name : f.id);
        // The name is a separate text item so that it can wrap; clicking it acts like clicking the
        // box and requests the opposite of the stored state.
        if (ImGui::IsItemClicked()) {
            on = !(f.enabled != 0);
            changed = true;
        }
        hovered = hovered || ImGui::IsItemHovered();
        if (changed)
            change_mod_feature(m, f, on);
        if (hovered) {
            if (f.has_diagnostic && f.diagnostic[0])
                ImGui::SetTooltip("%s", f.diagnostic);
            else if (m->mod_status[0])
                ImGui::SetTooltip("%s", m->mod_status);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
}

}  // namespace

// Counts bits 1 to 15 only: a mask of 0x000B has bits 0, 1 and 3 set and gives 2.
int save_blocks_used(u32 mask)
{
    int n = 0;
    for (int b = 1; b <= 15; ++b)
        n += (mask >> b) & 1u;
    return n;
}

// A null or empty path, or one ending in a separator, has no file name and yields the translated
// slot title, numbered from 1. Longer names are cut to fit size.
void save_card_name(const char* path, int slot, char* out, size_t size)
{
    const char* base = path_file_name(path ? path : "");
    if (*base)
        std::snprintf(out, size, "%s", base);
    else
        std::snprintf(out, size, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
}

// n cards need n widths and n - 1 gaps, so one spacing is added to the width before dividing.
// Width 700 with spacing 10 gives 710 / 310, so 2 columns. Width 250 gives 0, raised to 1; the
// card then shrinks to 250 and the second pass yields 1 column. For a positive card count the
// result is at least 1, which panel_save_draw needs for its modulo.
SaveGrid save_grid_for(float width, float spacing, int cards)
{
    SaveGrid grid{};
    const int c = static_cast<int>((width + spacing) / (spacing + k_card_w));
    const int first = cards < c ? cards : std::max(c, 1);
    grid.card_w = (first == 1 && width < k_card_w) ? width : k_card_w;
    const int c2 = static_cast<int>((width + spacing) / (spacing + grid.card_w));
    grid.columns = cards < c2 ? cards : std::max(c2, 1);
    return grid;
}

// Prefers the folder of the slot's own card, then the other slot's; with neither, the result is a
// bare file name. The slot must be 0 or 1, because 1 - slot is used as an index. Serial "ABCD-123"
// and slot 0 give "ABCD-123_card1.mcd".
std::string save_new_card_proposal(const LauncherModel* m, int slot)
{
    namespace fs = std::filesystem;
    fs::path folder;
    for (int s : {slot, 1 - slot})
        if (folder.empty() && m->settings.memcard_path[s][0])
            folder = fs::path(m->settings.memcard_path[s]).parent_path();
    // The bounded length also copes with a serial that fills its array without a terminator.
    const std::string serial(m->disc_serial, strnlen(m->disc_serial, sizeof m->disc_serial));
    const std::string name =
        (serial.empty() ? std::string() : serial + "_") + "card" + std::to_string(slot + 1) + ".mcd";
    return (folder / name).string();
}

// Only a format failure writes error_text; any other result leaves it untouched and is just
// returned. The path must not be null, since it is printed with %s.
int save_new_card(LauncherModel* m, int slot, const char* path)
{
    const int result = launcher_model_new_memcard(m, slot, path);
    if (result == LAUNCHER_MEMCARD_FORMAT_FAILED)
        std::snprintf(m->error_text, sizeof m->error_text, "kivrel: could not create a memory card at %s", path);
    return result;
}

void panel_save_draw(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m->profile || !m->profile->disc_based) {
        ui_grow_child_begin("save", 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
        eyebrow_tracked(launcher_i18n_text("SAVES"));
        draw_save_row(m, theme);
        ui_grow_child_end("save", true);
        return;
    }
    const float s = theme.space_s;
    const int slots = 2;
    const int n = slots + (m->quick_mods_card ? 1 : 0);
    const SaveGrid grid = save_grid_for(ImGui::GetContentRegionAvail().x, s, n);
    // At 180 pixels or less there is no room to stretch, so the cards fall back to their unfilled
    // layout.
    if (ImGui::GetContentRegionAvail().y <= 180.0f)
        g_save_fill_h = false;
    const bool fill = g_save_fill_h;
    for (int i = 0; i < n; ++i) {
        // With 2 columns and 3 cards, card 1 joins card 0's row and card 2 starts a new row below
        // a gap.
        if (i % grid.columns != 0)
            ImGui::SameLine(0, s);
        else if (i > 0)
            ImGui::Dummy(ImVec2(0, s));
        const bool quick = i >= slots;
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const float outer_h = quick ? k_quick_mods_h : (fill ? ImGui::GetContentRegionAvail().y : 0.0f);
        ui_grow_child_begin(outer, grid.card_w, outer_h, false, ImGuiWindowFlags_NoScrollbar);
        // Popped straight after the outer child begins, so that the inner one gets the normal
        // background.
        ImGui::PopStyleColor();
        const bool fixed = quick || fill;
        const ImGuiWindowFlags inner_flags =
            fixed ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : ImGuiWindowFlags_NoScrollbar;
        ui_grow_child_begin(inner, 0.0f, fixed ? ImGui::GetContentRegionAvail().y : 0.0f, true, inner_flags);
        ImGui::PushID(i);
        if (quick)
            draw_quick_mods(m);
        else
            draw_memcard_slot(m, theme, i, fill);
        ImGui::PopID();
        // Each end call repeats its begin call's id and passes true only where the height was left
        // at 0, so the two conditions must change together.
        ui_grow_child_end(inner, !fixed);
        ui_grow_child_end(outer, outer_h <= 0.0f);
    }
    // The request to fill lasts for one draw and must be set again before the next.
    g_save_fill_h = false;
}

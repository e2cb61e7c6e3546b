/*
 * Draws the launcher's game panel each frame: cover art, the check's verdict or the ROM headline,
 * file details, the Browse buttons, warnings, the MSU-1 offer and the password and save rows.
 * panel_game_draw reads the model, first adds up the height the lower parts need, gives the cover
 * what is left, then calls the helpers from top to bottom. Button clicks go straight to
 * launcher_model_* calls or to a file picker whose callback makes such a call later. Disc games
 * take their covers from g_artwork, which is refilled when the disc serial changes, while other
 * games use g_boxart. State that must outlive a frame sits in g_artwork and in the two password
 * edit variables.
 */
#include "launcher/ui/panel_game.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "launcher/file_picker.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/model_media.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/artwork.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/utf8_text.h"

ArtworkGallery g_artwork;
// Gallery covers are loaded and freed through these two pointers, so a replacement has to swap
// both: a texture made by one loader goes back through the matching free.
LauncherTexture (*g_cover_texture_load)(const char* path) = launcher_texture_load;
void (*g_cover_texture_free)(LauncherTexture* texture) = launcher_texture_free;

// Frees the textures before dropping the list that holds their names. Clearing the key as well
// makes the next draw with a different serial scan again.
void ArtworkGallery::clear()
{
    for (LauncherTexture& t : textures)
        g_cover_texture_free(&t);
    textures.clear();
    files.clear();
    key.clear();
    index = 0;
    // A modal popup given a false open flag is closed by ImGui, so an enlarged cover does not stay
    // up over a gallery that has been replaced.
    open = false;
}

namespace {

// The "failed" verdict is the same red on every theme.
const ImVec4 k_failed_red(0.945f, 0.322f, 0.322f, 1.0f);

ImVec4 col(const LauncherThemeColor& c) { return launcher_theme_vec4(c); }
// GetColorU32 also applies the style's current alpha, so shapes drawn through the draw list fade
// together with ordinary widgets.
ImU32 col32(const LauncherThemeColor& c) { return ImGui::GetColorU32(launcher_theme_vec4(c)); }

// A texture counts only with a name and a positive size; the scale and aspect divisions below rely
// on this check.
bool usable(const LauncherTexture& t) { return t.name != 0 && t.width > 0 && t.height > 0; }

ImTextureID texture_id(const LauncherTexture& t)
{
    // The name is widened to pointer size first, so that the cast to the ImGui handle does not
    // change the width of the value.
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.name));
}

// Without a profile, or with any disc_based value other than 1, the game gets the cartridge
// layout.
bool disc_system(const LauncherModel* m) { return m->profile && m->profile->disc_based == 1; }

bool two_slots(const LauncherModel* m) { return launcher_model_disc_count(m) >= 2; }

// Null doubles as "this game uses no BIOS", so callers test the result before they ask whether one
// is missing.
const char* bios_noun(const LauncherModel* m) { return m->uses_bios ? "BIOS" : nullptr; }

// Either path is enough to show the password row; panel_game_draw and draw_save_row both ask here
// so that the reserved height and the drawn row agree.
bool password_offered(const LauncherModel* m) { return m->password_text_path[0] || m->password_save_path[0]; }

// The patterns the Browse buttons offer: the console profile's, else none.
struct Patterns {
    const char* const* list = nullptr;
    int count = 0;
    const char* filter = nullptr;
};

// All three fields are set together or not at all. The pointers are borrowed from the profile, so
// nothing here is to be freed.
Patterns browse_patterns(const LauncherModel* m)
{
    Patterns p;
    if (m->profile && m->profile->picker_patterns && m->profile->picker_pattern_count > 0) {
        p.list = m->profile->picker_patterns;
        p.count = m->profile->picker_pattern_count;
        p.filter = m->profile->picker_label;
    }
    return p;
}

// Measures text with the current font, wrapped at the width it will be drawn with; the height
// reserved for a message is right only if both widths match.
float wrapped_height(const char* text, float width) { return ImGui::CalcTextSize(text, nullptr, false, width).y; }

// Fills g_artwork for the current serial. files and textures are appended together, so one index
// serves both.
void rebuild_gallery(const LauncherModel* m)
{
    g_artwork.clear();
    // The key is set after clear(), which empties it, and before the scan. A folder without usable
    // pictures is therefore remembered too and not scanned again on every frame.
    g_artwork.key = m->disc_serial;
    const char* own = m->game ? m->game->regional_artwork_path : nullptr;
    // A game's own artwork folder replaces the shared root; the two are not searched together.
    const std::filesystem::path root = own && *own ? std::filesystem::path(own) : launcher_artwork::root(asset(""));
    unsigned long long pixels = 0;
    for (const std::filesystem::path& file : launcher_artwork::scan(root, m->disc_serial)) {
        LauncherTexture t = g_cover_texture_load(file.string().c_str());
        if (!usable(t))
            continue;
        // Widened before multiplying: 50000 by 50000 is 2,500,000,000, which does not fit a 32-bit
        // int.
        const unsigned long long size =
            static_cast<unsigned long long>(t.width) * static_cast<unsigned long long>(t.height);
        // A picture over the remaining budget is freed and skipped, but the scan goes on, so a
        // smaller one after it can still be taken.
        if (pixels + size > k_gallery_pixel_budget) {
            g_cover_texture_free(&t);
            continue;
        }
        pixels += size;
        g_artwork.files.push_back(file.string());
        g_artwork.textures.push_back(t);
    }
}

void draw_cover_gallery(const LauncherModel* m, float hero_h, float w)
{
    // The scan and the texture loads happen inside this draw call, on the first frame that shows a
    // new serial.
    if (g_artwork.key != m->disc_serial)
        rebuild_gallery(m);
    const unsigned count = static_cast<unsigned>(g_artwork.textures.size());
    // With no gallery pictures the single g_boxart stands in; the blank card and the note appear
    // only when that is unusable too.
    if (count == 0 && !usable(g_boxart)) {
        hero_boxart_centered(LauncherTexture{}, hero_h, w);
        ImGui::TextDisabled("%s", launcher_i18n_text("No readable cover images in this folder."));
        return;
    }
    // Keeps the index in range before it is used below. With an empty gallery the limit is 1, so
    // the index stays 0.
    if (g_artwork.index >= std::max(count, 1u))
        g_artwork.index = 0;
    const LauncherTexture picture = count ? g_artwork.textures[g_artwork.index] : g_boxart;
    const float frame_h = ImGui::GetFrameHeight();
    // Room kept on each side for an arrow button. With w 300 and a frame height of 20, e is 24 and
    // the picture gets 252; with fewer than two pictures it gets the full width.
    const float e = count >= 2 ? frame_h + 4 : 0;
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::SetCursorPosX(top.x + e);
    if (artwork_image_button(picture, std::max(w - 2 * e, 1.0f), hero_h, "##enlarge_cover")) {
        // The flag goes up together with the popup, since BeginPopupModal below would close a
        // popup whose flag is still false. The popup's name has to be the same in both calls,
        // because ImGui finds it by that name.
        g_artwork.open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Click to enlarge"));
    const ImVec2 after = ImGui::GetCursorPos();
    if (count >= 2) {
        // The cursor goes back up to set the arrows beside the picture, at half the hero height,
        // after the picture has already been laid out.
        ImGui::SetCursorPos(ImVec2(top.x, top.y + hero_h / 2));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g_artwork.index = (g_artwork.index + count - 1) % count;
        ImGui::SetCursorPos(ImVec2(top.x + w - frame_h, top.y + hero_h / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
            g_artwork.index = (g_artwork.index + 1) % count;
        // The next row starts below the whole hero area even when the picture is shorter. For a
        // top of 10, hero_h of 300 and a picture ending at 200 it starts at 310, clear of the
        // arrows.
        ImGui::SetCursorPos(ImVec2(top.x, std::max(after.y, top.y + hero_h)));
        ImGui::TextDisabled("%u / %u", g_artwork.index + 1, count);
    } else {
        ImGui::SetCursorPos(ImVec2(top.x, std::max(after.y, top.y + hero_h)));
    }
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Applied only when the popup appears, so a size the user drags it to is kept while it is
    // open.
    ImGui::SetNextWindowSize(ImVec2(view->Size.x * 0.8f, view->Size.y * 0.85f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.open, ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // Read again rather than reusing picture, because an arrow click above may have changed
        // the index in this frame.
        const LauncherTexture large = count ? g_artwork.textures[g_artwork.index] : g_boxart;
        // Two rows with spacing are held back below the picture for the Close button. The click
        // result is ignored here.
        artwork_image_button(large, avail.x, std::max(avail.y - 2 * ImGui::GetFrameHeightWithSpacing(), 1.0f),
                             "##large_cover");
        if (ImGui::Button(launcher_i18n_text("Close"))) {
            g_artwork.open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void draw_rom_headline(LauncherModel* m, const LauncherTheme& theme, float w)
{
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const bool verified = launcher_model_rom_verified(m);
    const float line_h = ImGui::GetTextLineHeight();
    const float text_w = ImGui::CalcTextSize(headline).x;
    // Centres the mark, the 6 pixel gap and the text as one group. A headline wider than w starts
    // at the left edge instead of being pushed outside it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - (text_w + line_h + 6)) / 2));
    state_mark(verified, theme);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(col(verified ? theme.ok : theme.warn), "%s", headline);
    if (m->rom_message[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, col(theme.text_muted));
        // The wrap position is an x within the window, not a width, hence the cursor's x plus w.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextUnformatted(m->rom_message);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        if (ImGui::SmallButton(launcher_i18n_text("Copy details"))) {
            char report[2048];
            launcher_model_rom_report(m, report, sizeof report);
            ImGui::SetClipboardText(report);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("Copy this file's checksums and the required ROM"));
    }
}

// Draws the main Browse button and, only when the desktop picker has failed or is not available,
// the reason and a second button for the built-in browser. A fixed path gets just a note and no
// button.
void draw_chooser(LauncherModel* m, const LauncherTheme& theme, float w)
{
    if (m->rom_path_fixed) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextDisabled(
            "%s",
            launcher_i18n_text("This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::PopTextWrapPos();
        return;
    }
    const char* noun = launcher_media_noun(m);
    // The number is used only for games with two or more discs. Zero, or any result below 1, gives
    // the label and title without a number.
    const int number = two_slots(m) ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
    char label[96];
    char title[96];
    if (number >= 1) {
        std::snprintf(label, sizeof label, "%s %s %d", launcher_i18n_text("Browse For"), launcher_i18n_text(noun),
                      number);
        std::snprintf(title, sizeof title, "Select %s %d", noun, number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Browse For"), launcher_i18n_text(noun));
        std::snprintf(title, sizeof title, "Select %s", noun);
    }
    const Patterns p = browse_patterns(m);
    if (ImGui::Button(label, ImVec2(w, 34)))
        request_rom_picker(m, title, p.list, p.count, p.filter, false);

    const char* why = nullptr;
    // An actual failure is reported ahead of a missing picker, so the message fits what the user
    // has just seen.
    if (g_native_picker_failed)
        why = "The desktop file picker could not run.";
    else if (!launcher_native_file_picker_available())
        why = "No desktop file picker (zenity/kdialog) found.";
    if (!why)
        return;
    ImGui::TextColored(col(theme.text_muted), "%s", launcher_i18n_text(why));
    char builtin[96];
    std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", launcher_i18n_text("Browse For"),
                  launcher_i18n_text(noun));
    if (ImGui::Button(builtin, ImVec2(w, 28))) {
        char plain_title[96];
        std::snprintf(plain_title, sizeof plain_title, "Select %s", noun);
        PickRequest request = rom_pick_request(m, plain_title, p.list, p.count, p.filter, false);
        // The callback runs after this function has returned, so it holds the model pointer by
        // value and the model must still exist then. A null path changes nothing.
        request.callback = [m](const char* path) {
            if (path)
                launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(request));
    }
}

// Draws the text as it stands, so a percent sign in a message is not read as a format. Both pushes
// are popped here, leaving the caller's style unchanged.
void wrapped(const char* text, const LauncherThemeColor& color, float w)
{
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Battery-save import and the password edit keep their text between frames.
char s_pw_buf[128];
// While this is true the row shows s_pw_buf instead of the model's password. The model changes
// only on Save; Cancel just drops the flag.
bool s_pw_editing = false;

}  // namespace

// Draws a tick or a cross whose points are fractions of the line height, so it follows the font
// size. With h at 20 the tick runs from (3.2, 10) through (8, 15.2) to (16.8, 4.8) within its
// square.
void state_mark(bool ok, const LauncherTheme& theme)
{
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, m = p.y + h / 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 c = col32(ok ? theme.ok : theme.warn);
    if (ok) {
        const ImVec2 pts[] = {ImVec2(x + 0.16f * h, m), ImVec2(x + 0.4f * h, m + 0.26f * h),
                              ImVec2(x + 0.84f * h, m - 0.26f * h)};
        draw->AddPolyline(pts, 3, c, 0, 2.0f);
    } else {
        draw->AddLine(ImVec2(x + 0.22f * h, m - 0.24f * h), ImVec2(x + 0.78f * h, m + 0.24f * h), c, 2.0f);
        draw->AddLine(ImVec2(x + 0.78f * h, m - 0.24f * h), ImVec2(x + 0.22f * h, m + 0.24f * h), c, 2.0f);
    }
    // Draw list calls do not move the cursor; this reserves the square so that the next item does
    // not land on top of the mark.
    ImGui::Dummy(ImVec2(h, h));
}

// Adds one row to the table the caller has open. The label is translated but the value is shown as
// given, with null shown as blank. show_mark needs a table with a third column, so the two-column
// "meta" table passes false.
void kv_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool ok)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(col(theme.text_muted), "%s", launcher_i18n_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    if (show_mark && ImGui::TableSetColumnIndex(2))
        state_mark(ok, theme);
}

void hero_boxart_centered(const LauncherTexture& texture, float height, float width)
{
    const LauncherTheme& theme = *g_th;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (usable(texture)) {
        // The smaller ratio fits the whole picture without distortion. A 400 by 600 cover in a 300
        // by 300 area gets min(0.75, 0.5) = 0.5, so it is drawn 200 by 300 and moved in by 50.
        const float scale = std::min(width / texture.width, height / texture.height);
        const ImVec2 size(texture.width * scale, texture.height * scale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) / 2);
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 b(a.x + size.x, a.y + size.y);
        draw->AddImageRounded(texture_id(texture), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
        draw->AddRect(a, b, col32(theme.border), 4, 0, 1);
        ImGui::Dummy(size);
        return;
    }
    // Without a picture a card is drawn, narrowed where the area is too. Everything on it is a
    // fraction of p, so it scales as a whole: a height of 300 and a width of 400 give a card of
    // 216 and p of about 112.
    const float card_w = std::min(width, 0.72f * height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - card_w) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 b(a.x + card_w, a.y + height);
    draw->AddRectFilled(a, b, col32(theme.bg_alt), 6);
    draw->AddRect(a, b, col32(theme.border), 6, 0, 1);
    // The cartridge's body in a dimmed accent, its tabs in the accent itself.
    const float p = 0.52f * card_w;
    const ImVec2 body(a.x + (card_w - p) / 2, a.y + (height - 1.04f * p) / 2);
    draw->AddRectFilled(body, ImVec2(body.x + p, body.y + 1.04f * p),
                        ImGui::GetColorU32(launcher_theme_vec4(theme.accent, 0.55f)), 0.1f * p);
    for (float at : {0.2f, 0.44f, 0.68f}) {
        const ImVec2 tab(body.x + at * p, body.y - 0.052f * p);
        draw->AddRectFilled(tab, ImVec2(tab.x + 0.12f * p, tab.y + 0.104f * p), col32(theme.accent), 0.03f * p);
    }
    draw->AddRectFilled(ImVec2(body.x + 0.16f * p, body.y + 0.312f * p),
                        ImVec2(body.x + p - 0.16f * p, body.y + 1.04f * p - 0.1664f * p), col32(theme.panel),
                        0.04f * p);
    ImGui::Dummy(ImVec2(card_w, height));
}

// Draws the picture scaled to fit and centred, then lays a button of the same size over it. That
// button is the last item on return, so the caller can ask about hovering; the result is true on
// the frame of a click.
bool artwork_image_button(const LauncherTexture& texture, float width, float height, const char* id)
{
    ImVec2 size(0, 0);
    if (width > 0 && height > 0 && texture.width > 0 && texture.height > 0) {
        const float scale = std::min(width / texture.width, height / texture.height);
        size = ImVec2(texture.width * scale, texture.height * scale);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(texture_id(texture), a, ImVec2(a.x + size.x, a.y + size.y));
    // An invisible button needs some size; a zero one reports no click.
    if (size.x <= 0 || size.y <= 0) {
        ImGui::Dummy(size);
        return false;
    }
    return ImGui::InvisibleButton(id, size);
}

// While the set-up wizard or its job's progress is up, the error is the wizard's to show, inside it.
bool panel_error_shown(const LauncherModel* m)
{
    // Without a build_tools_host the set-up and job flags are not considered. The height sum and
    // the drawing in panel_game_draw both use this test, so they cannot disagree.
    return m->error_text[0] && !(m->build_tools_host && (m->setup_active || m->job_running));
}

// Draws the centred verdict, then the disc combo, then the checklist. The verdict code counts only
// once a ROM is loaded; until then the neutral text and icon set here remain.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& theme, float width)
{
    const bool chosen = m->rom_loaded;
    const char* text = "No disc selected";
    LauncherTexture icon = g_verdict_none;
    ImVec4 color = col(theme.text_muted);
    if (chosen) {
        switch (m->disc_verdict) {
        case 1:
            text = "Disc verified", icon = g_verdict_ok, color = col(theme.ok);
            break;
        case 2:
            text = "Disc verified (warnings)", icon = g_verdict_warn, color = col(theme.warn);
            break;
        case 3:
            text = "Disc verification failed", icon = g_verdict_bad, color = k_failed_red;
            break;
        default:
            text = "Disc not recognized", icon = g_verdict_none, color = col(theme.warn);
            break;
        }
    }
    // The literals above are translation keys, so the translation comes before the width is
    // measured for centring.
    text = launcher_i18n_text(text);
    const float icon_h = ImGui::GetTextLineHeight() * 1.35f;
    // The width follows the icon's own proportions at a fixed height; without a usable icon a
    // square is assumed.
    const float icon_w = usable(icon) ? icon_h * icon.width / icon.height : icon_h;
    const float text_w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - (text_w + 6 + icon_w)) / 2));
    if (usable(icon))
        ImGui::Image(texture_id(icon), ImVec2(icon_w, icon_h));
    else if (chosen)
        state_mark(m->disc_verdict == 1, theme);
    else
        ImGui::Dummy(ImVec2(icon_h, icon_h));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(color, "%s", text);
    // Why the disc cannot be used, in the check's words: a missing track file, an unreadable image.
    if (chosen && m->disc_verdict == 3 && m->disc_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextWrapped("%s", m->disc_message);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 8));

    // The combo comes before the early return for a failed disc, so the user can still switch to
    // another disc after a failure.
    const int slots = launcher_model_disc_count(m);
    if (!m->rom_path_fixed && slots >= 2) {
        ImGui::TextColored(col(theme.text_muted), "%s", launcher_i18n_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int selected = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        // A negative selection shows an empty preview instead of asking for the label of a disc
        // that does not exist.
        if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
            for (int i = 0; i < slots; ++i) {
                // The index keeps the items apart for ImGui even if two discs carry the same
                // label.
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected))
                    launcher_model_select_disc(m, i);
                if (i == selected)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    // A disc that failed its check has no serial, region or header worth a mark: only the failure is shown.
    if (chosen && m->disc_verdict == 3)
        return;
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // The column widens when a translation of its longest expected label needs it, and is
        // never narrower than 96.
        const float key_w = std::max(ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18, 96.0f);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        if (chosen) {
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : "\xe2\x80\x94", theme, true, m->disc_serial[0] != 0);
            kv_row("Region", m->disc_region[0] ? m->disc_region : "\xe2\x80\x94", theme, true, m->disc_region[0] != 0);
            kv_row("ISO header", m->disc_identified ? "OK" : "Mismatch", theme, true, m->disc_identified);
        } else {
            kv_row("Serial", "\xe2\x80\x94", theme, false, false);
            kv_row("Region", "\xe2\x80\x94", theme, false, false);
            kv_row("ISO header", "\xe2\x80\x94", theme, false, false);
        }
        ImGui::EndTable();
    }
}

// Draws up to two rows: the password, when it is offered, and the battery save, when the game has
// one. Either can appear without the other.
void draw_save_row(LauncherModel* m, const LauncherTheme& theme)
{
    const float s = theme.space_m;
    if (password_offered(m)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(col(theme.text_muted), "Password");
        ImGui::SameLine(0, theme.space_l);
        if (s_pw_editing) {
            // Leaves 168 for the two 84 pixel buttons plus two gaps, and keeps the field at 80 or
            // more in a narrow panel.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * s));
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Save"), ImVec2(84, 30))) {
                launcher_model_password_commit(m, s_pw_buf);
                s_pw_editing = false;
            }
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(84, 30)))
                s_pw_editing = false;
        } else {
            if (m->password[0])
                ImGui::TextUnformatted(m->password);
            else
                ImGui::TextColored(col(theme.text_muted), "(Not set)");
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 84);
            if (ImGui::Button(launcher_i18n_text("Edit"), ImVec2(84, 30))) {
                // The edit starts from the current password, cut to 127 characters and a
                // terminator if it is longer.
                std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password);
                s_pw_editing = true;
            }
        }
        if (!m->has_sram)
            return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!m->has_sram)
        return;
    const char* save = m->game ? m->game->sram_path : nullptr;
    bool exists = false;
    if (save && *save) {
        // Opening the file is the existence test, repeated on each frame, so the row follows
        // imports and clears without any stored state. A file that cannot be opened for reading
        // counts as no save.
        if (FILE* f = std::fopen(save, "rb")) {
            exists = true;
            std::fclose(f);
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(theme.text_muted), "%s", launcher_i18n_text("Save"));
    ImGui::SameLine(76);
    if (exists) {
        const char* name = save;
        // Keeps what follows the last separator of either kind: "saves/a\b.srm" is shown as
        // "b.srm".
        for (const char* c = save; *c; ++c)
            if (*c == '/' || *c == '\\')
                name = c + 1;
        // The width left for the name once the two buttons and the gaps are taken off. With 400
        // available and both spacings at 8 it is 400 - 176 - 8 = 216.
        const float room = ImGui::GetContentRegionAvail().x - (s + 168) - theme.space_m;
        char shown[160];
        // The cut drops whole characters: one at a byte count could end inside a multibyte character.
        if (room > 0)
            elide_right(name, room, shown, sizeof shown);
        else
            ui_copy_utf8(shown, sizeof shown, name);
        ImGui::TextUnformatted(shown);
    } else {
        ImGui::TextColored(col(theme.text_muted), "no save yet");
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 168);
    // The import happens in the callback, once a file has been picked; a null path leaves the save
    // as it is.
    if (ImGui::Button("Import", ImVec2(84, 30)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
            if (path)
                launcher_model_import_sram(m, path);
        });
    ImGui::SameLine(0, s);
    // Clear is greyed out and cannot be clicked while there is no save file to remove.
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84, 30)))
        launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

// The order matters: the cover is drawn first but sized last, so the needs of everything under it
// are added up beforehand. A null model returns before the child window is begun, which keeps
// begin and end paired.
void panel_game_draw(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    // Filling its column, or as tall as its contents: a child of this ImGui cannot size itself to them, and
    // one sized to what is left of a column that follows its own contents shrinks to nothing and scrolls.
    const bool fill = g_game_fill_h;
    ui_grow_child_begin("game", 0.0f, fill ? std::max(ImGui::GetContentRegionAvail().y, 1.0f) : 0.0f, true,
                        fill ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar);
    const float w = ImGui::GetContentRegionAvail().x;
    const bool disc = disc_system(m);
    const ImGuiStyle& style = ImGui::GetStyle();
    // An estimate of the height used below the cover. Each addition repeats the condition of a
    // part drawn further down, so a part that is added, dropped or resized there needs its amount
    // changed here too.
    float reserved = disc ? 372 : 198;
    if (two_slots(m))
        reserved += 62;
    if (m->has_sram)
        reserved += 96;
    if (password_offered(m))
        reserved += 96;
    if (bios_noun(m) && launcher_model_bios_missing(m))
        reserved += 110;
    if (m->msu1_armed)
        reserved += 198;
    if (g_native_picker_failed || !launcher_native_file_picker_available())
        reserved += 84;
    if (panel_error_shown(m))
        reserved += wrapped_height(m->error_text, w) + style.ItemSpacing.y;
    if (!disc && m->rom_message[0])
        reserved += wrapped_height(m->rom_message, w) + 40;

    // The cover takes the rest, at most 368, and is left out below 96. With 700 visible and a
    // padding of 8, a single disc leaves 700 - 16 - 372 = 312; a disc combo, a save row and a
    // password row add 254 and leave 58, so no cover is drawn.
    const float hero_h = std::min(g_game_visible_h - 2 * style.WindowPadding.y - reserved, 368.0f);
    if (hero_h >= 96) {
        if (disc)
            draw_cover_gallery(m, hero_h, w);
        else
            hero_boxart_centered(g_boxart, hero_h, w);
        ImGui::Dummy(ImVec2(0, 10));
    }

    if (disc)
        draw_verdict_block(m, theme, w);
    else
        draw_rom_headline(m, theme, w);

    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // For disc games the region is already in the verdict checklist, so this row is for the
        // others only.
        if (!disc && m->subtitle[0])
            kv_row("Region", m->subtitle, theme, false, false);
        kv_row("File", m->rom_file_name, theme, false, false);
        ImGui::EndTable();
    }

    ImGui::Dummy(ImVec2(0, 12));
    draw_chooser(m, theme, w);

    if (bios_noun(m) && launcher_model_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        char line[96];
        std::snprintf(line, sizeof line, "%s %s", bios_noun(m), launcher_i18n_text("required"));
        wrapped(line, theme.warn, w);
        if (m->bios_message[0])
            wrapped(m->bios_message, theme.text_muted, w);
        wrapped(launcher_i18n_text("Select it in Settings > System."), theme.text_muted, w);
    }
    if (panel_error_shown(m)) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(theme.warn));
        ImGui::TextWrapped("%s", m->error_text);
        ImGui::PopStyleColor();
    }
    if (m->msu1_armed) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(theme.bg_alt));
        ImGui::PushStyleColor(ImGuiCol_Border, col(theme.warn));
        // The height of 198 is the amount added to reserved for this block. Scrolling is off, so
        // longer text would push the buttons out of reach.
        if (ImGui::BeginChild("msu1_patch_block", ImVec2(w, 198), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            const float cw = ImGui::GetContentRegionAvail().x;
            ImGui::TextColored(col(theme.warn), "MSU-1 patch available");
            // The game's own wording is used when it has any, else the general note.
            const char* note = m->game && m->game->msu1_text && *m->game->msu1_text
                                   ? m->game->msu1_text
                                   : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                     "is never modified)?";
            wrapped(note, theme.text_muted, cw);
            ImGui::Dummy(ImVec2(0, 8));
            if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(cw, 32)))
                launcher_model_apply_msu1_patch(m);
            ImGui::Dummy(ImVec2(0, theme.space_xs));
            if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(cw, 32)))
                launcher_model_skip_msu1_patch(m);
        }
        // EndChild is called whatever BeginChild returned, as ImGui requires; the tables, combos
        // and popups here are ended only when their begin returned true.
        ImGui::EndChild();
        ImGui::PopStyleColor(2);
    }
    if (m->has_sram || password_offered(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, col(theme.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, theme);
    }
    // Has to match the begin call above: the same name, and the flag true when the panel follows
    // its contents instead of filling the column.
    ui_grow_child_end("game", !fill);
}

/*
 * Draws Transfer Pak cards anew each frame from the launcher model and sends changes back through
 * model operations, so nothing is remembered here between frames. The grid collects the enabled
 * ports, derives a column count and card width, and draws one framed card per port. The body
 * decodes the game's inspection record, then places pictures, text and buttons at fixed offsets
 * from the cursor position it started at. The cartridge and save buttons open a file picker whose
 * callback writes the chosen path into the model.
 */
#include "launcher/ui/pak_cards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_cards.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"

namespace {

constexpr float k_min_card_w = 300.0f;

// The inspection record as the game fills it: a leading int, the title, the save description, the
// cartridge id and the colour kind.
constexpr size_t k_title_at = 4, k_save_at = 100, k_id_at = 132, k_colour_at = 148;

// The record is the game's: a field it fills to the brim has no NUL, so each text stops at its field's end.
template <size_t N>
void copy_field(char (&out)[N], const u8* from)
{
    // The scan stops at N - 1 to leave room for the terminator: a 16-byte id with no NUL comes out
    // as its first 15 characters.
    size_t n = 0;
    while (n < N - 1 && from[n])
        ++n;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// `texture` fitted into w x h at the cursor, keeping its aspect ratio; an empty box when it is missing.
void fitted_image(const LauncherTexture& texture, float w, float h)
{
    if (!texture.name || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The smaller ratio fits both sides: 200 x 100 in an 88 x 112 box gives min(0.44, 1.12) and is
    // drawn 88 x 44. Small textures are enlarged by the same rule.
    const float scale = std::min(w / static_cast<float>(texture.width), h / static_cast<float>(texture.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.name)),
                 ImVec2(static_cast<float>(texture.width) * scale, static_cast<float>(texture.height) * scale));
}

void text_at(float x, float y, const LauncherThemeColor& colour, const char* text)
{
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void pick_cartridge(LauncherModel* m, int port)
{
    // The callback holds the model by pointer, so the model must outlive the picker; a null path
    // leaves the present cartridge alone.
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char* path) {
                     if (path)
                         launcher_model_set_tpak_rom(m, port, path);
                 });
}

void pick_save(LauncherModel* m, int port)
{
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* path) {
        if (path)
            launcher_model_set_tpak_save(m, port, path);
    });
}

}  // namespace

PakInspection pak_inspection(const LauncherModel* model, int port)
{
    PakInspection out{};
    // A port out of range or a record not marked valid gives empty texts and colour 0, so a caller
    // can read the result without checking first.
    if (!model || port < 0 || port >= 4 || !model->tpak_info_valid[port])
        return out;
    const u8* record = model->tpak_info[port].bytes;
    // The array sizes in PakInspection double as the record's field lengths (4 + 96 = 100, 100 +
    // 32 = 132, 132 + 16 = 148); resizing one makes the copy cut its field short or run into the
    // next.
    copy_field(out.title, record + k_title_at);
    copy_field(out.save, record + k_save_at);
    copy_field(out.id, record + k_id_at);
    i32 colour = 0;
    std::memcpy(&colour, record + k_colour_at, sizeof colour);
    out.colour = colour;
    return out;
}

int pak_grid_columns(float width, float gap, int cards)
{
    // A row of n cards has n - 1 gaps, so one gap is added to the width before dividing. With a
    // gap of 12, a width of 924 gives 936 / 312 = 3 columns and 920 gives 2.
    const int fit = static_cast<int>(std::floor((width + gap) / (k_min_card_w + gap)));
    if (cards < fit)
        return std::max(cards, 1);
    return std::max(fit, 1);
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int port)
{
    if (!m || port < 0 || port >= 4)
        return;
    const ImVec2 origin = ImGui::GetCursorPos();
    const float x0 = origin.x, y0 = origin.y;
    const float lh = ImGui::GetTextLineHeight();
    const float f = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    const float s = t.space_s;
    const char* rom = m->settings.tpak_rom[port];
    const bool cart = rom[0] != '\0';
    const bool inspected = m->tpak_info_valid[port];
    const PakInspection info = pak_inspection(m, port);

    fitted_image(g_tpak, 88.0f, 112.0f);
    const float w = std::max(80.0f, f - 100.0f);
    ImGui::SetCursorPos(ImVec2(x0 + 100.0f, y0));
    // A colour outside 1 to 4, an empty slot or an uninspected pak falls back to picture 0, so the
    // index stays within 0 to 4.
    const int kind = cart && inspected && info.colour >= 1 && info.colour <= 4 ? info.colour : 0;
    fitted_image(g_cart[kind], 28.0f, 28.0f);

    char shown[512];
    // The file name stands in until an inspection supplies a title. Both text lines can share one
    // buffer because the first is drawn before the second is formatted.
    const char* line1 = !cart ? "Empty" : (inspected && info.title[0] ? info.title : path_file_name(rom));
    text_at(x0 + 132.0f, y0 + 2.0f, cart ? t.text : t.text_muted, elide_left(line1, w - 32.0f, shown, sizeof shown));
    char save_line[96];
    if (!cart)
        std::snprintf(save_line, sizeof save_line, "No cartridge");
    else if (inspected && info.save[0] && info.id[0])
        std::snprintf(save_line, sizeof save_line, "%s  \xC2\xB7  ID %s", info.save, info.id);
    else if (inspected && info.save[0])
        std::snprintf(save_line, sizeof save_line, "%s", info.save);
    else
        std::snprintf(save_line, sizeof save_line, "No save data");
    text_at(x0 + 132.0f, y0 + 2.0f + lh + 4.0f, t.text_muted, elide_left(save_line, w - 32.0f, shown, sizeof shown));

    ImGui::PushID(port);
    ImGui::SetCursorPos(ImVec2(x0 + 100.0f, y0 + 48.0f));
    if (ImGui::Button(launcher_i18n_text(cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(w, 28.0f)))
        pick_cartridge(m, port);
    if (cart) {
        ImGui::SetCursorPos(ImVec2(x0 + 100.0f, y0 + 80.0f));
        if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(w, 26.0f))) {
            launcher_model_clear_tpak(m, port);
            // The pak stays in the port, empty.
            if (!launcher_model_tpak_enabled(m, port))
                launcher_model_toggle_tpak(m, port);
        }
    }
    ImGui::SetCursorPos(ImVec2(x0, y0 + 122.0f));
    // The flag was read at the top, so on the frame of a Remove click this section is still drawn
    // once more.
    if (cart) {
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(t.text_muted));
        ImGui::TextUnformatted(launcher_i18n_text("Battery save"));
        ImGui::PopStyleColor();
        const char* save = m->settings.tpak_save[port];
        char save_name[160];
        elide_left(save[0] ? path_file_name(save) : "Default (runtime chooses)", f, save_name, sizeof save_name);
        // ImGui starts a new line at the window's left edge, so x is set again for a body that
        // began further right.
        ImGui::SetCursorPosX(x0);
        ImGui::TextUnformatted(save_name);
        ImGui::SetCursorPosX(x0);
        const float bw = (f - s) * 0.5f;
        if (ImGui::Button(launcher_i18n_text("Browse save..."), ImVec2(bw, 26.0f)))
            pick_save(m, port);
        ImGui::SameLine(0.0f, s);
        if (ImGui::Button(launcher_i18n_text("Use default"), ImVec2(bw, 26.0f)))
            launcher_model_set_tpak_save(m, port, "");
    }
    ImGui::PopID();
}

void draw_pak_card(LauncherModel* m, const LauncherTheme& t, int port, float width)
{
    if (!m)
        return;
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    // Only the outer child is transparent: the colour is popped before the bordered inner one
    // begins, which keeps the theme's background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ui_grow_child_begin(outer, width, 0.0f, false, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    ui_grow_child_begin(inner, width, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    ImGui::PushID(port);
    char eyebrow[64];
    std::snprintf(eyebrow, sizeof eyebrow, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1,
                  launcher_i18n_text("Transfer Pak"));
    // Only ASCII letters are raised; the bytes of multi-byte UTF-8 characters in a translation
    // pass through unchanged.
    for (char* c = eyebrow; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    eyebrow_tracked(eyebrow);
    pak_body_transfer(m, t, port);
    ImGui::PopID();
    ui_grow_child_end(inner, true);
    ui_grow_child_end(outer, true);
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme& t)
{
    if (!m)
        return;
    int ports[4];
    int count = 0;
    const i32 pak_ports = launcher_model_pak_ports(m);
    for (int p = 0; p < pak_ports && count < 4; ++p)
        if (launcher_model_tpak_enabled(m, p))
            ports[count++] = p;
    if (count == 0)
        return;
    const float gap = t.space_m;
    const float width = ImGui::GetContentRegionAvail().x;
    const int columns = pak_grid_columns(width, gap, count);
    // Three columns in 924 with gaps of 12 give (924 - 24) / 3 = 300 each.
    float card_w = (width - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
    if (card_w < 1.0f)
        card_w = width;
    for (int i = 0; i < count; ++i) {
        draw_pak_card(m, t, ports[i], card_w);
        if (i + 1 == count)
            break;
        // With three cards in two columns, card 0 is followed by a horizontal gap, card 1 by a
        // vertical one and card 2 by nothing.
        if ((i + 1) % columns == 0)
            ImGui::Dummy(ImVec2(0.0f, gap));
        else
            ImGui::SameLine(0.0f, gap);
    }
}

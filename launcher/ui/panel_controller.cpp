// The dashboard's controller card: a tab per visible player, the player's pad picture, pad-mode buttons,
// input source, the Configure button with the connection state, and on consoles with accessory ports the
// pak kind with the pak's own card beside or below. Every change goes through a launcher model operation.
#include "launcher/ui/panel_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/binds_glue.h"
#include "launcher/config_gamepad_map.h"
#include "launcher/launcher_model.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/model_settings.h"
#include "launcher/netplay_callbacks.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/pak_cards.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/window_loop.h"

namespace {

// Zero-based tab kept between frames. The tab buttons write it, and panel_controller_draw puts it
// back to 0 when the visible player count no longer reaches it.
int s_player_tab = 0;

constexpr int k_max_pad_entries = 32;

bool generic_name(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

// The result is either a literal or the argument itself, so it lives only as long as the name
// passed in.
const char* shown_pad_name(const char* name) { return generic_name(name) ? "Controller" : name; }

bool is_gamepad(const LauncherModel* m, int p) { return m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD; }

// Pushes exactly four colours, which the caller must pop with PopStyleColor(4). The current look
// wins over the dimmed one.
void push_button_colours(const LauncherTheme& t, bool current, bool dim)
{
    ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_vec4(current ? t.accent : t.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, launcher_theme_vec4(current ? t.accent : t.button_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, launcher_theme_vec4(t.accent));
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(current ? t.on_accent : (dim ? t.text_muted : t.text)));
}

void draw_player_tabs(const LauncherModel* m, const LauncherTheme& t, int n)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    // Four tabs in a width of 300 get (300 - 12) / 4 = 72 each; with more room a tab stops at 120.
    // The count is a divisor, so it must not be zero.
    const float w = std::min(120.0f, (avail - static_cast<float>(n - 1) * 4.0f) / static_cast<float>(n));
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 4.0f);
        const bool current = i == s_player_tab;
        push_button_colours(t, current, m->settings.player_source[i] == LAUNCHER_SOURCE_NONE);
        char label[64];
        // ImGui takes the widget ID from the part starting at ###, so the button keeps its
        // identity when the translated word changes.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", launcher_i18n_text("PLAYER"), i + 1, i);
        if (ImGui::Button(label, ImVec2(w, 30.0f)))
            s_player_tab = i;
        ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0.0f, t.space_s));
}

// The pad picture fitted into 120 x 78 and centred in the card; an empty box without it.
void draw_pad_picture(const LauncherModel* m, int p)
{
    const LauncherTexture* tex = &g_pad_image;
    const bool analog_picture = m->profile && m->profile->pad_image_analog && *m->profile->pad_image_analog;
    if (analog_picture) {
        const bool mode_list = m->profile->pad_modes && m->profile->pad_mode_count > 0;
        // Without a mode list a keyboard gets the digital picture whatever mode is stored.
        // Otherwise mode 2 selects the digital picture and every other value the analog one.
        if (m->settings.player_source[p] == LAUNCHER_SOURCE_KEYBOARD && !mode_list)
            tex = &g_pad_digital;
        else
            tex = m->settings.pad_mode[p] == 2 ? &g_pad_digital : &g_pad_analog;
    }
    constexpr float box_w = 120.0f, box_h = 78.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (!tex->name || tex->width <= 0 || tex->height <= 0) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - box_w) * 0.5f));
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    // A 240 x 100 picture gives min(0.5, 0.78) and is drawn 120 x 50; the check above keeps zero
    // sizes out of these divisions.
    const float scale = std::min(box_w / static_cast<float>(tex->width), box_h / static_cast<float>(tex->height));
    const ImVec2 size(static_cast<float>(tex->width) * scale, static_cast<float>(tex->height) * scale);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - size.x) * 0.5f));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->name)), size);
}

// Any value other than 1 or 2, 0 included, reads Digital, so two entries of a profile's list can
// carry the same text; draw_pad_modes therefore takes its button IDs from the index.
const char* pad_mode_label(i32 mode)
{
    switch (mode) {
    case 1:
        return "Analog";
    case 2:
        return "D-Pad";
    default:
        return "Digital";
    }
}

void draw_pad_modes(LauncherModel* m, const LauncherTheme& t, int p)
{
    static const i32 k_default_modes[] = {1, 2};
    const bool mode_list = m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
    const i32* modes = mode_list ? m->profile->pad_modes : k_default_modes;
    // A profile's list is cut to eight buttons. The count is at least 1 either way, so the width
    // below never divides by zero.
    const int count = mode_list ? std::min<i32>(m->profile->pad_mode_count, 8) : 2;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float w = (avail - static_cast<float>(count - 1) * 4.0f) / static_cast<float>(count);
    const bool keyboard = m->settings.player_source[p] == LAUNCHER_SOURCE_KEYBOARD;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        const i32 mode = modes[i];
        // A keyboard cannot play the analog mode of the plain two.
        const bool locked = keyboard && !mode_list && mode == 1;
        // One colour for the idle, hovered and pressed states makes the button look inert, and its
        // click is dropped below. Both branches push four colours to match the single pop.
        if (locked) {
            ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_vec4(t.button));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, launcher_theme_vec4(t.button));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, launcher_theme_vec4(t.button));
            ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(t.text_muted));
        } else {
            push_button_colours(t, m->settings.pad_mode[p] == mode, false);
        }
        if (ImGui::Button(pad_mode_label(mode), ImVec2(w, 28.0f)) && !locked)
            launcher_model_set_pad_mode(m, p, mode);
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void draw_status(const LauncherTheme& t, bool connected, float half)
{
    const char* text = launcher_i18n_text(connected ? "connected" : "not assigned");
    const float lh = ImGui::GetTextLineHeight();
    const float tw = ImGui::CalcTextSize(text).x;
    // The dot takes 10 and the gap after it 8, hence the 18: text 70 wide in a half of 150 starts
    // (150 - 88) / 2 = 31 in. The vertical shift centres the line against the 32-high Configure
    // button.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (half - (tw + 18.0f)) * 0.5f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - lh) * 0.5f);
    // Read after both cursor moves, because the draw list works in screen coordinates while the
    // cursor calls above are window-local. Draw list shapes take no layout space, so the Dummy
    // below reserves the dot's.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + 5.0f, at.y + lh * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (connected)
        dl->AddCircleFilled(centre, 5.0f, launcher_theme_u32(t.ok));
    else
        dl->AddCircle(centre, 5.0f, launcher_theme_u32(t.text_muted), 0, 1.5f);
    ImGui::Dummy(ImVec2(10.0f, lh));
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(connected ? t.ok : t.text_muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void draw_card_title(const LauncherModel* m, int p)
{
    char title[96];
    const char* player = launcher_i18n_text("PLAYER");
    // In a live match the first card is numbered by its zero-based seat: seat 2 gives PLAYER 3 /
    // NETPLAY. The other cards keep their local number.
    if (p == 0 && m->netplay_live)
        std::snprintf(title, sizeof title, "%s %d / %s", player, controller_netplay_seat(m) + 1,
                      launcher_i18n_text("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", player, p + 1);
    eyebrow_tracked(launcher_i18n_text(title));
}

// One row of the pad list. The GUID is its identity for duplicates, selection and the taken check;
// names may repeat between rows.
struct PadEntry {
    char guid[40];
    char name[64];
    u32 id;
    bool connected;
};

// The result points into g_pads, so it is good only while that table is unchanged. A null or empty
// GUID, or a pad that is not plugged in, gives null.
const LauncherPadInfo* connected_pad(const char* guid)
{
    if (!guid || !*guid)
        return nullptr;
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i)
        if (std::strcmp(g_pads[i].guid, guid) == 0)
            return &g_pads[i];
    return nullptr;
}

bool listed(const PadEntry* entries, int count, const char* guid)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(entries[i].guid, guid) == 0)
            return true;
    return false;
}

// The first entry for a GUID wins, so the order of the calls decides which name and id a row
// carries. A pad without a GUID, a duplicate or one past the limit is dropped silently.
void add_entry(PadEntry* entries, int* count, const char* guid, const char* name, u32 id, bool connected)
{
    if (*count >= k_max_pad_entries || !guid || !*guid || listed(entries, *count, guid))
        return;
    PadEntry& e = entries[(*count)++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
    e.id = id;
    e.connected = connected;
}

// The pads a player may choose, in order: on this console first those the binding store knows, then the
// player's own pad, then every connected pad not yet listed.
int build_pad_entries(const LauncherModel* m, int player, PadEntry* entries)
{
    int count = 0;
    if (launcher_model_profile_is(m, "psx")) {
        const i32 known = launcher_binds_psx_known_count();
        for (i32 i = 0; i < known && count < k_max_pad_entries; ++i) {
            char guid[40] = "", name[64] = "";
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name))
                continue;
            const LauncherPadInfo* pad = connected_pad(guid);
            const char* shown = name;
            // A connected pad's own name replaces the stored one unless the stored name is custom
            // or the device reports a generic name: a stored "Pad A" stays when the device says
            // "Gamepad".
            if (pad && !launcher_binds_psx_name_is_custom(guid) && !generic_name(pad->name))
                shown = pad->name;
            add_entry(entries, &count, guid, shown_pad_name(shown), pad ? pad->device_id : 0, pad != nullptr);
        }
        const char* own = m->settings.pad_guid[player];
        if (is_gamepad(m, player) && *own) {
            const LauncherPadInfo* pad = connected_pad(own);
            // An unplugged pad keeps the device id the model holds for the player. add_entry
            // ignores this pad if the store already listed it, so the step matters for a pad the
            // store does not know.
            const u32 id = pad ? pad->device_id : m->pad_device_id[player];
            add_entry(entries, &count, own, shown_pad_name(m->pad_name[player]), id, pad != nullptr);
        }
    }
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i)
        add_entry(entries, &count, g_pads[i].guid, shown_pad_name(g_pads[i].name), g_pads[i].device_id, true);
    return count;
}

// Only visible players can hold a pad against the others: one still stored for a player beyond the
// visible count stays free to choose.
bool taken_by_other(const LauncherModel* m, int player, const char* guid)
{
    const int visible = launcher_model_visible_player_count(m);
    for (int q = 0; q < visible && q < 8; ++q)
        if (q != player && is_gamepad(m, q) && *guid && std::strcmp(m->settings.pad_guid[q], guid) == 0)
            return true;
    return false;
}

void choose_pad(LauncherModel* m, int player, const PadEntry& e)
{
    // The source goes into the model first, because the binding calls after it receive only the
    // model and a player number. The psx call counts players from 0 and the snes call from 1.
    launcher_model_set_source(m, player, LAUNCHER_SOURCE_GAMEPAD, e.id, e.name, e.guid);
    if (launcher_model_profile_is(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (launcher_model_profile_is(m, "n64")) {
        launcher_binds_refresh(m);
    } else if (launcher_model_profile_is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    }
}

void draw_nes_pads(LauncherModel* m, int player)
{
    if (g_pad_count <= 0) {
        ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        return;
    }
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i) {
        const LauncherPadInfo& pad = g_pads[i];
        // The stored number is the device id plus one, so that 0 can mean none recorded: device 0
        // matches 1 and device 3 matches 4. A nonzero number alone decides the selection, which
        // tells apart two pads with the same GUID; the GUID is compared only when the number is 0.
        const i32 number = m->settings.player_source_aux[player];
        const bool selected =
            is_gamepad(m, player) && ((number != 0 && static_cast<u32>(number) == pad.device_id + 1) ||
                                      (number == 0 && m->settings.pad_guid[player][0] && pad.guid[0] &&
                                       std::strcmp(m->settings.pad_guid[player], pad.guid) == 0));
        ImGui::PushID(static_cast<int>(pad.device_id));
        if (ImGui::Selectable(pad.name, selected))
            launcher_model_set_source(m, player, LAUNCHER_SOURCE_GAMEPAD, pad.device_id, pad.name, pad.guid);
        ImGui::PopID();
    }
}

}  // namespace

// The limit is two halves of 300 with the gap between them: at a gap of 12, a content width of 612
// gives cards of 300. It asks whether the player has a pak port, not whether a pak is enabled, so
// switching the pak on or off does not resize the controller card.
bool controller_panel_beside(const LauncherModel* model, int player, float content_width, float gap)
{
    return player < launcher_model_pak_ports(model) && content_width >= 600.0f + gap;
}

// Returns a zero-based seat, and 0 whenever the callbacks, the record or a settled seat are
// lacking. A record with active 1 and slot 2 gives 2; with active 0 the same slot gives 0.
int controller_netplay_seat(const LauncherModel* model)
{
    const TrenloLauncherCNetplayCallbacks* t = model ? model->netplay_callbacks : nullptr;
    if (!t || !t->user || !t->get_launch_record)
        return 0;
    // The settled word is the record's first u32 and the seat the i32 after it. The member list's operations
    // have no calling form in the game's table, so a match not yet settled shows seat 1.
    TrenloLauncherCNetplayLaunch record{};
    if (!t->get_launch_record(t->user, &record))
        return 0;
    u32 active = 0;
    i32 slot = -1;
    std::memcpy(&active, record.bytes, sizeof active);
    std::memcpy(&slot, record.bytes + 4, sizeof slot);
    return active != 0 && slot >= 0 ? slot : 0;
}

void draw_source_selectables(LauncherModel* m, int player)
{
    if (!m)
        return;
    const int p = std::clamp(player, 0, 7);
    // Read once before the rows, so a click on one of them does not change which of the None and
    // keyboard rows is marked until the next frame.
    const i32 source = m->settings.player_source[p];
    if (ImGui::Selectable(launcher_i18n_text("None"), source == LAUNCHER_SOURCE_NONE)) {
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
        if (launcher_model_profile_is(m, "psx"))
            launcher_binds_refresh(m);
    }
    const bool keyboard = source == LAUNCHER_SOURCE_KEYBOARD;
    // Where the game offers a mouse, the first player's keyboard source is split into two rows.
    // Both have the same source value, so the mouse flag decides which is marked.
    if (p == 0 && m->game && m->game->mouse_source_offered) {
        const bool mouse = m->settings.mouse_enabled != 0;
        if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), keyboard && mouse))
            launcher_model_set_mouse_source(m, true);
        if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard && !mouse))
            launcher_model_set_mouse_source(m, false);
    } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard)) {
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        if (launcher_model_profile_is(m, "psx"))
            launcher_binds_refresh(m);
    }
    if (launcher_model_profile_is(m, "nes")) {
        draw_nes_pads(m, p);
        return;
    }
    PadEntry entries[k_max_pad_entries];
    const int count = build_pad_entries(m, p, entries);
    if (count == 0) {
        ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const PadEntry& e = entries[i];
        char label[96];
        if (e.connected)
            std::snprintf(label, sizeof label, "%s", e.name);
        else
            std::snprintf(label, sizeof label, "%s %s", e.name, launcher_i18n_text("(disconnected)"));
        const bool selected = is_gamepad(m, p) && std::strcmp(m->settings.pad_guid[p], e.guid) == 0;
        // Only a pad held by another visible player is disabled. A disconnected pad can still be
        // picked, and its label says so.
        const bool taken = taken_by_other(m, p, e.guid);
        ImGui::PushID(i);
        if (ImGui::Selectable(label, selected, taken ? ImGuiSelectableFlags_Disabled : 0) && !taken)
            choose_pad(m, p, e);
        ImGui::PopID();
    }
}

// The model operation used here is a toggle, so each row acts only when it differs from the
// present state; without that check, picking the row already chosen would flip the pak. The state
// is read once before the rows.
void pak_kind_picker(LauncherModel* m, int port, float width)
{
    if (!m)
        return;
    const bool enabled = launcher_model_tpak_enabled(m, port);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(enabled ? "Transfer Pak" : "None"))) {
        if (ImGui::Selectable(launcher_i18n_text("None"), !enabled) && enabled)
            launcher_model_toggle_tpak(m, port);
        if (ImGui::Selectable(launcher_i18n_text("Transfer Pak"), enabled) && !enabled)
            launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// Draws the tabs, then the selected player's card, then the pak card if that port's pak is
// enabled. Nothing is drawn when the game offers the pak panel. The player count is held between 1
// and 8, so a count of 0 still shows one card, without tabs.
void panel_controller_draw(LauncherModel* m, const LauncherTheme& t)
{
    if (!m || (m->game && m->game->pak_panel_offered))
        return;
    const int n = std::clamp<i32>(launcher_model_visible_player_count(m), 1, 8);
    if (s_player_tab < 0 || s_player_tab >= n)
        s_player_tab = 0;
    if (n >= 2)
        draw_player_tabs(m, t, n);
    // Read after the tabs are drawn, so a click on a tab switches the card in the same frame.
    const int p = s_player_tab;

    const float gap = t.space_m;
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool beside = controller_panel_beside(m, p, avail, gap);
    const float cw = beside ? (avail - gap) * 0.5f : avail;
    const bool pak_ports = p < launcher_model_pak_ports(m);
    const bool pak_on = pak_ports && launcher_model_tpak_enabled(m, p);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ui_grow_child_begin("pc", cw, 0.0f, false, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    char card[16];
    std::snprintf(card, sizeof card, "player%d", p);
    ui_grow_child_begin(card, cw, 0.0f, true, ImGuiWindowFlags_NoScrollbar);

    draw_card_title(m, p);
    draw_pad_picture(m, p);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (m->pad_mode_offered && m->per_player_sources)
        draw_pad_modes(m, t, p);

    // Measured inside the framed child, so the combo and the button row fit within its padding
    // rather than the outer card width.
    const float inner = ImGui::GetContentRegionAvail().x;
    ImGui::SetNextItemWidth(inner);
    if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const float half = (inner - t.space_s) * 0.5f;
    if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32.0f)))
        launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, t.space_s);
    // Connected here means that any source other than none is chosen: a keyboard counts, and the
    // presence of a chosen gamepad is not looked up.
    draw_status(t, m->settings.player_source[p] != LAUNCHER_SOURCE_NONE, half);
    if (pak_ports) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(m, p, inner);
    }
    // The children close in reverse order before the pak card starts. That makes the pak card a
    // sibling, and the SameLine below then places it next to the whole outer child.
    ui_grow_child_end(card, true);
    ui_grow_child_end("pc", true);

    // With the pak off, a card in the beside layout keeps its half width and the other half stays
    // empty.
    if (pak_on) {
        if (beside)
            ImGui::SameLine(0.0f, gap);
        else
            ImGui::Dummy(ImVec2(0.0f, gap));
        draw_pak_card(m, t, p, cw);
    }
}

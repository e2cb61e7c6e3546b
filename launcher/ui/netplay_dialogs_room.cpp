// The dialogs of a netplay room, drawn after the lobby view's panels: "Lobby Settings" (the room's addresses and
// match settings), "Swap seats?", "Game ROM needed", "Lobby Mods" (the host's pick, the guest's downloads) and
// "Mod files needed". Mods fetched from the host run code on this machine: a fetched package waits in the
// staging folder until the player agrees to that exact package, and one whose digest differs from the trusted
// catalogue's is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_resources.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/netplay_lobby_snapshot.h"
#include "launcher/ui/netplay_lobby_view.h"
#include "launcher/ui/netplay_member_table.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/utf8_text.h"
#include "psx_launcher_mod_provider.h"

// Optional hook that returns the catalogue's SHA-256 text for one package id and version. It
// starts null. A null hook and a null or empty answer mean the same to draw_staged_consent: there
// is no digest to compare, so the player's own answer decides.
const char* (*g_np_catalogue_sha256)(const char* package_id, const char* version) = nullptr;

namespace {

// Set by "Later" in the ROM dialog. draw_rom_needed clears it as soon as the player can launch,
// and np_lobby_dialogs_forget_room clears it too, so a fresh need asks again.
bool s_lobby_rom_dismissed;
// Key text of the missing files as they stood when the list last changed. draw_missing_files
// compares each frame's key with it to notice a change.
std::string s_lobby_files_seen;
// Whether the "Mod files needed" dialog is wanted. A longer list sets it, "Later" and an empty
// list clear it, and np_dialog_begin gets its address.
bool s_lobby_files_open;

// How long "Keep my seat" refuses further swap requests.
constexpr double k_swap_decline_s = 30.0;

// Draws a square button on the current line that only serves as a hover target: its click result
// is ignored. `id` is both label and ImGui id, so two help buttons in one window need different
// text after "##". A `wrap` of zero or less wraps the text at 32 font sizes.
void help_button(const char* id, const char* text, float wrap = 0.0f)
{
    ImGui::SameLine();
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    if (ui_item_hovered(true, true)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(wrap > 0.0f ? wrap : ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Fills the ROOM section in one of two ways. A LAN lobby shows its own address, port and public
// address and returns early; any other lobby shows the server and, when the callback supplies a
// text, the match relay. `t` may be null, so each callback is tested before use.
void draw_room_addresses(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t)
{
    const float w = ImGui::GetContentRegionAvail().x;
    if (m->np_in_lan_lobby) {
        char ip[64] = {}, port[16] = {};
        const char* colon = std::strrchr(m->np_lan_address, ':');
        if (colon) {
            lm_copy_n(ip, std::min<size_t>(sizeof ip, static_cast<size_t>(colon - m->np_lan_address) + 1),
                      m->np_lan_address);
            lm_copy_text(port, colon + 1);
        } else {
            lm_copy_text(ip, m->np_lan_address);
            lm_copy_text(port, "7777");
        }
        if (!m->np_public_ip_fetched) {
            // The flag is set before the lookup, so a failed lookup is not repeated every frame.
            // "Unavailable" then stays until np_lobby_dialogs_forget_room clears the flag.
            m->np_public_ip_fetched = true;
            char address[64] = {};
            const bool got = t && t->get_public_address && t->get_public_address(t->user, address, sizeof address);
            // The callback fills a plain buffer, so the last byte is forced to zero before the
            // text is tested and copied.
            address[sizeof address - 1] = '\0';
            lm_copy_text(m->np_public_ip, got && address[0] ? address : "Unavailable");
        }
        ui_text_dim(theme, "LAN IP Address");
        // The port column takes the last 96 pixels. The address field below is w - 104 wide, which
        // leaves an 8 pixel gap between the two.
        ImGui::SameLine(w - 96.0f);
        ui_text_dim(theme, "Port");
        ImGui::SetNextItemWidth(w - 104.0f);
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, theme);
        ImGui::SameLine(w - 96.0f);
        ImGui::SetNextItemWidth(96.0f);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, theme);
        ImGui::Spacing();
        ui_text_dim(theme, "Public IP Address");
        ImGui::SetNextItemWidth(w - ImGui::GetFrameHeight() - 8.0f);
        np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, theme);
        help_button("?",
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                    "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n"
                    "2. Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local "
                    "network can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual "
                    "Server, or NAT). Leave the lobby open while they connect.",
                    360.0f);
        return;
    }
    char server[256];
    const char* label = t && t->lobby_server_label ? t->lobby_server_label(t->user) : nullptr;
    // The first text that is not empty wins: the callback's label, then the lobby URL kept in the
    // model, then a fixed phrase, so the field is never blank.
    lm_copy_text(server, lm_has_text(label) ? label : m->np_lobby_url[0] ? m->np_lobby_url : "lobby server");
    ui_text_dim(theme, "Lobby Server");
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, theme);
    // Asked on every frame, so the text follows changes during the session. The buffer is
    // terminated here before it is read, and an empty answer draws no heading.
    if (t && t->relay_text && t->relay_text(t->user, m->np_relay_text, sizeof m->np_relay_text)) {
        m->np_relay_text[sizeof m->np_relay_text - 1] = '\0';
        if (m->np_relay_text[0]) {
            ImGui::Spacing();
            ui_text_dim(theme, "Match Relay");
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(m->np_relay_text);
            ImGui::PopTextWrapPos();
        }
    }
}

// A guest follows the host's settings every frame; the host takes the room's once per room.
void sync_match_settings(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t, bool host)
{
    // Without this return the host's own edits would be overwritten by the callbacks' values on
    // the next frame. Guests pass through every time, which is how a change by the host reaches
    // their disabled fields.
    if (host && g_lobby_settings_synced)
        return;
    if (t && t->get_input_delay)
        m->np_input_delay = t->get_input_delay(t->user);
    // The clamp stands outside the callback test, so a value already in the model is brought into
    // range even when no callback supplies one. The prediction below is treated the same way.
    m->np_input_delay = np_clamp_input_delay(m->np_input_delay);
    if (t && t->get_prediction)
        m->np_prediction = t->get_prediction(t->user);
    m->np_prediction = np_clamp_prediction(m->np_prediction);
    if (t && t->rollback_enabled)
        m->np_rollback = t->rollback_enabled(t->user) != 0;
    g_lobby_settings_synced = true;
}

void draw_connection_type(const TrenloLauncherCNetplayCallbacks* t)
{
    // All three read callbacks are needed to build the list. The setter is not tested here:
    // without it the combo still shows the current type, but choosing an entry does nothing.
    if (!t || !t->conn_type_count || !t->conn_type_name || !t->conn_type_current)
        return;
    const i32 count = t->conn_type_count(t->user);
    if (count <= 0)
        return;
    const i32 current = t->conn_type_current(t->user);
    // This text stays in the preview when no named entry has the current id, so a type this build
    // does not list is still reported instead of shown blank.
    const char* preview = "Unsupported connection type";
    for (i32 i = 0; i < count; ++i) {
        // The id starts at -1 on each pass, so an entry whose callback leaves it untouched does
        // not inherit the id of the entry before it.
        i32 id = -1;
        if (const char* name = t->conn_type_name(t->user, static_cast<u32>(i), &id); name && id == current)
            preview = name;
    }
    if (!ImGui::BeginCombo("Connection type", preview))
        return;
    for (i32 i = 0; i < count; ++i) {
        i32 id = -1;
        const char* name = t->conn_type_name(t->user, static_cast<u32>(i), &id);
        if (!name)
            continue;
        // Entries are told apart by index, so two types with the same name remain separate items
        // for ImGui.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, id == current) && t->set_conn_type)
            t->set_conn_type(t->user, id);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// One frames field of the match settings: each change is clamped, stored and sent, and sent once more when
// the field is left after an edit.
void draw_frames_field(const char* id, i32* value, i32 (*clamp)(i32), const TrenloLauncherCNetplayCallbacks* t,
                       bool prediction)
{
    // Captures by reference, so it sends `*value` as it stands at the time of the call. Both
    // callers clamp first, so an out-of-range number typed by the host is not sent.
    auto send = [&] {
        if (!t)
            return;
        // The prediction setter takes two frame counts and gets the same one for both; the delay
        // setter takes one.
        if (prediction && t->set_prediction)
            t->set_prediction(t->user, *value, *value);
        else if (!prediction && t->set_input_delay)
            t->set_input_delay(t->user, *value);
    };
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::InputInt(id, value, 1)) {
        *value = clamp(*value);
        send();
    }
    // ImGui answers this for the last submitted item, so nothing may be drawn between the InputInt
    // and this test.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *value = clamp(*value);
        send();
    }
}

// Shows the same dialog to host and guests. The room section works for both, while everything from
// the connection type down to the prediction help sits in a block disabled for guests. The
// callback table is fetched again each frame and may be null, which the helpers accept.
void draw_lobby_settings(LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& s)
{
    // EndPopup belongs only to a begin that returned true, so this early return must come before
    // anything is drawn. The other dialogs here follow the same pattern.
    if (!np_dialog_begin("Lobby Settings", m->lobby_settings_open, 520.0f, &m->lobby_settings_open))
        return;
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    const bool host = s.local_is_host;
    np_text_colored(theme.highlight, "ROOM");
    ImGui::Spacing();
    draw_room_addresses(m, theme, t);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    np_text_colored(theme.highlight, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine();
        ui_text_dim(theme, " (set by the host)");
    }
    ImGui::Spacing();
    // Runs before the fields are drawn, so a guest sees the host's present values in this same
    // frame and not one frame late.
    sync_match_settings(m, t, host);
    // Nested disabled blocks add up in ImGui: an inner BeginDisabled(false) does not re-enable
    // anything for a guest. Each Begin needs its own End, in reverse order.
    ImGui::BeginDisabled(!host);
    draw_connection_type(t);
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ui_text_dim(theme, "(frames)");
    // The tick itself is only kept in the model here. It unlocks the frames field beside it, and
    // that field is what calls the input delay setter.
    ImGui::Checkbox("##manual_input_delay", &m->np_manual_delay);
    ui_tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.",
               true);
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_manual_delay);
    draw_frames_field("##lobby_input_delay", &m->np_input_delay, np_clamp_input_delay, t, false);
    ImGui::EndDisabled();
    // The part after "##" is not displayed but makes the id unique. The address section and the
    // prediction help also show a plain "?" in this dialog. The delays in the text are not
    // computed here, so the wording must be kept in step with the code that picks the automatic
    // value.
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                "max peer RTT (\u00a759/\u00a760 WAN-aware):\n  0\u201350 ms \u2192 4, 50\u201380 \u2192 5, "
                "80\u2013120 \u2192 7,\n  120\u2013160 \u2192 8, 160\u2013200 \u2192 9, 200+ \u2192 10.\nForced TURN "
                "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), "
                "auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min "
                "3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
    ImGui::Spacing();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ui_text_dim(theme, "(frames)");
    ImGui::BeginDisabled(!m->np_rollback);
    ImGui::Checkbox("##manual_input_prediction", &m->np_manual_prediction);
    ImGui::EndDisabled();
    ui_tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
               "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
               true, true);
    ImGui::SameLine();
    // The field needs both conditions: with rollback off there is no prediction to set, and with
    // the box unticked the value is chosen automatically at match start.
    ImGui::BeginDisabled(!m->np_rollback || !m->np_manual_prediction);
    draw_frames_field("##lobby_input_prediction", &m->np_prediction, np_clamp_prediction, t, true);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling."
                "\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
                "6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\nOutside this "
                "window the fast peer freezes until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120.0f, 0.0f))) {
        // Both steps are needed. The flag is what np_dialog_begin is given on the next frame, so
        // closing only the popup would let it open again.
        m->lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Polls for a pending seat swap on every frame and answers 1 for yes or 0 for no through
// answer_swap. It must run even when no dialog is visible, because the refusal period after "Keep
// my seat" is applied here.
void draw_swap_request(const LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& s)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    char name[64] = {};
    // Stays at -1 when the callback does not report a seat; the line saying where the other player
    // sits is then left out.
    i32 seat = -1;
    const bool asked = t && t->swap_request && t->swap_request(t->user, name, sizeof name, &seat) != 0;
    name[sizeof name - 1] = '\0';
    if (asked && np_now() < g_lobby_swap_decline_until) {
        // The player said "Keep my seat" a moment ago: further requests are refused without asking again.
        if (t->answer_swap)
            t->answer_swap(t->user, 0);
        return;
    }
    if (!np_dialog_begin("Swap seats?", asked, 0.0f, nullptr))
        return;
    char line[160];
    std::snprintf(line, sizeof line, "%s wants to swap seats with you.", name[0] ? name : "Another player");
    ImGui::TextUnformatted(line);
    if (seat >= 0) {
        // Seats count from zero and spectator seats start at spectator_base. With a base of 4,
        // seat 5 is shown as S2 (5 - 4 + 1) and seat 1 as P2. A base of zero or less means no
        // spectator range, so every seat is shown as a player seat.
        if (s.spectator_base > 0 && seat >= s.spectator_base)
            std::snprintf(line, sizeof line,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          seat - s.spectator_base + 1);
        else
            std::snprintf(line, sizeof line, "They are in P%d; you would move there.", seat + 1);
        np_text_colored(theme.text_muted, line);
    }
    if (ImGui::Button(launcher_i18n_text("Swap"), ImVec2(120.0f, 0.0f))) {
        if (t->answer_swap)
            t->answer_swap(t->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Keep my seat"), ImVec2(140.0f, 0.0f))) {
        if (t->answer_swap)
            t->answer_swap(t->user, 0);
        // This request has been refused just above; the time stored here makes the check at the
        // top refuse later ones for 30 seconds, so repeated requests do not keep raising the
        // dialog.
        g_lobby_swap_decline_until = np_now() + k_swap_decline_s;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Asks a player who cannot launch to pick their own game file. The need comes from the snapshot,
// so the dialog is no longer wanted once a usable file is loaded.
void draw_rom_needed(LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& s)
{
    const bool need = s.local_cannot_launch;
    // Forgetting the dismissal while there is no need means that a later need, for example after
    // another file is loaded, is announced again.
    if (!need)
        s_lobby_rom_dismissed = false;
    const char* title = "Game ROM needed";
    // A dialog that is already up stays up while the file picker is open, which matters because
    // the picker can be started from its own button. A new one waits until the picker is closed
    // and is not raised after "Later".
    const bool open = need && (ImGui::IsPopupOpen(title) || (!s_lobby_rom_dismissed && !g_picker.open));
    if (!np_dialog_begin(title, open, 0.0f, nullptr))
        return;
    const char* game = m->title[0] ? m->title : "this game";
    const char* noun = launcher_media_noun(m);
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.", game,
                  noun);
    np_text_wrapped(theme.text, line, 520.0f);
    // A file is loaded and yet the player cannot launch, so the dialog names that file to show why
    // it keeps asking.
    if (m->rom_loaded && m->rom_file_name[0]) {
        ImGui::Spacing();
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->rom_file_name, game);
        np_text_wrapped(theme.warn, line, 520.0f);
    }
    char select[64];
    std::snprintf(select, sizeof select, "Select %s\u2026", noun);
    if (ImGui::Button(select, ImVec2(180.0f, 0.0f)))
        lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Later"), ImVec2(120.0f, 0.0f))) {
        // The popup closes and `open` turns false on the next frame, so the choice holds until the
        // need goes away or the room is forgotten.
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- Lobby Mods ----

void draw_host_mod_list(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCModProvider* p)
{
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true);
    const i32 count = p->feature_count ? p->feature_count(p->user) : 0;
    int listed = 0;
    for (i32 i = 0; i < count; ++i) {
        // Zeroed on every pass so that nothing from the previous feature remains in fields the
        // provider does not fill.
        TrenloLauncherCModFeature f{};
        if (!p->feature_get || !p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f))
            continue;
        // The counter is tested before it is raised, so the first listed row gets no separator
        // above it. Skipped features do not count.
        if (listed++)
            ImGui::Separator();
        // Uses the provider's index and not the count of listed rows, so a row keeps its ImGui id
        // when an earlier one is hidden or shown.
        ImGui::PushID(i);
        bool enabled = f.enabled != 0;
        // The checkbox edits a local copy. If the provider refuses the change, the next frame
        // reads the old state back and the tick returns to it by itself, with the error noted for
        // the dialog to show.
        if (ImGui::Checkbox("##en", &enabled) && p->feature_enable) {
            if (p->feature_enable(p->user, f.package_id, f.id, enabled)) {
                const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
                // The session is told only after the provider has accepted the change. Files are
                // asked for only on enabling, since a mod being switched off does not need them.
                if (t && t->mods_changed)
                    t->mods_changed(t->user);
                if (enabled)
                    prompt_missing_mod_resources(m, f.package_id, f.id, 0);
            } else {
                mod_note_error(m);
            }
        }
        if (f.has_diagnostic) {
            ImGui::SameLine();
            np_text_colored(theme.warn, "!");
            if (f.diagnostic[0])
                ui_tooltip(f.diagnostic);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(f.name);
        if (f.package_name[0] || f.version[0]) {
            char line[300];
            std::snprintf(line, sizeof line, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
            ImGui::SameLine();
            np_text_colored(theme.text_muted, line);
        }
        // `f` was read before the click, so the options of a feature that has just been enabled
        // appear on the next frame.
        if (f.enabled && f.option_count > 0 && p->feature_option_get) {
            ImGui::Indent(24.0f);
            for (i32 k = 0; k < f.option_count; ++k) {
                TrenloLauncherCModOption option{};
                if (!p->feature_option_get(p->user, f.package_id, f.id, k, &option))
                    continue;
                ImGui::PushID(k);
                draw_mod_feature_option(m, f, option);
                ImGui::PopID();
            }
            ImGui::Unindent(24.0f);
        }
        ImGui::PopID();
    }
    if (!listed)
        ui_text_dim(theme, launcher_mod_listed_feature_count(p) > 0 ? "No mods enabled \u2014 vanilla match."
                                                                    : "No mod features installed.");
    ImGui::EndChild();
}

// A download arrow: stem, head and tray, in a square of `side`.
void draw_download_arrow(ImVec2 at, float side, ImU32 colour)
{
    // Only paints; it takes no room in the layout, so the caller must reserve the square. For a
    // side of 20 at the origin the stem runs down x = 10 from y = 3 to 10.4, the head spans x =
    // 5.6 to 14.4 with its point at y = 13.4, and the tray lies at y = 17.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = at.x + side / 2.0f, top = at.y + side * 0.15f, tip = at.y + side * 0.62f;
    dl->AddLine(ImVec2(cx, top), ImVec2(cx, tip - 2.0f), colour, 2.0f);
    dl->AddTriangleFilled(ImVec2(cx - side * 0.22f, tip - side * 0.2f), ImVec2(cx + side * 0.22f, tip - side * 0.2f),
                          ImVec2(cx, tip + 1.0f), colour);
    const float tray = at.y + side * 0.85f;
    dl->AddLine(ImVec2(at.x + side * 0.18f, tray), ImVec2(at.x + side * 0.82f, tray), colour, 2.0f);
}

// One frame's answers from the session, collected by draw_guest_plan before it draws any row,
// except for the mismatch flag, which is found while the rows are read.
struct GuestPlan {
    // `all_progress` is a percentage: 0 to 99 means a "Download All" is running, and any other
    // value, such as the -1 used without a callback, offers the button instead.
    i32 count, missing, all_progress;
    // Whether mods can be fetched from the host. It also holds when the session has no callback to
    // ask.
    bool can;
    // Set when a mod that is not installed has a status mentioning an image. It is complete only
    // after the loop over the entries, so it is read below the list.
    bool any_image_mismatch;
};

// The staged package of entry `i`, answered once: refused when the trusted catalogue names another digest,
// else offered to the player with its id, version and digest. True while the consent row is shown.
bool draw_staged_consent(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t, u32 i)
{
    // `raw` is what the callback delivered. `staged` holds the cleaned text used for the catalogue
    // lookup, the comparison and the question, so the player reads the same id, version and digest
    // that were checked.
    TrenloLauncherCNetplayStagedMod raw{}, staged{};
    // Without a way to answer there is no point in asking, so both callbacks are required before
    // the entry is queried. A false result from staged_mod means that nothing waits for this
    // entry.
    if (!t->staged_mod || !t->answer_staged_mod || !t->staged_mod(t->user, i, &raw))
        return false;
    ui_copy_plain(staged.package_id, sizeof staged.package_id, raw.package_id, sizeof raw.package_id);
    ui_copy_plain(staged.version, sizeof staged.version, raw.version, sizeof raw.version);
    ui_copy_plain(staged.sha256, sizeof staged.sha256, raw.sha256, sizeof raw.sha256);
    staged.replaces_installed = raw.replaces_installed;
    char line[400];
    const char* trusted = g_np_catalogue_sha256 ? g_np_catalogue_sha256(staged.package_id, staged.version) : nullptr;
    // Letter case is ignored because hex digests may be written either way. A package with an
    // empty digest also counts as different when the catalogue has one. Without a catalogue digest
    // this check does not apply and the question below is shown.
    if (lm_has_text(trusted) && !lps_streq_ci(trusted, staged.sha256)) {
        t->answer_staged_mod(t->user, i, 0);
        std::snprintf(line, sizeof line,
                      "Refused %s %s from the host: its SHA-256 differs from the mod catalogue's. Nothing was "
                      "installed.",
                      staged.package_id, staged.version);
        // draw_lobby_mods prints mod_status below the list, so the refusal is visible in the same
        // frame. It remains there after the staged package has been answered.
        lm_copy_text(m->mod_status, line);
        return false;
    }
    ImGui::Indent(24.0f);
    std::snprintf(line, sizeof line, "%s %s %s from the host? It runs code on this machine.",
                  staged.replaces_installed ? "Replace your copy with" : "Install", staged.package_id, staged.version);
    np_text_wrapped(theme.warn, line, 460.0f);
    // An absent digest is stated openly, so the player can tell that there is nothing to compare
    // by eye.
    std::snprintf(line, sizeof line, "SHA-256: %s", staged.sha256[0] ? staged.sha256 : "(unknown)");
    np_text_wrapped(theme.text_muted, line, 460.0f);
    if (ImGui::Button(launcher_i18n_text(staged.replaces_installed ? "Replace" : "Install"), ImVec2(100.0f, 0.0f)))
        t->answer_staged_mod(t->user, i, 1);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Discard"), ImVec2(100.0f, 0.0f)))
        t->answer_staged_mod(t->user, i, 0);
    ImGui::Unindent(24.0f);
    return true;
}

// Draws one mod of the host's set: state, name and version, then a progress bar or a download
// arrow, then the consent question and the lines the host runs. The caller has pushed the entry's
// index as ImGui id, so "##get", Install and Discard can repeat from row to row.
void draw_plan_row(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t,
                   const GuestPlan& plan, u32 i, const TrenloLauncherCNetplayPlanEntry& e)
{
    // 0 to 99 is a running download and -2 a failed one; other values show the plain arrow.
    // Without a callback the row behaves as if idle.
    const i32 progress = t->entry_progress ? t->entry_progress(t->user, i) : -1;
    const char* name = e.package_name[0] ? e.package_name : e.package_id;
    np_text_colored(e.installed ? theme.ok : theme.warn, e.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(name);
    // The order decides: a failed download hides the host's status text, which in turn hides the
    // default wording. An installed mod with no status shows nothing here.
    const char* status = progress == -2 ? "download failed"
                         : e.status[0]  ? e.status
                         : e.installed  ? ""
                                        : "not installed";
    char line[400];
    // The dash appears only when there is a status, so version "1.2" of an installed built-in mod
    // reads "1.2  [built-in]", with no stray dash.
    std::snprintf(line, sizeof line, "%s%s%s%s", e.version, status[0] ? "  \u2014 " : "", status,
                  e.built_in ? "  [built-in]" : "");
    ImGui::SameLine();
    np_text_colored(theme.text_muted, line);

    const float side = ImGui::GetTextLineHeight() + 4.0f;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - side));
    // Taken before the button or dummy is submitted, because submitting an item moves the cursor
    // and the arrow has to be painted over that same square.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (progress >= 0 && progress <= 99) {
        char hover[48];
        std::snprintf(hover, sizeof hover, "Downloading\u2026 %d%%", progress);
        ImGui::ProgressBar(static_cast<float>(progress) / 100.0f, ImVec2(side, side), "");
        ui_tooltip(hover);
    } else {
        bool hovered = false;
        if (plan.can) {
            if (ImGui::InvisibleButton("##get", ImVec2(side, side))) {
                // 0 means started and clears any old message, -2 means another download is still
                // running, and anything else, including a missing callback, is reported as a
                // failure to start.
                const i32 r = t->download_one ? t->download_one(t->user, i) : -1;
                if (r == 0)
                    m->mod_status[0] = '\0';
                else if (r == -2)
                    std::snprintf(m->mod_status, sizeof m->mod_status,
                                  "Already downloading \u2014 let it finish, then get %s.", name);
                else
                    std::snprintf(m->mod_status, sizeof m->mod_status, "Could not start the download for %s.", name);
            }
            hovered = ImGui::IsItemHovered();
        } else {
            // Reserves the same square as the button, so the row keeps its layout and the tooltip
            // below still has an item to belong to.
            ImGui::Dummy(ImVec2(side, side));
        }
        const ImU32 colour = !plan.can ? launcher_theme_u32(theme.text_muted, 0.45f)
                             : hovered ? launcher_theme_u32(theme.accent)
                                       : launcher_theme_u32(theme.text);
        draw_download_arrow(at, side, colour);
        if (!plan.can)
            std::snprintf(line, sizeof line, "%s %s cannot be downloaded from the host in this build", name, e.version);
        else if (e.installed)
            std::snprintf(line, sizeof line,
                          "Get %s %s from the host again (replaces your copy \u2014 use this if the mod is not "
                          "working)",
                          name, e.version);
        else
            std::snprintf(line, sizeof line, "Download %s %s from the host", name, e.version);
        ui_tooltip(line, false, true);
    }
    // The result is not needed here: the row goes on with the host's lines whether or not a
    // question was shown.
    draw_staged_consent(m, theme, t, i);
    // Each line of what the host runs for this mod.
    const char* runs = e.host_runs;
    // The length is bounded by the field, and the caller has already put a terminator in its last
    // byte, so `end` lies at or before that byte.
    const char* end = runs + strnlen(runs, sizeof e.host_runs);
    ImGui::Indent(24.0f);
    while (runs < end) {
        const char* nl = static_cast<const char*>(std::memchr(runs, '\n', static_cast<size_t>(end - runs)));
        const int n = static_cast<int>((nl ? nl : end) - runs);
        // Empty lines are skipped. For "a\n\nb" the lengths are 1, 0 and 1, and two lines are
        // shown.
        if (n > 0) {
            char shown[sizeof e.host_runs];
            ui_copy_plain(shown, sizeof shown, runs, static_cast<size_t>(n));
            std::snprintf(line, sizeof line, "host runs: %s", shown);
            np_text_wrapped(theme.text_muted, line, 460.0f);
        }
        // Steps over the text and its line break. On the last line there is no break, so `runs`
        // lands one past `end` and the loop stops; that is still at most one past the array,
        // because `end` is never beyond its last byte.
        runs += n + 1;
    }
    ImGui::Unindent(24.0f);
}

// Shows a guest the host's mod set and what is still missing, then offers the downloads. Rows come
// first because they also find the image mismatch that the text below them reports.
void draw_guest_plan(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t)
{
    GuestPlan plan{};
    plan.count = t && t->plan_count ? t->plan_count(t->user) : 0;
    plan.missing = t && t->missing_count ? t->missing_count(t->user) : 0;
    plan.all_progress = t && t->download_all_progress ? t->download_all_progress(t->user) : -1;
    // Without a table or without this callback, downloading counts as possible; only an explicit
    // zero turns it off.
    plan.can = !t || !t->can_download || t->can_download(t->user) != 0;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true);
    int listed = 0;
    for (i32 i = 0; t && i < plan.count; ++i) {
        TrenloLauncherCNetplayPlanEntry e{};
        if (!t->get_plan_entry || !t->get_plan_entry(t->user, static_cast<u32>(i), &e))
            continue;
        // The host's texts, cut to their fields and without control characters ("host runs" keeps its line
        // breaks until it is split into lines).
        e.package_id[sizeof e.package_id - 1] = e.host_runs[sizeof e.host_runs - 1] = '\0';
        // A full copy is taken so that the cleaning below reads from one buffer and writes to
        // another instead of working in place.
        const TrenloLauncherCNetplayPlanEntry raw = e;
        ui_copy_plain(e.package_name, sizeof e.package_name, raw.package_name, sizeof raw.package_name);
        ui_copy_plain(e.version, sizeof e.version, raw.version, sizeof raw.version);
        ui_copy_plain(e.status, sizeof e.status, raw.status, sizeof raw.status);
        // The mismatch is recognized by the lower-case word "image" in the status text, so whoever
        // writes that text must keep the word for the warning to appear.
        if (!e.installed && std::strstr(e.status, "image"))
            plan.any_image_mismatch = true;
        // Installed packages that the mod list hides are left out here as well. One that is not
        // installed is still shown, because the guest has to act on it.
        if (e.installed && !launcher_mod_package_listed(m->mod_provider, e.package_id))
            continue;
        if (listed++)
            ImGui::Separator();
        ImGui::PushID(i);
        draw_plan_row(m, theme, t, plan, static_cast<u32>(i), e);
        ImGui::PopID();
    }
    if (plan.count <= 0)
        ui_text_dim(theme, "The host has not enabled any mods \u2014 vanilla match.");
    ImGui::EndChild();

    char line[400];
    // Also the exit for a null table: the missing count is then zero, so the code below can use
    // `t` without testing it again.
    if (plan.missing <= 0) {
        if (plan.count > 0)
            np_text_wrapped(theme.ok, "You have every mod this lobby needs.", 520.0f);
        return;
    }
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", plan.missing);
    np_text_wrapped(theme.warn, line, 520.0f);
    if (plan.any_image_mismatch)
        np_text_wrapped(theme.warn,
                        "One or more mods target a different dump of this game than yours. Downloading will not help "
                        "\u2014 the host and you need the same disc image.",
                        520.0f);
    if (plan.can) {
        std::snprintf(line, sizeof line,
                      "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                      "just that one. Downloading runs the host's code on your machine \u2014 only accept mods from a "
                      "host you trust.",
                      plan.missing);
        np_text_wrapped(theme.text_muted, line, 520.0f);
        // While the whole set is being fetched, the bar and Cancel take the place of the download
        // button, so a second run cannot be started from here.
        if (plan.all_progress >= 0 && plan.all_progress <= 99) {
            ImGui::ProgressBar(static_cast<float>(plan.all_progress) / 100.0f, ImVec2(320.0f, 0.0f));
            ImGui::SameLine();
            // The button comes first in the condition, so it is drawn even when there is no cancel
            // callback; the click then has no effect.
            if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100.0f, 0.0f)) && t->cancel_download)
                t->cancel_download(t->user);
        } else if (ImGui::Button(launcher_i18n_text(plan.missing == 1 ? "Download" : "Download All"),
                                 ImVec2(200.0f, 0.0f))) {
            // Zero means the download began, which clears an earlier message. A missing callback
            // is treated like a refused start and gives the same advice.
            if (!t->download_all || t->download_all(t->user) != 0)
                lm_copy_text(m->mod_status, "The download did not start. Leave and re-join to be offered these mods, "
                                            "or install them yourself.");
            else
                m->mod_status[0] = '\0';
        }
    } else {
        np_text_wrapped(theme.text_muted,
                        "This build cannot download mods from the host yet. Install them yourself to play. You can "
                        "stay in the lobby \u2014 the match simply will not start until every player has them.",
                        520.0f);
    }
    char error[256] = {};
    // The comma expression terminates the buffer before its first character is tested. The message
    // stands outside the branches above, so it is shown whether or not downloads are possible.
    if (t->transfer_error && t->transfer_error(t->user, error, sizeof error) &&
        (error[sizeof error - 1] = '\0', error[0])) {
        std::snprintf(line, sizeof line, "Transfer failed: %s", error);
        np_text_wrapped(theme.warn, line, 520.0f);
    }
}

// Opens on lobby_mods_open and shows the editable list to the host or the plan to a guest. Without
// a mod provider nothing is drawn, whatever the flag says.
void draw_lobby_mods(LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& s)
{
    const TrenloLauncherCModProvider* p = m->mod_provider;
    if (!p)
        return;
    const char* title = "Lobby Mods";
    // As with the ROM dialog, an open popup is kept while the file picker is up, since mod options
    // and files can call for it, but a new one is not opened on top of the picker.
    const bool open = m->lobby_mods_open && (ImGui::IsPopupOpen(title) || !g_picker.open);
    if (!np_dialog_begin(title, open, 0.0f, &m->lobby_mods_open))
        return;
    const bool host = s.local_is_host;
    np_text_wrapped(theme.text_muted,
                    host ? "Everyone in this lobby runs the mods you pick here."
                         : "The host picks this lobby's mods. You will run this set when the match starts.",
                    520.0f);
    ImGui::Spacing();
    if (host)
        draw_host_mod_list(m, theme, p);
    else
        draw_guest_plan(m, theme, np_live_table(m));
    // Printed after the lists, so a message set by a click or a refused package in this frame is
    // seen at once.
    if (m->mod_status[0])
        np_text_wrapped(theme.warn, m->mod_status, 520.0f);
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120.0f, 0.0f))) {
        m->lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- Mod files needed ----

void draw_missing_files(LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& s)
{
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np_live_table(m));
    std::string key;
    // Each file adds one "package/feature/resource;" part, so a list with a single file gives a
    // key like "a/b/c;" and an empty list gives an empty key.
    for (const LobbyMissingFile& f : files)
        key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    // Only a list that grows asks again: a file picked (a shorter list) is no reason to reopen.
    if (key != s_lobby_files_seen) {
        if (key.size() > s_lobby_files_seen.size())
            s_lobby_files_open = true;
        // Stored for shorter lists too, so the next growth is measured from the present list.
        // After "Later" an unchanged list leaves the dialog closed.
        s_lobby_files_seen = key;
    }
    // Closes the dialog when the last file has been supplied, without waiting for a click.
    if (files.empty())
        s_lobby_files_open = false;
    const char* title = "Mod files needed";
    const bool open = s_lobby_files_open && (ImGui::IsPopupOpen(title) || !g_picker.open);
    if (!np_dialog_begin(title, open, 0.0f, &s_lobby_files_open))
        return;
    np_text_wrapped(theme.text,
                    s.local_is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                      "Select them before you start the match."
                                    : "The host enabled mods that use files from your own copy of other games. "
                                      "Select them so the match can start.",
                    520.0f);
    int index = 0;
    for (const LobbyMissingFile& f : files) {
        ImGui::Separator();
        // The labels and button texts may repeat between files, so the running index keeps their
        // ImGui ids apart.
        ImGui::PushID(index++);
        ImGui::TextUnformatted(f.resource.label);
        char line[300];
        std::snprintf(line, sizeof line, "(%s)", f.package_name.c_str());
        ImGui::SameLine();
        np_text_colored(theme.text_muted, line);
        if (f.resource.description[0])
            np_text_wrapped(theme.text_muted, f.resource.description, 520.0f);
        // A file can be listed here although a path is already set; the path is then shown and the
        // button offers to change it instead of selecting one.
        if (f.resource.path[0])
            np_text_wrapped(theme.text, f.resource.path, 520.0f);
        else
            np_text_colored(theme.warn, "Not selected");
        if (ImGui::Button(launcher_i18n_text(f.resource.path[0] ? "Change file" : "Select file")))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Later"), ImVec2(120.0f, 0.0f))) {
        // Clearing the flag keeps the dialog closed on later frames, and the key already stored
        // prevents the same list from raising it again.
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// Makes the ROM prompt and the public address lookup start afresh for the next room. The model may
// be null; the dismissal is cleared all the same.
void np_lobby_dialogs_forget_room(LauncherModel* model)
{
    s_lobby_rom_dismissed = false;
    if (model)
        model->np_public_ip_fetched = false;
}

// Meant to run on every frame of the lobby, not only while a dialog is visible: the calls below
// also poll for swap requests and reset the ROM dismissal. A null model draws nothing.
void draw_lobby_dialogs(LauncherModel* m, const LauncherTheme& theme, const LobbySnapshot& snapshot)
{
    if (!m)
        return;
    draw_lobby_settings(m, theme, snapshot);
    draw_swap_request(m, theme, snapshot);
    draw_rom_needed(m, theme, snapshot);
    draw_lobby_mods(m, theme, snapshot);
    // The files prompt waits while the mods dialog is open and until the player can launch at all.
    if (!m->lobby_mods_open && !snapshot.local_cannot_launch)
        draw_missing_files(m, theme, snapshot);
}

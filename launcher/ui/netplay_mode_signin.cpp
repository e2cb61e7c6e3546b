// The netplay mode page (view 8), the sign-in page (view 9) and the "Player Name" and "Network Settings"
// dialogs. The sign-in itself runs in the user's browser; the back end reports its state.
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/network_settings.h"
#include "launcher/ui/utf8_text.h"
#include "launcher/ui/views.h"

namespace {

// Start times of the two waits on the page clock; negative: not waiting.
double s_quiet_signin_since = -1;
// Stamped on the first frame the sign-in page sees state 1 and cleared when that page draws
// another state. Going back and returning while state 1 lasts keeps the old start time.
double s_signin_waiting_since = -1;

// Both are in the unit of np_now(). The first is how long the Online card stays disabled during
// state 1, the second how long the sign-in page waits before it offers a retry.
constexpr double k_quiet_signin_grace = 5.0, k_browser_retry_after = 10.0;

// Gives null for a missing model or while netplay is not live, so the pages can pass the result
// straight to the helpers below, which accept a null table.
const TrenloLauncherCNetplayCallbacks* live(const LauncherModel* m)
{
    return m && m->netplay_live ? m->netplay_callbacks : nullptr;
}

// The states this code tells apart: 1 a sign-in is under way, 2 signed in, 3 failed, with the
// reason in signin_error. A missing table or callback reads as 0.
i32 state_of(const TrenloLauncherCNetplayCallbacks* t) { return t && t->signin_state ? t->signin_state(t->user) : 0; }

// Calls a text callback and turns a missing table, a missing callback or a null result into "", so
// the result can be printed or copied unchecked. The slot argument is evaluated before the call,
// so a caller whose table may be null has to pass nullptr for it.
const char* text_of(const TrenloLauncherCNetplayCallbacks* t, const char* (*slot)(void*))
{
    const char* text = t && slot ? slot(t->user) : nullptr;
    return text ? text : "";
}

// Stricter than signin_capable: start_signin must be present too, because the mode page sends the
// player to a page whose purpose is to start a sign-in.
bool signin_offered(const TrenloLauncherCNetplayCallbacks* t)
{
    return t && t->signin_state && t->start_signin && t->signin_available && t->signin_available(t->user) != 0;
}

// The dialog's test: the account block and the display name need only the state and the offer.
bool signin_capable(const TrenloLauncherCNetplayCallbacks* t)
{
    return t && t->signin_state && t->signin_available && t->signin_available(t->user) != 0;
}

// Needs more than state 2: the account must also have a name. Where an empty account name is
// acceptable, the code tests state_of() == 2 instead.
bool signed_in(const TrenloLauncherCNetplayCallbacks* t)
{
    return t && state_of(t) == 2 && t->account_name && lm_has_text(t->account_name(t->user));
}

// The account's display name as it is drawn: cut to a name's field, without control characters.
void account_shown(const TrenloLauncherCNetplayCallbacks* t, char (&out)[128])
{
    char plain[64];
    ui_copy_plain(plain, sizeof plain, text_of(t, t ? t->account_name : nullptr), sizeof plain);
    emoji_display(plain, out, sizeof out);
}

// Shared by the mode page's Online card and by the sign-in page once state 2 is reached. Mode 2 is
// online, mode 1 the LAN card's; both paths clear np_list_requested before they switch the view.
void go_online(LauncherModel* m)
{
    m->np_mode = 2;
    m->np_list_requested = false;
    lm_copy_text(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// Runs each frame right before BeginPopupModal, which consumes the position and size set here.
// Passing `wanted` as false does not close an open popup, so the dialogs clear their flag and also
// call CloseCurrentPopup; with the flag left set, the popup would open again on the next frame.
void open_centred(const char* name, bool wanted, float width)
{
    if (wanted && !ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    // ImGuiCond_Appearing places the window when it shows up and leaves it alone afterwards, so
    // the player can drag it. The 0.5 pivot puts the window's middle, not its corner, on the
    // centre.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0)
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
}

// Saves the name typed in the dialog; false when the server refused it (the dialog stays open).
bool save_player_name(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    static constexpr const char* k_refused = "That name can't be used. Please pick another one.";
    // This check comes before anything is stored, for guests and accounts alike, so a refused name
    // leaves the settings and the lobby title as they were.
    if (t && t->name_rejected && t->name_rejected(t->user, m->name_edit) != 0) {
        lm_copy_text(m->name_prompt_note, k_refused);
        return false;
    }
    // With an account the name goes to the back end and the function returns here:
    // settings.player_name and the proposed lobby title stay untouched. A nonzero result from
    // set_account_name means refused.
    if (signin_capable(t) && state_of(t) == 2) {
        if (t->set_account_name) {
            if (t->set_account_name(t->user, m->name_edit) != 0) {
                lm_copy_text(m->name_prompt_note, k_refused);
                return false;
            }
        } else if (t->set_player_name) {
            t->set_player_name(t->user, m->name_edit);
        }
        return true;
    }
    // The proposed lobby name follows the player's name unless the user typed one of their own.
    char old_default[96];
    // Has to be built before settings.player_name is overwritten below, since it is the old name
    // that shows whether the title is still the proposed one. With "Ana" stored and "Bo" typed,
    // "Ana's Lobby" becomes "Bo's Lobby", while a title such as "Friday games" is kept.
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
    if (!m->netplay_lobby_title[0] || std::strcmp(m->netplay_lobby_title, old_default) == 0) {
        char owner[64];
        ui_copy_plain(owner, sizeof owner, signed_in(t) ? text_of(t, t->account_name) : m->name_edit, sizeof owner);
        std::snprintf(m->netplay_lobby_title, sizeof m->netplay_lobby_title, "%s's Lobby", owner);
    }
    lm_copy_text(m->settings.player_name, m->name_edit);
    if (t && t->set_player_name)
        t->set_player_name(t->user, m->settings.player_name);
    return true;
}

void save_network_settings(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    // The table gets the new URL first, then the settings are saved, and the reconnect comes last
    // so that it follows the change.
    if (t && t->set_lobby_server)
        t->set_lobby_server(t->user, m->np_lobby_url);
    np_save_network_settings(m);
    np_connect_and_list(m);
}

void lobby_server_from_table(LauncherModel* m)
{
    // Reads the table from the model rather than through live(), so the label can be fetched while
    // netplay is not live. Without a table or label the field becomes empty.
    const TrenloLauncherCNetplayCallbacks* t = m->netplay_callbacks;
    lm_copy_text(m->np_lobby_url, text_of(t, t ? t->lobby_server_label : nullptr));
}

}  // namespace

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    np_draw_display_choice(m);
    const TrenloLauncherCNetplayCallbacks* t = live(m);
    // Pumped before the state is read below, so that this frame draws what the pump has just
    // brought in.
    if (t && t->pump)
        t->pump(t->user);
    np_text_in(theme.highlight, "NETPLAY");
    ImGui::Spacing();
    const float avail = ImGui::GetContentRegionAvail().x;
    np_wrapped_in(theme.text_muted, "How do you want to play? You can change this any time by coming back here.",
                  avail < 760.0f ? avail : 760.0f);
    ImGui::Dummy(ImVec2(0.0f, 18.0f));

    // Two cards and the 24-pixel gap must fit the width. With 800 available each card is (800 -
    // 30) / 2 = 385, together 794; above 900 they stop growing and stay at 420.
    const float card_w = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(theme, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     card_w, false)) {
        // The LAN path clears the status line, where go_online() writes a connecting message
        // instead.
        m->np_mode = 1;
        m->np_list_requested = false;
        m->np_status[0] = '\0';
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }

    const bool offered = signin_offered(t);
    // Forced to 0 when sign-in is not offered, so the status line under the cards stays empty on
    // such a server.
    const i32 state = offered ? state_of(t) : 0;
    const double now = np_now();
    bool quiet_check = false, grace = false;
    const char* online_text = "Find players on the lobby server. Sign in so your name is yours across sessions.";
    // State 1 on this page is treated as a check of a saved sign-in. The first such frame stamps
    // the time; stamped at 100, the card is disabled until 105, then it can be clicked again and
    // the line below changes its wording. Any other state drawn here resets the stamp.
    if (offered && state == 1) {
        quiet_check = true;
        if (s_quiet_signin_since < 0)
            s_quiet_signin_since = now;
        grace = now - s_quiet_signin_since < k_quiet_signin_grace;
        if (grace)
            online_text = "Checking your saved sign-in\xE2\x80\xA6";
    } else {
        s_quiet_signin_since = -1;
        if (!offered)
            online_text = "Find players on the lobby server. This server does not offer sign-in, so you will play as "
                          "a guest.";
    }
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24.0f, top.y));
    ImGui::BeginDisabled(grace);
    if (np_mode_card(theme, "online", "Online Netplay", online_text, card_w, true)) {
        // The state is asked again at the click instead of reusing the value from above. A server
        // without sign-in, or a finished sign-in, goes straight online; otherwise the sign-in page
        // comes first.
        if (!offered || state_of(t) == 2)
            go_online(m);
        else
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MORE);
    }
    ImGui::EndDisabled();

    // The cards were placed by absolute position, so the status line is too: 190 below their top
    // edge, at the left margin.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    if (offered && state == 2) {
        np_text_in(theme.text_muted, "Signed in as");
        ImGui::SameLine(0.0f, 6.0f);
        char name[128];
        account_shown(t, name);
        np_text_in(theme.ok, name);
    } else if (quiet_check) {
        np_text_in(theme.text_muted, grace ? "Checking your saved sign-in\xE2\x80\xA6"
                                           : "Still checking your saved sign-in \xE2\x80\x94 you can continue as "
                                             "a guest.");
    } else if (offered && state == 3) {
        // `text` holds the longest case: 13 bytes of "Not signed in", 5 for the spaced dash, up to
        // 255 of error and the terminator make 274 of 300.
        char error[256], text[300];
        ui_copy_plain(error, sizeof error, text_of(t, t->signin_error), sizeof error);
        std::snprintf(text, sizeof text, "Not signed in%s%s", error[0] ? " \xE2\x80\x94 " : "", error);
        np_wrapped_in(theme.warn, text, 760.0f);
    }
}

void draw_sign_in_page(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    const TrenloLauncherCNetplayCallbacks* t = live(m);
    if (t) {
        if (t->pump)
            t->pump(t->user);
        // This is how the page moves on by itself: it polls the state each frame, and on state 2
        // it switches the view and returns before drawing anything.
        if (state_of(t) == 2) {
            go_online(m);
            return;
        }
    }
    np_text_in(theme.highlight, "SIGN IN");
    ImGui::Spacing();
    np_wrapped_in(theme.text,
                  "Signing in gives you a name that is yours across sessions and devices, on this server and any "
                  "other that uses it.",
                  640.0f);
    ImGui::Spacing();
    np_wrapped_in(theme.text_muted,
                  "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and "
                  "pick those to play without signing in.",
                  640.0f);
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    const i32 state = state_of(t);
    // State 1 can only come from a non-null table, which is why the else branch uses `t` without
    // testing it while this branch has to test it.
    if (state != 1) {
        s_signin_waiting_since = -1;
        if (ImGui::Button("Sign in", ImVec2(240.0f, 40.0f)) && t && t->start_signin)
            t->start_signin(t->user);
        if (state == 3) {
            char error[256];
            ui_copy_plain(error, sizeof error, text_of(t, t ? t->signin_error : nullptr), sizeof error);
            if (error[0]) {
                ImGui::Spacing();
                np_wrapped_in(theme.warn, error, 640.0f);
            }
        }
    } else {
        const double now = np_now();
        if (s_signin_waiting_since < 0)
            s_signin_waiting_since = now;
        np_text_in(theme.highlight, "Waiting for sign-in\xE2\x80\xA6");
        np_wrapped_in(theme.text_muted,
                      "Finish signing in on the page that opened in your browser. This screen will move on by "
                      "itself.",
                      640.0f);
        // Stamped at 50, the retry offer appears once the clock passes 60. Pressing the button
        // stamps the time anew, which hides the offer for another full wait.
        if (now - s_signin_waiting_since > k_browser_retry_after) {
            ImGui::Spacing();
            np_text_in(theme.text_muted,
                       "Still waiting. If the browser never opened, or you closed the page, start again:");
            ImGui::Spacing();
            if (ImGui::Button("Retry Sign In", ImVec2(240.0f, 36.0f))) {
                s_signin_waiting_since = now;
                if (t->start_signin)
                    t->start_signin(t->user);
            }
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    // Changes the view and nothing else: a sign-in already started is not cancelled and can still
    // finish.
    if (ImGui::Button("Back", ImVec2(120.0f, 34.0f)))
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

void draw_player_name_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    open_centred("Player Name", m->name_prompt_open, 0.0f);
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const TrenloLauncherCNetplayCallbacks* t = live(m);
    const bool capable = signin_capable(t);
    // Read once for the whole dialog, so a click on "Sign out" or "Sign in" changes the layout
    // from the next frame on. The dialog does not pump the table itself.
    const i32 state = capable ? state_of(t) : 0;
    if (capable) {
        if (state == 2) {
            np_text_in(theme.text_muted, "Signed in as");
            ImGui::SameLine();
            char name[128];
            account_shown(t, name);
            // State 2 does not guarantee a name, hence the fallback text.
            np_text_in(theme.ok, name[0] ? name : "Signed in");
            char handle[64];
            ui_copy_plain(handle, sizeof handle, text_of(t, t->account_handle), sizeof handle);
            if (handle[0]) {
                char at[72];
                std::snprintf(at, sizeof at, "@%s", handle);
                ImGui::SameLine();
                np_text_in(theme.text_muted, at);
            }
            if (ImGui::Button("Sign out", ImVec2(120.0f, 0.0f))) {
                if (t->sign_out)
                    t->sign_out(t->user);
                m->name_prompt_note[0] = '\0';
            }
        } else if (state == 1) {
            np_text_in(theme.highlight, "Waiting for sign-in\xE2\x80\xA6");
            np_wrapped_in(theme.text_muted,
                          "Finish signing in on the page that opened in your browser, then come back here.", 360.0f);
        } else {
            np_wrapped_in(theme.text_muted,
                          "Sign in so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
                          "guest.",
                          360.0f);
            if (ImGui::Button("Sign in", ImVec2(200.0f, 0.0f)) && t->start_signin) {
                // Nonzero means the sign-in could not be started. The reason goes into
                // name_prompt_note, which is drawn under the name field, and a successful start
                // clears an older note.
                if (t->start_signin(t->user) != 0) {
                    char error[128];
                    ui_copy_plain(error, sizeof error, text_of(t, t->signin_error), sizeof error);
                    lm_copy_text(m->name_prompt_note, error[0] ? error : "Could not start the sign-in.");
                } else {
                    m->name_prompt_note[0] = '\0';
                }
            }
            if (state == 3) {
                char error[256];
                ui_copy_plain(error, sizeof error, text_of(t, t->signin_error), sizeof error);
                if (error[0])
                    np_wrapped_in(theme.warn, error, 360.0f);
            }
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    np_text_in(theme.text_muted, capable && state == 2 ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320.0f);
    // With EnterReturnsTrue the call returns true on Enter, not on each edit; edits are detected
    // by IsItemEdited, which refers to the last item and so must directly follow the field.
    bool save =
        ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        m->name_prompt_note[0] = '\0';
    else if (m->name_prompt_note[0])
        np_wrapped_in(theme.warn, m->name_prompt_note, 320.0f);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        const bool in = signed_in(t);
        // Puts the name in use back into the edit buffer, so the abandoned text is gone when the
        // dialog opens again.
        lm_copy_text(m->name_edit, in ? text_of(t, t->account_name) : m->settings.player_name);
        m->name_prompt_open = false;
        m->name_prompt_note[0] = '\0';
        // Netplay needs a name: without one the player goes back to the dashboard.
        if (!in && !m->settings.player_name[0]) {
            m->name_prompt_seen = false;
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        }
        ImGui::CloseCurrentPopup();
        // A BeginPopupModal that returned true must be matched by EndPopup on every way out, this
        // early return included.
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->name_edit[0]);
    // The button stands left of `||` on purpose: with `save` first, pressing Enter would
    // short-circuit and the button would not be drawn that frame.
    save = ImGui::Button("Save", ImVec2(120.0f, 0.0f)) || save;
    ImGui::EndDisabled();
    // The empty name is tested again because Enter in the field gets past the disabled button.
    // When save_player_name() refuses, the dialog stays open and shows its note on the next frame.
    if (save && m->name_edit[0] && save_player_name(m, t)) {
        m->name_prompt_open = false;
        m->name_prompt_note[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_network_settings_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    open_centred("Network Settings", m->network_settings_open, 520.0f);
    if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    np_text_in(theme.text_muted, "Lobby server URL");
    ImGui::SetNextItemWidth(440.0f);
    // Edits np_lobby_url in place, with no separate edit buffer; that is why Cancel has to fetch
    // the URL back from the callback table.
    bool save = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        lobby_server_from_table(m);
        m->network_settings_open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_lobby_url[0]);
    save = ImGui::Button("Save", ImVec2(120.0f, 0.0f)) || save;
    ImGui::EndDisabled();
    // As in the name dialog, Enter can set `save` while the button is disabled, so an empty URL is
    // stopped here.
    if (save && m->np_lobby_url[0]) {
        save_network_settings(m, live(m));
        m->network_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

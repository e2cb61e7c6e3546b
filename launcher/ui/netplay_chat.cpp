/*
 * Draws the widgets the netplay pages share, in immediate mode: a call reads the model or the
 * caller's accessors afresh and writes clicks straight back. Server text takes one path here: a
 * bounded copy without control characters, then its emoji display form, then unformatted drawing.
 * The chat panel pulls its lines through `ChatPanelIo`, leaves out those of ignored accounts and
 * hangs the player menu on the other senders' names, so a level set in that menu decides what the
 * log shows from then on. The menu itself only sets moderation levels and raises dialog flags in
 * the model.
 */
#include "launcher/ui/netplay_chat.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "launcher/moderation.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/utf8_text.h"

namespace {

double chat_imgui_clock() { return ImGui::GetTime(); }

// A field from the server in its display form: cut to its field, without control characters.
template <size_t Out, size_t Field>
void chat_display_field(char (&out)[Out], const char (&field)[Field])
{
    // Both sizes come from the array types, so a field the server filled to its last byte, with no
    // terminator, is still read only within its bounds.
    char plain[Field];
    ui_copy_plain(plain, sizeof plain, field, Field);
    emoji_display(plain, out, Out);
}

void chat_display_text(char* out, size_t capacity, const char* text, size_t field)
{
    char plain[k_emoji_text_max];
    ui_copy_plain(plain, sizeof plain, text, field);
    emoji_display(plain, out, capacity);
}

char chat_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool chat_is_blank(char c) { return c == ' ' || c == '\t'; }

// The chat's edit callback keeps emoji drawable; the field's size is the caller's buffer.
int chat_edit_callback(ImGuiInputTextCallbackData* data) { return emoji_input_callback(data); }

}  // namespace

double (*g_np_clock)() = chat_imgui_clock;

void np_text_in(const LauncherThemeColor& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

void np_wrapped_in(const LauncherThemeColor& colour, const char* text, float wrap_width)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    // The wrap position is window-local, hence the cursor's x is added: at x 8 a width of 430
    // wraps at 438. Zero means the edge of the region.
    ImGui::PushTextWrapPos(wrap_width > 0.0f ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A null `g_np_clock` is allowed and falls back to ImGui's time.
double np_now() { return g_np_clock ? g_np_clock() : chat_imgui_clock(); }

void draw_chat_panel(LauncherModel* m, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* fail_text, char* input,
                     size_t input_size, u32* seen, bool* focus)
{
    // The child and edit names below are fixed, so this scope is what keeps two panels in one
    // window from sharing scroll position and edit state.
    ImGui::PushID(id ? id : "chat");
    np_text_in(theme.highlight, title ? title : "");
    ImGui::Spacing();

    // The input row keeps one frame height plus 10 pixels. With 300 available and a frame of 20
    // the log gets 270; below 80 it stays at 80 and pushes the row down.
    const float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f);
    u32 last_sequence = 0;
    if (ImGui::BeginChild("##chat_log", ImVec2(-1.0f, log_h < 80.0f ? 80.0f : log_h), true)) {
        ImGui::PushTextWrapPos(0.0f);
        const i32 count = io.count ? io.count(io.user) : 0;
        if (count <= 0)
            np_text_in(theme.text_muted, empty_text ? empty_text : "");
        for (i32 i = 0; i < count && io.line; i++) {
            TrenloLauncherCNetplayChatLine line{};
            if (!io.line(io.user, static_cast<u32>(i), &line))
                continue;
            // Taken before the ignore test, so a line left out below still counts as the newest
            // one when the scroll is decided.
            last_sequence = static_cast<u32>(line.sequence);
            // The moderation calls and the menu read these two as C strings. Text and sender need
            // no such step because their copies are bounded.
            line.account[sizeof line.account - 1] = line.message_id[sizeof line.message_id - 1] = '\0';
            char text[640];
            chat_display_field(text, line.text);
            if (line.system) {
                np_text_in(theme.text_muted, text);
                continue;
            }
            if (!line.own && trenlo_moderation_is_ignored(line.account))
                continue;
            // The menu's popup has one fixed name; the line index makes it a separate popup for
            // each line.
            ImGui::PushID(i);
            char name[128];
            chat_display_field(name, line.sender);
            np_text_in(line.own ? theme.ok : theme.accent, name[0] ? name : "?");
            if (!line.own) {
                // The menu gets the plain name, not the display form: it is what the moderation
                // list stores, and the menu makes its own display form from it.
                char plain_name[64];
                ui_copy_plain(plain_name, sizeof plain_name, line.sender, sizeof line.sender);
                // Must directly follow the name, since the context menu attaches to the item drawn
                // last.
                np_player_menu(m, theme, line.account, plain_name, line.message_id);
            }
            ImGui::SameLine(0.0f, 6.0f);
            ImGui::TextUnformatted(text);
            ImGui::PopID();
        }
        // Scrolling only on a change lets the player read back through old lines without being
        // pulled down every frame.
        if (seen && last_sequence != *seen) {
            ImGui::SetScrollHereY(1.0f);
            *seen = last_sequence;
        }
        ImGui::PopTextWrapPos();
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.0f - 8.0f);
    if (focus && *focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = false;
    }
    bool send = false;
    if (input && input_size > 0) {
        send = ImGui::InputTextWithHint("##chat_edit", hint ? hint : "", input, input_size,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                        chat_edit_callback);
        // Enter takes the keyboard away from the field, so the focus is asked back for the next
        // frame and the player can go on typing.
        if (send && focus)
            *focus = true;
    }
    ImGui::SameLine(0.0f, 8.0f);
    if (ImGui::Button(launcher_i18n_text("Send"), ImVec2(72.0f, 0.0f)))
        send = true;

    if (send && input && input_size > 0) {
        // Leading blanks are skipped by pointer and stay in the buffer. For "  hi " `first` is 2,
        // the trailing blank is cut, "hi" is sent, and a refusal leaves "  hi" to retry.
        const char* start = input;
        while (chat_is_blank(*start))
            ++start;
        // Blanks after the text go from the buffer itself; a line of blanks stays as typed.
        const size_t first = static_cast<size_t>(start - input);
        size_t len = std::strlen(input);
        // The bound `first` stops the trim on a line of blanks: three blanks give first 3 and len
        // 3, so nothing is cut and nothing is sent.
        while (len > first && chat_is_blank(input[len - 1]))
            input[--len] = '\0';
        if (*start) {
            char plain[k_emoji_text_max];
            // The edit buffer holds emoji in their drawable form, which means nothing to other
            // players; they are turned back before the line leaves. A missing `send` accessor
            // counts as a refusal.
            emoji_restore(start, plain);
            if (io.send && io.send(io.user, plain) == 0)
                input[0] = '\0';
            else if (m)
                lm_copy_text(m->np_status, fail_text);
        }
    }
    ImGui::PopID();
}

NpPlayerMenuState np_player_menu_state(const char* account)
{
    // Blocking includes ignoring. Level 0 gives {false, true, false}, ignored gives {true, true,
    // false}, and blocked gives {true, false, true}: ignore is ticked but locked.
    const int level = trenlo_moderation_level(account);
    return {level != 0, level != TRENLO_MODERATION_BLOCKED, level == TRENLO_MODERATION_BLOCKED};
}

void np_player_menu(LauncherModel* m, const LauncherTheme& theme, const char* account, const char* name,
                    const char* message_id)
{
    // The popup test stands last so that no popup is begun outside online mode; once it returns
    // true, EndPopup is owed.
    if (!m || m->np_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu"))
        return;
    char shown[96];
    chat_display_text(shown, sizeof shown, lm_has_text(name) ? name : "Player", 64);
    np_text_in(theme.text_muted, shown);
    ImGui::Separator();
    if (lm_has_text(account)) {
        const int level = trenlo_moderation_level(account);
        const NpPlayerMenuState state = np_player_menu_state(account);
        // Disabled while blocked, because the click would set level 0 and so lift the block
        // through the wrong item.
        ImGui::BeginDisabled(!state.ignore_enabled);
        if (ImGui::MenuItem("Ignore Player", nullptr, state.ignore_ticked))
            trenlo_moderation_set(account, name, level == 0 ? TRENLO_MODERATION_IGNORED : 0);
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", level == TRENLO_MODERATION_BLOCKED
                                        ? "Already blocked, which includes this"
                                        : "Hide their chat. They can still be in your lobby.");
        // Blocking replaces an ignore, and unblocking goes to level 0, not back to ignored.
        if (ImGui::MenuItem("Block Player", nullptr, state.block_ticked))
            trenlo_moderation_set(account, name, level == TRENLO_MODERATION_BLOCKED ? 0 : TRENLO_MODERATION_BLOCKED);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s",
                              "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const TrenloLauncherCNetplayCallbacks* t = m->netplay_callbacks;
        if (lm_has_text(message_id) && m->netplay_live && t && t->report_message) {
            ImGui::Separator();
            if (ImGui::MenuItem("Report Message...")) {
                // Copied into the model because the chat line these pointers come from is a local
                // of the drawing loop, while the report dialog outlives the frame.
                ui_copy_plain(m->report_message_id, sizeof m->report_message_id, message_id, 40);
                ui_copy_plain(m->report_player_name, sizeof m->report_player_name, lm_has_text(name) ? name : "Player",
                              64);
                m->report_reason = 0;
                m->report_note[0] = m->report_result[0] = '\0';
                m->report_dialog_open = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", "Send this line to the server's moderation queue. The server records what IT "
                                        "relayed, not text from here.");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Moderation list..."))
            m->moderation_dialog_open = true;
    } else {
        np_text_in(theme.text_muted, "Signed-out players cannot be ignored:");
        np_text_in(theme.text_muted, "there is no account to remember.");
    }
    ImGui::EndPopup();
}

bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* description, float width,
                  bool accent)
{
    ImGui::PushID(id ? id : "card");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150.0f);
    // The invisible button takes the mouse and keyboard; the look is painted over its rectangle
    // afterwards, fill first, or it would cover the border and texts.
    const bool pressed = ImGui::InvisibleButton("##card", size);
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    draw->AddRectFilled(at, end, launcher_theme_u32(lit ? theme.panel_hover : theme.panel), 10.0f);
    if (lit)
        draw->AddRect(at, end, launcher_theme_u32(accent ? theme.accent : theme.focus), 10.0f, 0, 2.0f);
    else
        draw->AddRect(at, end, launcher_theme_u32(theme.border), 10.0f, 0, 1.0f);
    draw->AddText(ImVec2(at.x + 20.0f, at.y + 18.0f), launcher_theme_u32(lit ? theme.highlight : theme.text),
                  title ? title : "");
    // The wrap width leaves 20 pixels at the left and 28 at the right: a card 300 wide wraps its
    // text at 252.
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20.0f, at.y + 50.0f),
                  launcher_theme_u32(theme.text_muted), description ? description : "", nullptr, width - 48.0f);
    // The log of what a page said reads the card's texts as well.
    ImGui::LogText("%s\n%s\n", title ? title : "", description ? description : "");
    ImGui::SetCursorScreenPos(ImVec2(at.x, end.y + 14.0f));
    ImGui::PopID();
    return pressed;
}

void np_draw_country_flag(const LauncherTheme& theme, const char* code)
{
    if (!code || !code[0] || !code[1])
        return;
    const char a = chat_ascii_upper(code[0]), b = chat_ascii_upper(code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    // Two regional indicators, U+1F1E6 + letter: F0 9F 87 A6.. each.
    char symbols[9] = {};
    const char letters[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        // For "fr", F is letter 5: 0x1F1E6 + 5 = 0x1F1EB, which encodes as F0 9F 87 AB. R follows
        // as F0 9F 87 B7, and the ninth byte stays the terminator.
        const unsigned v = 0x1F1E6u + static_cast<unsigned>(letters[i] - 'A');
        symbols[i * 4 + 0] = static_cast<char>(0xF0 | (v >> 18));
        symbols[i * 4 + 1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        symbols[i * 4 + 2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        symbols[i * 4 + 3] = static_cast<char>(0x80 | (v & 0x3F));
    }
    // Windows' emoji font has no country flags, so with DirectWrite the pair must be among the
    // known flags; otherwise the code is drawn as text, such as "[FR]".
    const bool emoji =
        (trenlo_emoji_backend_available() && std::strcmp(trenlo_emoji_backend_name(), "directwrite") != 0) ||
        trenlo_emoji_flags_has(a, b);
    if (emoji) {
        char shown[32];
        emoji_display(symbols, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%c%c", a, b);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        np_text_in(theme.text_muted, text);
    }
    ImGui::SameLine(0.0f, 6.0f);
}

void np_draw_display_choice(LauncherModel* m)
{
    if (m->np_display_choice_count < 2 || !m->np_display_choices)
        return;
    const i32 count = m->np_display_choice_count > 16 ? 16 : m->np_display_choice_count;
    // The stored choice may not fit the list now offered, so it is brought into range before it
    // indexes the array below.
    if (m->np_display_choice < 0 || m->np_display_choice >= count)
        m->np_display_choice = 0;
    ImGui::SetNextItemWidth(200.0f);
    const char* preview = m->np_display_choices[m->np_display_choice];
    if (ImGui::BeginCombo("Your display##netplay_view", preview ? preview : "")) {
        for (i32 i = 0; i < count; i++) {
            const char* label = m->np_display_choices[i];
            ImGui::PushID(i);
            if (ImGui::Selectable(label ? label : "", i == m->np_display_choice))
                m->np_display_choice = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

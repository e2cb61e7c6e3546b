// The small widgets the netplay pages share: a chat log with its input line (the room chat and the server
// chat), the right-click menu on a player's name, the large cards of the mode page and a country code's
// flag. Names, lines and codes come from the lobby server: they are cut to their fields and drawn without
// their control characters, never as format strings. Launcher window thread only, inside a frame.
#pragma once

#include <cstddef>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

struct LauncherThemeColor;

// One line of text in a theme colour, and the same wrapped at `wrap_width` from the cursor (0: the
// region's edge). The text is drawn as it stands, never read as a format.
void np_text_in(const LauncherThemeColor& colour, const char* text);
void np_wrapped_in(const LauncherThemeColor& colour, const char* text, float wrap_width = 0.0f);

// The clock of the pages' waits of seconds (ImGui's time unless a test sets another).
extern double (*g_np_clock)();
double np_now();

// The accessors of one chat log; each gets `user` first.
struct ChatPanelIo {
    void* user;
    i32 (*send)(void* user, const char* text);  // 0: sent
    i32 (*count)(void* user);
    i32 (*line)(void* user, u32 index, TrenloLauncherCNetplayChatLine* out);  // 0: no such line
};

// The log of `io` (the lines of ignored players left out) with an input line of `input_size` bytes and a
// Send button; a line sent is trimmed of its blanks and emptied once sent, kept with `fail_text` in the
// status line when refused. `seen` holds the sequence of the last line shown (the log scrolls down when it
// changes); `focus` asks for the keyboard on the input line.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* fail_text, char* input,
                     size_t input_size, u32* seen, bool* focus);
// The menu of ignore, block, report and the moderation list on the item drawn last (online mode only).
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account, const char* name,
                    const char* message_id);
// How the menu's two moderation items stand for an account.
struct NpPlayerMenuState {
    bool ignore_ticked, ignore_enabled, block_ticked;
};
NpPlayerMenuState np_player_menu_state(const char* account);
// A card of `width` x 150 at the cursor; true on the frame it is clicked.
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* description, float width,
                  bool accent);
// The flag of a two-letter country code (either case) and the cursor 6 further on the same line; nothing for
// a code that is not two letters.
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
// The combo of this player's view sizes that the game offers (none for fewer than two), with its spacing.
void np_draw_display_choice(LauncherModel* model);

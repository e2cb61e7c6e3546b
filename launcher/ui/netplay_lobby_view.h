// The lobby view's state that the room's dialogs and the lobby footer share with it.
#pragma once

#include "launcher/ui/netplay_lobby_snapshot.h"

struct LauncherModel;
struct LauncherTheme;

// The room as this frame's lobby view read it (the room's dialogs read it after the view).
extern LobbySnapshot g_lobby_snapshot;
// The page clock's time until which seat-swap requests are refused (the swap dialog sets it).
extern double g_lobby_swap_decline_until;

// The seats panel of the lobby view over a snapshot: heading, status, seat tables and the room's notices.
void draw_lobby_seats_panel(LauncherModel* model, const LauncherTheme& theme,
                            const TrenloLauncherCNetplayCallbacks* table, const LobbySnapshot& snapshot);

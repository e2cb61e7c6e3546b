// The dashboard's controller panel (panel_controller_draw in panels.h) and the two pieces of it that the
// controller configuration view draws too: the items of the input-source combo and the pak-kind combo.
#pragma once

struct LauncherModel;

// The items of an open input-source combo for `player` (from 0): "None", the keyboard items, then the
// gamepads (on this console also the pads the binding store knows, unplugged ones marked
// "(disconnected)"); a pad another visible player holds is listed disabled.
void draw_source_selectables(LauncherModel* model, int player);
// The combo "None" / "Transfer Pak" of accessory-pak `port`, `width` pixels wide.
void pak_kind_picker(LauncherModel* model, int port, float width);

// Whether the panel puts the pak card beside the player card: the player has a pak port and the content
// is at least 600 plus the gap wide. The player card is then half of what is left after the gap.
bool controller_panel_beside(const LauncherModel* model, int player, float content_width, float gap);
// The netplay seat player 1's card names (from 0): the settled match's slot when the game's table has one,
// else 0.
int controller_netplay_seat(const LauncherModel* model);

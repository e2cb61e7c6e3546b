// Transfer Pak cards: one controller port's pak with its Game Boy cartridge (picture by colour kind, title,
// save line), the buttons that insert, change or remove the cartridge and choose the battery save, and
// the grid of cards of the dashboard's own "tpak" panel (panel_tpak_draw in panels.h).
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// One port's card, `width` wide; drawn only for ports whose Transfer Pak is enabled.
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);
// The card's body, also drawn inside the controller configuration view's own frame.
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);

// What the game's inspection of a port's pak said, read from the model's 152-byte record: the title, the
// save description and the cartridge id (each cut at its field's end) and the colour kind (1 red, 2 blue,
// 3 yellow, 4 green; anything else is the plain cartridge).
struct PakInspection {
    char title[96];
    char save[32];
    char id[16];
    int colour;
};
PakInspection pak_inspection(const LauncherModel* model, int port);

// The grid's columns for `cards` cards in `width` with `gap` between them: as many 300-wide cards as fit,
// at least one, never more than there are cards.
int pak_grid_columns(float width, float gap, int cards);

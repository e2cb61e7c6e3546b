// The save panel's pieces that its layout and its cards rest on, apart from the drawing.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/grow_child.h"

struct SaveGrid {
    int columns;   // cards on one row
    float card_w;  // 300, or the whole column when it is narrower and holds one card
};
// The grid of `cards` memory-card cards in a column `width` wide with `spacing` between cards.
SaveGrid save_grid_for(float width, float spacing, int cards);
// The directory blocks in use in a card's mask (bit n: block n, 1 to 15).
int save_blocks_used(u32 mask);
// The card's file name, or "Memory Card 1" / "Memory Card 2" for an empty path.
void save_card_name(const char* path, int slot, char* out, size_t size);
// The card the "New" button proposes for `slot`: in the folder of the slot's card (else the other
// slot's), named by the disc's game id and the slot as the card files are ("SLUS-00001_card2.mcd";
// "card2.mcd" while no disc is identified). Never the disc's own path.
std::string save_new_card_proposal(const LauncherModel* model, int slot);
// Creates and selects a formatted card; a refusal (something already there) leaves the file as it was and
// says so in the model's error line.
int save_new_card(LauncherModel* model, int slot, const char* path);

// The widescreen part of applying game.toml: the GPU's widescreen setters fed from the [widescreen]
// tables, in their fixed order, and the front end's widescreen globals.
#pragma once

#include "config/game_config.h"

void apply_widescreen_config(const KivrelV4::GameConfig& cfg);

// The game's own options as the game's code sees them: its initialising store into an option cell asks
// which value to store, so the value a previous run saved comes back.
#pragma once

#include "psx_types.h"

// The value to store at `address`: the saved value when the address (any segment alias) is an option
// cell with one, else `value` unchanged.
u32 psx_game_option_store(u32 address, u32 value);

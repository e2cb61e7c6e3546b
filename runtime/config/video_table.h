// Internal-resolution texts: the named presets and their parser, shared by game.toml's [video] table and
// whoever offers the choice to the user.
#pragma once

#include "psx_types.h"

struct PsxIrPreset {
    const char* name;   // matched ignoring ASCII case
    const char* label;  // shown to the user
    i32 lines;          // 1 native, -1 match the display, -2 automatic, else a line count
};

extern const PsxIrPreset k_psx_ir_presets[];
extern const int k_psx_ir_preset_count;

// A preset name or a plain decimal line count 2..8640 into `lines`. Returns false, leaving `lines`
// untouched, for null, empty or any other text.
bool psx_ir_parse(const char* text, i32* lines);

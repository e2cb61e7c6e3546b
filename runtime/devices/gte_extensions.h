// GTE projection extensions: geometry correction, the projection-capture settings and the field of view.
#pragma once

#include "psx_types.h"

// Geometry correction: screen positions are refined from the correction table and the precise shadows.
int gte_geometry_correction_enabled();

// The widescreen squeeze of projected X: 4h/3w reduced for a display aspect w:h (16:9 gives 3/4, 4:3
// gives 1/1); w or h not positive resets it to 1/1 and returns w > 0, else it returns the denominator.
int gte_set_display_aspect(int w, int h);
void gte_ws_squeeze(u32* num, u32* den);
// The horizontal field-of-view scale of H as num/den; either not positive gives 1/1. Returns 1.
int gte_set_fov_scale(int num, int den);
void gte_fov_scale(i32* num, i32* den);

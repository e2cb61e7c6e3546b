// GTE projection extensions: geometry correction, the projection-capture settings and the field of view.
#pragma once

// Geometry correction: screen positions are refined from the correction table and the precise shadows.
int gte_geometry_correction_enabled();

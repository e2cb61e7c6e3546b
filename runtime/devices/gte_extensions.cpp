#include "devices/gte_extensions.h"

// Stand-in until the projection extensions land: geometry correction is off.
int gte_geometry_correction_enabled() { return 0; }

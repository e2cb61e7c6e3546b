#include "framegen/projection.h"

// Stand-in until projection capture lands: nothing is captured, so there is nothing to forget.
void psx_projection_reset_session() {}

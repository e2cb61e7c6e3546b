#include "frontend/local_mouse.h"

// Stand-in until the local mouse policy lands: no policy is active, so there is nothing to reset.
void psx_local_mouse_reset() {}

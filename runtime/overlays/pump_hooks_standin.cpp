// Stand-in until automatic capture lands: nothing is captured per frame.
#include "overlays/pump_hooks.h"

void overlay_autocapture_tick() {}

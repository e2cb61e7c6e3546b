// Stand-in until overlay capture and the code providers land: nothing is captured per frame and no
// provider is active.
#include "overlays/pump_hooks.h"

void overlay_autocapture_tick() {}
const PsxCodeProvider* code_provider_active() { return nullptr; }

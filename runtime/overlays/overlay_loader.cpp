#include "overlays/overlay_loader.h"

void (*g_overlay_flush_pending_cycles)() = nullptr;

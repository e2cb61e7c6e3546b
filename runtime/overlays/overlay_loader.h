// The overlay loader runs game code that the disc loads at run time natively from compiled overlays.
#pragma once

// Optional hook the loader installs; the bus calls it before every guest store.
extern void (*g_overlay_flush_pending_cycles)();

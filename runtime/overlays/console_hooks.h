// The overlay loader, overlay capture and the code-generation host as the console reaches them.
#pragma once

// Fills the overlay loader's group of the console's service table (core/service_overlays.h), through which
// alone the console calls the loader, capture and the code-generation host. Start-up calls it before the
// guest runs or a BIOS module loads.
void overlays_register_console_hooks();

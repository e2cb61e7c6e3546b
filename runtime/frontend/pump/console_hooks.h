// The front end's entries in the console's tables: the safe-point polls of save states, the self-check and
// rewind (devices/host_polls.h), and the disc the drive reports after a swap, which names the slot files
// (CdromDiscSwapHooks), the overlays and screenshots the OpenGL presents ask for (GlPresentHost), and
// what netplay's present rules and start barrier ask of the host (NetplayHost). Called when the session is
// built.
#pragma once

void frontend_register_console_hooks();

// The local mouse policy with which mods steer a pad from the host mouse.
#pragma once

// Drops capture and held buttons (after a save-state load or a load started from the menu).
void psx_local_mouse_reset();

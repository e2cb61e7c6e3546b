// The debug server's host input: key, gamepad-button and mouse events made as the devices would make them
// and pushed into SDL's event queue, so the next drain of the queue (the host pump or a pause loop)
// handles them like real input. Each answers 1 when every push succeeded.
#pragma once

// A key by SDL's key name ("X", "Return", "Left"...); 0 and nothing pushed for an unknown name.
int psx_debug_push_host_key(const char* name, int down);
// A gamepad button by name ("a" or "south", "start", "dpup"...) for player 1's gamepad (instance -1 when
// player 1 has none); 0 and nothing pushed for an unknown name.
int psx_debug_push_host_button(const char* name, int down);
// A mouse move to (x, y) in the game window, then a wheel step when `wheel` is non-zero, else a left
// click (button down, button up) there.
int psx_debug_push_host_mouse(float x, float y, int wheel);

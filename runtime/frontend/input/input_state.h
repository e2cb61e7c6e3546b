// The keyboard, modifier and mouse-button state as the host event queue delivers it.
//
// SDL's own state arrays follow only the events that its video driver produces. This state follows every
// event that enters the queue, so input that other parts of the program push (the debug server's input
// injection, tests) presses keys and buttons exactly as the user's devices do. Events are pushed and
// pumped on the emulation thread.
#pragma once

#include "psx_types.h"

constexpr int PSX_INPUT_KEY_COUNT = 512;  // one entry per scancode

// Starts following the event queue; call after SDL is initialised. Calling it again does nothing.
void psx_input_state_init();
// Stops following the queue and releases everything.
void psx_input_state_shutdown();
// Releases every key and mouse button (the queue is still followed).
void psx_input_state_clear();

// 512 bytes, indexed by scancode: 1 while the key is held.
const u8* psx_input_keyboard_state();
// Bit n set while mouse button n + 1 is held (bit 0 left, 1 middle, 2 right, 3 X1, 4 X2).
u32 psx_input_mouse_buttons();
// The modifier mask carried by the last key event (0 before any).
u16 psx_input_modifiers();

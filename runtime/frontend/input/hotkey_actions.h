// What the host's hotkeys do: key presses from the event loop and pad chords polled once per VBlank fire
// their host actions (through the table of host_actions.h) once per press, and fast forward is held or
// latched.
#pragma once

#include "psx_types.h"

union SDL_Event;

// The fast-forward latch (in the toggle mode of the input settings).
extern u32 g_manual_turbo_latched;

// A key-down event of the event loop. True when the event was consumed (the game menu took it).
bool host_hotkeys_key_down(i32 key, i32 scancode, u32 modifiers, bool repeat);
// The same for an SDL event; any other event type is not consumed.
bool host_hotkeys_handle_event(const SDL_Event& event);

// Once per VBlank after the event drain: the pad chords of the save-state menu, rewind and the
// fast-forward toggle fire on their rising edges, and in toggle mode the fast-forward key or chord flips
// the latch. `keys_focused`: the game window has keyboard focus (or there is no window).
void host_hotkeys_poll_pad(bool keys_focused);
// Whether this frame runs fast forward: the latch, or (outside toggle mode) the held key or chord. The
// first frame of a held fast forward shows its toast.
bool host_hotkeys_fast_forward_active(bool keys_focused);
// Forgets the edge detectors and the latch (a new session).
void host_hotkeys_reset();

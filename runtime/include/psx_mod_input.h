// The records through which mods take part in player 1's input, and the entry points that install them.
// Each record begins with its u32 struct_size, which the receiver checks before it reads anything else.
// They are a boundary format with separately built plug-ins: the offsets are binding.
#pragma once

#include "psx_types.h"

// A controller source's state for one frame: the whole pad of player 1.
struct DADUziControllerState {
    u32 struct_size;     // 28
    u32 buttons;         // active low, 0..0xFFFF
    u32 lx, ly, rx, ry;  // 0..255, 128 centred
    u32 analog;          // 1 analog pad; 0 digital (its sticks read 128)
};

// Returns non-zero when it wrote a state into the neutral record it was given.
typedef int (*DADUziControllerSourceFn)(DADUziControllerState* state);

// The input of a pad transform: the pad the runtime has just resolved.
struct DADUziPadFrame {
    u32 struct_size;  // 44
    u32 player;
    u32 buttons;
    u32 axes[4];        // lx, ly, rx, ry (for a neGcon: twist, L, I, II)
    u32 type;           // 0 digital, 1 analog, 2 JogCon, 3 neGcon
    u32 host_flags;     // bit 0 a host gamepad feeds the player; bits 1, 2 the triggers below hold values;
                        // bit 3 the pad came from a mod controller source
    u32 left_trigger;   // 0..32767
    u32 right_trigger;  // 0..32767
};

// The output of a pad transform (and the previous output handed in).
struct DADUziPadOutput {
    u32 struct_size;  // 40
    u32 buttons;
    u32 type;                           // 0..3, one the registration allows
    u32 axes[4];                        // 0..255; a neGcon uses only the first (the twist)
    u32 negcon_i, negcon_ii, negcon_l;  // 0..255, neGcon only
};

// Returns non-zero when the output it was handed is to be used.
typedef int (*DADUziPadTransformFn)(const DADUziPadFrame* frame, DADUziPadOutput* out);

// The registration of a pad transform.
struct DADUziPadTransform {
    u32 struct_size;    // 24
    u32 allowed_types;  // 1..15: bit n set = the transform may output type n
    u32 initial_type;   // 0..3, allowed; the type the pad starts with
    u32 reserved;
    DADUziPadTransformFn callback;
};

// What a controller-presentation policy is asked each frame.
struct DADUziControllerPolicyFrame {
    u32 struct_size;  // 48
    u32 player;       // 1-based
    u32 slot;         // 0-based
    u32 host_mode;    // the mode the host would use: 1 analog, 2 digital
    u32 default_mode;
    u32 stick_moved;  // 1 when a candidate left stick is outside the dead zone
    u32 dpad_active;  // 1 when a candidate device presses a d-pad direction
    u32 buttons;      // active low, upper 16 bits 0
    u32 axes[4];
};

// Returns the mode to present: 1 analog, 2 digital.
typedef u32 (*DADUziControllerPolicyFn)(const DADUziControllerPolicyFrame* frame);

// Mouse events a local mouse policy receives.
enum : u32 {
    DADUZI_MOUSE_RESET = 0,    // any gesture in progress is over
    DADUZI_MOUSE_CAPTURE = 1,  // capture began (left click)
    DADUZI_MOUSE_MOTION = 2,   // relative motion: a = dx, b = dy
    DADUZI_MOUSE_HOLD_BEGAN = 3,
    DADUZI_MOUSE_HOLD_ENDED = 4,
};

struct DADUziMouseEvent {
    u32 struct_size;  // 32
    u32 type;
    u64 time;  // nanoseconds of the host clock
    double a, b;
};

// The right stick that a mouse policy asks for this frame.
struct DADUziMouseSample {
    u32 struct_size;  // 16
    u32 valid;        // 0 or 1
    u32 x, y;         // 0..255
};

// A mod's local mouse policy: the host mouse steers player 1's right stick while it is captured.
struct DADUziMousePolicy {
    u32 struct_size;              // 32
    u32 mode;                     // hold control: 0 none, 1 right mouse button, 2 Left Alt
    int (*allowed)(u32 buttons);  // non-zero while mouse control is allowed; gets player 1's button word
    void (*event)(const DADUziMouseEvent* event);
    void (*sample)(u64 now_ns, DADUziMouseSample* sample);
};

static_assert(sizeof(DADUziControllerState) == 28, "controller state record");
static_assert(sizeof(DADUziPadFrame) == 44, "pad frame record");
static_assert(sizeof(DADUziPadOutput) == 40, "pad output record");
static_assert(sizeof(DADUziPadTransform) == 24, "pad transform record");
static_assert(sizeof(DADUziControllerPolicyFrame) == 48, "controller policy frame");
static_assert(sizeof(DADUziMouseEvent) == 32, "mouse event record");
static_assert(sizeof(DADUziMouseSample) == 16, "mouse sample record");
static_assert(sizeof(DADUziMousePolicy) == 32, "mouse policy record");

// Entry points for mods (player is 0-based except where a record says otherwise). Each returns 1 when
// the request was taken and 0 when it was refused.
int psx_mod_set_controller_source(u32 player, DADUziControllerSourceFn source);  // null removes it
int psx_mod_set_controller_source_connected(u32 player, u32 connected);
int psx_mod_set_pad_transform(u32 player, const DADUziPadTransform* transform);  // null removes it
int psx_mod_set_controller_presentation_policy(u32 player, DADUziControllerPolicyFn policy, u32 initial_mode,
                                               u32 config_capable);
int psx_mod_set_controller_mode_override(u32 player, u32 mode);  // 1 analog, 2 digital
// Player 1's local sticks (left X, left Y, right X, right Y); 128 each when the answer is 0.
int psx_mod_read_local_pad_sticks(int slot, u8 out[4]);
int psx_mod_set_local_mouse_policy(const DADUziMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(u32 on);
int psx_mod_set_local_mouse_capture_across_transitions(u32 on);
// Lets pad shortcut `bit` (0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward toggle) fire from
// a single button without Back.
int psx_mod_allow_direct_shortcut(u32 bit);

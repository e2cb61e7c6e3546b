// Mods in player 1's input: a controller source that supplies the whole pad, a pad transform that
// rewrites the resolved pad, and the routine that combines them with the host's own sampling. Only player
// index 0 can be hooked. Every record a plug-in returns is checked; anything invalid becomes a neutral
// pad, with a line on standard error for the first and then every 600th bad frame. Removing a hook
// delivers exactly one neutral release frame.
#pragma once

#include "psx_mod_input.h"
#include "psx_types.h"

struct PsxNetPad;

// The host's services that pad_ext_resolve borrows, in this order. Slots marked optional may be empty.
struct PadExtCallbacks {
    void* user;
    int (*guard_active)(void* user);  // optional: non-zero while an input guard holds
    int (*capture_local)(void* user, int player, PsxNetPad* out, int guard);
    int (*source_sample)(void* user, int player, DADUziControllerState* state, int* released);  // optional
    void (*source_release)(void* user, int player, PsxNetPad* out);
    void (*source_resolve)(void* user, int player, const DADUziControllerState* state, int guard, PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, u8 flag, u8 type, u16 buttons, u8* right_x, u8* right_y);
    void (*host_extras)(void* user, int player, u32* flags, u32* left_trigger, u32* right_trigger);  // optional
    int (*pad_transform)(void* user, int player, const DADUziPadFrame* frame, const DADUziPadOutput* previous,
                         DADUziPadOutput* out);                         // optional
    int (*host_pad)(void* user, int player, u16* buttons, u8 axes[4]);  // optional
};

// The controller source.
bool mod_controller_source_connected(int player);
bool mod_controller_source_present(int player);
// As at start-up: no source and no release owed for one removed before.
void mod_controller_source_reset();
void mod_controller_source_begin_frame();  // once per VBlank before the pads are sampled
// The source's state for this frame (asked once per frame, then repeated); `released` is 1 on the one
// frame after a source was removed. 0 when there is nothing to report.
int mod_controller_source_sample(int player, DADUziControllerState* state, int* released);

// The pad transform.
bool mod_pad_transform_reset();                  // as at start-up, nothing owed; whether one was active
int mod_pad_transform_initial_type(int player);  // -1 without a transform
int mod_pad_transform_run(int player, const DADUziPadFrame* frame, const DADUziPadOutput* previous,
                          DADUziPadOutput* out);

// True only when all eleven condition words are zero: nothing takes the pad and pointer away from the
// local player.
bool pad_ext_live(const u32 conditions[11]);
// Builds one player's pad through the host's callbacks; 1 when `pad` holds a pad to apply.
int pad_ext_resolve(const PadExtCallbacks* callbacks, int player, PsxNetPad* pad);

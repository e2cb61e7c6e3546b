// The host's side of the mod pad extensions: the callbacks through which the mod runtime builds player
// 1's pad (mods/mod_input.h), the controller-presentation policy that decides frame by frame whether the
// pad presents itself as analog or digital, and the mods' read of the local sticks.
#pragma once

#include "mods/mod_input.h"
#include "psx_mod_input.h"
#include "psx_types.h"

struct PlayerInput;

// The candidate sources of a player's pad, one flag each.
struct PadSources {
    u8 device;         // the player has a configured source
    u8 keyboard;       // always 1
    u8 every_gamepad;  // PSX_DEV_INPUT is on and the slot is 0
};

struct ModControllerPolicy {
    DADUziControllerPolicyFn policy;  // none = no policy
    u32 initial_mode;                 // 1 analog, 2 digital
    u32 config_capable;               // 0/1
};

constexpr int PSX_PAD_SLOTS = 2;
// Per slot; only slot 0 is ever set.
extern ModControllerPolicy g_mod_controller_policy[PSX_PAD_SLOTS];
// Per slot: the mode a mod forces (1 or 2), or -1 when none does.
extern i32 g_mod_controller_mode_override[PSX_PAD_SLOTS];

bool controller_policy_registered(int slot);
// Asks the slot's policy with `frame`; an answer other than 1 or 2 is reported and `mode` kept. Without a
// policy, `mode`.
int controller_policy_ask(int slot, const DADUziControllerPolicyFrame& frame, int mode);
int controller_policy_resolve_mode(int slot, int player, int mode, const PadSources& sources, const PlayerInput& record,
                                   u16 buttons, const u8 axes[4]);
// Forgets the policy and the mode override (a new session).
void controller_policy_reset();
// The mode a mod forces on the slot (1 or 2), or -1; the reset forgets every slot's (a new session's mods).
i32 controller_mode_override(int slot);
void controller_mode_override_reset();

// The table of host callbacks handed to pad_ext_resolve.
PadExtCallbacks pad_ext_host_callbacks();

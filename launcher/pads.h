// The launcher's own set of open gamepads: up to eight, opened as SDL lists them and closed once it no
// longer does, with their names, GUIDs and a gyroscope reading, and whether each is at rest or which
// buttons it holds (for assigning pads to players and capturing buttons). SDL must be initialised with
// its gamepad and sensor subsystems first (launcher_platform_open does). Runs on the launcher window's
// thread.
#pragma once

#include "psx_types.h"

constexpr int LAUNCHER_PAD_SLOTS = 8;

struct LauncherPadInfo {
    u32 device_id;
    char name[64];
    char guid[40];
    i32 gyro_valid;
    float gyro_z;
};

// Fills up to `capacity` (at most 8) entries of `pads` with the connected gamepads in SDL's order,
// opening each in a free slot, and closes the slots of pads no longer listed. The gyroscope is read (and
// enabled) only when `sensors` is not 0. Returns the number of entries filled.
i32 launcher_input_poll(LauncherPadInfo* pads, i32 capacity, int sensors);
// 1 when no button is held and every stick and trigger lies within 7999 of its centre, or when the pad
// holds no slot; else 0.
int launcher_input_gamepad_at_rest(u32 device_id);
// Bit n while SDL's gamepad button n (0 to 25) is held; 0 for a pad that holds no slot.
u32 launcher_input_gamepad_button_mask(u32 device_id);
void launcher_input_shutdown();

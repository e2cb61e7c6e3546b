// The local player's devices and the once-per-VBlank sampling of the emulated pad in port 1: choosing
// and opening the gamepad, steering wheels presented as a JogCon, the pad built from the gamepad, the
// keyboard and (with PSX_DEV_INPUT) every connected gamepad, and its delivery to the serial port.
//
// Gamepad buttons and axes are numbered as SDL3 numbers them, whatever SDL this build runs on: buttons 0
// South, 1 East, 2 West, 3 North, 4 Back, 5 Guide, 6 Start, 7 Left Stick, 8 Right Stick, 9 Left Shoulder,
// 10 Right Shoulder, 11..14 D-pad Up, Down, Left, Right, 15 Misc 1, 16..19 the paddles P1, P3, P2, P4,
// 20 Touchpad, 21..25 Misc 2..6 (never down on SDL2, which has no such buttons); axes 0..3 left X, left Y,
// right X, right Y, 4 and 5 the triggers.
#pragma once

#include "frontend/input/input_config.h"
#include "frontend/input/stick_mapping.h"
#include "psx_types.h"

typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;
struct PsxNetPad;

constexpr int PSX_GAMEPAD_BUTTONS = 26;
enum : u32 {
    PSX_GAMEPAD_SOUTH = 0,
    PSX_GAMEPAD_EAST = 1,
    PSX_GAMEPAD_WEST = 2,
    PSX_GAMEPAD_BACK = 4,
    PSX_GAMEPAD_START = 6,
    PSX_GAMEPAD_LEFT_STICK = 7,
    PSX_GAMEPAD_RIGHT_STICK = 8,
    PSX_GAMEPAD_LEFT_SHOULDER = 9,
    PSX_GAMEPAD_RIGHT_SHOULDER = 10,
    PSX_GAMEPAD_DPAD_UP = 11,
    PSX_GAMEPAD_DPAD_DOWN = 12,
    PSX_GAMEPAD_DPAD_LEFT = 13,
    PSX_GAMEPAD_DPAD_RIGHT = 14,
};
enum : u32 {
    PSX_GAMEPAD_AXIS_LEFT_X = 0,
    PSX_GAMEPAD_AXIS_LEFT_Y,
    PSX_GAMEPAD_AXIS_RIGHT_X,
    PSX_GAMEPAD_AXIS_RIGHT_Y,
    PSX_GAMEPAD_AXIS_LEFT_TRIGGER,
    PSX_GAMEPAD_AXIS_RIGHT_TRIGGER,
    PSX_GAMEPAD_AXES
};

enum : i32 { PLAYER_SOURCE_NONE = 0, PLAYER_SOURCE_KEYBOARD = 1, PLAYER_SOURCE_GAMEPAD = 2 };
// Pad modes: 0 digital pad that the game may switch to analog, 1 analog pad, 2 digital pad without
// configuration mode.
enum : i32 { PLAYER_MODE_DIGITAL = 0, PLAYER_MODE_ANALOG = 1, PLAYER_MODE_DIGITAL_LOCKED = 2 };

// The host binding of one local player.
struct PlayerInput {
    i32 source = PLAYER_SOURCE_NONE;
    char guid[40] = {};  // wanted gamepad's GUID text; empty = any. Overwritten by the one opened
    i32 mode = PLAYER_MODE_ANALOG;
    i32 deadzone = 3277;  // 0 or less: the input settings' controller_deadzone
    SDL_GameController* gamepad = nullptr;
    i32 instance = -1;  // joystick instance id of the open gamepad
    i32 preferred_instance = -1;
    u8 rumble_small = 0, rumble_large = 0;  // last motor values sent
    u8 rumble_sent = 0;
    u8 rumble_refused_logged = 0;
    u8 wheel = 0;  // a steering wheel: the pad is a JogCon
    PsxJogconHaptic jogcon;
    s16 ffb_constant = 0, ffb_spring = 0;
    i32 ffb_active = 0;
    u8 haptic_tried = 0;
};

// The local players; this system has one. Functions that take a slot address g_players[slot]; keyboard
// player numbers are slot + 1.
extern PlayerInput g_players[1];
// The slot's record, for start-up to set up and close.
PlayerInput& local_player(int slot);

// Starts the player devices after SDL is initialised (the event-queue input state among them).
void player_devices_init();

void refresh_player_devices();
void close_player(PlayerInput& player);
// The gamepad events of the event loops: an added gamepad refreshes the devices; the removal of the
// player's gamepad (or of any, with `any_removal`) closes it first. True when the event was one of them.
bool player_devices_handle_event(const SDL_Event& event, bool any_removal);

int psx_controller_name_is_wheel(const char* name);
bool dev_any_input_enabled();
int effective_player_mode_for_sio(const PlayerInput& player, int slot);
// True when the slot's pad sits behind a multitap that does not report analog.
bool pad_behind_digital_multitap(int slot);

// Gamepad state in SDL3 numbering.
bool psx_gamepad_button(SDL_GameController* pad, u32 button);
s16 psx_gamepad_axis(SDL_GameController* pad, u32 axis);
bool psx_gamepad_has_axis(SDL_GameController* pad, u32 axis);
u32 psx_gamepad_buttons_mask(SDL_GameController* pad);  // bit n = button n, 26 buttons
void psx_gamepad_guid(SDL_GameController* pad, char out[40]);
// The player's own dead zone when it is at least 1, else the input settings' controller_deadzone.
int player_deadzone(const PlayerInput& player);
bool controller_source_active(const ControllerSource& source, SDL_GameController* pad, int deadzone);

// Every connected gamepad, opening those not open yet (they stay open until they disappear). Returns the
// count written to `out` (at most `max`).
int dev_connected_gamepads(SDL_GameController** out, int max);

u16 controller_pad_buttons(const ControllerMap& map, SDL_GameController* pad, bool analog, int deadzone, u32 ignore);
void pad_sticks_for(const PlayerInput& player, int player_number, u8 out[4]);
void dev_any_controller_sticks(u8 out[4]);
bool capture_pad_slot_view(int slot, PsxNetPad* out, bool neutral, bool force_sticks);

// Builds player 1's pad for this VBlank through the mod pad extensions; false when nothing is to be
// delivered.
bool sample_player_pad(PsxNetPad* out);
void sample_pad_into_sio(int unused);
// The headless pump's pads at rest take what a debugger forces on them, while the debug server runs.
void sample_debug_pad_headless();
void env_pad_hold_apply();
void apply_input_override_to_sio(int buttons);

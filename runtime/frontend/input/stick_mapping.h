// Host analog sticks as DualShock stick bytes, and force feedback for a steering wheel that the game
// sees as a JogCon.
#pragma once

#include "psx_types.h"

typedef struct _SDL_Haptic SDL_Haptic;
typedef struct _SDL_Joystick SDL_Joystick;
struct PlayerInput;

// A stick position (-32768..32767 per axis) as two stick bytes (0 left/up, 128 centre, 255 right/down),
// with a radial dead zone and an anti-dead zone.
void psx_stick_to_dualshock(s16 x, s16 y, int deadzone, int anti, u8* out_x, u8* out_y);

// The wheel's haptic device and its two effects (ids -1 when absent).
struct PsxJogconHaptic {
    SDL_Haptic* haptic = nullptr;
    i32 constant_effect = -1;
    i32 spring_effect = -1;
};

// One force-feedback command: constant force -32767..32767 and spring 0..32767; 0 stops each.
struct PsxJogconFfb {
    s16 constant;
    s16 spring;
};

// How callers drive a wheel: the context is handed to both functions.
struct PsxJogconFfbBackend {
    void* context;
    void (*ffb_play)(void* context, const PsxJogconFfb* ffb, u32 length_ms);
    void (*ffb_stop)(void* context);
};

// Opens the joystick's haptic device with a constant-force and a spring effect; 0 when it has neither.
int psx_jogcon_haptic_open(PsxJogconHaptic* h, SDL_Joystick* joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic* h);
// The haptic back end of `context` (a PsxJogconHaptic).
PsxJogconFfbBackend* psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, void* context);

// The back end the wheel step and the player setting drive: the player's haptic device unless one is set
// here (null goes back to the haptic device).
void psx_jogcon_ffb_set_backend(const PsxJogconFfbBackend* backend);

// Stops the player's running force (through the back end) and forgets the kept command.
void psx_jogcon_ffb_stop(PlayerInput& player);

void psx_jogcon_ffb_set_player_enabled(int enabled);
u8 psx_jogcon_ffb_player_enabled();

// The command that the game's JogCon motor bytes ask for; false when they ask for no force (a command or
// strength whose low four bits are 0).
bool psx_jogcon_ffb_command(u8 command, u8 strength, bool invert, PsxJogconFfb* out);

// Once per VBlank after pad sampling: `jogcon` is whether the serial port's pad 1 answers as a JogCon, and
// the two bytes are the game's last motor command. Plays, repeats or stops the wheel's force.
void psx_jogcon_ffb_vblank(PlayerInput& player, int slot, bool jogcon, u8 command, u8 strength);
// The same for player 1, reading the serial port.
void update_jogcon_force_feedback();

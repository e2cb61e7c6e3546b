/*
 * Turns host stick positions into DualShock bytes, and the game's JogCon motor bytes into force on
 * a steering wheel. Each VBlank the motor command is decoded into either a constant or a spring
 * force and handed to a back end, which is the player's own haptic device unless an override is
 * set. That device is opened on the first VBlank that wants it. The force being played is kept in
 * PlayerInput, so that a stop reaches the back end only while one is running.
 */
#include "frontend/input/stick_mapping.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/env.h"
#include "devices/pads.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"

// A command runs for 120 ms and is run again every VBlank while the game keeps it, so a stopped game
// stops the wheel by itself.
static constexpr u32 kEffectLengthMs = 120;

// A copy of the caller's table, so the table need not outlive the call that set it, though its
// context must. It counts only while s_have_backend_override is true.
static PsxJogconFfbBackend s_backend_override;

// The two effects a wheel plays, pointing along its first axis.
static SDL_HapticEffect constant_effect(u32 length_ms, s16 level)
{
    SDL_HapticEffect effect;
    // SDL_HapticEffect is a union of the effect kinds, so it is zeroed whole first; the fields not
    // set below then mean no delay and no fade.
    SDL_zero(effect);
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // With the direction fixed along the first axis, the sign of the level alone decides which way
    // the wheel is pushed.
    effect.constant.direction.dir[0] = 1;
    effect.constant.length = length_ms;
    effect.constant.level = level;
    return effect;
}

static SDL_HapticEffect spring_effect(u32 length_ms, s16 coefficient)
{
    SDL_HapticEffect effect;
    SDL_zero(effect);
    effect.type = SDL_HAPTIC_SPRING;
    effect.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    effect.condition.length = length_ms;
    // A saturation left at zero would cap the spring's force at nothing. Both sides are opened
    // fully, so the coefficient alone sets the strength.
    effect.condition.right_sat[0] = 0xFFFF;
    effect.condition.left_sat[0] = 0xFFFF;
    effect.condition.right_coeff[0] = coefficient;
    effect.condition.left_coeff[0] = coefficient;
    return effect;
}

// Updates and runs an effect once, or stops it for a zero strength.
static void play_effect(SDL_Haptic* haptic, int id, SDL_HapticEffect effect, bool on)
{
    // The effect is updated before it is run, so the run starts with the new strength and a fresh
    // length. SDL cannot change an effect's type in an update, so the id must belong to the same
    // kind of effect.
    if (on) {
        SDL_HapticUpdateEffect(haptic, id, &effect);
        SDL_HapticRunEffect(haptic, id, 1);
    } else {
        SDL_HapticStopEffect(haptic, id);
    }
}
static bool s_have_backend_override = false;

void psx_stick_to_dualshock(s16 x, s16 y, int deadzone, int anti, u8* out_x, u8* out_y)
{
    anti = std::clamp(anti, 0, 32767);
    u8 bx = 128, by = 128;
    // Computed in double because two axes at -32768 sum to 2^31, which a 32-bit int cannot hold.
    const double m = std::sqrt(double(x) * x + double(y) * y);
    const double dz = std::max(deadzone, 0);
    // The strict comparison keeps a centred stick out, so the division by m below has no zero
    // case; the upper bound on deadzone keeps 32767 - dz positive.
    if (deadzone < 32767 && dz < m) {
        // Keep the direction; rescale the length so that the dead zone's edge maps to the anti-dead zone
        // and full deflection to 32767.
        const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
        // With dead zone 8000, anti 0 and a stick at (24000, 0), t is 16000 / 24767 = 0.646 and vx
        // becomes 21168; 21168 >> 8 is 82, so the byte is 210.
        const double s = ((32767.0 - anti) * t + anti) / m;
        const long vx = std::clamp(std::lround(x * s), -32768L, 32767L);
        const long vy = std::clamp(std::lround(y * s), -32768L, 32767L);
        // The shift rounds down, so -32768 gives 0, -1 gives 127, 0 gives 128 and 32767 gives 255.
        bx = static_cast<u8>(((vx >> 8) + 128) & 0xFF);
        by = static_cast<u8>(((vy >> 8) + 128) & 0xFF);
    }
    if (out_x)
        *out_x = bx;
    if (out_y)
        *out_y = by;
}

// Overwrites h without closing what it held, so an earlier device must go through
// psx_jogcon_haptic_close first. After a failure h has no device and both ids are -1.
int psx_jogcon_haptic_open(PsxJogconHaptic* h, SDL_Joystick* joystick)
{
    if (!h)
        return 0;
    *h = PsxJogconHaptic{};
    if (!joystick)
        return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0)
        return 0;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    if (!haptic)
        return 0;
    const unsigned supported = SDL_HapticQuery(haptic);
    if (supported & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect effect = constant_effect(kEffectLengthMs, 0);
        // The effect is uploaded once with no strength and later updated in place by play_effect.
        // SDL reports a failed upload as a negative id, which becomes -1, the mark for an absent
        // effect.
        h->constant_effect = std::max(SDL_HapticNewEffect(haptic, &effect), -1);
    }
    if (supported & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect effect = spring_effect(kEffectLengthMs, 0);
        h->spring_effect = std::max(SDL_HapticNewEffect(haptic, &effect), -1);
    }
    // One working effect is enough. With neither, the device is closed here, because h takes
    // ownership only below.
    if (h->constant_effect < 0 && h->spring_effect < 0) {
        SDL_HapticClose(haptic);
        return 0;
    }
    h->haptic = haptic;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* h)
{
    if (!h)
        return;
    if (h->haptic) {
        SDL_HapticStopAll(h->haptic);
        SDL_HapticClose(h->haptic);
    }
    *h = PsxJogconHaptic{};
}

static void ffb_play(void* context, const PsxJogconFfb* ffb, u32 length_ms)
{
    auto* h = static_cast<PsxJogconHaptic*>(context);
    if (!h || !h->haptic || !ffb)
        return;
    // Both effects are addressed on each command, and the one with zero strength is stopped. A
    // change from constant force to spring therefore does not leave the old push running.
    if (h->constant_effect >= 0)
        play_effect(h->haptic, h->constant_effect, constant_effect(length_ms, ffb->constant), ffb->constant != 0);
    if (h->spring_effect >= 0)
        play_effect(h->haptic, h->spring_effect, spring_effect(length_ms, ffb->spring), ffb->spring != 0);
}

static void ffb_stop(void* context)
{
    auto* h = static_cast<PsxJogconHaptic*>(context);
    if (h && h->haptic)
        SDL_HapticStopAll(h->haptic);
}

PsxJogconFfbBackend* psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, void* context)
{
    if (out)
        *out = PsxJogconFfbBackend{context, ffb_play, ffb_stop};
    return out;
}

void psx_jogcon_ffb_set_backend(const PsxJogconFfbBackend* backend)
{
    s_have_backend_override = backend != nullptr;
    if (backend)
        s_backend_override = *backend;
}

static PsxJogconFfbBackend backend_for(PlayerInput& player)
{
    if (s_have_backend_override)
        return s_backend_override;
    // Built anew for each call, with a context that points into the player itself.
    PsxJogconFfbBackend backend;
    psx_jogcon_haptic_backend(&backend, &player.jogcon);
    return backend;
}

static void stop_force(PlayerInput& player)
{
    // This is reached on each VBlank without a force, so the flag keeps the back end from being
    // told to stop over and over.
    if (player.ffb_active) {
        const PsxJogconFfbBackend backend = backend_for(player);
        if (backend.ffb_stop)
            backend.ffb_stop(backend.context);
    }
    player.ffb_constant = 0;
    player.ffb_spring = 0;
    player.ffb_active = 0;
}

void psx_jogcon_ffb_stop(PlayerInput& player) { stop_force(player); }

void psx_jogcon_ffb_set_player_enabled(int enabled)
{
    const u8 now = enabled != 0 ? 1 : 0;
    const u8 was = input_settings().jogcon_ffb;
    input_settings().jogcon_ffb = now;
    // Only the change from on to off stops the wheel, and only for the first player, the one
    // update_jogcon_force_feedback drives.
    if (was && !now)
        stop_force(g_players[0]);
    if (was != now)
        std::printf("kivrel: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", now ? "on" : "off");
}

u8 psx_jogcon_ffb_player_enabled() { return input_settings().jogcon_ffb; }

bool psx_jogcon_ffb_command(u8 command, u8 strength, bool invert, PsxJogconFfb* out)
{
    PsxJogconFfb ffb{0, 0};
    // The test looks at the low four bits while the level uses the whole byte. A strength of 31
    // gives 67718, which the clamps below bring back to 32767; a strength of 8 gives 17475.
    const bool active = (command & 0x0F) != 0 && (strength & 0x0F) != 0;
    if (active) {
        // Strength 15 is full force.
        const int level = strength * 32767 / 15;
        // Commands 1 and 2 push in opposite directions, and invert swaps them. Any other active
        // command becomes a spring, which has no direction to invert.
        if (command == 1 || command == 2) {
            int constant = command == 1 ? level : -level;
            if (invert)
                constant = -constant;
            ffb.constant = static_cast<s16>(std::clamp(constant, -32767, 32767));
        } else {
            ffb.spring = static_cast<s16>(std::min(level, 32767));
        }
    }
    if (out)
        *out = ffb;
    return active;
}

static bool rumble_trace_on()
{
    // -1 means the environment has not been read yet; it is read once and the answer kept.
    static int s_trace = -1;
    if (s_trace < 0)
        s_trace = psx_env_on("PSX_RUMBLE_TRACE") ? 1 : 0;
    return s_trace == 1;
}

void psx_jogcon_ffb_vblank(PlayerInput& player, int slot, bool jogcon, u8 command, u8 strength)
{
    const bool wheel_active = input_settings().jogcon_ffb == 1 && jogcon;
    if (wheel_active && player.gamepad && !player.haptic_tried) {
        // Marked before the attempt, so a pad without usable haptics is not opened again on every
        // VBlank.
        player.haptic_tried = 1;
        if (psx_jogcon_haptic_open(&player.jogcon, SDL_GameControllerGetJoystick(player.gamepad)))
            std::printf("kivrel runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n",
                        slot + 1, player.jogcon.constant_effect >= 0 ? "yes" : "no",
                        player.jogcon.spring_effect >= 0 ? "yes" : "no");
    }
    const s16 old_constant = player.ffb_constant, old_spring = player.ffb_spring;
    PsxJogconFfb ffb;
    if (wheel_active && psx_jogcon_ffb_command(command, strength, input_settings().jogcon_ffb_invert != 0, &ffb)) {
        const PsxJogconFfbBackend backend = backend_for(player);
        if (backend.ffb_play)
            backend.ffb_play(backend.context, &ffb, kEffectLengthMs);
        // The force is recorded even if the back end has no play function, so the trace and a
        // later stop still work from it.
        player.ffb_active = 1;
        player.ffb_constant = ffb.constant;
        player.ffb_spring = ffb.spring;
    } else {
        // Covers the setting being off, a pad that is no longer a JogCon, and a command for no
        // force.
        stop_force(player);
    }
    if (rumble_trace_on() && (player.ffb_constant != old_constant || player.ffb_spring != old_spring))
        std::printf("kivrel ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", slot + 1,
                    unsigned(command), unsigned(strength), int(player.ffb_constant), unsigned(player.ffb_spring),
                    player.jogcon.haptic ? "wheel" : "none");
}

void update_jogcon_force_feedback()
{
    u8 command = 0, strength = 0;
    // The motor bytes are read only for a JogCon; for other pads they stay 0, which asks for no
    // force.
    const bool jogcon = sio_get_pad_analog(0) == 2;
    if (jogcon)
        sio_get_pad_jogcon_motor(0, &command, &strength);
    psx_jogcon_ffb_vblank(g_players[0], 0, jogcon, command, strength);
}

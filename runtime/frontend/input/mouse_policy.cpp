/*
 * Turns mouse motion into a stick position through an installed policy of callbacks, with a state
 * machine that decides when the mouse is captured. LocalMousePolicy holds the state and reaches
 * the host only through hooks; the functions after it connect one instance to SDL and to player
 * 1's bindings. The begin call takes the window and catches missed releases, the event call feeds
 * in clicks, keys and motion, and the pad call supplies stick and button state and fetches the
 * sample. With a policy installed, each of them refreshes the snapshot first, and that update
 * releases or suspends a capture whose conditions no longer hold.
 */
#include "frontend/input/mouse_policy.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/input/host_actions.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"

namespace psx {

// Maps a control to the key bindings' code space. Mouse controls carry SDL's button numbers, so
// button 3 becomes 512 + 3 = 515. A value not listed gives 0, which means unbound.
u32 mouse_control_code(MouseControl control)
{
    switch (control) {
    case MOUSE_CONTROL_LEFT:
    case MOUSE_CONTROL_MIDDLE:
    case MOUSE_CONTROL_RIGHT:
    case MOUSE_CONTROL_X1:
    case MOUSE_CONTROL_X2:
        return PSX_CONTROL_NEVER + control;
    case MOUSE_CONTROL_ESCAPE:
        return 41;
    case MOUSE_CONTROL_LEFT_ALT:
        return 226;
    default:
        return 0;
    }
}

bool LocalMousePolicy::ready() const { return snapshot.live && snapshot.focused && snapshot.local && snapshot.analog; }

// The strict test, needed to start a capture and to move the stick. The policy's callback comes
// last, so it runs only with a policy installed and the sticks at rest.
bool LocalMousePolicy::allowed() const
{
    const bool calm = !snapshot.sticks_off && !snapshot.start_held;
    return installed() && ready() && calm && policy.allowed(snapshot.buttons) != 0;
}

// The looser test leaves out Start and the policy's verdict, so these can pause a persistent
// capture without ending it. A stick off centre still fails it.
bool LocalMousePolicy::capture_allowed() const { return installed() && ready() && !snapshot.sticks_off; }

bool LocalMousePolicy::keepable() const { return persistent && across_transitions && capture_allowed(); }

// Refuses a stamp that lies in the future, is older than the limit, or comes before epoch or the
// last accepted event. t <= now is tested first, or the unsigned now - t would wrap.
bool LocalMousePolicy::fresh(u64 t, u64 now) const
{
    return t <= now && now - t <= kMouseTimeLimitNs && t >= epoch && (!last_event_valid || t >= last_event);
}

void LocalMousePolicy::accept_event_time(u64 t)
{
    // Every accepted time stamp orders the ones after it.
    last_event = t;
    last_event_valid = true;
}

// The flag is the caller's record that the text was shown; clearing it lets the notice appear
// again.
void LocalMousePolicy::show_notice(const char* text, bool& shown)
{
    if (shown)
        return;
    shown = true;
    if (notice)
        notice(host_context, text);
}

int LocalMousePolicy::dispatch(u32 type, u64 time, double a, double b)
{
    if (!installed())
        return 0;
    const DADUziMouseEvent event{sizeof(DADUziMouseEvent), type, time, a, b};
    policy.event(&event);
    return 1;
}

// Ends the capture. left_down and hold_down are kept because they mirror the devices, not the
// capture. Moving epoch to the last update makes fresh() refuse older stamps.
void LocalMousePolicy::release()
{
    if (captured && capture)
        capture(host_context, false);
    suspended = false;
    epoch = last_update;
    last_event_valid = false;
    captured = false;
    // A hold control that is down now must be let go before it can engage.
    hold_latched = hold_down;
    hold_engaged = false;
    if (installed())
        dispatch(DADUZI_MOUSE_RESET, 0, 0, 0);
}

// Pauses without calling capture, so the host keeps the mouse grabbed. The reset event goes out
// only on the way in, not on repeated calls.
void LocalMousePolicy::suspend()
{
    epoch = last_update;
    last_event_valid = false;
    hold_latched = hold_down;
    hold_engaged = false;
    if (!suspended)
        dispatch(DADUZI_MOUSE_RESET, 0, 0, 0);
    suspended = true;
}

// Copies the record, and accepts no second one until clear(). The size must match exactly, mode
// must be 0..2 and the three callbacks must be set, since they are later called without a null
// test.
bool LocalMousePolicy::install(const DADUziMousePolicy* record)
{
    if (!record || installed() || record->struct_size != sizeof(DADUziMousePolicy) || record->mode > 2 ||
        !record->allowed || !record->event || !record->sample)
        return false;
    policy = *record;
    release();  // the new policy starts from a reset event
    return true;
}

void LocalMousePolicy::reset() { release(); }

// Releases first, while the policy and the host hooks are still there to be told. Only the four
// host members are then carried into the blank state.
void LocalMousePolicy::clear()
{
    release();
    LocalMousePolicy fresh_state;
    fresh_state.host_context = host_context;
    fresh_state.capture = capture;
    fresh_state.suppress = suppress;
    fresh_state.notice = notice;
    *this = fresh_state;
}

// Ends a running capture even when the value stays the same, so a capture keeps one setting from
// start to finish.
bool LocalMousePolicy::persistent_capture(bool on)
{
    if (!installed())
        return false;
    release();
    persistent = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on)
{
    if (!installed())
        return false;
    release();
    across_transitions = on;
    return true;
}

MouseControl LocalMousePolicy::hold_control() const
{
    if (policy.mode == 1)
        return MOUSE_CONTROL_RIGHT;
    if (policy.mode == 2)
        return MOUSE_CONTROL_LEFT_ALT;
    return MOUSE_CONTROL_NONE;
}

// A stamp that fails ends the capture instead of just being skipped.
bool LocalMousePolicy::valid_time(u64 t, u64 now)
{
    if (fresh(t, now)) {
        accept_event_time(t);
        return true;
    }
    release();
    return false;
}

void LocalMousePolicy::update(u64 now, const LocalMouseHost& host)
{
    // Worked out before last_update is overwritten. A clock that ran backward counts as stale, and
    // testing that first keeps the subtraction from wrapping.
    const bool stale = have_update && (now < last_update || now - last_update > kMouseTimeLimitNs);
    last_update = now;
    have_update = true;
    snapshot = host;
    if (persistent && across_transitions && captured && capture_allowed()) {
        // A persistent capture survives menus and transitions: it is suspended, not ended.
        if (stale || snapshot.start_held || policy.allowed(snapshot.buttons) == 0) {
            suspend();
            epoch = now;
        } else if (suspended) {
            // Moving epoch to the moment of resuming drops motion that was stamped during the
            // pause.
            epoch = now;
            last_event_valid = false;
            suspended = false;
        }
    } else if (stale || !allowed()) {
        // Runs on each such update, captured or not, so the policy gets a reset event each time.
        release();
    }
    if (snapshot.hold_bound) {
        show_notice("Mouse hold disabled: control is bound to P1", hold_notice_shown);
        // A hold control that is also bound to a pad input is taken from the mouse: a running hold
        // is ended and the latch blocks a new one.
        if (captured && !hold_latched) {
            hold_latched = true;
            if (hold_engaged) {
                hold_engaged = false;
                dispatch(DADUZI_MOUSE_HOLD_ENDED, 0, 0, 0);
                last_event = std::max(last_event, now);
                last_event_valid = true;
            }
        }
    } else {
        hold_notice_shown = false;
    }
}

// Returns true when the event is used up. t is the event's stamp, or 0 for a release that was
// noticed without an event.
bool LocalMousePolicy::control(u64 t, u64 now, MouseControl c, bool down, bool repeat)
{
    if (c == MOUSE_CONTROL_NONE)
        return false;
    if (c == MOUSE_CONTROL_LEFT) {
        if (down) {
            const bool was_down = left_down;
            left_down = true;
            // left_down is recorded before this test, so a press that could not capture needs a
            // release before the next try.
            if (repeat || was_down || captured || !allowed())
                return false;
            if (!fresh(t, now)) {
                release();
                return false;
            }
            accept_event_time(t);
            // The click that captures never reaches the game.
            if (suppress)
                suppress(host_context, MOUSE_CONTROL_LEFT);
            // Set before the capture is tried, so the matching release is swallowed whether or not
            // it succeeds.
            capture_click = true;
            if (!capture || !capture(host_context, true)) {
                // captured is still false here, so release() would not switch the host's capture
                // off.
                if (capture)
                    capture(host_context, false);
                release();
                show_notice("Mouse capture failed; native controls remain active", capture_notice_shown);
                return true;
            }
            captured = true;
            hold_latched = hold_down;
            dispatch(DADUZI_MOUSE_CAPTURE, t, 0, 0);
            return true;
        }
        left_down = false;
        if (persistent && captured && (allowed() || (across_transitions && capture_allowed()))) {
            const bool result = capture_click;
            capture_click = false;
            // Stamp 0 comes from sync_left, and a stamp before epoch predates a pause or resume;
            // the check would end the capture for either.
            if (t != 0 && !(across_transitions && t < epoch))
                valid_time(t, now);
            return result;
        }
        // Here the capture lasts only while the button is down. These answers come first because
        // release() clears captured and moves epoch.
        const bool still = captured && allowed() && fresh(t, now);
        const bool move_epoch =
            still && (!have_update || (last_update <= now && now - last_update <= kMouseTimeLimitNs));
        const bool result = capture_click;
        capture_click = false;
        if (captured || result)
            release();
        // With the last update at 120 ms and this release stamped 110, release() puts epoch at
        // 120. Moving it back to 110 lets a new click stamped 115, still in the queue, count.
        if (move_epoch)
            epoch = t;
        return result;
    }
    if (c == hold_control()) {
        if (!down) {
            hold_down = false;
            hold_latched = false;
            if (captured && hold_engaged) {
                hold_engaged = false;
                dispatch(DADUZI_MOUSE_HOLD_ENDED, 0, 0, 0);
                // A stamp outside the limit, such as the 0 of a release without an event, is
                // replaced by the last update.
                const bool recent = t <= now && now - t <= kMouseTimeLimitNs;
                last_event = std::max(last_event, recent ? t : last_update);
                last_event_valid = true;
            }
            return false;
        }
        const bool was_down = hold_down;
        if (captured && allowed() && !was_down && !repeat && !snapshot.hold_bound && !hold_latched) {
            if (fresh(t, now)) {
                accept_event_time(t);
                hold_engaged = true;
                dispatch(DADUZI_MOUSE_HOLD_BEGAN, t, 0, 0);
            } else {
                release();
            }
        }
        hold_down = true;
    }
    if (down && c == MOUSE_CONTROL_ESCAPE && captured) {
        if (suppress)
            suppress(host_context, MOUSE_CONTROL_ESCAPE);
        release();
        return true;
    }
    return false;
}

// Catches a release whose event did not arrive, by comparing with the button's present state.
void LocalMousePolicy::sync_left(u64 now, bool left_down_now)
{
    if (!left_down_now && left_down)
        control(0, now, MOUSE_CONTROL_LEFT, false, false);
}

bool LocalMousePolicy::capture_live()
{
    if (!captured)
        return false;
    if (allowed())
        return true;
    if (keepable())
        suspend();
    else
        release();
    return false;
}

void LocalMousePolicy::motion(u64 t, u64 now, double dx, double dy)
{
    if (!capture_live())
        return;
    // Old motion is dropped here, because valid_time would end the capture over it.
    if (across_transitions && t < epoch)
        return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9) {
        release();
        return;
    }
    if (!valid_time(t, now))
        return;
    // Comes after the time check, so a zero motion still counts as the latest stamp.
    if (dx == 0 && dy == 0)
        return;
    dispatch(DADUZI_MOUSE_MOTION, t, dx, dy);
}

// x and y change only when the policy answers valid = 1 with both values in 0..255. An answer of 0
// leaves the pad's own position, and a malformed one ends the capture.
void LocalMousePolicy::sample(u64 now, u8& x, u8& y)
{
    if (!capture_live())
        return;
    DADUziMouseSample s{sizeof(DADUziMouseSample), 0, 128, 128};
    policy.sample(now, &s);
    if (s.struct_size != sizeof(DADUziMouseSample) || s.valid > 1 || s.x > 255 || s.y > 255) {
        release();
        return;
    }
    if (s.valid == 1) {
        x = static_cast<u8>(s.x);
        y = static_cast<u8>(s.y);
    }
}

}  // namespace psx

// ---- The front end's instance -----------------------------------------------------------------------

namespace {

SDL_Window* s_window = nullptr;

// SDL counts in milliseconds, as its event stamps do, so both are scaled alike: 1500 ms gives
// 1,500,000,000 ns.
u64 now_ns() { return SDL_GetTicks64() * 1'000'000ull; }

bool host_capture(void*, bool on)
{
    if (!s_window)
        return !on;  // without a window nothing can be captured, and nothing is held
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void host_suppress(void*, psx::MouseControl control)
{
    psx_keybinds_suppress_control(1, psx::mouse_control_code(control));
}

void host_notice(void*, const char* text) { host_action_toast(text, 2000); }

u32 hold_code(const psx::LocalMousePolicy& m) { return psx::mouse_control_code(m.hold_control()); }

bool code_bound_to_player1(u32 code)
{
    // Unbound slots hold 0, so without this test each of them would match.
    if (code == 0)
        return false;
    for (u32 row = 0; row < PSX_KEYBINDS_ROWS; ++row)
        if (psx_keybinds_get_button(1, row) == code || psx_keybinds_get_button_alt(1, row) == code)
            return true;
    return false;
}

// Focus, visibility and the hold binding as they are now, then the update.
void refresh(psx::LocalMousePolicy& m, u64 now)
{
    // Starts from the last snapshot, which carries over the pad fields that psx_local_mouse_pad
    // filled in.
    psx::LocalMouseHost host = m.snapshot;
    host.focused = 0;
    if (s_window) {
        const Uint32 flags = SDL_GetWindowFlags(s_window);
        host.focused = SDL_GetKeyboardFocus() == s_window && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    }
    host.hold_bound = code_bound_to_player1(hold_code(m)) ? 1 : 0;
    m.update(now, host);
}

u64 event_time_ns(const SDL_Event& event) { return u64(event.common.timestamp) * 1'000'000ull; }

bool event_in_window(Uint32 window_id) { return s_window && window_id == SDL_GetWindowID(s_window); }

// Notes whether the control was taken from player 1, gives it back on an up event, runs the policy's
// step; consumed when either says so.
bool glue_control(psx::LocalMousePolicy& m, u64 t, u64 now, psx::MouseControl control, bool down, bool repeat)
{
    const u32 code = psx::mouse_control_code(control);
    // Read before the release below clears it, so the up event of a taken control is swallowed
    // too.
    const bool was_suppressed = psx_keybinds_control_suppressed(1, code);
    if (!down)
        psx_keybinds_release_control(1, code);
    const bool consumed = m.control(t, now, control, down, repeat);
    return was_suppressed || consumed;
}

psx::MouseControl control_of_key(SDL_Scancode scancode)
{
    if (scancode == SDL_SCANCODE_ESCAPE)
        return psx::MOUSE_CONTROL_ESCAPE;
    if (scancode == SDL_SCANCODE_LALT)
        return psx::MOUSE_CONTROL_LEFT_ALT;
    return psx::MOUSE_CONTROL_NONE;
}

}  // namespace

psx::LocalMousePolicy& psx_local_mouse_instance()
{
    static psx::LocalMousePolicy s_instance = [] {
        psx::LocalMousePolicy m;
        m.capture = host_capture;
        m.suppress = host_suppress;
        m.notice = host_notice;
        return m;
    }();
    return s_instance;
}

bool psx_local_mouse_installed() { return psx_local_mouse_instance().installed(); }

// With local and analog cleared, ready() fails until the next psx_local_mouse_pad call sets them.
void psx_local_mouse_reset()
{
    psx::LocalMousePolicy& m = psx_local_mouse_instance();
    m.reset();
    m.snapshot.local = 0;
    m.snapshot.analog = 0;
}

void psx_local_mouse_clear()
{
    psx::LocalMousePolicy& m = psx_local_mouse_instance();
    m.clear();
    m.snapshot = psx::LocalMouseHost{};
    // Forgotten last: host_capture reaches SDL only while a window is set, and clear() may have to
    // end a capture.
    s_window = nullptr;
}

void psx_local_mouse_begin(SDL_Window* window, bool live)
{
    psx::LocalMousePolicy& m = psx_local_mouse_instance();
    if (!m.installed())
        return;
    // The reset runs while s_window still names the old window, so host_capture can let the mouse
    // go.
    if (s_window && window != s_window)
        m.reset();
    s_window = window;
    m.snapshot.live = live ? 1 : 0;
    const u64 now = now_ns();
    refresh(m, now);
    m.sync_left(now, (psx_input_mouse_buttons() & SDL_BUTTON_LMASK) != 0);
    const psx::MouseControl hold = m.hold_control();
    if (hold != psx::MOUSE_CONTROL_NONE) {
        const bool held = hold == psx::MOUSE_CONTROL_LEFT_ALT ? psx_input_keyboard_state()[SDL_SCANCODE_LALT] != 0
                                                              : (psx_input_mouse_buttons() & SDL_BUTTON_RMASK) != 0;
        // Ends a hold whose up event was missed, as sync_left does for the left button.
        if (!held)
            m.control(0, now, hold, false, false);
    }
}

bool psx_local_mouse_event(const SDL_Event& event)
{
    psx::LocalMousePolicy& m = psx_local_mouse_instance();
    if (!m.installed()) {
        // Only the suppression of player 1's controls acts: a taken control's presses are swallowed,
        // and its release is swallowed too and gives it back.
        u32 code = 0;
        bool down = false;
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            code = event.key.keysym.scancode;
            down = event.type == SDL_KEYDOWN;
        } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            if (event.button.button >= 1 && event.button.button <= 5)
                code = PSX_CONTROL_NEVER + event.button.button;
            down = event.type == SDL_MOUSEBUTTONDOWN;
        }
        if (!psx_keybinds_control_suppressed(1, code))
            return false;
        if (!down)
            psx_keybinds_release_control(1, code);
        return true;
    }

    const u64 now = now_ns();
    refresh(m, now);
    const u64 t = event_time_ns(event);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event_in_window(event.window.windowID) &&
            (event.window.event == SDL_WINDOWEVENT_HIDDEN || event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
             event.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
            m.reset();
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const psx::MouseControl control = control_of_key(event.key.keysym.scancode);
        if (control == psx::MOUSE_CONTROL_NONE || !event_in_window(event.key.windowID))
            return false;
        return glue_control(m, t, now, control, event.type == SDL_KEYDOWN, event.key.repeat != 0);
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID || !event_in_window(event.motion.windowID))
            return false;
        m.motion(t, now, event.motion.xrel, event.motion.yrel);
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button < 1 || event.button.button > 5)
            return false;
        if (down && !event_in_window(event.button.windowID))
            return false;  // a release counts in any window, a press only in the game's
        return glue_control(m, t, now, static_cast<psx::MouseControl>(event.button.button), down, false);
    }
    default:
        return false;
    }
}

// x and y arrive as the pad's own stick and leave as the policy's sample when one applies. A stick
// at x = 200 sets sticks_off, which ends a capture, so the real stick wins.
void psx_local_mouse_pad(bool local, bool analog, u16 buttons, u8& x, u8& y)
{
    psx::LocalMousePolicy& m = psx_local_mouse_instance();
    if (!m.installed())
        return;
    m.snapshot.local = local ? 1 : 0;
    m.snapshot.analog = analog ? 1 : 0;
    m.snapshot.sticks_off = (x != 128 || y != 128) ? 1 : 0;
    // The word is active low: 0xFFF7 has bit 0x0008 clear, so Start is held.
    m.snapshot.start_held = (buttons & 0x0008) == 0 ? 1 : 0;
    m.snapshot.buttons = buttons;
    const u64 now = now_ns();
    refresh(m, now);
    m.sample(now, x, y);
}

int psx_mod_set_local_mouse_policy(const DADUziMousePolicy* policy)
{
    if (psx_local_mouse_instance().install(policy))
        return 1;
    std::fprintf(stderr,
                 "kivrel: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 policy ? policy->struct_size : 0u, unsigned(sizeof(DADUziMousePolicy)));
    return 0;
}

// Returns 0 for a value above 1 or without an installed policy, so the policy has to be registered
// first.
int psx_mod_set_local_mouse_persistent_capture(u32 on)
{
    if (on > 1)
        return 0;
    return psx_local_mouse_instance().persistent_capture(on != 0) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(u32 on)
{
    if (on > 1)
        return 0;
    return psx_local_mouse_instance().capture_across_transitions(on != 0) ? 1 : 0;
}

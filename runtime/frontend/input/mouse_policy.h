// A mod's local mouse policy: the host mouse steers player 1's right stick, for instance for mouse look.
//
// The mod supplies a DADUziMousePolicy (psx_mod_input.h); the front end owns the rest. A left click
// captures the mouse (relative mode); the capture ends on release (unless persistent), Escape, loss of
// focus, a stale frame or whenever the conditions stop holding. An optional hold control (right mouse
// button or Left Alt) marks a hold gesture inside a capture. Events reach the policy only with fresh,
// ordered time stamps (nanoseconds). Controls the policy uses are taken from player 1's keyboard bindings
// until released.
#pragma once

#include "psx_mod_input.h"
#include "psx_types.h"

typedef struct SDL_Window SDL_Window;
union SDL_Event;

namespace psx {

enum MouseControl : u32 {
    MOUSE_CONTROL_NONE = 0,
    MOUSE_CONTROL_LEFT = 1,
    MOUSE_CONTROL_MIDDLE = 2,
    MOUSE_CONTROL_RIGHT = 3,
    MOUSE_CONTROL_X1 = 4,
    MOUSE_CONTROL_X2 = 5,
    MOUSE_CONTROL_ESCAPE = 6,
    MOUSE_CONTROL_LEFT_ALT = 7,
};

// The keyboard-binding control code of a control (mouse buttons 513..517, Escape 41, Left Alt 226).
u32 mouse_control_code(MouseControl control);

// The host's snapshot for one update.
struct LocalMouseHost {
    u16 buttons = 0xFFFF;  // player 1's pad word
    u8 live = 0;           // nothing holds input back this frame
    u8 focused = 0;        // the game window has keyboard focus and is shown
    u8 local = 0;          // player 1's pad comes from local devices
    u8 analog = 0;         // the pad type is not digital
    u8 sticks_off = 0;     // the pad's right stick is off centre before the mouse writes it
    u8 start_held = 0;
    u8 hold_bound = 0;  // the hold control is bound in player 1's keyboard bindings
};

constexpr u64 kMouseTimeLimitNs = 250'000'000;

class LocalMousePolicy {
public:
    // The host's hooks: switch relative mouse mode, take a control from player 1, show a toast.
    void* host_context = nullptr;
    bool (*capture)(void* context, bool on) = nullptr;
    void (*suppress)(void* context, MouseControl control) = nullptr;
    void (*notice)(void* context, const char* text) = nullptr;

    DADUziMousePolicy policy{};
    LocalMouseHost snapshot;
    u64 last_update = 0;
    u64 last_event = 0;
    u64 epoch = 0;
    bool have_update = false, last_event_valid = false, captured = false, hold_down = false, hold_latched = false,
         left_down = false, capture_click = false, hold_engaged = false, hold_notice_shown = false,
         capture_notice_shown = false, persistent = false, across_transitions = false, suspended = false;

    bool installed() const { return policy.event != nullptr; }
    bool install(const DADUziMousePolicy* record);
    void reset();
    void clear();
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    int dispatch(u32 type, u64 time, double a, double b);
    MouseControl hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void suspend();
    void update(u64 now, const LocalMouseHost& host);
    bool valid_time(u64 t, u64 now);
    bool control(u64 t, u64 now, MouseControl control, bool down, bool repeat);
    void sync_left(u64 now, bool left_down_now);
    void motion(u64 t, u64 now, double dx, double dy);
    void sample(u64 now, u8& x, u8& y);

private:
    bool ready() const;
    bool keepable() const;
    // True while a capture is live and permitted; one that is not permitted any more is suspended (when
    // it may be kept) or ended.
    bool capture_live();
    bool fresh(u64 t, u64 now) const;
    void release();
    void accept_event_time(u64 t);
    void show_notice(const char* text, bool& shown);
};

}  // namespace psx

// The front end's single instance (times from the host clock).
bool psx_local_mouse_installed();
void psx_local_mouse_reset();                               // release, and forget that the pad was local and analog
void psx_local_mouse_clear();                               // back to the state before any policy was installed
void psx_local_mouse_begin(SDL_Window* window, bool live);  // once per frame
bool psx_local_mouse_event(const SDL_Event& event);         // true when the event was consumed
void psx_local_mouse_pad(bool local, bool analog, u16 buttons, u8& x, u8& y);
// The instance itself, for the host's hooks and for inspection.
psx::LocalMousePolicy& psx_local_mouse_instance();

/*
 * Puts test hooks in front of two functions through the linker's symbol wrapping. The setter
 * wrapper keeps the front end's callback and installs a function that runs the test's hook first;
 * the heartbeat wrapper runs the other hook after the real heartbeat. Both registrations overwrite
 * the previous hook.
 */
#include "vblank_hook.h"

#include <thread>

namespace {

void (*s_hook)() = nullptr;
void (*s_front_end_vblank)() = nullptr;
void (*s_held_hook)() = nullptr;
std::thread::id s_session_thread;

void hook_then_front_end()
{
    s_hook();
    if (s_front_end_vblank)
        s_front_end_vblank();
}

}  // namespace

void startup_test_vblank_hook(void (*hook)()) { s_hook = hook; }

extern "C" void __real__Z23gpu_set_vblank_callbackPFvvE(void (*callback)());
extern "C" void __wrap__Z23gpu_set_vblank_callbackPFvvE(void (*callback)())
{
    // A null callback passes straight through, so switching the per-frame function off stops the
    // hook too.
    if (!s_hook || !callback) {
        __real__Z23gpu_set_vblank_callbackPFvvE(callback);
        return;
    }
    s_front_end_vblank = callback;
    __real__Z23gpu_set_vblank_callbackPFvvE(hook_then_front_end);
}

void startup_test_held_hook(void (*hook)())
{
    s_session_thread = std::this_thread::get_id();
    s_held_hook = hook;
}

// A freeze dump feeds the heartbeat too, from the watchdog's own thread: the hook runs on the session's
// thread only.
extern "C" void __real__Z29starvation_watchdog_heartbeatv();
extern "C" void __wrap__Z29starvation_watchdog_heartbeatv()
{
    __real__Z29starvation_watchdog_heartbeatv();
    if (s_held_hook && std::this_thread::get_id() == s_session_thread)
        s_held_hook();
}

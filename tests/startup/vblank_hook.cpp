#include "vblank_hook.h"

namespace {

void (*s_hook)() = nullptr;
void (*s_front_end_vblank)() = nullptr;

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
    if (!s_hook || !callback) {
        __real__Z23gpu_set_vblank_callbackPFvvE(callback);
        return;
    }
    s_front_end_vblank = callback;
    __real__Z23gpu_set_vblank_callbackPFvvE(hook_then_front_end);
}

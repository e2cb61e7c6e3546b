// Linked into the test programs and the program of the sanitizer builds only (scripts/test.sh --sanitize
// and --tsan). ThreadSanitizer ends a program that unloads a library its suppressions name (Mesa's driver,
// which EGL unloads as below); kept loaded, the library stays suppressed.
//
// LeakSanitizer looks for leaks when the program exits, scanning the globals of every library still loaded.
// A library that another library unloads before then takes its globals with it: Mesa's GL driver, which
// EGL unloads when SDL closes its last OpenGL window, leaves the blocks its globals pointed to reported
// as lost, from a stack that ends in "<unknown module>" (the address is no longer mapped, so neither a
// name nor a suppression can match it). This dlclose keeps every library that another library unloads,
// so its globals are still scanned and nothing of it needs suppressing. The program's own unloads (the
// BIOS modules) still go to the real dlclose, as in a run, so a module that leaks is still reported.
#include <dlfcn.h>

extern "C" int dlclose(void* handle)
{
    using CloseFn = int (*)(void*);
    static const CloseFn real_close = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "dlclose"));
    Dl_info program{};
    Dl_info caller{};
    const bool from_a_library = dladdr(reinterpret_cast<void*>(&dlclose), &program) != 0 &&
                                dladdr(__builtin_return_address(0), &caller) != 0 &&
                                caller.dli_fbase != program.dli_fbase;
    if (from_a_library)
        return 0;
    return real_close ? real_close(handle) : -1;
}

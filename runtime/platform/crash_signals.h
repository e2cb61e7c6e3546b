// Crash handling: fatal signals run a handler on an alternate stack, SIGINT and SIGTERM go to a thread of
// their own, and a thread's native stack can be taken from another thread. Also what a report needs to
// name native code: the executable's text and the loaded modules' executable segments.
#pragma once

#include <cstddef>
#include <cstdint>

// A host fault, as the fatal handler sees it.
struct PlatformFault {
    int signal;
    int code;           // si_code
    uintptr_t address;  // si_addr: the faulting data address (or the instruction for SIGILL)
    uintptr_t pc, sp;
    uintptr_t rax, rcx, rdx, r8, r9;
    int access;  // 0 read, 1 write, 2 execute, -1 not known
};

// What the handlers ask of the report writers; every slot runs with async-signal-safe calls only.
struct PlatformCrashHandlers {
    // A fatal signal: SIGSEGV, SIGBUS, SIGILL, SIGFPE (with the fault) or SIGABRT (fault null). Runs on the
    // alternate stack; the signal's default action then ends the process.
    void (*fatal)(int signal, const PlatformFault* fault);
    // SIGINT or SIGTERM, on the signal thread; the process then exits with code 0.
    void (*soft_exit)(int signal);
};

// After SIGINT or SIGTERM: the signal, for the running session to end itself at its next frame on its
// own thread (0 before). Waiting loops that only need to stop read it here.
int platform_soft_exit_pending();
// The same for the thread that ends the run in answer, in order: once it has claimed the end, the signal
// thread never exits the process under it (only a further SIGINT or SIGTERM still ends it at once). A
// session that claims nothing within a grace of a few seconds (a host stuck outside the frame loop) is
// ended by the signal thread: it flushes standard output and error and calls std::quick_exit(0), so
// that the handlers registered with std::at_quick_exit (the cards, the settings) run and the static
// objects that the session's thread may still be using are not destroyed; those handlers see what the
// session did up to its last call here, which it makes every frame. A thread that claims after the signal
// thread has begun that end waits for it and never returns.
int platform_soft_exit_claim();
// Ends the run at once from the calling thread, which cannot unwind to its normal end (start-up held in
// a message box when SIGINT, SIGTERM or the loss of the display comes): it claims the end as the session
// does, so that the signal thread never ends the process under it, then flushes standard output and error
// and makes the same quick exit as the signal thread with `code`: the at_quick_exit handlers run, and no
// static object is destroyed under the other threads.
[[noreturn]] void platform_end_now(int code);

// Installs the handlers once per process, on the calling thread (which should start before any other).
// SIGINT and SIGTERM are blocked in this thread and every thread started after it. Returns false when a
// step failed.
bool platform_crash_install(const PlatformCrashHandlers* handlers);

// The thread that installed the handlers, and whether the caller is it.
bool platform_crash_on_installing_thread();

// The executable's image base and its executable segment [lo, hi).
void platform_executable_text(uintptr_t* base, uintptr_t* lo, uintptr_t* hi);
// The loaded module whose executable segment holds `address`: its path ("" for the executable when the
// loader names none) and base. False when no executable segment holds it. Async-signal-safe: the table is
// taken when the handlers are installed, and again by platform_modules_refresh.
bool platform_module_of(uintptr_t address, const char** path, uintptr_t* base);
void platform_modules_refresh();
// The installing thread's stack [limit, base); 0 when unknown.
void platform_main_stack(uintptr_t* limit, uintptr_t* base);

// Takes the calling thread as the one whose stack platform_capture_main_stack captures (the emulation
// thread); idempotent. False when the capture signal cannot be installed.
bool platform_stack_capture_init();
bool platform_on_captured_thread();
// Native frames of that thread, taken by a real-time signal (pthread_kill) that makes the thread record
// its own backtrace; waits at most `timeout_ms`. Returns the frames written, 0 when called on that thread,
// when it did not answer, or before platform_stack_capture_init.
int platform_capture_main_stack(void** frames, int max_frames, int timeout_ms);
// The symbol and module of a return address (dladdr); empty texts when unknown.
struct PlatformSymbol {
    const char* symbol;
    uintptr_t displacement;
    const char* module;
    uintptr_t module_base;
};
bool platform_symbolize(void* address, PlatformSymbol* out);

// Async-signal-safe file replacement: writes to a unique temporary name in the same folder, fsyncs and
// renames it over `path`. False when any step failed (the temporary is then removed).
bool platform_signal_safe_replace(const char* path, const char* data, size_t size);

// Async-signal-safe pruning of a folder: of the regular files directly in `folder` (a link is never
// followed, a folder never touched) whose names `matches` accepts, the oldest are removed until `keep`
// remain (0 to 32). `older` orders two accepted names, true when the first is older; it must be a strict
// total order. Other files are never touched. Returns how many were removed, -1 when the folder cannot
// be read.
int platform_signal_safe_prune(const char* folder, int keep, bool (*matches)(const char* name, const void* context),
                               bool (*older)(const char* a, const char* b), const void* context);

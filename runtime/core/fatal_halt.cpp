#include "core/fatal_halt.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/execution_hooks.h"
#include "core/service_debug.h"
#include "platform/crash_signals.h"
#include "platform/process.h"

std::atomic<const char*> g_psx_fatal_reason{nullptr};

static bool s_fatal_once = false;
// The reason text must outlive the frames that built it: the halt may be reached from a local buffer.
static char s_fatal_reason_copy[16384];

void psx_fatal_halt(const char* reason)
{
    if (!s_fatal_once) {
        s_fatal_once = true;
        if (reason) {
            std::snprintf(s_fatal_reason_copy, sizeof s_fatal_reason_copy, "%s", reason);
            g_psx_fatal_reason = s_fatal_reason_copy;
        } else {
            g_psx_fatal_reason = "(fatal)";
        }
        core_execution_fatal_dump(g_psx_fatal_reason.load());
    }
    int listening = 0;
    u32 port = 0;
    core_service_debug_status(&listening, &port, nullptr);
    if (!listening) {
        std::fprintf(stderr, "kivrel: fatal: %s\n", g_psx_fatal_reason.load());
        platform_exit(1);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
                 "queries.\n",
                 g_psx_fatal_reason.load(), static_cast<int>(port));
    std::fflush(stderr);
    // The halted process lives on for the debugger until SIGINT or SIGTERM asks it to end, which it then
    // does in order (exit handlers flush the cards), as a running game would.
    for (;;) {
        if (platform_soft_exit_claim())
            platform_exit(0);
        core_service_debug_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

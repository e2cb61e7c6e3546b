#include "core/traps.h"

#include <cstdio>

#include "platform/process.h"

const char* g_psx_fatal_reason = nullptr;
static bool s_halting = false;

void trap_crash(const char* message)
{
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", message ? message : "");
        std::fclose(f);
    }
    psx_fatal_halt(message);
}

void psx_fatal_halt(const char* reason)
{
    if (!s_halting) {
        s_halting = true;
        g_psx_fatal_reason = reason ? reason : "(fatal)";
        std::fprintf(stderr, "FATAL: %s\n", g_psx_fatal_reason);
    }
    platform_exit(1);
}

// Program entry of the game executable.
#include <cstdio>

#include "core/memory.h"
#include "startup/session.h"

static CPUState s_cpu;

int main(int argc, char** argv)
{
    // Log lines must reach the terminal and the crash reports in order, even when the process dies.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <BIOS image>\n", argv[0]);
        return 2;
    }
    session_build_console(&s_cpu, argv[1]);
    std::printf("kivrel: BIOS %s loaded (word sum 0x%08X)\n", argv[1], memory_get_bios_checksum());
    std::fprintf(stderr, "kivrel: this build cannot run the guest yet\n");
    return 1;
}

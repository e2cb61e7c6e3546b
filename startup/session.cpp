#include "startup/session.h"

#include "core/cpu_context.h"
#include "core/memory.h"

void session_build_console(CPUState* cpu, const char* bios_path)
{
    psx_ram_reset_size_request();
    memory_init(bios_path);
    psx_cpu_power_on(cpu);
}

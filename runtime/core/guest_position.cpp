/*
 * Defines the position cells and reads ra and sp through the registered CPU.
 */
#include "core/guest_position.h"

#include "psx_cpu.h"

std::atomic<CPUState*> debug_cpu_ptr{nullptr};
u32 g_debug_last_store_pc = 0;
std::atomic<u32> g_debug_current_func_addr{0};

u32 debug_guest_ra()
{
    // Loaded once, so the null test and the read use one pointer.
    const CPUState* cpu = debug_cpu_ptr.load(std::memory_order_relaxed);
    return cpu ? cpu->gpr[31] : 0;
}
u32 debug_guest_sp()
{
    const CPUState* cpu = debug_cpu_ptr.load(std::memory_order_relaxed);
    return cpu ? cpu->gpr[29] : 0;
}

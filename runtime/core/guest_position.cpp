#include "core/guest_position.h"

#include "psx_cpu.h"

CPUState* debug_cpu_ptr = nullptr;
u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;

u32 debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
u32 debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

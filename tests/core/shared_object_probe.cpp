// Built as a shared object of its own: generated code in overlay and BIOS-module libraries compiles
// against the shared headers alone, and reaches the runtime only through what they declare.
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_game_text.h"
#include "psx_memory_map.h"
#include "psx_mod_input.h"

extern "C" void kivrel_probe_step(CPUState* cpu, u32 address)
{
    psx_cyc_step(cpu, 1u << 8);
    cpu->gpr[8] = psx_cyc_load_word(cpu, address, 8, 1u << 4);
    psx_swl(cpu, address + 1, cpu->gpr[8]);
    psx_cyc_batch_flush();
}

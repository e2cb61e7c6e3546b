#include "core/cpu_context.h"

#include <cstring>

#include "core/bus.h"
#include "core/memory.h"

void psx_cpu_power_on(CPUState* cpu)
{
    std::memset(cpu, 0, sizeof *cpu);
    cpu->cop0[PSX_COP0_SR] = 0x00400000;
    cpu->next_pc = 0xBFC00000;
    // The GTE's file is kept in its read form from here on: of the zero words only LZCR (word 31) reads
    // otherwise, as the 32 leading bits of a zero LZCS.
    cpu->cop2[31] = 32;
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
    cpu->load_pending_reg = PSX_LOAD_REG_NONE;
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
}

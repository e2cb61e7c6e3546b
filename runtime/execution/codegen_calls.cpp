// The sequences the general copy of generated code calls rather than expands (psx_codegen.h): the main-RAM
// loads and stores with their owed cycles, the miss of a fetch, an uncached fetch and the flush at a block
// end, each made once here.
#include "psx_codegen.h"

u32 g_psx_gen_rounds = 0;

void psx_gen_flush_call(u32 owed)
{
    u32 known = 0;
    psx_gen_flush(owed, known);
}

void psx_gen_fetch_miss(CPUState* cpu, u32 pc, u32 owed)
{
    psx_gen_pay(owed);
    psx_icache_fetch(cpu, pc);
}

void psx_gen_fetch_uncached_call(CPUState* cpu, u32 pc, u32 owed) { psx_gen_fetch_uncached(cpu, pc, owed); }

PsxGenLoaded psx_gen_load_word_call(CPUState* cpu, u32 address, u32 dest, u32 mask, u32 owed)
{
    if (!psx_cyc_load_in_ram(address) || !psx_cyc_load_delay_on()) [[unlikely]] {
        psx_gen_pay(owed);
        return {psx_cyc_load_word(cpu, address, dest, mask), 0};
    }
    owed += psx_cyc_ram_load_owed(cpu, dest, mask);
    return {psx_ram_word(address), owed};
}

PsxGenLoaded psx_gen_load_half_call(CPUState* cpu, u32 address, u32 dest, u32 mask, u32 owed)
{
    if (!psx_cyc_load_in_ram(address) || !psx_cyc_load_delay_on()) [[unlikely]] {
        psx_gen_pay(owed);
        return {psx_cyc_load_half(cpu, address, dest, mask), 0};
    }
    owed += psx_cyc_ram_load_owed(cpu, dest, mask);
    return {psx_ram_half(address), owed};
}

u32 psx_gen_store_word_call(CPUState* cpu, u32 address, u32 value, u32 owed)
{
    if (psx_store_word_plain(cpu, address, value))
        return owed;
    psx_gen_pay(owed);
    cpu->write32(address, value);
    return 0;
}

u32 psx_gen_store_half_call(CPUState* cpu, u32 address, u16 value, u32 owed)
{
    if (psx_store_half_plain(cpu, address, value))
        return owed;
    psx_gen_pay(owed);
    cpu->write16(address, value);
    return 0;
}

u32 psx_gen_store_byte_call(CPUState* cpu, u32 address, u8 value, u32 owed)
{
    if (psx_store_byte_plain(cpu, address, value))
        return owed;
    psx_gen_pay(owed);
    cpu->write8(address, value);
    return 0;
}

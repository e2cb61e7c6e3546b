#include "kivrel/slice_gate.h"

#include "psx_cpu.h"

namespace {
std::vector<SliceOffer> s_offers;
bool s_take = false;
u32 s_next_pc = 0;
}  // namespace

// The mangled name of int psx_slice_block_impl(CPUState*, u32, u32, int), wrapped by the linker.
extern "C" int __wrap__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force)
{
    s_offers.push_back({pc, count, force});
    if (!s_take)
        return 0;
    s_take = false;
    cpu->next_pc = s_next_pc;
    return 1;
}

void slice_gate_reset()
{
    s_offers.clear();
    s_take = false;
}

void slice_gate_take_next(u32 next_pc)
{
    s_take = true;
    s_next_pc = next_pc;
}

const std::vector<SliceOffer>& slice_gate_offers() { return s_offers; }

/*
 * Stands between generated code and the runtime's slicer, logging each call of the wrapped
 * function as an offer. The offer is then forwarded to the slicer, answered 1 without running the
 * block, or declined with 0. The setters arm state that later offers consume: a take or a slice at
 * an address serves one offer, while pass-through lasts until the reset. A reset therefore comes
 * before arming, not after.
 */
#include "kivrel/slice_gate.h"

#include "core/cycles.h"
#include "devices/interrupts.h"
#include "execution/precise_slice.h"
#include "psx_cpu.h"
#include "psx_cycles.h"

// The mangled name of int psx_slice_block_impl(CPUState*, u32, u32, int), wrapped by the linker.
extern "C" int __real__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force);

namespace {
std::vector<SliceOffer> s_offers;
bool s_take = false, s_take_offer = false, s_pass = false, s_slice_at = false;
u32 s_next_pc = 0, s_slice_pc = 0;
size_t s_take_index = 0;
}  // namespace

extern "C" int __wrap__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force)
{
    SliceOffer offer{pc, count, force};
    // From the CPU's cycle, as the slicer measures it: the devices count from their own, which it may be ahead of.
    const u64 lag = psx_get_cycle_count() - psx_devices_synced_cycle();
    const u32 due = cycles_to_next_event();
    // With the CPU 30 cycles ahead of the devices, an event 100 away is due in 70 and one 20 away
    // in 0; 0xFFFFFFFF is kept unchanged.
    offer.due = due == 0xFFFFFFFFu ? due : due > lag ? due - static_cast<u32>(lag) : 0;
    offer.defer = g_psx_cyc_bb_defer;
    offer.next_pc = cpu->next_pc;
    if (s_pass || (s_slice_at && pc == s_slice_pc)) {
        if (!s_pass) {
            s_slice_at = false;
            force = 1;
        }
        // An index stays valid if the vector grows during the call below, where a reference would
        // dangle.
        const size_t index = s_offers.size();
        s_offers.push_back(offer);
        const int ran = __real__Z20psx_slice_block_implP8CPUStatejji(cpu, pc, count, force);
        s_offers[index].ran = ran;
        if (ran) {
            s_offers[index].exit_reason = g_slice_exit_reason;
            s_offers[index].exit_pc = g_slice_exit_pc;
        }
        return ran;
    }
    // Compared before this offer is logged, so the size is the offer's own number, counting from
    // 0.
    if (s_take_offer && s_offers.size() == s_take_index) {
        s_take_offer = false;
        s_take = true;
    }
    offer.ran = s_take ? 1 : 0;
    s_offers.push_back(offer);
    if (!s_take)
        return 0;
    s_take = false;
    cpu->next_pc = s_next_pc;
    return 1;
}

void slice_gate_reset()
{
    // The addresses and the index can keep old values, as they are read only while their flag is
    // set.
    s_offers.clear();
    s_take = false;
    s_take_offer = false;
    s_pass = false;
    s_slice_at = false;
}

void slice_gate_take_next(u32 next_pc)
{
    s_take = true;
    s_next_pc = next_pc;
}

void slice_gate_take_offer(size_t n, u32 next_pc)
{
    s_take_offer = true;
    s_take_index = n;
    s_next_pc = next_pc;
}

void slice_gate_pass_through() { s_pass = true; }

void slice_gate_slice_at(u32 pc)
{
    s_slice_at = true;
    s_slice_pc = pc;
}

const std::vector<SliceOffer>& slice_gate_offers() { return s_offers; }

// The precise-slice gate of a test program (the link wraps psx_slice_block_impl): a test sees
// the blocks that generated code offers, and can make the gate take one, as the runtime's slicer does
// when it has run the block in the interpreter, or hand every offer to the runtime's slicer itself.
#pragma once

#include <cstddef>
#include <vector>

#include "psx_types.h"

struct SliceOffer {
    u32 pc;
    u32 count;
    int force;
    u32 due = 0;                       // cycles from the CPU's to the next device event as the block offered itself
    int ran = 0;                       // the gate (or the runtime's slicer) took the block
    u32 exit_reason = 0, exit_pc = 0;  // where and why the runtime's slice ended
    i32 defer = 0;    // g_psx_cyc_bb_defer as the block offered itself: the generated functions running
    u32 next_pc = 0;  // the next-PC word then: 0 once a resume token has been taken
    bool operator==(const SliceOffer& o) const { return pc == o.pc && count == o.count && force == o.force; }
};

// Forgets the offers seen so far, takes none and stops passing offers on.
void slice_gate_reset();
// The next offer is taken: the gate leaves `next_pc` in the next-PC word and answers 1.
void slice_gate_take_next(u32 next_pc);
// The offer numbered `n` (from 0, counted from the last reset) is taken, as by slice_gate_take_next; the
// offers before it are declined. So n = 1 lets a run go through its first block alone.
void slice_gate_take_offer(size_t n, u32 next_pc);
// Every offer goes to the runtime's slicer, which decides and runs the slice.
void slice_gate_pass_through();
// The first offer of the block at `pc` goes to the runtime's slicer as a forced one, so that the block
// runs in the interpreter whatever the next device event; the other offers are declined.
void slice_gate_slice_at(u32 pc);
const std::vector<SliceOffer>& slice_gate_offers();

// The precise-slice gate of the kivrel test program (the link wraps psx_slice_block_impl): a test sees
// the blocks that generated code offers, and can make the gate take one, as the runtime's slicer does
// when it has run the block in the interpreter.
#pragma once

#include <vector>

#include "psx_types.h"

struct SliceOffer {
    u32 pc;
    u32 count;
    int force;
    bool operator==(const SliceOffer& o) const { return pc == o.pc && count == o.count && force == o.force; }
};

// Forgets the offers seen so far and takes none.
void slice_gate_reset();
// The next offer is taken: the gate leaves `next_pc` in the next-PC word and answers 1.
void slice_gate_take_next(u32 next_pc);
const std::vector<SliceOffer>& slice_gate_offers();

// The places the functions of the data tail leave for, and the stops that end a run at each of them the
// same way compiled and interpreted: the tests of the data-area entries run to these.
#pragma once

#include <algorithm>
#include <iterator>

#include "core/bus.h"
#include "support/game_machine.h"

// Every place they leave for: the fixed targets of their branches, jumps and calls, the window's end and
// the two exception vectors.
inline constexpr u32 kDataTailExits[] = {
    0x801E479C, 0x801E47AC, 0x801E47B4, 0x801E282C, 0x801E57B0, 0x801E2830, 0x801E2A98, 0x801E2AAC,
    0x801E2AC0, 0x801E2920, 0x8019CD40, 0x801E4880, 0x801E3A8C, 0x801E3C94, 0x801E3D50, 0x801E3B28,
    0x8045CD40, 0x801E6DAC, 0x801E40C4, 0x801E40D8, 0x801E417C, 0x801E3E10, 0x801E1A08, 0x801E1A10,
    0x801E1A14, 0x801E2358, 0x801E1DD8, 0x801E1D04, 0x801E1708, 0x88F03424, 0x85CC2F64, 0x83682D64,
    0x801E2300, 0x801E1F50, 0x801E52DC, 0x870446F0, 0x870C4700, 0x87043700, 0x801E2EF4, 0x801E27E8,
    0x801E26F4, 0x801E16F0, 0x801E7468, 0x801E6F24, 0x801E57DC, 0x8CB44CD0, 0x817447D8, 0x8B844158,
    0x801E2BB4, 0x8FFC7FFC, 0x801E4088, 0x801E40CC, 0x801E0800, 0x80000080, 0xBFC00180,
};

// The calls whose targets no memory answers: they return at once, to the block start after them.
inline constexpr u32 kDataTailCallsOutside[] = {0x870446F0, 0x870C4700, 0x8CB44CD0, 0x817447D8, 0x8FFC7FFC};

// A run ends at every exit. Where the exit lies in RAM outside the compiled text, which the interpreter
// runs straight on into, a jump to a stop row waits there instead, so that both runs end the same way;
// a call of a place outside memory returns (the interpreter hands a call over and goes on after it).
inline void stop_at_data_tail_exits(GameMachine& m)
{
    m.stop_at(BiosMachine::kReturn);
    for (u32 a : kDataTailExits) {
        if (std::find(std::begin(kDataTailCallsOutside), std::end(kDataTailCallsOutside), a) !=
            std::end(kDataTailCallsOutside)) {
            m.stand_in(a);
        } else if ((a & PSX_PHYS_MASK) >= 0x10000 && (a & PSX_PHYS_MASK) < 0x00800000) {
            const u32 stop[] = {0x3C1A0000 | (BiosMachine::kReturn >> 16),     // lui k0,%hi
                                0x375A0000 | (BiosMachine::kReturn & 0xFFFF),  // ori k0,k0,%lo
                                0x03400008, 0};                                // jr k0; nop
            for (u32 i = 0; i < 4; i++)
                psx_write_word(a + 4 * i, stop[i]);
        } else {
            m.stop_at(a);
        }
    }
    psx_write_word(0x80000080, 0x3C1A0000);  // a handler's first word, so that a system call has one
}

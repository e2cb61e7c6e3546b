// The device-register stores of a game-text run, for the tests that show which registers a routine writes
// and in what order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/game_machine.h"

struct Write {
    u32 address, value;
    bool operator==(const Write& o) const { return address == o.address && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const Write& w)
{
    return os << std::hex << "[0x" << w.address << "] := 0x" << w.value << std::dec;
}

// The stores to the I/O registers (0x1F801000-0x1F801FFF), or to the one address given, in order.
inline std::vector<Write> register_writes(const GameMachine& m, u32 only = 0)
{
    std::vector<Write> out;
    for (const StoreRecord& s : m.stores())
        if (only ? s.address == only : s.address >= 0x1F801000 && s.address < 0x1F802000)
            out.push_back({s.address, s.value});
    return out;
}

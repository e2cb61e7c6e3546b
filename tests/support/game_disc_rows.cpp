/*
 * Serves a disc to the boot program by replacing its drive routines with functions that work on
 * guest registers and memory. A search writes a file's position to guest memory, a seek turns such
 * a position back into a sector in seek_target, and a read copies sectors from there. A read
 * therefore needs a seek before it.
 */
#include "support/game_disc_rows.h"
#include "support/guest_registers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
u32 bcd(u32 v) { return (v / 10) << 4 | (v % 10); }
}  // namespace

// The minute is the low byte: sector 166 is 0 minutes, 2 seconds and 16 sectors, giving 0x160200.
// Two BCD digits hold minutes up to 99.
u32 disc_position_of(u32 sector) { return bcd(sector / 4500) | bcd(sector / 75 % 60) << 8 | bcd(sector % 75) << 16; }

u32 disc_sector_of(u32 position)
{
    auto value = [](u32 b) { return (b >> 4) * 10 + (b & 15); };
    return value(position & 0xFF) * 4500 + value(position >> 8 & 0xFF) * 75 + value(position >> 16 & 0xFF);
}

Disc iso_disc(PS1::ISOReader& r)
{
    return {[&r](const std::string& path, u32* sector) {
                // Without a backslash, rfind gives npos and adding 1 wraps to 0, so the whole text
                // is kept.
                std::string name = path.substr(path.rfind('\\') + 1);
                name = name.substr(0, name.find(';'));
                PS1::ISOFileEntry e;
                if (!r.FindFile(name, &e))
                    return false;
                *sector = e.lba + 150;
                return true;
            },
            [&r](u32 sector) {
                std::vector<u8> data(2048);
                EXPECT_TRUE(r.ReadSector(sector - 150, data.data())) << sector;
                return data;
            }};
}

// The rows capture this, so the object must stay at its address for as long as the machine may
// call them.
GameDiscRows::GameDiscRows(GameMachine& machine, Disc d) : m(machine), disc(std::move(d))
{
    using namespace game_disc;
    m.replace(kSearch, [this](CPUState& cpu) -> u32 {
        if (search_failures) {
            search_failures--;
            return search_zero ? 0u : 0xFFFFFFFFu;
        }
        u32 sector;
        if (!disc.find(guest_text(cpu, cpu.gpr[kA1]), &sector))
            return 0;
        cpu.write32(cpu.gpr[kA0], disc_position_of(sector));
        return 0x801E2A48;
    });
    auto seek = [this](CPUState& cpu) -> u32 {
        if (seek_failures) {
            seek_failures--;
            return 0;
        }
        seek_target = disc_sector_of(cpu.read32(cpu.gpr[kA1]));
        seek_sectors.push_back(seek_target);
        return 1;
    };
    m.replace(kSeek, seek);
    m.replace(kPositionRequest, seek);
    m.replace(kDriveState, [](CPUState&) { return 2u; });
    m.replace(kReadStart, [this](CPUState& cpu) -> u32 {
        if (read_failures) {
            read_failures--;
            return 0;
        }
        read_counts.push_back(cpu.gpr[kA0]);
        // seek_target does not advance, so a second read without a new seek starts at the same
        // sector.
        for (u32 i = 0; i < cpu.gpr[kA0]; i++) {
            const std::vector<u8> data = disc.read(seek_target + i);
            for (u32 b = 0; b < 2048; b += 4) {
                u32 w;
                std::memcpy(&w, data.data() + b, 4);
                cpu.write32(cpu.gpr[kA1] + 2048 * i + b, w);
            }
        }
        return 1;
    });
    m.replace(kReadWait, [this](CPUState&) -> u32 {
        // With incomplete at 2, successive calls return 1, 1 and then 0.
        if (incomplete) {
            incomplete--;
            return 1;
        }
        return 0;
    });
    m.replace(kSectorOf, [](CPUState& cpu) { return disc_sector_of(cpu.read32(cpu.gpr[kA0])); });
    m.replace(kPositionOf, [](CPUState& cpu) {
        cpu.write32(cpu.gpr[kA1], disc_position_of(cpu.gpr[kA0]));
        return 0u;
    });
    for (u32 a : {kPrintText, kPrintFormat, kKernelA0, kKernelB0_10, kKernelB0_38})
        m.replace(a);
}

// Rows that give the boot program a disc without its drive library: the library's search
// answers from a disc's directory and its reads copy the disc's sectors, so that the program's own disc
// code (the entry-table loader and what loads the items of its tables) runs on a disc the build wrote.
//
//   PS1::ISOReader r; r.Open(KV_TEST_DISC_CUE);
//   GameDiscRows rows(m, iso_disc(r));     the drive library's search, seek, read start and wait,
//                                          the position conversions, the prints and the kernel stubs
//   rows.search_failures = 2;              the first two searches fail (the other counts likewise)
//
// Positions are BCD minute, second and sector bytes in a word, sector n lying n / 75 seconds in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "support/game_machine.h"

// The drive library's entries and the routines its callers report through, replaced.
namespace game_disc {
constexpr u32 kSearch = 0x801DAE8C, kSeek = 0x801D9458, kReadStart = 0x801DBD60, kReadWait = 0x801DBE40;
constexpr u32 kDriveState = 0x801D9184, kPositionRequest = 0x801D91F4;
constexpr u32 kSectorOf = 0x801D9724, kPositionOf = 0x801D9620;
constexpr u32 kPrintText = 0x801D3594, kPrintFormat = 0x801D2464;
constexpr u32 kKernelA0 = 0x801D2384, kKernelB0_10 = 0x801D23D4, kKernelB0_38 = 0x801D35E4;
}  // namespace game_disc

u32 disc_position_of(u32 sector);
u32 disc_sector_of(u32 position);

// A disc to serve from: a file's first sector by its path text, and a sector's 2048 bytes.
struct Disc {
    std::function<bool(const std::string& path, u32* sector)> find;
    std::function<std::vector<u8>(u32 sector)> read;
};

// A disc the build wrote, through the disc reader: a path text's name in the root, its version number
// cut off; sectors are absolute, 150 past the image's first.
Disc iso_disc(PS1::ISOReader& r);

// The rows of the drive library, the prints and the kernel stubs. Each drive routine answers from `disc`;
// a failure count makes that many calls fail first (search: -1 or, with search_zero, 0). The seek and the
// position request (code 2, its three bytes at a1) both set the sector the next read starts at; the
// drive's state query answers that the last request completed.
struct GameDiscRows {
    GameMachine& m;
    Disc disc;
    u32 search_failures = 0, seek_failures = 0, read_failures = 0, incomplete = 0;
    bool search_zero = false;
    u32 seek_target = 0;
    std::vector<u32> read_counts, seek_sectors;

    GameDiscRows(GameMachine& machine, Disc d);
};

// What the tests of the screens' routines share: the addresses of the packets the set-up builds, the
// rows of the graphics library's header routines (each doing what the library documents: header bytes,
// palette and texture-page words, drawing-mode commands), a current display list to link into, and a
// walk along the links of a list.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace screen {

constexpr u32 kBlock = 0x801F9230, kBlockSize = 340, kDimTile = 0x801F94D8, kDimMode = 0x801F8E60;
constexpr u32 kIndex = 0x801F920C, kListCurrent = 0x801F9214;
constexpr u32 kPageTable = 0x801CBCD4;
constexpr u32 kFadeCounter = 0x801DE05C, kStageTimer = 0x801DE060, kStage = 0x801DE064;
constexpr u32 kLargeFadeCounter = 0x801DE068, kDimCountdown = 0x801DE06C;

constexpr u32 kTileHeader = 0x801D408C, kSemiTransparent = 0x801D3F24, kSpriteHeader = 0x801D403C;
constexpr u32 kPaletteWord = 0x801D3D10, kPageWord = 0x801D3C40, kPagePacket = 0x801D4148;
constexpr u32 kModePacket = 0x801D58F8;

// The list the tests link into: its head word (the first word of a display list) leads to kOlder, a
// packet of the frame's earlier contents; the top byte of every word keeps what it held.
constexpr u32 kList = 0x801F91D8, kOlder = 0x80100000, kListTop = 0x5A000000;

inline u32 block_of(u32 b) { return kBlock + kBlockSize * b; }

// Buffer b is the one being built and kList its current list, leading to kOlder.
inline void use_buffer(u32 b)
{
    psx_write_word(kIndex, b);
    psx_write_word(kListCurrent, kList);
    psx_write_word(kList, kListTop | (kOlder & 0xFFFFFF));
}

// Every packet tag of both blocks, both tiles and both mode packets holds a count byte and a link of its
// own, so that a link written or a count changed shows.
inline u32 marked(u32 a) { return (0x10u + (a & 0x7F)) << 24 | (0xC0000 | (a & 0xFFFF)); }
inline void mark_tags()
{
    auto mark = [](u32 a) { psx_write_word(a, marked(a)); };
    for (u32 b = 0; b < 2; b++) {
        for (u32 k = 0; k < 3; k++)
            mark(block_of(b) + 20 * k), mark(block_of(b) + 60 + 8 * k);
        for (u32 k = 0; k < 2; k++)
            mark(block_of(b) + 84 + 20 * k), mark(block_of(b) + 124 + 8 * k), mark(block_of(b) + 140 + 16 * k);
        for (u32 k = 0; k < 6; k++)
            mark(block_of(b) + 172 + 20 * k), mark(block_of(b) + 292 + 8 * k);
        mark(kDimTile + 16 * b);
        mark(kDimMode + 12 * b);
    }
}

// The packets from the list's head word on, up to kOlder (not included) or `limit` of them.
inline std::vector<u32> walk(GameMachine& m, u32 head = kList, size_t limit = 40)
{
    std::vector<u32> out;
    u32 a = m.read32(head) & 0xFFFFFF;
    while (out.size() < limit && (a | 0x80000000) != kOlder) {
        out.push_back(a | 0x80000000);
        a = m.read32(a | 0x80000000) & 0xFFFFFF;
    }
    return out;
}

// A leaf routine resumed at `token`, with sp and ra as a call leaves them.
inline void resume_leaf(GameMachine& m, u32 token)
{
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(token);
}

// The texture-page word of the library's first GPU kind and the drawing-mode command built from it.
inline u32 page_word(u32 colour_mode, u32 blend, u32 x, u32 y)
{
    return (colour_mode & 3) << 7 | (blend & 3) << 5 | (y & 0x100) >> 4 | (x & 0x3FF) >> 6 | (y & 0x200) << 2;
}
inline u32 draw_mode(u32 display_area, u32 dither, u32 page)
{
    return 0xE1000000u | (dither ? 0x200u : 0u) | (display_area ? 0x400u : 0u) | (page & 0x9FF);
}
inline u32 palette_word(u32 x, u32 y) { return ((y << 6) | ((x >> 4) & 0x3F)) & 0xFFFF; }

// The header routines' rows, each writing what the library's routine writes. The mode packet's fifth
// argument (the texture window at sp+16) is noted; `on_first_tile` sees the machine at the first call.
// The tile and sprite initialisers, the semi-transparency switch and the mode packet are written and
// tested on their own (gpu_packets_test.cpp, gpu_lists_test.cpp): here they stay rows, so that the
// set-up's tests see the calls and their order.
struct HeaderRows {
    std::vector<u32> mode_windows;
    std::function<void(CPUState&)> on_first_tile;
    bool tile_seen = false;

    explicit HeaderRows(GameMachine& m, std::function<void(CPUState&)> first_tile = nullptr)
        : on_first_tile(std::move(first_tile))
    {
        m.replace(kTileHeader, [this](CPUState& cpu) {
            if (!tile_seen && on_first_tile)
                on_first_tile(cpu);
            tile_seen = true;
            psx_write_byte(cpu.gpr[kA0] + 3, 3);
            psx_write_byte(cpu.gpr[kA0] + 7, 0x60);
            return 0u;
        });
        m.replace(kSemiTransparent, [](CPUState& cpu) {
            const u32 at = cpu.gpr[kA0] + 7;
            const u8 code = psx_read_byte(at);
            psx_write_byte(at, cpu.gpr[kA1] ? code | 2 : code & ~2);
            return 0u;
        });
        m.replace(kSpriteHeader, [](CPUState& cpu) {
            psx_write_byte(cpu.gpr[kA0] + 3, 4);
            psx_write_byte(cpu.gpr[kA0] + 7, 0x64);
            return 0u;
        });
        m.replace(kPaletteWord, [](CPUState& cpu) { return palette_word(cpu.gpr[kA0], cpu.gpr[kA1]); });
        m.replace(kPageWord, [](CPUState& cpu) {  // the upper half is noise the callers drop
            return page_word(cpu.gpr[kA0], cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3]) | 0xABCD0000;
        });
        m.replace(kPagePacket, [](CPUState& cpu) {
            psx_write_byte(cpu.gpr[kA0] + 3, 1);
            psx_write_word(cpu.gpr[kA0] + 4, draw_mode(cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3]));
            return 0u;
        });
        m.replace(kModePacket, [this](CPUState& cpu) {
            mode_windows.push_back(psx_read_word(cpu.gpr[kSp] + 16));
            psx_write_byte(cpu.gpr[kA0] + 3, 2);
            psx_write_word(cpu.gpr[kA0] + 4, draw_mode(cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3]));
            psx_write_word(cpu.gpr[kA0] + 8, 0xE2000000u);  // no texture window
            return 0u;
        });
    }
};

}  // namespace screen

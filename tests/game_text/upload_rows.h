// The rows of the graphics library's routines that an image upload reaches: the parse position and the
// parse (which read the image file as the image routines do), the video-memory fill and the transfer.
// The fill and the transfer record their areas and, with `gpu`, send the project's GPU the fill or the
// copy, so that video memory holds what the upload asked for. The picture screen's rows add the routines
// it and the display modes call besides, which return at once.
#pragma once

#include <vector>

#include "core/bus.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace upload {

constexpr u32 kFill = 0x801D4B80, kSetPosition = 0x801D7604, kParse = 0x801D7614, kTransfer = 0x801D4CB0;
constexpr u32 kTableOp = 0x801D49EC, kReading = 0x801DC3B4, kDrawArea = 0x801D3B34, kShowArea = 0x801D3C04,
              kPrint = 0x801D2464;
constexpr u32 kGp0 = 0x1F801810;

struct UploadRows {
    struct Area {
        u16 x, y, w, h;
        bool operator==(const Area&) const = default;
    };

    bool gpu;
    u32 position = 0;
    std::vector<Area> fills, transfers;
    std::vector<u32> transfer_data;

    static Area area_at(CPUState& cpu, u32 r)
    {
        return {cpu.read16(r), cpu.read16(r + 2), cpu.read16(r + 4), cpu.read16(r + 6)};
    }

    UploadRows(GameMachine& m, bool gpu_) : gpu(gpu_)
    {
        m.replace(kSetPosition, [this](CPUState& cpu) {
            position = cpu.gpr[kA0];
            return 0u;
        });
        m.replace(kParse, [this](CPUState& cpu) {
            const u32 record = cpu.gpr[kA0], f = position;
            const u32 flags = cpu.read32(f + 4);
            u32 pixels = f + 8;
            cpu.write32(record, flags);
            cpu.write32(record + 4, flags & 8 ? f + 12 : 0);
            cpu.write32(record + 8, flags & 8 ? f + 20 : 0);
            if (flags & 8)
                pixels += cpu.read32(f + 8) & ~3u;
            cpu.write32(record + 12, pixels + 4);
            cpu.write32(record + 16, pixels + 12);
            return record;
        });
        m.replace(kFill, [this](CPUState& cpu) {
            const Area a = area_at(cpu, cpu.gpr[kA0]);
            fills.push_back(a);
            if (gpu) {
                const u32 colour = (cpu.gpr[kA3] & 0xFF) << 16 | (cpu.gpr[kA2] & 0xFF) << 8 | (cpu.gpr[kA1] & 0xFF);
                cpu.write32(kGp0, 0x02000000 | colour);
                cpu.write32(kGp0, static_cast<u32>(a.y) << 16 | a.x);
                cpu.write32(kGp0, static_cast<u32>(a.h) << 16 | a.w);
            }
            return 0u;
        });
        m.replace(kTransfer, [this](CPUState& cpu) {
            const Area a = area_at(cpu, cpu.gpr[kA0]);
            transfers.push_back(a);
            transfer_data.push_back(cpu.gpr[kA1]);
            if (gpu) {
                cpu.write32(kGp0, 0xA0000000);
                cpu.write32(kGp0, static_cast<u32>(a.y) << 16 | a.x);
                cpu.write32(kGp0, static_cast<u32>(a.h) << 16 | a.w);
                const u32 words = (static_cast<u32>(a.w) * a.h + 1) / 2;
                for (u32 i = 0; i < words; i++)
                    cpu.write32(kGp0, cpu.read32(cpu.gpr[kA1] + 4 * i));
            }
            return 0u;
        });
    }
};

struct PictureScreenRows : UploadRows {
    PictureScreenRows(GameMachine& m, bool gpu_) : UploadRows(m, gpu_)
    {
        for (u32 a : {kTableOp, kReading, kDrawArea, kShowArea, kPrint})
            m.replace(a);
    }
};

}  // namespace upload

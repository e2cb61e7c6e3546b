#include "shell_layout.h"

#include "core/bus.h"
#include "core/code_tracking.h"
#include "psx_memory_map.h"

void ShellLayout::place(BiosMachine& m)
{
    // From the machine's own ROM, so that a test image's changed shell words are the ones placed.
    for (u32 i = 0; i < kBytes; i += 4)
        m.cpu.write32(kRam + i, m.read32(kRom + i));
    for (u32 a = kRam + kBytes; a < kBssEnd; a += 4)
        m.cpu.write32(a, 0);
    // The interpreter runs RAM code it knows as code, as the boot sequence's copy makes it.
    dirty_ram_mark_executable_range(kRam & PSX_PHYS_MASK, kBytes);
    // The GPU as the boot leaves it: reset through GP1, ready for drawing commands.
    m.cpu.write32(0x1F801814, 0);
}

namespace shell {

u32 TestModule::add_pattern()
{
    patterns.emplace_back(64, std::vector<Cell>(channels));
    return static_cast<u32>(patterns.size() - 1);
}

std::vector<u8> TestModule::bytes() const
{
    std::vector<u8> out(1084, 0);
    for (size_t i = 0; i < samples.size() && i < 31; i++) {
        const size_t r = 20 + 30 * i;
        out[r + 22] = static_cast<u8>(samples[i].data.size() >> 8);
        out[r + 23] = static_cast<u8>(samples[i].data.size());
        out[r + 24] = samples[i].finetune;
        out[r + 25] = samples[i].volume;
    }
    out[950] = static_cast<u8>(order.size());
    for (size_t i = 0; i < order.size(); i++)
        out[952 + i] = order[i];
    for (size_t i = 0; i < 4 && i < signature.size(); i++)
        out[1080 + i] = static_cast<u8>(signature[i]);
    for (const auto& pattern : patterns)
        for (const auto& row : pattern)
            for (const Cell& c : row) {
                out.push_back(static_cast<u8>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                out.push_back(static_cast<u8>(c.period));
                out.push_back(static_cast<u8>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                out.push_back(static_cast<u8>(c.parameter));
            }
    for (const auto& s : samples)
        out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

void write_module(const TestModule& module, u32 address)
{
    const std::vector<u8> bytes = module.bytes();
    for (u32 i = 0; i < bytes.size(); i++)
        psx_write_byte(address + i, bytes[i]);
}

void place_module(BiosMachine& m, const TestModule& module, u32 address)
{
    ShellLayout::place(m);
    write_module(module, address);
}

u32 read16(BiosMachine& m, u32 address) { return (m.read32(address & ~3u) >> (8 * (address & 2))) & 0xFFFF; }

}  // namespace shell

// The tests' disc for the BIOS's file calls, PS-X EXE files and guest texts: shared by the tests of the
// executable loads and of the boot.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel_addresses.h"
#include "psx_memory_map.h"
#include "support/bios_machine.h"
#include "support/guest_registers.h"

namespace disc_rows {

inline std::string text_at(CPUState& cpu, u32 address)
{
    std::string s;
    for (u8 c; (c = cpu.read8(address + static_cast<u32>(s.size()))) != 0 && s.size() < 4096;)
        s += static_cast<char>(c);
    return s;
}

// A PS-X EXE: its 2048-byte header (entry, gp, text address and size, bss, stack), then the text.
inline std::vector<u8> exe(u32 entry, u32 text_address, const std::vector<u8>& text, u32 bss = 0, u32 bss_size = 0)
{
    std::vector<u8> f(2048 + text.size());
    std::memcpy(f.data(), "PS-X EXE", 8);
    const u32 words[][2] = {
        {0x10, entry}, {0x18, text_address}, {0x1C, static_cast<u32>(text.size())}, {0x28, bss}, {0x2C, bss_size}};
    for (const auto& w : words)
        psx_store_le32(f.data() + w[0], w[1]);
    std::copy(text.begin(), text.end(), f.begin() + 2048);
    return f;
}

inline std::vector<u8> bytes_of(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Files served through rows in the kernel's B0 slots 0x32, 0x34 and 0x36 (open, read, close); names are
// looked up as the caller passes them, descriptors count from 3, and a read copies through the bus.
struct Disc {
    static constexpr u32 kOpen = 0xBFC7E200, kRead = 0xBFC7E210, kClose = 0xBFC7E220;
    static constexpr u32 kB0Rows[3][2] = {{0x32, kOpen}, {0x34, kRead}, {0x36, kClose}};

    std::map<std::string, std::vector<u8>> files;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, u32>> handles;  // name, position
    std::vector<u32> closed;
    bool read_fails = false;       // the read of a file named SYSTEM.CNF gives -1
    bool text_read_fails = false;  // a read past a file's first 2048 bytes (an executable's text) gives -1

    // The rows; the B0 slots are the test's to point at them (place_slots for a kernel in RAM).
    void attach(BiosMachine& m)
    {
        m.serve(kOpen, [this](CPUState& cpu) { return open(cpu); });
        m.serve(kRead, [this](CPUState& cpu) { return read(cpu); });
        m.serve(kClose, [this](CPUState& cpu) {
            closed.push_back(cpu.gpr[kA0]);
            return 0u;
        });
    }
    u32 open(CPUState& cpu)
    {
        const std::string name = text_at(cpu, cpu.gpr[kA0]);
        opened.push_back(name);
        if (!files.count(name))
            return 0xFFFFFFFF;
        handles.push_back({name, 0});
        return static_cast<u32>(handles.size() + 2);
    }
    u32 read(CPUState& cpu)
    {
        auto& [name, position] = handles.at(cpu.gpr[kA0] - 3);
        if (read_fails && name.find("SYSTEM.CNF") != std::string::npos)
            return 0xFFFFFFFF;
        if (text_read_fails && position >= 2048)
            return 0xFFFFFFFF;
        const std::vector<u8>& f = files.at(name);
        const u32 n = std::min<u32>(cpu.gpr[kA2], static_cast<u32>(f.size()) - position);
        for (u32 i = 0; i < n; i++)
            cpu.write8(cpu.gpr[kA1] + i, f[position + i]);
        position += n;
        return n;
    }
    static void place_slots(BiosMachine& m)
    {
        for (const auto& [slot, row] : kB0Rows)
            m.cpu.write32(kernel::B0_TABLE + 4 * slot, row);
    }
};

}  // namespace disc_rows

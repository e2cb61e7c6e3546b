// A console with one guest program in RAM and a generated module of it installed where the dispatcher
// looks: the bios form as the rows of a test back end, the game form as the game-text tables with the
// program's bytes as the text image they were compiled from.
#pragma once

#include <string>
#include <vector>

#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_game_text.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

class CodegenMachine {
public:
    static constexpr u32 kCaller = 0x80001000;  // the return address of every call the tests make
    static constexpr u32 kStack = 0x801FFF00;

    // Boots a fresh console and places the guest program in RAM (or in the ROM, when it is linked there).
    explicit CodegenMachine(const std::string& program);
    ~CodegenMachine();

    void use_bios_table(const PsxBiosDispatchEntry* rows, u32 count);
    void use_game_tables(const PsxGameTextTables* tables);

    // Runs the guest routine at `entry` as a call from kCaller until it returns; the cycles it took.
    u64 call(u32 entry);
    u32 sym(const std::string& name) const { return image.symbol(name); }
    u32 read32(u32 address) { return cpu.read32(address); }
    std::vector<u8> read_bytes(u32 address, u32 size);

    TempDir dir;
    CPUState cpu;
    GuestImage image;
    TestBackend backend;

private:
    bool m_game = false;
};

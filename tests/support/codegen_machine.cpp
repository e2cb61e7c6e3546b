#include "support/codegen_machine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "psx_game_text.h"
#include "psx_memory_map.h"
#include "support/machine.h"

CodegenMachine::CodegenMachine(const std::string& program)
{
    test_machine_boot(&cpu, dir);
    // As start-up does: the boot program's tables, in use until a test installs others, run only where
    // RAM holds the words they were compiled from, not over a program placed in their window.
    psx_game_text_register_reference(k_psx_game_text);
    std::string error;
    if (!guest_image_load(program, &image, &error))
        ADD_FAILURE() << error;
    u32 p = image.base & PSX_PHYS_MASK;
    if (p >= PSX_BIOS_BASE && p - PSX_BIOS_BASE + image.bytes.size() <= PSX_BIOS_ROM_SIZE)
        std::memcpy(bios_rom + (p - PSX_BIOS_BASE), image.bytes.data(), image.bytes.size());
    else
        guest_image_place_in_ram(image);
    // The program was copied in past the bus, whose stores are what marks text that differs from the
    // reference: without the marks the boot program's rows over the program's words would count as
    // intact, and a dispatch there would run the boot program's compiled code in place of the program.
    dirty_ram_text_guard_resync_after_restore();
}

CodegenMachine::~CodegenMachine()
{
    if (m_game)
        psx_game_text_set_tables(nullptr);
}

void CodegenMachine::use_bios_table(const PsxBiosDispatchEntry* rows, u32 count)
{
    for (u32 i = 0; i < count; i++)
        backend.add(rows[i].address, rows[i].fn);
    backend.activate();
}

void CodegenMachine::use_game_tables(const PsxGameTextTables* tables)
{
    // The code tracking keeps a pointer to the reference image for as long as the process runs.
    static std::vector<u8> s_text_image;
    s_text_image = image.bytes;
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    dirty_ram_register_text_image(image.base & g_psx_ram_mask, s_text_image.data(),
                                  static_cast<u32>(s_text_image.size()));
    psx_game_text_set_tables(tables);
    m_game = true;
}

u64 CodegenMachine::call(u32 entry)
{
    cpu.gpr[29] = kStack;
    cpu.gpr[31] = kCaller;
    u64 start = psx_get_cycle_count();
    psx_dispatch_call(&cpu, entry, kCaller);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "every generated function left the nesting count as it found it";
    return psx_get_cycle_count() - start;
}

std::vector<u8> CodegenMachine::read_bytes(u32 address, u32 size)
{
    std::vector<u8> out(size);
    for (u32 i = 0; i < size; i++)
        out[i] = cpu.read8(address + i);
    return out;
}

// Compiled functions the tests write by hand in the generated-function shape: a ROM routine for a test
// back end, and the twin of tests/guest/text_func.S (v0 = a0 * 3 + 1) as compiled game text at
// 0x801C8400, with the tables that make the dispatcher find it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/load_timing.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "psx_cycles.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/test_backend.h"

inline int g_rom_add100_runs = 0;

// ROM routine 0xBFC00200, for a test back end's row 0x1FC00200: addiu v0, a0, 100; jr ra; nop.
inline void rom_add100_compiled(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00200;
    g_rom_add100_runs++;
    psx_icache_fetch(cpu, 0xBFC00200);
    psx_cyc_step(cpu, (1u << kV0) | (1u << kA0));
    cpu->gpr[kV0] = cpu->gpr[kA0] + 100;
    psx_icache_fetch(cpu, 0xBFC00204);
    psx_cyc_step(cpu, 1u << kRa);
    const u32 target = cpu->gpr[kRa];
    psx_icache_fetch(cpu, 0xBFC00208);
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

inline int g_text_func_native_runs = 0;

inline void text_func_compiled(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x801C8400;
    g_text_func_native_runs++;
    psx_icache_fetch(cpu, 0x801C8400);
    psx_cyc_step(cpu, (1u << kV0) | (1u << kA0));
    cpu->gpr[kV0] = cpu->gpr[kA0] << 1;
    psx_cyc_step(cpu, (1u << kV0) | (1u << kA0));
    cpu->gpr[kV0] += cpu->gpr[kA0];
    psx_cyc_step(cpu, 1u << kRa);
    const u32 target = cpu->gpr[kRa];
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] += 1;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

class TextFuncTwin {
public:
    static constexpr u32 kEntry = 0x801C8400;
    static constexpr u32 kDelaySlot = 0x801C840C;  // addiu v0, v0, 1

    // Places the routine in RAM as the compiled text's reference image and installs the tables.
    void install()
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("text_func", &image, &error)) << error;
        ASSERT_EQ(image.base, kEntry);
        guest_image_place_in_ram(image);
        reference.assign(image.bytes.begin(), image.bytes.end());
        saved_text_lo = g_text_image_lo;
        saved_floor = g_overlay_region_floor;
        g_text_image_lo = 0x1C8000;
        g_overlay_region_floor = 0x1E0800;
        dirty_ram_register_text_image(kEntry & 0x1FFFFFFF, reference.data(), static_cast<u32>(reference.size()));
        psx_game_text_set_tables(&tables);
        g_text_func_native_runs = 0;
        installed = true;
    }
    ~TextFuncTwin()
    {
        if (!installed)
            return;
        psx_game_text_set_tables(nullptr);
        g_text_image_lo = saved_text_lo;
        g_overlay_region_floor = saved_floor;
    }

    GuestImage image;

private:
    std::vector<u8> reference;
    u32 saved_text_lo = 0, saved_floor = 0;
    bool installed = false;
    static inline const PsxGameCodeRange ranges[] = {{kEntry, 16}};
    static inline const PsxGameDispatchEntry rows[] = {{kEntry, 0, 0, 1, text_func_compiled}};
    static inline const u16 index[4] = {1, 0, 0, 0};
    static inline const PsxGameTextTables tables = {kEntry, 0xC, rows, 1, index, 4, ranges, 1, nullptr, 0, 0, 0, ""};
};

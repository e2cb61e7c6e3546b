// The mixed guest workload (integer and logic work, multiply and divide, unaligned words, a load in a
// delay slot, a jump-table switch, recursion, calls through function pointers), translated at build time
// in both forms, runs under the dispatcher and leaves every result cell equal to the same C built for
// the host.
#include <gtest/gtest.h>

#include <cstring>

#include "gen_mix_bios_decls.h"
#include "gen_mix_game_decls.h"
#include "support/codegen_machine.h"

namespace native_mix {
#include "guest/codegen_mix.c"
}  // namespace native_mix

namespace {

struct Cell {
    const char* name;
    const void* host;
    size_t size;
};

#define CELL(x)                                  \
    {                                            \
#x, &native_mix::x, sizeof native_mix::x \
    }
const Cell kCells[] = {
    CELL(res_alu),    CELL(res_mul_lo), CELL(res_mul_hi),  CELL(res_mulu_hi),   CELL(res_div),
    CELL(res_mod),    CELL(res_divu),   CELL(res_special), CELL(res_unaligned), CELL(res_delay),
    CELL(res_switch), CELL(res_fib),    CELL(res_calls),   CELL(res_bytes),     CELL(packed_in),
};
#undef CELL

void run_native_once()
{
    static bool done = false;
    if (!done) {
        native_mix::main();
        done = true;
    }
}

void expect_cells_match_native(CodegenMachine& m)
{
    run_native_once();
    for (const Cell& c : kCells) {
        std::vector<u8> guest = m.read_bytes(m.sym(c.name), static_cast<u32>(c.size));
        EXPECT_EQ(std::memcmp(guest.data(), c.host, c.size), 0) << c.name << " differs from the native build";
    }
}

TEST(GeneratedMix, BiosFormMatchesTheNativeBuild)
{
    CodegenMachine m("codegen_mix");
    m.use_bios_table(gen_mix_bios::dispatch_table, gen_mix_bios::dispatch_table_count);
    m.call(m.sym("_start"));
    EXPECT_EQ(m.cpu.next_pc, 0u);
    expect_cells_match_native(m);
    EXPECT_EQ(m.read32(m.sym("res_special") + 0), 0xFFFFFFFFu) << "5 / 0: lo";
    EXPECT_EQ(m.read32(m.sym("res_special") + 8), 1u) << "-5 / 0: lo";
    EXPECT_EQ(m.read32(m.sym("res_special") + 16), 0x80000000u) << "0x80000000 / -1: lo";
}

TEST(GeneratedMix, GameFormMatchesTheNativeBuild)
{
    CodegenMachine m("codegen_mix_text");
    m.use_game_tables(&gen_mix_game::k_psx_game_text);
    m.call(m.sym("_start"));
    EXPECT_EQ(m.cpu.next_pc, 0u);
    expect_cells_match_native(m);
}

}  // namespace

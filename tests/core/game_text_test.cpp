// The game text's glue and its compiled image: the code-generation descriptor handed to the host, and the
// stop at a text-window address that no routine has been written for yet.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/dispatcher.h"
#include "core/game_text.h"
#include "overlays/codegen_host.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace {

enum { kT0 = 8, kSp = 29, kRa = 31 };
constexpr u32 kCaller = 0x80001000;

TEST(CodegenGlue, DescriptorHoldsTheGamesFourteenTextsInOrder)
{
    const CodegenHostConfig& c = kCodegenConfig;
    const char* const got[] = {c.display_name,   c.project_root_env, c.build_dir_env,   c.force_setup_env,
                               c.generator_tool, c.root_marker,      c.config_file,     c.dispatch_marker,
                               c.build_dir_name, c.cmake_target,     c.exe_basename,    c.build_hint,
                               c.rebuild_hint,   c.generate_only_hint};
    const char* const want[] = {
        "Kelvane",
        "KELVARION_PROJECT_ROOT",
        "KELVARION_BUILD_DIR",
        "KELVARION_FORCE_SETUP",
        "kivrel/kivrel_cli.py",
        "game.toml",
        "game.toml",
        "generated/SCES_904.18_dispatch.c",
        "build-release",
        "psx-runtime",
        "Kelvarion",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then cmake --build. The product "
        "lives under build-release/; reopening this setup exe forwards there.",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then quits and rebuilds via a "
        "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C. Rebuild into build-release/, "
        "then relaunch this setup exe (it forwards to the product build).",
    };
    static_assert(sizeof got == sizeof want);
    static_assert(sizeof(CodegenHostConfig) == sizeof want, "the descriptor is the fourteen texts and no more");
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
        ASSERT_NE(got[i], nullptr) << "text " << i + 1;
        EXPECT_STREQ(got[i], want[i]) << "text " << i + 1;
    }
}

// Until the host is built there is no build to start: a relaunch must end the run as failed, not return
// into a launcher that has already closed.
TEST(CodegenGlue, RelaunchWithoutAHostEndsTheRunAsFailed)
{
    const ChildResult r = run_in_child([] {
        psx_game_codegen_relaunch_or_exit("/games/disc.cue");
        return 0;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivrel-codegen: relaunch requested but no path\n");
}

// A test copy of compiled tables with no rows over a text image of 64 KiB from the EXE's load address.
// At 0x801C9000 a written routine (t0 := 5; return); at 0x801C9010 one that calls 0x801C9100 and returns;
// from 0x801C9100 on the words of a routine not written yet (zeros).
class UnwrittenText : public testing::Test {
protected:
    static constexpr u32 kImageLo = 0x801C8000;
    static constexpr u32 kWritten = 0x801C9000, kCaller2 = 0x801C9010, kUnwritten = 0x801C9100;
    static constexpr u32 kRamCode = 0x80020000;

    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        saved_text_lo = g_text_image_lo;
        saved_floor = g_overlay_region_floor;
        g_text_image_lo = 0x1C8000;
        g_overlay_region_floor = 0x1E0800;
        std::memset(image, 0, sizeof image);
        put(kWritten, {0x24080005, 0x03E00008, 0});                    // addiu t0, zero, 5; jr ra; nop
        // addu s0, ra, zero; jal kUnwritten; nop; jr s0; nop
        put(kCaller2, {0x03E08021, 0x0C000000 | ((kUnwritten >> 2) & 0x03FFFFFF), 0, 0x02000008, 0});
        std::memcpy(ram + (kImageLo & PSX_PHYS_MASK), image, sizeof image);
        tables = *psx_game_text_tables();
        tables.image = image;
        tables.image_lo = kImageLo;
        tables.image_size = sizeof image;
        psx_game_text_set_tables(&tables);
        dirty_ram_register_text_image(kImageLo & PSX_PHYS_MASK, image, sizeof image);
    }
    void TearDown() override
    {
        psx_game_text_set_tables(nullptr);
        g_text_image_lo = saved_text_lo;
        g_overlay_region_floor = saved_floor;
    }
    void put(u32 address, std::initializer_list<u32> words)
    {
        u32 off = address - kImageLo;
        for (u32 w : words) {
            psx_store_le32(image + off, w);
            off += 4;
        }
    }

    TempDir dir;
    CPUState cpu{};
    PsxGameTextTables tables{};
    static inline u8 image[0x10000];
    u32 saved_text_lo = 0, saved_floor = 0;
};

TEST_F(UnwrittenText, OnlyAnUnwrittenWordStillInRamIsAStop)
{
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten), 1);
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten | 0x20000000), 1) << "any spelling of the address";
    EXPECT_EQ(psx_game_text_stops_at(kWritten), 0) << "a written word";
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten + 2), 0) << "no instruction starts off a word";
    EXPECT_EQ(psx_game_text_stops_at(0x801E0800), 0) << "past the text window";

    // A resume row on a zero word is written code.
    static const PsxGameCodeRange ranges[] = {{kUnwritten, 4}};
    static const PsxGameDispatchEntry rows[] = {{kUnwritten, kUnwritten, 0, 1, nullptr}};
    static u16 index[0x400];
    index[(kUnwritten - 0x801C83D8) / 4] = 1;
    PsxGameTextTables with_row = tables;
    with_row.dispatch = rows;
    with_row.dispatch_count = 1;
    with_row.index = index;
    with_row.index_count = sizeof index / sizeof index[0];
    with_row.ranges = ranges;
    with_row.range_count = 1;
    psx_game_text_set_tables(&with_row);
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten), 0);

    // So is a zero word of a compiled function's text without a row of its own (a delay slot's no-op),
    // where the interpreter may be handed control; the word after that text is not.
    static const PsxGameCodeRange text[] = {{kUnwritten + 0x10, 8}};
    static const PsxGameDispatchEntry entry[] = {{kUnwritten + 0x10, 0, 0, 1, nullptr}};
    static u16 entry_index[0x400];
    entry_index[(kUnwritten + 0x10 - 0x801C83D8) / 4] = 1;
    PsxGameTextTables with_text = with_row;
    with_text.dispatch = entry;
    with_text.index = entry_index;
    with_text.ranges = text;
    psx_game_text_set_tables(&with_text);
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten + 0x14), 0);
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten + 0x18), 1);

    // Without compiled text nothing is known to be unwritten.
    PsxGameTextTables no_text = tables;
    no_text.image_size = 0;
    psx_game_text_set_tables(&no_text);
    EXPECT_EQ(psx_game_text_stops_at(kUnwritten), 0);
}

// A dispatch, a jump from RAM code and a call from interpreted game text all stop at the unwritten address.
TEST_F(UnwrittenText, EveryWayInStopsTheRunNamingTheAddress)
{
    guest_words_place_as_code(kRamCode, {0x08000000 | ((kUnwritten >> 2) & 0x03FFFFFF), 0});  // j kUnwritten; nop
    struct Case {
        const char* name;
        u32 start;
    };
    const Case cases[] = {
        {"a dispatch", kUnwritten},
        {"a jump from RAM code", kRamCode},
        {"a call from interpreted game text", kCaller2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = run_in_child([&] {
            psx_dispatch_call(&cpu, c.start, kCaller);
            return 0;
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("kivrel: the game text has no routine at 0x801C9100 yet; the run stops\n"),
                  std::string::npos)
            << r.err;
    }
}

// The user's own words there (RAM differs from the image) and written words of the image run interpreted.
TEST_F(UnwrittenText, WrittenWordsAndTheUsersOwnWordsRunInterpreted)
{
    psx_dispatch_call(&cpu, kWritten, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 5u) << "the written routine ran";

    psx_write_word(kUnwritten, 0x24080007);  // addiu t0, zero, 7
    psx_write_word(kUnwritten + 4, 0x03E00008);
    ASSERT_EQ(psx_game_text_stops_at(kUnwritten), 0);
    cpu.gpr[kRa] = kCaller;
    psx_dispatch_call(&cpu, kCaller2, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 7u) << "the call ran the words now in RAM";
}

}  // namespace

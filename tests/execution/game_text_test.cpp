// The game text's glue and its compiled image: the code-generation descriptor handed to the host, and the
// words of the text window that no row covers, which run in the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/service_overlays.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "overlays/console_hooks.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;

TEST(CodegenGlue, DescriptorHoldsTheGamesFourteenTextsInOrder)
{
    const CodegenHostConfig& c = kCodegenConfig;
    const char* const got[] = {c.display_name,   c.project_root_env,  c.build_dir_env, c.force_setup_env,
                               c.generator_tool, c.root_marker,       c.config_file,   c.dispatch_marker,
                               c.build_dir_name, c.cmake_target,      c.exe_basename,  c.build_hint,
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

// The console's programs link no launcher, so the relaunch slot is empty and no path is known: a relaunch
// must end the run as failed, not return into a launcher that has already closed.
TEST(CodegenGlue, RelaunchWithNoPathEndsTheRunAsFailed)
{
    const ChildResult r = run_in_child([] {
        overlays_register_console_hooks();
        psx_game_codegen_relaunch_or_exit("/games/disc.cue");
        return 0;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivrel-codegen: relaunch requested but no path\n");
}

// A test copy of compiled tables with no rows over a text image of 64 KiB from the EXE's load address.
// At 0x801C9000 a routine (t0 := 5; return); at 0x801C9010 one that calls 0x801C9100 and returns; from
// 0x801C9100 on four zero words of data, then t0 := 7 and a return.
class RowlessText : public testing::Test {
protected:
    static constexpr u32 kImageLo = 0x801C8000;
    static constexpr u32 kRoutine = 0x801C9000, kCaller2 = 0x801C9010, kRowless = 0x801C9100;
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
        put(kRoutine, {0x24080005, 0x03E00008, 0});  // addiu t0, zero, 5; jr ra; nop
        // addu s0, ra, zero; jal kRowless; nop; jr s0; nop
        put(kCaller2, {0x03E08021, 0x0C000000 | ((kRowless >> 2) & 0x03FFFFFF), 0, 0x02000008, 0});
        put(kRowless + 16, {0x24080007, 0x03E00008, 0});  // addiu t0, zero, 7; jr ra; nop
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

// A dispatch, a jump from RAM code and a call from interpreted game text to a word without a row all run
// the words there, the zero words as no-ops, on into what follows them, and return to their callers.
TEST_F(RowlessText, EveryWayInRunsTheWordsThereInTheInterpreter)
{
    guest_words_place_as_code(kRamCode, {0x08000000 | ((kRowless >> 2) & 0x03FFFFFF), 0});  // j kRowless; nop
    struct Case {
        const char* name;
        u32 start;
    };
    const Case cases[] = {
        {"a dispatch", kRowless},
        {"a jump from RAM code", kRamCode},
        {"a call from interpreted game text", kCaller2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.gpr[kT0] = 0;
        cpu.gpr[kRa] = kCaller;
        const u64 insns = g_dirty_ram_insns_run;
        psx_dispatch_call(&cpu, c.start, kCaller);
        EXPECT_EQ(cpu.next_pc, 0u) << "the guest returned to its caller";
        EXPECT_EQ(cpu.gpr[kT0], 7u) << "the words after the zeros ran";
        EXPECT_GE(g_dirty_ram_insns_run - insns, 7u) << "four zero words, then three";
    }
}

// The user's own words there (RAM differs from the image) run interpreted as well.
TEST_F(RowlessText, TheUsersOwnWordsRunInterpreted)
{
    psx_dispatch_call(&cpu, kRoutine, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 5u) << "the routine ran";

    psx_write_word(kRowless, 0x24080009);  // addiu t0, zero, 9
    psx_write_word(kRowless + 4, 0x03E00008);
    cpu.gpr[kRa] = kCaller;
    psx_dispatch_call(&cpu, kCaller2, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 9u) << "the call ran the words now in RAM";
}

// The compiled boot program's text in RAM as start-up registers it, and a page of it that holds rows.
class TextOverRows : public testing::Test {
public:  // the steps of a case table change the fixture
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        saved_text_lo = g_text_image_lo;
        saved_floor = g_overlay_region_floor;
        const PsxGameTextTables& t = k_psx_game_text;
        std::memcpy(ram + (t.image_lo & PSX_PHYS_MASK), t.image, t.image_size);
        psx_game_text_set_tables(nullptr);
        psx_game_text_register_reference(t);
        // A row's page that the image holds whole, from the middle of the text on.
        for (u32 i = t.dispatch_count / 2; i < t.dispatch_count && !page; i++) {
            const u32 p = t.dispatch[i].address & ~0xFFFu;
            if (p >= t.image_lo && p + 0x1000 <= t.image_lo + t.image_size)
                page = p;
        }
        for (u32 i = 0; i < t.dispatch_count; i++)
            if ((t.dispatch[i].address & ~0xFFFu) == page)
                rows.push_back(t.dispatch[i].address);
    }
    void TearDown() override
    {
        g_text_image_lo = saved_text_lo;
        g_overlay_region_floor = saved_floor;
    }
    // The word at `a` through the bus: the reference's, or with `differing` its bits flipped.
    static void store_word(u32 a, bool differing)
    {
        const u32 ref = psx_load_le32(k_psx_game_text.image + (a - k_psx_game_text.image_lo));
        psx_write_word(a, ref ^ (differing ? ~0u : 0u));
    }
    // Every word of the page and the first word of every range of its rows (a row's code may lie on
    // another page), through the bus.
    void store_page(bool differing)
    {
        for (u32 off = 0; off < 0x1000; off += 4)
            store_word(page + off, differing);
        const PsxGameTextTables& t = k_psx_game_text;
        for (u32 i = 0; i < t.dispatch_count; i++)
            if ((t.dispatch[i].address & ~0xFFFu) == page)
                for (u32 r = 0; r < t.dispatch[i].range_count; r++)
                    store_word(t.ranges[t.dispatch[i].first_range + r].start & ~3u, differing);
    }
    int rows_that_may_run()
    {
        int n = 0;
        for (u32 a : rows)
            n += psx_game_text_native_ok(a);
        return n;
    }

    TempDir dir;
    CPUState cpu{};
    u32 page = 0, saved_text_lo = 0, saved_floor = 0;
    std::vector<u32> rows;
};

// A page whose every row's text differs from RAM holds no compiled code that may run; the rows run again as
// soon as RAM holds their words, whether stores put them back or a restore brought them.
TEST_F(TextOverRows, APageRunsCompiledCodeExactlyWhileRamHoldsItsWords)
{
    ASSERT_FALSE(rows.empty());
    const int all = static_cast<int>(rows.size());
    const struct {
        const char* name;
        void (*change)(TextOverRows&);
        int may_run, rows;
    } steps[] = {
        {"the words compiled from", [](TextOverRows&) {}, 1, all},
        {"every word stored differing", [](TextOverRows& f) { f.store_page(true); }, 0, 0},
        {"the words stored back", [](TextOverRows& f) { f.store_page(false); }, 1, all},
        {"every word differing again", [](TextOverRows& f) { f.store_page(true); }, 0, 0},
        {"the words copied back and the RAM restored",
         [](TextOverRows& f) {
             std::memcpy(ram + (f.page & PSX_PHYS_MASK), k_psx_game_text.image + (f.page - k_psx_game_text.image_lo),
                         0x1000);
             dirty_ram_text_guard_resync_after_restore();
         },
         1, all},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        EXPECT_EQ(psx_game_text_page_may_run(page), step.may_run);
        EXPECT_EQ(psx_game_text_page_may_run(page + 0xFFC), step.may_run) << "the page's last word";
        EXPECT_EQ(rows_that_may_run(), step.rows);
    }
    EXPECT_EQ(psx_game_text_page_may_run(0x80020000), 0) << "a page with no row";
}

// A differing store refuses exactly the rows whose text it lands in: the rows of the page stay intact while
// another row's text far away differs, and a word of one row's own code refuses the rows that hold it. The
// page may run while any of its rows may, the first of them refused or not.
TEST_F(TextOverRows, AStoreRefusesOnlyTheRowsWhoseTextItChanges)
{
    ASSERT_FALSE(rows.empty());
    const PsxGameTextTables& t = k_psx_game_text;
    auto row_of = [&](u32 a) {
        for (u32 i = 0; i < t.dispatch_count; i++)
            if (t.dispatch[i].address == a)
                return &t.dispatch[i];
        return static_cast<const PsxGameDispatchEntry*>(nullptr);
    };
    auto holding = [&](u32 word) {
        int n = 0;
        for (u32 a : rows) {
            const PsxGameDispatchEntry* row = row_of(a);
            for (u32 r = 0; r < row->range_count; r++) {
                const PsxGameCodeRange& range = t.ranges[row->first_range + r];
                n += word >= range.start && word - range.start < range.length ? 1 : 0;
            }
        }
        return n;
    };
    const int all = static_cast<int>(rows.size());
    ASSERT_EQ(rows_that_may_run(), all);
    // A word of the first row elsewhere in the text whose range no row of the page holds.
    u32 far = 0;
    for (u32 i = 0; i < t.dispatch_count && !far; i++) {
        const u32 word = t.ranges[t.dispatch[i].first_range].start & ~3u;
        if ((word & ~0xFFFu) != page && holding(word) == 0 && word >= t.image_lo &&
            word + 4 <= t.image_lo + t.image_size)
            far = word;
    }
    ASSERT_NE(far, 0u);
    const u32 own = t.ranges[row_of(rows[0])->first_range].start & ~3u;
    const struct {
        const char* name;
        u32 word;
        bool differing;
        int rows;
    } steps[] = {
        {"another row's word differing", far, true, all},
        {"a word of the first row's code differing", own, true, all - holding(own)},
        {"that word stored back", own, false, all},
        {"the other word stored back", far, false, all},
    };
    ASSERT_EQ(psx_game_text_page_may_run(page), 1);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        store_word(step.word, step.differing);
        EXPECT_EQ(psx_game_text_page_may_run(page), step.rows > 0 ? 1 : 0);
        EXPECT_EQ(rows_that_may_run(), step.rows);
    }
    EXPECT_GE(holding(own), 1);
}

// A loop on such a page runs in one run of the interpreter, as on a page without rows: its branches do not
// go back to the dispatcher one by one.
TEST_F(TextOverRows, ALoopOverRowsThatDifferRunsInOneRun)
{
    store_page(true);
    // addiu t0, zero, 0; loop: addiu t0, t0, 1; bne t0, t1, loop; nop; jr ra; nop
    const u32 loop[] = {0x24080000, 0x25080001, 0x1509FFFE, 0, 0x03E00008, 0};
    for (u32 i = 0; i < std::size(loop); i++)
        psx_write_word(page + 0x100 + 4 * i, loop[i]);
    ASSERT_EQ(psx_game_text_page_may_run(page), 0);
    cpu.gpr[9] = 200;
    const u64 runs = g_dirty_ram_blocks_run;
    psx_dispatch_call(&cpu, page + 0x100, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 200u) << "the loop ran";
    EXPECT_LE(g_dirty_ram_blocks_run - runs, 2u) << "runs of the interpreter";
}

}  // namespace KV_TEST_FILE

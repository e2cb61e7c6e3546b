// game.toml's [load_accel.vsync_query], [[draw_distance.clamp]], [quality] and [[mod_immediate.sites]]:
// what loads, and the first fault of each kind with its exact text.
#include <gtest/gtest.h>

#include <string>

#include "config/game_config.h"
#include "config/game_config_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Opens with a colon because the tests append it to the path of game.toml. The clamp and the
// immediate tests share it.
const char* kQualityMessage =
    ": [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] keys "
    "are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
    "docs/config_schema.md)";

// Builds one clamp entry. address and expected are written as quoted hex strings, reg and max as
// bare TOML integers, so a case can pass a number too wide for its field, such as 2147483648. The
// closing newline lets entries be chained with +.
std::string clamp(const char* address, const char* expected, const char* reg, const char* max)
{
    return std::string("[[draw_distance.clamp]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\nreg = " + reg + "\nmax = " + max + "\n";
}

// values is pasted in as TOML array text, which lets a case write an empty list or a number that
// does not fit.
std::string imm(const char* address, const char* expected, const char* group, const char* values)
{
    return std::string("[[mod_immediate.sites]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\ngroup = " + group + "\nvalues = " + values + "\n";
}

// ADDIU t1, t0, 0 reads rs = 8; its rt is 9.
constexpr const char* kAddiuT0 = "25090000";

TEST(VsyncQueryTable, AllFiveOrNone)
{
    GameFolder f;
    const std::string where = f.toml_path.string();
    // One address out of five is enough to raise the fault; the message lists the whole group
    // rather than the missing keys.
    EXPECT_EQ(f.error(minimal_game_toml() + "[load_accel.vsync_query]\nfunc = \"80012000\"\n"),
              where + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                      "timer1_cache_addr must be set together");

    // "zz" has no hex digits, so this load would throw if the site list were parsed.
    GameConfig none = f.load(minimal_game_toml() +
                             "[load_accel.vsync_query]\nevent_horizon_any = true\nevent_horizon_sites = [\"zz\"]\n");
    EXPECT_FALSE(none.event_horizon_any) << "without the five addresses the horizon keys are not read";
    EXPECT_TRUE(none.event_horizon_sites.empty());

    // Addresses are accepted with or without the 0x prefix: counter_addr has it, the others do
    // not.
    GameConfig all = f.load(minimal_game_toml() +
                            "[load_accel.vsync_query]\nfunc = \"80012000\"\ncounter_addr = \"0x80090010\"\n"
                            "gpustat_ptr_addr = \"80090000\"\ntimer1_ptr_addr = \"80090004\"\n"
                            "timer1_cache_addr = \"80090008\"\nevent_horizon_sites = [\"80013000\", \"80013010\"]\n"
                            "event_horizon_extra_sites = [\"80014000\"]\nevent_horizon_any = true\n");
    EXPECT_EQ(all.vsync_query_func, 0x80012000u);
    EXPECT_EQ(all.vsync_counter_addr, 0x80090010u);
    EXPECT_EQ(all.vsync_gpustat_ptr_addr, 0x80090000u);
    EXPECT_EQ(all.vsync_timer1_ptr_addr, 0x80090004u);
    EXPECT_EQ(all.vsync_timer1_cache_addr, 0x80090008u);
    EXPECT_EQ(all.event_horizon_sites, (std::vector<u32>{0x80013000, 0x80013010}));
    EXPECT_EQ(all.event_horizon_extra_sites, (std::vector<u32>{0x80014000}));
    EXPECT_TRUE(all.event_horizon_any);
}

TEST(DrawDistanceClampTable, ReadsTheEntriesInFileOrder)
{
    GameFolder f;
    // The second entry has the lower address, so finding 0x80012000 at index 1 shows that the list
    // is not sorted. -2147483648 is the lowest max that fits a signed 32-bit value.
    GameConfig cfg = f.load(minimal_game_toml() + clamp("80012340", kAddiuT0, "8", "-2147483648") +
                            clamp("80012000", "00084080", "8", "100"));  // SLL t0, t0, 2: rt is 8
    ASSERT_EQ(cfg.draw_distance_clamp_sites.size(), 2u);
    EXPECT_EQ(cfg.draw_distance_clamp_sites[0], (DrawDistanceClampSite{0x80012340, 0x25090000, 8, INT32_MIN}));
    EXPECT_EQ(cfg.draw_distance_clamp_sites[1].address, 0x80012000u);
}

TEST(DrawDistanceClampTable, EachFaultHasItsMessage)
{
    GameFolder f;
    const std::string where = f.toml_path.string();
    // Duplicates are matched without their segment: 0x80012340 and 0x00012340 name the same word
    // of RAM, and the message quotes the second one as written. The word 00000000 with reg 0 stops
    // at the range of reg, before the question of what the instruction reads is asked.
    struct Case {
        // tables is appended to a minimal valid file and message to its path, so a row holds only
        // its own fault.
        std::string tables, message;
    } cases[] = {
        {clamp("80012342", kAddiuT0, "8", "1"), ": draw-distance clamp address 0x80012342 is not instruction-aligned"},
        {clamp("80012340", kAddiuT0, "8", "1") + clamp("00012340", kAddiuT0, "8", "1"),
         ": duplicate draw-distance clamp address 0x00012340"},
        {clamp("80012340", "00000000", "0", "1"), ": draw-distance clamp at 0x80012340: reg must be 1..31"},
        {clamp("80012340", kAddiuT0, "8", "2147483648"),
         ": draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
        {clamp("80012340", kAddiuT0, "9", "1"),  // rt alone is not read by ADDIU
         ": draw-distance clamp at 0x80012340: expected 0x25090000 must be an ALU instruction that reads reg 9"},
        {clamp("80012340", "3C080001", "8", "1"),  // LUI reads nothing
         ": draw-distance clamp at 0x80012340: expected 0x3C080001 must be an ALU instruction that reads reg 8"},
        {"[quality.high]\nscale = 2\n", kQualityMessage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.error(minimal_game_toml() + c.tables), where + c.message) << c.tables;
}

// rs is bits 25-21 of the word and rt bits 20-16. In 0x01094020 they are 8 and 9, and ADD reads
// both. ADDIU reads only rs, since its rt is the destination, and a shift by a constant reads only
// rt.
TEST(DrawDistanceClampTable, TheReadRuleFollowsTheEncoding)
{
    struct Case {
        u32 word, reg;
        // MULT takes both registers as operands on the processor, yet the expected answer is
        // false. A register named in the word is therefore not enough: the instruction must also
        // be of a kind the rule accepts.
        bool reads;
    } cases[] = {
        {0x25090000, 8, true},   // ADDIU rs
        {0x25090000, 9, false},  // ADDIU rt only
        {0x00084080, 8, true},   // SLL rt
        {0x01094020, 8, true},   // ADD rs
        {0x01094020, 9, true},   // ADD rt
        {0x01090018, 8, false},  // MULT
        {0x0109402A, 9, true},   // SLT
        {0x01094028, 8, false},  // function 40
        {0x3C080001, 8, false},  // LUI
        {0x25090000, 0, false},  // register outside 1..31
        {0x25090000, 32, false},
    };
    // std::hex stays in force for the rest of the message, so register 32 is printed as 20.
    for (const Case& c : cases)
        EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads) << std::hex << c.word << " reg " << c.reg;
}

TEST(ModImmediateTable, ReadsValuesAndKeepsSitesThatDifferInTheirWord)
{
    GameFolder f;
    // 0x80012340 and 0xA0012340 reach the same word through KSEG0 and KSEG1. Both sites stay
    // because their expected words differ; with equal words the second would be a duplicate, as
    // the next test shows. 63 is the highest group allowed.
    GameConfig cfg = f.load(minimal_game_toml() + imm("80012340", "24090000", "3", "[-32768, 65535, -1]") +
                            imm("A0012340", "AC090000", "63", "[1]"));  // SW at the same word
    ASSERT_EQ(cfg.mod_immediate_sites.size(), 2u);
    // Signed and unsigned spellings are both taken, from -32768 to 65535, and stored as their low
    // 16 bits. -32768 becomes 0x8000, while 65535 and -1 both become 0xFFFF, and the repeat is
    // kept.
    EXPECT_EQ(cfg.mod_immediate_sites[0].values, (std::vector<u16>{0x8000, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(cfg.mod_immediate_sites[0].group, 3);
    EXPECT_EQ(cfg.mod_immediate_sites[1].address, 0xA0012340u);
}

TEST(ModImmediateTable, EachFaultHasItsMessage)
{
    GameFolder f;
    const std::string where = f.toml_path.string();
    // One more than the 15 values a site may list.
    const char* sixteen = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]";
    // Opcode 39 lies between LB (32) and SW (43) but is no load or store of this processor, so a
    // plain range test over the opcodes would wrongly let it through. 0x80812340 is 0x12340 bytes
    // past the 8 MiB window. In the duplicate row the group and the values differ, which does not
    // help: address and expected word alone decide.
    struct Case {
        std::string tables, message;
    } cases[] = {
        {imm("80012340", "24090000", "0", "[65536]"),
         ": mod_immediate site 0x80012340: value 65536 does not fit 16 bits"},
        {imm("80012340", "24090000", "0", "[-32769]"),
         ": mod_immediate site 0x80012340: value -32769 does not fit 16 bits"},
        {imm("80012342", "24090000", "0", "[1]"),
         ": mod_immediate site 0x80012342: address is not instruction-aligned"},
        {imm("80812340", "24090000", "0", "[1]"), ": mod_immediate site 0x80812340: address is not main RAM"},
        {imm("80012340", "9C090000", "0", "[1]"),  // opcode 39
         ": mod_immediate site 0x80012340: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
        {imm("80012340", "24090000", "-1", "[1]"), ": mod_immediate site 0x80012340: group must be 0..63"},
        {imm("80012340", "24090000", "0", "[]"),
         ": mod_immediate site 0x80012340: values must list at least one immediate"},
        {imm("80012340", "24090000", "0", sixteen), ": mod_immediate site 0x80012340: at most 15 values"},
        {imm("80012340", "24090000", "0", "[1]") + imm("A0012340", "24090000", "1", "[2]"),
         ": duplicate mod_immediate site 0xA0012340"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.error(minimal_game_toml() + c.tables), where + c.message) << c.tables;
}

TEST(ModImmediateTable, QualityIsRefusedBeforeTheImmediateSites)
{
    GameFolder f;
    const std::string where = f.toml_path.string();
    // The site at 80012342 is misaligned and would fault by itself, so receiving the quality
    // message proves which check comes first. An empty [quality] table is enough to trigger it.
    EXPECT_EQ(f.error(minimal_game_toml() + imm("80012342", "24090000", "0", "[1]") + "[quality]\n"),
              where + kQualityMessage);
}

}  // namespace KV_TEST_FILE

/*
 * Loads game.toml texts with a [netplay] table and checks the GameConfig members they fill, the
 * limits on width sites and the text of the faults. with_netplay puts a body under the table
 * header, sites builds a width-site list of a chosen length, and kProjection supplies the two keys
 * such a list depends on. A GameFolder turns the text into a result: load gives the record, and
 * error gives the message, which is empty when the text loads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/game_config_fixture.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

namespace {

// The header comes after the minimal file, so the keys of body belong to [netplay] as long as body
// opens no table of its own.
std::string with_netplay(const std::string& body) { return minimal_game_toml() + "[netplay]\n" + body + "\n"; }

// `count` consecutive word sites from 0x80010000.
std::string sites(int count)
{
    // sites(2) gives ["80010000", "80010004"]. The addresses are aligned, distinct and in RAM, so
    // only the count or a missing renderer can make the list fail.
    std::string list = "local_viewport_width_sites = [";
    for (int i = 0; i < count; i++) {
        char hex[16];
        // Two quotes, eight digits and the terminator need 11 of the 16 bytes. The index is cast
        // because %X expects an unsigned value.
        std::snprintf(hex, sizeof hex, "\"%08X\"", 0x80010000u + 4u * static_cast<unsigned>(i));
        list += (i ? ", " : "") + std::string(hex);
    }
    return list + "]\n";
}

// Both keys are needed: a width-site list is refused without the projection renderer, and the
// renderer is refused without local_viewport. This is a plain pointer, so joining it to a literal
// needs a std::string on one side.
constexpr const char* kProjection = "local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n";

}  // namespace

TEST(NetplayTable, AbsentTableLeavesEveryMemberEmpty)
{
    GameFolder folder;
    GameConfig cfg = folder.load(minimal_game_toml());
    EXPECT_FALSE(cfg.require_cue || cfg.has_required_leadout || cfg.content_negotiation);
    EXPECT_EQ(cfg.required_tracks, 0);
    EXPECT_TRUE(cfg.required_disc_fp.empty() && cfg.required_disc_fps.empty() && cfg.local_viewport.empty() &&
                cfg.local_viewport_width_sites.empty() && cfg.local_viewport_state_values.empty());
}

TEST(NetplayTable, ValuesAreReadAndLowerCased)
{
    GameFolder folder;
    GameConfig cfg = folder.load(with_netplay(
        "content_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0x100000123\n"
        "required_disc_fp = \"ABCdef\"\nrequired_disc_fps = [\"AA\", \"Bb\"]\nlocal_viewport = \"Vertical_Split\"\n"
        "local_viewport_aspect = \"FIXED\"\nlocal_viewport_renderer = \"Projection\"\n"
        "local_viewport_width_sites = [\"807FFFFC\", \"0x80010000\"]\nlocal_viewport_state_addr = \"800A0000\"\n"
        "local_viewport_state_values = [\"1\", \"0x2\"]\n"));
    EXPECT_TRUE(cfg.content_negotiation);
    EXPECT_TRUE(cfg.require_cue);
    EXPECT_EQ(cfg.required_tracks, 3);
    // The flag tells a lead-out that was given from one left out; the number cannot, because 0 is
    // accepted as a value.
    EXPECT_TRUE(cfg.has_required_leadout);
    // 0x100000123 is 2^32 + 0x123, so the upper part is cut off without an error.
    EXPECT_EQ(cfg.required_leadout_lba, 0x123u) << "the low 32 bits of the integer";
    EXPECT_EQ(cfg.required_disc_fp, "abcdef");
    EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"aa", "bb"}));
    // Names are lower-cased before they are checked, so "Vertical_Split" passes, and the fault for
    // "Horizontal" quotes 'horizontal'.
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "fixed");
    EXPECT_EQ(cfg.local_viewport_renderer, "projection");
    // The higher address stays first and both keep their segment bits: the list is neither sorted
    // nor reduced to physical addresses.
    EXPECT_EQ(cfg.local_viewport_width_sites, (std::vector<u32>{0x807FFFFC, 0x80010000})) << "kept as written";
    EXPECT_EQ(cfg.local_viewport_state_addr, 0x800A0000u);
    EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<u32>{1, 2}));

    GameConfig zero = folder.load(with_netplay("required_leadout_lba = 0\nlocal_viewport = \"\"\n"));
    EXPECT_TRUE(zero.has_required_leadout) << "a lead-out of 0 is given";
    EXPECT_EQ(zero.required_leadout_lba, 0u);
    EXPECT_TRUE(zero.local_viewport.empty()) << "an empty layout counts as not set";
}

TEST(NetplayTable, SixteenWidthSitesPassAndAliasesOfOneSiteOneAtATime)
{
    GameFolder folder;
    EXPECT_EQ(folder.load(with_netplay(std::string(kProjection) + sites(16))).local_viewport_width_sites.size(), 16u);
    // 0xA07FFFFC is the last aligned word of the 8 MiB window, seen through KSEG1. It is accepted
    // alone and becomes a fault only beside its alias 0x807FFFFC.
    EXPECT_EQ(folder.error(with_netplay(std::string(kProjection) + "local_viewport_width_sites = [\"A07FFFFC\"]")), "");
}

TEST(NetplayTable, EachFaultGivesItsMessage)
{
    const std::string vs = "local_viewport = \"vertical_split\"\n";
    // These messages are compared whole and carry no file path in front, unlike the faults of the
    // clamp and immediate tables.
    struct Case {
        // An empty local_viewport counts as unset, but an empty local_viewport_renderer is refused
        // as a bad name. An empty local_viewport_state_values still counts as given: it passes the
        // set-together check and gets a message of its own. 80010000 and 00010000 are duplicates
        // because the segment is ignored. 80800000 is the first address past the window, and
        // 80010002 is not a multiple of 4.
        std::string body;
        std::string message;
    } cases[] = {
        {"local_viewport = \"Horizontal\"", "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {vs + "local_viewport_aspect = \"4:3\"",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {"local_viewport_aspect = \"16:9\"", "[netplay] local_viewport_aspect requires local_viewport"},
        {vs + "local_viewport_renderer = \"\"",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"local_viewport_renderer = \"native_wide\"", "[netplay] local_viewport_renderer requires local_viewport"},
        {vs + "local_viewport_renderer = \"native_wide\"\n" + sites(1),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {vs + sites(1), "[netplay] local_viewport_width_sites requires projection renderer"},
        {kProjection + sites(17), "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {kProjection + std::string("local_viewport_width_sites = [\"80010000\", \"00010000\"]"),
         "[netplay] duplicate local_viewport_width_sites address"},
        {kProjection + std::string("local_viewport_width_sites = [\"807FFFFC\", \"A07FFFFC\"]"),
         "[netplay] duplicate local_viewport_width_sites address"},
        {kProjection + std::string("local_viewport_width_sites = [\"80800000\"]"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {kProjection + std::string("local_viewport_width_sites = [\"80010002\"]"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {vs + "local_viewport_aspect = \"fixed\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_state_addr = \"800A0000\"",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"local_viewport_state_addr = \"800A0000\"\nlocal_viewport_state_values = [\"1\"]",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {vs + "local_viewport_state_addr = \"800A0000\"\nlocal_viewport_state_values = []",
         "[netplay] local_viewport_state_values must not be empty"},
    };
    GameFolder folder;
    for (const Case& c : cases)
        EXPECT_EQ(folder.error(with_netplay(c.body)), c.message) << c.body;
    // Only the dotted key is looked for, so the wording about the bad hex digits can change
    // without breaking this check.
    EXPECT_NE(
        folder.error(with_netplay(vs + "local_viewport_state_addr = \"zz\"\nlocal_viewport_state_values = [\"1\"]"))
            .find("netplay.local_viewport_state_addr"),
        std::string::npos);
    // The integer 1 is not converted to true.
    EXPECT_NE(folder.error(with_netplay("require_cue = 1")), "") << "a value of the wrong type is the library's error";
}

}  // namespace KV_TEST_FILE

/*
 * Checks how a theme name is turned into a theme and what the themes have in common. Reference
 * themes are taken from the lookup itself and from the functions that build single themes, and
 * then compared byte by byte with what a table of spellings returns. A second test reads single
 * fields, to separate the values that differ between themes from those that every theme must
 * share.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/launcher_theme.h"

namespace KV_TEST_FILE {

// Compares the whole structs as bytes, so a difference in any field counts, and so would one in
// padding.
bool same(const LauncherTheme& a, const LauncherTheme& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(LauncherTheme, NamesPickThemesByTheirFirstLetters)
{
    const LauncherTheme def = launcher_theme_by_name(nullptr);
    const LauncherTheme psx = launcher_theme_by_name("psx");
    const LauncherTheme gba = launcher_theme_by_name("gba");
    const LauncherTheme nds = launcher_theme_by_name("nds");
    struct Case {
        const char* name;
        const LauncherTheme* theme;
    };
    const LauncherTheme n64 = launcher_theme_n64(), nes = launcher_theme_nes(), gbc = launcher_theme_gbc(),
                        gb = launcher_theme_gb(), gen = launcher_theme_genesis();
    // Case is ignored and only the leading letters count: "ps2" is enough for psx, while "p" and
    // "pc" fall to the default. "n65" is not n64 and falls to the default too, and "gbx" becomes
    // gb because its third letter is neither a nor c.
    const Case cases[] = {
        {"PSX", &psx}, {"Psx", &psx},   {"ps", &psx},       {"PS1", &psx},     {"ps2", &psx},     {"p", &def},
        {"pc", &def},  {"pl", &def},    {"", &def},         {"snes", &def},    {"SNES", &def},    {"g", &def},
        {"n6", &def},  {"n65", &def},   {"x64", &def},      {"N64", &n64},     {"n64", &n64},     {"NES", &nes},
        {"nes", &nes}, {"nds", &nds},   {"NDS", &nds},      {"GBA", &gba},     {"gba", &gba},     {"GBC", &gbc},
        {"gbc", &gbc}, {"gb", &gb},     {"gbx", &gb},       {"genesis", &gen}, {"Genesis", &gen}, {"gen", &gen},
        {"GE", &gen},  {"psx-2", &psx}, {"Nintendo", &def},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(launcher_theme_by_name(c.name), *c.theme)) << c.name;
    // If these themes were equal, the table above could pass with names mapped to the wrong one.
    EXPECT_FALSE(same(psx, def));
    EXPECT_FALSE(same(gbc, gb));
    EXPECT_FALSE(same(n64, nes));
}

TEST(LauncherTheme, ThemesShareTheirStatusColoursAndMetrics)
{
    const LauncherTheme def = launcher_theme_by_name("");
    const LauncherTheme psx = launcher_theme_by_name("psx");
    EXPECT_EQ(def.scanlines, 1);
    EXPECT_EQ(psx.scanlines, 0);
    EXPECT_EQ(launcher_theme_nes().scanlines, 1);
    EXPECT_EQ(launcher_theme_genesis().scanlines, 1);
    EXPECT_FLOAT_EQ(psx.accent.b, 1.0f);
    EXPECT_EQ(std::memcmp(&psx.highlight, &psx.accent, sizeof psx.accent), 0);
    const LauncherTheme n64 = launcher_theme_n64();
    EXPECT_NE(std::memcmp(&n64.highlight, &n64.accent, sizeof n64.accent), 0) << "a second hue";
    // "zzz" matches no theme name, so the default theme is held to the same shared values.
    for (const char* name : {"psx", "gba", "nds", "n64", "nes", "gbc", "gb", "genesis", "zzz"}) {
        const LauncherTheme t = launcher_theme_by_name(name);
        EXPECT_FLOAT_EQ(t.ok.g, 0.89f) << name;
        EXPECT_FLOAT_EQ(t.warn.r, 0.961f) << name;
        EXPECT_FLOAT_EQ(t.focus.b, 0.902f) << name;
        EXPECT_FLOAT_EQ(t.scanline.a, 0.18f) << name;
        EXPECT_FLOAT_EQ(t.bg.a, 1.0f) << name;
        EXPECT_FLOAT_EQ(t.row_height, 44.0f) << name;
        EXPECT_FLOAT_EQ(t.focus_width, 2.5f) << name;
    }
}

// The guide's example package as a modder ships it: the build's frame-tint.zip, installed through the
// launcher's mod provider and committed for the test disc, its RAM patches applied where a session applies
// them (when the boot program's entry is dispatched), then the boot program's first picture drawn through
// the real renderer. With the tint on, the colour it takes out is gone from every pixel and the others are
// the stock picture's; switched off, the picture is the stock one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fade_picture.h"
#include "mods/mod_hooks.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace fade_picture;

constexpr u32 kEntry = 0x801CCBB8;  // the boot program's entry, where a session writes a plan's RAM patches
constexpr u16 kRed = 0x001F, kBlue = 0x7C00;

struct ExampleMod : testing::Test {
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(KivrelV4::mod_runtime_initialize(mods.path(), "SLUS-00001", kEntry, {}, &error)) << error;
        p = KivrelV4::mod_runtime_launcher_provider();
    }
    void TearDown() override { KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr); }
    std::string error() const { return p->error(nullptr); }

    // The first picture at full level, after the committed selection's RAM patches are written.
    std::vector<u16> picture()
    {
        std::string why;
        EXPECT_TRUE(KivrelV4::mod_runtime_commit(KV_TEST_DISC_CUE, &why, true)) << why;
        std::vector<u16> want;
        return draw_at(128, want, [] { mod_runtime_on_dispatch(kEntry); });
    }

    TempDir mods;
    TrenloLauncherCModProvider* p = nullptr;
};

TEST_F(ExampleMod, FrameTintTakesItsColourOutOfThePictureAndOffLeavesItStock)
{
    std::vector<u16> unused;
    const std::vector<u16> stock = draw_at(128, unused);

    ASSERT_EQ(p->install(nullptr, KV_EXAMPLE_FRAME_TINT_ZIP), 1) << error();
    ASSERT_EQ(p->feature_count(nullptr), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "example.frame-tint", "tint"), 0) << "the example installs clean";

    struct Case {
        const char* colour;  // null: the feature switched off
        u16 removed;
    } cases[] = {{"warm", kBlue}, {"cool", kRed}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour ? c.colour : "off");
        ASSERT_EQ(p->feature_enable(nullptr, "example.frame-tint", "tint", c.colour ? 1 : 0), 1) << error();
        if (c.colour) {
            ASSERT_EQ(p->feature_set_option(nullptr, "example.frame-tint", "tint", "colour", c.colour), 1) << error();
        }
        const std::vector<u16> drawn = picture();
        ASSERT_EQ(drawn.size(), stock.size());
        size_t changed = 0;
        for (size_t i = 0; i < stock.size(); i++) {
            changed += drawn[i] != stock[i];
            ASSERT_EQ(drawn[i], stock[i] & ~c.removed) << "pixel " << i;
        }
        if (c.colour) {
            EXPECT_GT(changed, stock.size() / 4) << "the tint shows over the picture";
        }
    }
}

}  // namespace KV_TEST_FILE

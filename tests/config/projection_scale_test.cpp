/*
 * Writes small game.toml texts and checks the scale that psx_projection_scale_load_config returns
 * together with what it prints on stderr. A valid or absent fov_scale is silent, while a refused
 * one gives 1.0 and a message with the reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/projection_scale.h"
#include "support/temp_dir.h"

namespace {

TEST(ProjectionScale, FovScaleIsTakenOnlyInItsRange)
{
    // nan compares false with everything, so a test for <= 0 or > 8 alone would let it through.
    struct Case {
        const char* text;
        double scale;
        const char* reason;  // null: no message
    } cases[] = {
        {"[video]\nfov_scale = 8\n", 8.0, nullptr},
        {"[video]\nfov_scale = 1.25\n", 1.25, nullptr},
        {"[video]\nwidth = 3\n", 1.0, nullptr},
        {"[game]\nname = \"x\"\n", 1.0, nullptr},
        {"[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"x\"\n", 1.0, "must be a number"},
        {"video = 3\n", 1.0, "[video] is not a table"},
        {"[video\n", 1.0, ""},  // the parser's own message
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("game.toml");
        test_write_file(path, c.text);
        // Capture has to surround just this call, so that each row sees only its own output.
        testing::internal::CaptureStderr();
        const double scale = psx_projection_scale_load_config(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        // Exact comparison works because 1.0, 1.25 and 8.0 have exact binary forms.
        EXPECT_EQ(scale, c.scale) << c.text;
        if (!c.reason) {
            EXPECT_EQ(err, "") << c.text;
            continue;
        }
        EXPECT_EQ(err.rfind("kivrel: [video] fov_scale ignored (", 0), 0u) << err;
        // The added bracket pins the end of a known reason. An empty reason matches anywhere,
        // leaving the parser's wording open.
        EXPECT_NE(err.find(std::string(c.reason) + (c.reason[0] ? ")" : "")), std::string::npos) << err;
        EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << err;
    }
    EXPECT_EQ(psx_projection_scale_load_config(dir.file("absent.toml").c_str()), 1.0);
}

}  // namespace

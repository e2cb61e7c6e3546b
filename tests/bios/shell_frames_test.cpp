// The boot shell's pictures in a plain run from the console's reset without a disc, compiled: the
// 640x480 display at three of the shell's frames, keyed to its own frame counter (0x80044DE0) so that
// they do not move when the boot before it changes. Frame 30 is the intro (face 0 alone, turning and
// shrinking), frame 75 the spinning cube with the outline captured on frame 61 growing, frame 200 the
// cube alone. Frame 75 is kept as a picture too (tests/fixtures/boot_shell_cube.png).
//
// KV_WRITE_GOLDEN=1 writes the fixtures from the live frames.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/env.h"
#include "gpu/vblank.h"
#include "support/bios_machine.h"
#include "support/fixtures.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

constexpr u32 kFrameCount = 0x80044DE0, kIntroDone = 0x80044DDC, kOutlineAge = 0x80044DE4;
constexpr int kWidth = 640, kHeight = 480;
constexpr u64 kCycles = 160000000;  // the boot and some 230 shell frames at 60 a second
const char* const kHashes = "boot_shell_frames.hash";

// The pictures shown at the first vertical blank on which the shell's counter reads each frame wanted,
// with what the shell's state said then.
struct Capture {
    std::vector<u16> picture;
    u32 intro_done = 0, outline_age = 0;
};
std::map<u32, Capture> s_captures;

void capture_at_vblank()
{
    const u32 frame = psx_read_word(kFrameCount);
    for (u32 want : {30u, 75u, 200u})
        if (frame == want && !s_captures.count(want))
            s_captures[want] = {vram_region(0, 0, kWidth, kHeight), psx_read_word(kIntroDone),
                                psx_read_word(kOutlineAge)};
}

std::string hex(u64 v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

TEST(ShellFrames, APlainRunShowsTheIntroThenTheSpinningCubeWithItsOutline)
{
    BiosMachine m;
    cdrom_init("");  // no disc: the shell waits for one for ever
    s_captures.clear();
    gpu_set_vblank_callback(capture_at_vblank);
    EXPECT_TRUE(m.run_for(0xBFC00000, kCycles));
    gpu_set_vblank_callback(nullptr);
    ASSERT_EQ(s_captures.size(), 3u) << "frame 200 reached within " << kCycles << " cycles";

    EXPECT_EQ(s_captures[30].intro_done, 0u) << "frame 30 is in the intro";
    EXPECT_EQ(s_captures[75].intro_done, 1u);
    EXPECT_EQ(s_captures[75].outline_age, 13u) << "the outline of frame 61, thirteen frames on";
    EXPECT_EQ(s_captures[200].intro_done, 1u);

    std::map<u32, std::string> want = test_fixture_numbered_words(kHashes);
    if (psx_env_on("KV_WRITE_GOLDEN")) {
        {
            std::ofstream out(test_fixture_path(kHashes));
            for (auto& [frame, c] : s_captures)
                out << frame << " " << hex(picture_fnv1a(c.picture.data(), c.picture.size())) << "\n";
        }
        want = test_fixture_numbered_words(kHashes);
    }
    for (auto& [frame, c] : s_captures)
        EXPECT_EQ(hex(picture_fnv1a(c.picture.data(), c.picture.size())), want[frame]) << "frame " << frame;
    EXPECT_TRUE(golden_matches("boot_shell_cube", s_captures[75].picture, kWidth, kHeight));
    // The frames differ: the shell animates.
    EXPECT_NE(s_captures[30].picture, s_captures[75].picture);
    EXPECT_NE(s_captures[75].picture, s_captures[200].picture);
}

}  // namespace KV_TEST_FILE

// What a new user sees first: `scripts/run.sh` with no arguments execs `Kelvarion` with none, which boots
// the BIOS that ships with the game through its compiled back end into the boot shell, in a window, with
// the shell's tune. Here that run is made on Xvfb, with SDL's disk audio driver writing the sound
// to a file: the test program runs this case again as the child of an X server of its own
// (KV_PLAIN_RUN_INNER set). The frame the console draws when the shell's frame counter reads 75 is the
// shell's fixture, its presented picture is taken as a screenshot, and the run is ended with SIGTERM, as
// a user's kill would end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/present/present_filters.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/program_entry.h"
#include "startup/session.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"
#include "support/xvfb_child.h"
#include "vblank_hook.h"

namespace {

constexpr u32 kFrameCount = 0x80044DE0;
constexpr u32 kShotFrame = 75;
constexpr int kWidth = 640, kHeight = 480;
const char* const kShot = "plain_run.png";

u32 frame_count() { return psx_load_le32(ram + (kFrameCount & 0x1FFFFF)); }

// In the inner run: at each vertical blank, before the front end's present, the shot is asked for at the
// first at which the shell's counter reads the frame wanted, so that the present that follows takes it.
// Once the shot is written and a second of the tune more has played, the process sends itself SIGTERM.
bool s_shot_asked = false, s_ended = false;
u32 s_seq_asked = 0;

void ask_for_the_shot()
{
    if (s_shot_asked && !s_ended && present_shot_seq() != s_seq_asked && frame_count() >= kShotFrame + 60) {
        s_ended = true;
        kill(getpid(), SIGTERM);
    }
    if (!s_shot_asked && frame_count() == kShotFrame) {
        s_seq_asked = present_shot_seq();
        s_shot_asked = present_shot_request(kShot) == 1;
        // What the console drew, as the shell's frame test keeps it (the run ends by a signal, so the line
        // goes out at once).
        const std::vector<u16> drawn = vram_region(0, 0, kWidth, kHeight);
        std::printf("drawn=%llx\n", static_cast<unsigned long long>(picture_fnv1a(drawn.data(), drawn.size())));
        std::fflush(stdout);
    }
}

}  // namespace

namespace {

// The inner run: Kelvarion with no arguments, ended by the signal the look at each vertical blank sends.
int run_plain()
{
    startup_test_vblank_hook(ask_for_the_shot);
    // The picture scaled without smoothing, so that the shot holds the presented pixels as they are.
    video_state().video_aa = g_session_video.title_look[3] = 0;
    std::vector<std::string> args = {"Kelvarion"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return kivrel_main(static_cast<int>(args.size()), argv.data());
}

// The shot's pixels as 16-bit ones (5 bits a channel, no mask bit).
std::vector<u16> shot_picture(const std::string& path, int* w, int* h)
{
    int n = 0;
    u8* rgb = stbi_load(path.c_str(), w, h, &n, 3);
    std::vector<u16> out;
    if (!rgb)
        return out;
    out.resize(static_cast<size_t>(*w) * *h);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = rgb555(rgb[i * 3] >> 3, rgb[i * 3 + 1] >> 3, rgb[i * 3 + 2] >> 3);
    stbi_image_free(rgb);
    return out;
}

// Signed 16-bit samples, some of them well away from silence.
bool has_sound(const std::string& path)
{
    const std::string bytes = test_read_file(path);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const int sample = static_cast<int16_t>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8);
        loud += sample > 256 || sample < -256;
    }
    return loud > 1000;
}

TEST(PlainRun, ShowsTheBootShellsCubeWithItsTuneAndEndsOnSigterm)
{
    if (std::getenv("KV_PLAIN_RUN_INNER")) {
        const int code = run_plain();
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    // The files the start-up reads and writes beside its executable are put aside and restored, as the
    // other runs of the program do; the shots go to the folder there too.
    SavedExeSideFile bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game("game.toml");
    SavedExeSideFile shots("screenshots");
    // The user's settings pick the software renderer, whose pixels the shell's fixtures hold (the OpenGL
    // renderer's lines and polygon edges fall a pixel or two apart from them).
    test_write_file(settings.path.string(), "[video]\nrenderer = \"software\"\n");
    TempDir cwd;
    const std::string audio = cwd.file("audio.raw");
    ChildResult r = run_this_test_under_xvfb(
        cwd.path(), {"KV_PLAIN_RUN_INNER=1", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
                     "PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NO_LAUNCHER=1", "PSX_GAME_MODE", "PSX_NETPLAY"});
    EXPECT_EQ(r.exit_code, 0) << "SIGTERM ends the run with 0: " << r.out << r.err;
    EXPECT_NE(r.out.find("kivrel: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=VIDEDOZU"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(has_sound(audio)) << "the shell's tune reaches the audio device";

    // The frame the console drew is the shell's frame 75 of the fixtures. The window shows the display
    // made of it: the shell shows VRAM from row 2, and its vertical range of 16-255 gives 239 lines a field,
    // 478 in all, which the window's 480 rows stretch, each row taking the display line under its centre.
    EXPECT_NE(r.out.find("drawn=" + test_fixture_numbered_words("boot_shell_frames.hash")[kShotFrame] + "\n"),
              std::string::npos)
        << r.out;
    int w = 0, h = 0;
    const std::vector<u16> shot = shot_picture((shots.path / kShot).string(), &w, &h);
    ASSERT_EQ(w, kWidth) << "the shot of the presented picture";
    ASSERT_EQ(h, kHeight);
    const std::vector<u16> drawn = golden_picture("boot_shell_cube", kWidth, kHeight);
    ASSERT_EQ(drawn.size(), shot.size());
    constexpr int kDisplayTop = 2, kDisplayLines = 478;
    size_t differ = 0;
    for (int y = 0; y < kHeight; y++) {
        const int line = kDisplayTop + (2 * y + 1) * kDisplayLines / (2 * kHeight);
        for (int x = 0; x < kWidth; x++)
            differ += (shot[y * kWidth + x] & 0x7FFF) != (drawn[line * kWidth + x] & 0x7FFF);
    }
    EXPECT_EQ(differ, 0u) << differ << " of " << shot.size() << " pixels differ from the display of the drawn frame";
}

}  // namespace

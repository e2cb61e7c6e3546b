// A new user's first start: main's path in a child process with no arguments, a fresh working folder and
// HOME, and none of the files an earlier run leaves beside the program (in the build tree but the user's
// choice of renderer, so that the game's picture can be compared). The launcher opens on the first-run
// set-up; a script drives it as the user would (the disc picked in the built-in browser, which starts in
// HOME), each step checked on its capture; PLAY then boots the disc with the project's BIOS (the boot
// program's first picture shows in the window) and the choice is kept, so that the next start goes straight
// to the game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "psx_memory_map.h"
#include "startup/session.h"
#include "support/launcher_child.h"
#include "support/system_path.h"
#include "support/temp_dir.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kDiscAccepted = "tty: Boot shell: disc accepted, starting\n";

// The script's window size, where the set-up dialog fits whole, and where its controls lie at that size in
// the launcher's built-in font (no font files lie beside the test executable).
constexpr int kWidth = 960, kHeight = 700;
constexpr int kBrowseDisc[2] = {247, 441};
constexpr int kFirstRow[2] = {228, 291};     // the built-in browser's list, sorted by name
constexpr int kCueRow[2] = {228, 317};       // the .cue, after the track image
constexpr int kUseSelected[2] = {233, 639};  // the browser's "Use selected file"
constexpr int kFinish[2] = {293, 623};       // Continue, or Confirm in the confirm form
constexpr int kPlay[2] = {830, 638};
// With the BIOS step shown (an installation with the build's toolchain): its browse button, the browser's rows
// of a HOME holding the two BIOS images and the disc (by name), and, once the dialog has grown past the
// window, its scroll bar's foot and the button that ends the set-up.
constexpr int kBrowseBios[2] = {243, 302};
constexpr int kBrowseDiscLower[2] = {247, 652};
constexpr int kBigBiosRow[2] = {220, 291};
constexpr int kOwnBiosRow[2] = {220, 343};   // after the disc's track: the BIOS browser lists .bin files
constexpr int kCueRowLower[2] = {220, 343};  // the disc browser: big_bios, the track, the .cue
constexpr int kScrollFoot[2] = {792, 655};
constexpr int kContinue[2] = {292, 631};

// The boot program's picture fade: its level in each display buffer, as the colour of the first of the top
// picture's sprites in the buffer's block of packets.
constexpr u32 kSpriteBlock = 0x801F9230, kSpriteBlockBytes = 340, kSpriteColour = 4;
// The shot of the first picture at full brightness, and the line on standard error that ends the run once
// it is taken, or once the game's frames passed the limit without it.
constexpr const char* kPictureShot = "picture_0.png";
constexpr const char* kShotLine = "[test] picture 0 shot: ";
constexpr int kFrameLimit = 1800;

// In the child, at each vertical blank of the game before the front end's present: the shot is asked for
// at the first VBlank at which the fade has stood at 128 in both buffers since the VBlank before, so that
// the buffer the present shows was drawn at it, whichever it is.
int s_frames = 0;
bool s_was_full = false, s_asked = false, s_reported = false;
u32 s_seq_asked = 0;

void report_shot(const std::string& what)
{
    const std::string line = kShotLine + what + " (frame " + std::to_string(s_frames) + ")\n";
    // One write, so that the line that ends the run is whole when it is seen.
    ssize_t written = write(2, line.data(), line.size());
    (void)written;
    s_reported = true;
}

void shoot_picture_0()
{
    if (s_reported)
        return;
    if (s_asked) {
        if (present_shot_seq() != s_seq_asked)
            report_shot(present_shot_ok() ? "taken" : "not written");
        return;
    }
    if (++s_frames > kFrameLimit) {
        report_shot("no full picture within the frame limit");
        return;
    }
    const bool full = psx_read_byte(kSpriteBlock + kSpriteColour) == 128 &&
                      psx_read_byte(kSpriteBlock + kSpriteBlockBytes + kSpriteColour) == 128;
    if (full && s_was_full) {
        s_seq_asked = present_shot_seq();
        s_asked = present_shot_request(kPictureShot) == 1;
        if (!s_asked)
            report_shot("refused");
    }
    s_was_full = full;
}

// The child's start: the shot's look at each VBlank, and the picture scaled without smoothing, so that
// the shot holds the presented pixels as they are.
void watch_for_picture_0()
{
    startup_test_vblank_hook(shoot_picture_0);
    video_state().video_aa = g_session_video.title_look[3] = 0;
}

std::string at(const char* command, const int (&xy)[2])
{
    return std::string(command) + std::to_string(xy[0]) + "," + std::to_string(xy[1]);
}

// Where a start runs: its working folder and HOME (holding a copy of the test disc), and the folder of the
// program's own files; `exe` is the built program when the start runs it from an installation of its own,
// else main's path runs in a child of the test executable.
struct Start {
    TempDir cwd, home;
    fs::path exe_side;
    std::string exe;

    explicit Start(fs::path side, std::string program = "") : exe_side(std::move(side)), exe(std::move(program))
    {
        // The window opens at the script's size where SDL's offscreen driver runs (it keeps a window's first
        // drawable size); on an X server the script's own resize does it.
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!(std::getenv("DISPLAY") && driver && std::string(driver) == "x11"))
            test_write_file((exe_side / "launcher-window.ini").string(),
                            "logical_width=" + std::to_string(kWidth) + "\nlogical_height=" + std::to_string(kHeight) +
                                "\n");
        for (const char* ext : {".cue", ".bin"})
            fs::copy_file(fs::path(KV_TEST_DISC_CUE).replace_extension(ext), fs::path(home.path()) / disc_name(ext));
    }
    static std::string disc_name(const char* ext) { return std::string("kelvarion_disc") + ext; }
    std::string shot(int n) const { return cwd.file("step" + std::to_string(n) + ".png"); }
    std::string side_file(const char* name) const { return (exe_side / name).string(); }

    // The program with no arguments as a player starts it; a run that plays is ended once the BIOS accepted
    // the disc, or with `picture` (main's path only) once the boot program's first picture is shot. Game
    // mode makes start-up say why the launcher comes first, or not at all.
    ChildResult run(const std::string& script, bool picture = false) const
    {
        std::vector<std::string> env = {"HOME=" + home.path(),
                                        "XDG_DATA_HOME=" + home.file(".local/share"),
                                        "XDG_CONFIG_HOME=" + home.file(".config"),
                                        "PATH=" + test_system_path(),
                                        "PSX_GAME_MODE=1",
                                        "ZUZ_TEST_HIDDEN=1"};
        // A launcher that opens when it should not ends after a few frames instead of waiting for a user.
        env.push_back(script.empty() ? "ZUZ_SMOKE_FRAMES=5" : "ZUZ_SCRIPT=" + script);
        if (exe.empty() && picture)
            return run_program_in_child({}, program_child_env(env), cwd.path(), kShotLine, watch_for_picture_0);
        if (exe.empty())
            return run_program_in_child({}, program_child_env(env), cwd.path(), kDiscAccepted);
        const std::string program = exe;
        return run_in_child_until(
            [program] {
                std::string name = program;
                char* argv[] = {name.data(), nullptr};
                execv(program.c_str(), argv);
                return 90;
            },
            kDiscAccepted, cwd.path(), program_child_env(env));
    }
};

struct FirstRun : testing::Test {
    LauncherInstallFiles files;
    // What a first run leaves beside the program besides the launcher's files.
    SavedExeSideFile cards[2] = {SavedExeSideFile("card1.mcd"), SavedExeSideFile("card2.mcd")};
    SavedExeSideFile rom_cfg{"rom.cfg"}, mods{"mods"}, shots{"screenshots"};
    LauncherTheme theme = launcher_theme_by_name("psx");
    fs::path test_exe_side = files.bios_cfg.path.parent_path();
};

UiShot read_shot(const std::string& path)
{
    UiShot shot;
    EXPECT_TRUE(launcher_shot_read(path, &shot)) << path;
    EXPECT_EQ(shot.width, kWidth);
    EXPECT_EQ(shot.height, kHeight);
    return shot;
}

// The window's pixels as 0xFFRRGGBB, from the shot's PNG (empty when it is none).
std::vector<u32> read_window_shot(const std::string& path, int* w, int* h)
{
    UiShot shot;
    std::vector<u32> out;
    if (!launcher_shot_read(path, &shot))
        return out;
    *w = shot.width;
    *h = shot.height;
    out.resize(static_cast<size_t>(*w) * *h);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = 0xFF000000u | shot.rgb[i * 3] << 16 | shot.rgb[i * 3 + 1] << 8 | shot.rgb[i * 3 + 2];
    return out;
}

// The source dots (or lines) that window pixel `i` of `n` may show of `source` stretched over them: the one
// under its centre, or either of two where the centre falls on the edge between them (the scaler's
// floating-point steps round such a centre either way).
int sampled(int i, int n, int source, int* other)
{
    const int at = (2 * i + 1) * source;
    const int dot = at / (2 * n);
    *other = at % (2 * n) == 0 && dot > 0 ? dot - 1 : dot;
    return dot;
}

// The window's pixels that show none of the display's dots under them, with the first named in `first`:
// the picture (640x240 ARGB) stretched over the whole window, unsmoothed.
size_t pixels_off_the_picture(const std::vector<u32>& window, int w, int h, const std::vector<u32>& picture,
                              std::string* first)
{
    constexpr int kDots = 640, kLines = 240;
    size_t off = 0;
    for (int y = 0; y < h; y++) {
        int line_b = 0;
        const int line_a = sampled(y, h, kLines, &line_b);
        for (int x = 0; x < w; x++) {
            int dot_b = 0;
            const int dot_a = sampled(x, w, kDots, &dot_b);
            const u32 got = window[static_cast<size_t>(y) * w + x];
            bool shown = false;
            for (const int line : {line_a, line_b})
                for (const int dot : {dot_a, dot_b})
                    shown = shown || got == picture[static_cast<size_t>(line) * kDots + dot];
            if (!shown && off++ == 0 && first) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) is %08x, the picture's dot (%d,%d) %08x", x, y, got, dot_a,
                              line_a, picture[static_cast<size_t>(line_a) * kDots + dot_a]);
                *first = text;
            }
        }
    }
    return off;
}

// The shot of the game's window shows the boot program's picture 0 as the presenter converts its 640x240
// display area, stretched over the window without smoothing, each pixel taking the dot under its centre.
void expect_picture_0_shown(const std::string& path)
{
    int w = 0, h = 0;
    const std::vector<u32> window = read_window_shot(path, &w, &h);
    ASSERT_FALSE(window.empty()) << "the shot " << path;
    const std::string file = test_read_file(KV_TEST_DISC_PICTURE_0);
    std::vector<u32> picture(file.size() / 4);
    ASSERT_EQ(picture.size(), 640u * 240u);
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = psx_load_le32(reinterpret_cast<const u8*>(file.data()) + 4 * i);
    std::string first;
    const size_t off = pixels_off_the_picture(window, w, h, picture, &first);
    EXPECT_EQ(off, 0u) << off << " of " << window.size() << " pixels of the " << w << "x" << h
                       << " window differ from picture 0, first " << first;

    // The comparison tells the picture from a wrong one: a black frame, and the window's picture a display
    // line lower.
    EXPECT_GT(pixels_off_the_picture(std::vector<u32>(window.size(), 0xFF000000u), w, h, picture, nullptr),
              window.size() / 2);
    const int line_rows = h / 240;
    std::vector<u32> lower(window.size(), 0xFF000000u);
    std::copy(window.begin(), window.end() - static_cast<std::ptrdiff_t>(line_rows) * w,
              lower.begin() + static_cast<std::ptrdiff_t>(line_rows) * w);
    EXPECT_GT(pixels_off_the_picture(lower, w, h, picture, nullptr), static_cast<size_t>(w)) << "a line lower";
}

}  // namespace

// A start in the build tree and one from an installation of its own (the built program and its BIOS image,
// linked from the build): the build holds its generated sources, so the set-up asks to confirm a disc where
// start-up also finds the dump converter above the program, and says "Setup required" where nothing of the
// project lies around the program.
TEST_F(FirstRun, ANewUserPicksTheDiscInTheWizardPlaysAndTheNextStartGoesStraightIn)
{
    TempDir install;
    const fs::path home_dir = install.path();
    const auto link = [&](const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::create_hard_link(from, to);
    };
    link(KV_PROGRAM_PATH, home_dir / "Kelvarion");
    link(KV_BUNDLED_BIOS, home_dir / "bios/videdozu.bin");
    struct Case {
        const char* name;
        bool installed;
        const char* heading;
        const char* text;
    };
    const Case cases[] = {
        {"in the build tree", false, "Confirm Disc", "This build is already ready."},
        {"installed", true, "Setup required", "Unknown Game needs a playable Disc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Start start = c.installed ? Start(home_dir, (home_dir / "Kelvarion").string()) : Start(test_exe_side);
        // In the build tree the user's settings pick the software renderer alone, whose presented pixels are
        // the display's as the presenter converts them (the OpenGL renderer's colours and edges fall a little
        // apart from them): the shot of the game's window is compared with the boot program's picture.
        if (!c.installed)
            test_write_file(start.side_file("settings.toml"), "[video]\nrenderer = \"software\"\n");
        const std::vector<std::string> script = {
            "size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
            "shot:" + start.shot(1),
            at("click:", kBrowseDisc),
            "wait:3",
            "shot:" + start.shot(2),
            at("click:", kCueRow),
            "wait:2",
            at("click:", kUseSelected),
            "wait:3",
            "shot:" + start.shot(3),
            at("click:", kFinish),
            "wait:3",
            "shot:" + start.shot(4),
            at("click:", kPlay),
            "wait:60",
        };
        const ChildResult r = start.run(launcher_script(script), !c.installed);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(
            contains(r.out, "kivrel: game mode (PSX_GAME_MODE): fullscreen, launcher first (no disc set up yet)"))
            << r.out;

        // 1. The set-up asks for the disc.
        UiShot s = read_shot(start.shot(1));
        EXPECT_TRUE(launcher_shot_find(s, "First-run setup", theme.text).found);
        EXPECT_TRUE(launcher_shot_find(s, c.heading, theme.accent).found);
        EXPECT_TRUE(launcher_shot_find(s, c.text, theme.text_muted).found);
        EXPECT_TRUE(launcher_shot_find(s, "Needed", theme.warn).found) << "no disc yet";
        EXPECT_TRUE(
            launcher_shot_find(s, "Browse Disc", theme.text, kBrowseDisc[0] - 60, kBrowseDisc[1] - 12, 120, 24).found);

        // 2. Its browse button opens the built-in browser inside the dialog (no dialog program on PATH), in
        // HOME.
        s = read_shot(start.shot(2));
        EXPECT_TRUE(launcher_shot_find(s, "First-run setup", theme.text).found) << "still the set-up's dialog";
        EXPECT_TRUE(launcher_shot_find(s, "Built-in browser", theme.text_muted).found);
        EXPECT_TRUE(launcher_shot_find(s, start.home.path().c_str(), theme.text).found) << "it starts in HOME";
        EXPECT_TRUE(
            launcher_shot_find(s, "kelvarion_disc.cue", theme.text, kCueRow[0] - 80, kCueRow[1] - 16, 300, 32).found);

        // 3. The disc is checked: OK, its path and its verdict.
        s = read_shot(start.shot(3));
        EXPECT_TRUE(launcher_shot_find(s, "OK", theme.ok).found);
        EXPECT_FALSE(launcher_shot_find(s, "Needed", theme.warn).found);
        EXPECT_TRUE(launcher_shot_find(s, "Disc verified", theme.ok).found);
        EXPECT_TRUE(launcher_shot_find(s, "/kelvarion_disc.cue", theme.text).found) << "the disc row's path";

        // 4. The set-up closed over the dashboard, whose PLAY is enabled.
        s = read_shot(start.shot(4));
        EXPECT_FALSE(launcher_shot_find(s, "First-run setup", theme.text).found);
        EXPECT_TRUE(launcher_shot_find(s, "PLAY", theme.on_accent, kPlay[0] - 60, kPlay[1] - 20, 120, 40, 120).found);

        // PLAY: the project's BIOS boots the disc, and the choice is kept.
        EXPECT_TRUE(contains(r.err, kDiscAccepted)) << r.out << r.err;
        const std::string disc = start.home.file("kelvarion_disc.cue");
        EXPECT_TRUE(fs::exists(start.side_file("bios.cfg")));
        EXPECT_EQ(test_read_file(start.side_file("bios.cfg")).find('/'), std::string::npos) << "no BIOS: VideDOZU";
        EXPECT_TRUE(contains(test_read_file(start.side_file("disc.cfg")), disc));
        EXPECT_TRUE(contains(test_read_file(start.side_file("settings.toml")), "[disc]\npath = \"" + disc + "\""));
        // Main's path in the child also shows the boot program's first picture in the window.
        if (!c.installed) {
            EXPECT_TRUE(contains(r.err, std::string(kShotLine) + "taken")) << r.err;
            expect_picture_0_shown((shots.path / kPictureShot).string());
        }

        // 5. The next start with no arguments goes to the game without the launcher.
        const ChildResult again = start.run("");
        EXPECT_TRUE(contains(again.out, "kivrel: game mode (PSX_GAME_MODE): fullscreen, no launcher"))
            << again.out << again.err;
        EXPECT_TRUE(contains(again.err, kDiscAccepted)) << again.out << again.err;
        EXPECT_FALSE(contains(again.err, "[dbg] script")) << "no launcher window ran";
    }
}

// Picking the track image instead of the .cue: the set-up warns, naming the extension as the file has it.
TEST_F(FirstRun, PickingTheTrackImageWarnsWithItsOwnExtension)
{
    const Start start(test_exe_side);
    fs::rename(fs::path(start.home.path()) / Start::disc_name(".bin"),
               fs::path(start.home.path()) / Start::disc_name(".BIN"));
    const std::vector<std::string> script = {
        "size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
        at("click:", kBrowseDisc),
        "wait:3",
        at("click:", kFirstRow),
        "wait:2",
        at("click:", kUseSelected),
        "wait:3",
        "shot:" + start.shot(1),
        "quit",
    };
    const ChildResult r = start.run(launcher_script(script));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const UiShot s = read_shot(start.shot(1));
    EXPECT_TRUE(launcher_shot_find(s, "kelvarion_disc.BIN", theme.text).found) << "the track image is the disc";
    EXPECT_TRUE(launcher_shot_find(s, "You picked a track image (.BIN).", theme.warn).found);
    EXPECT_FALSE(contains(r.err, "Boot shell")) << "no session was built";
}

// An installation that carries the build's toolchain, as the build installs it beside the program, may take
// another BIOS: the set-up shows the BIOS step with the bundled one good, refuses an image of the wrong size
// and keeps what was chosen, takes the user's own 512 KiB image (here the project's, under another name),
// and PLAY boots it and keeps its path.
TEST_F(FirstRun, WithTheToolchainTheUserPicksTheirOwnBiosAndItBoots)
{
    TempDir install;
    const fs::path dir = install.path();
    fs::create_directories(dir / "bios");
    fs::create_hard_link(KV_PROGRAM_PATH, dir / "Kelvarion");
    fs::create_hard_link(KV_BUNDLED_BIOS, dir / "bios/videdozu.bin");
    fs::create_directory_symlink(fs::path(KV_PROGRAM_PATH).parent_path() / "overlay_toolchain",
                                 dir / "overlay_toolchain");
    const Start start(dir, (dir / "Kelvarion").string());
    const std::string own_bios = start.home.file("my_bios.bin");
    fs::copy_file(KV_BUNDLED_BIOS, own_bios);
    test_write_file(start.home.file("big_bios.bin"), std::string(1 << 20, '\0'));
    const std::vector<std::string> script = {
        "size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
        "shot:" + start.shot(1),
        at("click:", kBrowseBios),
        "wait:3",
        at("click:", kBigBiosRow),
        "wait:2",
        at("click:", kUseSelected),
        "wait:3",
        "shot:" + start.shot(2),
        at("click:", kBrowseBios),
        "wait:3",
        at("click:", kOwnBiosRow),
        "wait:2",
        at("click:", kUseSelected),
        "wait:3",
        "shot:" + start.shot(3),
        at("click:", kBrowseDiscLower),
        "wait:3",
        at("click:", kCueRowLower),
        "wait:2",
        at("click:", kUseSelected),
        "wait:8",
        at("click:", kScrollFoot),
        "wait:3",
        at("click:", kContinue),
        "wait:5",
        at("click:", kPlay),
        "wait:60",
    };
    const ChildResult r = start.run(launcher_script(script));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

    // The BIOS step: the bundled BIOS, good.
    UiShot s = read_shot(start.shot(1));
    EXPECT_TRUE(launcher_shot_find(s, "1. PlayStation BIOS (optional)", theme.accent).found);
    EXPECT_TRUE(launcher_shot_find(s, "OK", theme.ok).found);
    EXPECT_TRUE(launcher_shot_find(s, "VideDOZU", theme.text_muted).found) << "no path of the user's";
    EXPECT_TRUE(launcher_shot_find(s, "Browse BIOS", theme.text).found);

    // A 1 MiB file: refused with the exact size, and the bundled BIOS stays.
    s = read_shot(start.shot(2));
    EXPECT_TRUE(launcher_shot_find(s, "BIOS must be exactly 524288 bytes (got 1048576).", theme.text_muted).found);
    EXPECT_TRUE(launcher_shot_find(s, "VideDOZU", theme.text_muted).found);
    EXPECT_FALSE(launcher_shot_find(s, "big_bios.bin", theme.text).found);

    // The user's own image is chosen.
    s = read_shot(start.shot(3));
    EXPECT_TRUE(launcher_shot_find(s, "/my_bios.bin", theme.text).found);

    // PLAY boots the disc with that image, and its path is kept.
    EXPECT_TRUE(contains(r.out + r.err, "loading BIOS from " + own_bios)) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, kDiscAccepted)) << r.out << r.err;
    EXPECT_TRUE(contains(test_read_file((dir / "bios.cfg").string()), own_bios));
    EXPECT_TRUE(contains(test_read_file((dir / "settings.toml").string()), "[bios]\npath = \"" + own_bios + "\""));
}

}  // namespace KV_TEST_FILE

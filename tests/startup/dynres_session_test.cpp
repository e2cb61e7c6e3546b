// Dynamic resolution end to end: main's path on the session ROM with the OpenGL renderer in a window on
// Xvfb and dynamic resolution on, the pump's frame-time samples taken from a scripted table through the
// feed's test hook. The internal scale the renderer applies follows the table exactly as the controller,
// fed the same table alone, decides; the machine's speed plays no part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "framegen/dynres_controller.h"
#include "frontend/present/dynres.h"
#include "gen_session_rom_decls.h"
#include "gpu/renderer_dynres.h"
#include "platform/install_paths.h"
#include "platform/process.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/rom_backend.h"
#include "support/session_rom.h"
#include "support/temp_dir.h"
#include "support/xvfb_child.h"

namespace KV_TEST_FILE {

namespace {

// The table: frames of three quarters of a second, so that every row closes a window and every time is
// exact in binary (the decisions compare time spans), and a frame has room for any step's cost. Two late
// frames at a load of 0.95 ask for a step down; then a light load earns the credit for a step back up;
// after the table the frames do not count.
constexpr double kRowBudget = 0.75;
constexpr int kRows = 30;

DynresSample scripted_sample(int row)
{
    if (row >= kRows)
        return DynresSample{kRowBudget, kRowBudget, 0.0, 1};
    if (row < 2)
        return DynresSample{kRowBudget, 1.0, 0.95 * kRowBudget, 0};
    return DynresSample{kRowBudget, kRowBudget, 0.3 * kRowBudget, 0};
}

// The script's clock: whole seconds from the first scripted frame's, then the rows' intervals.
double s_base_s = 0.0;
double row_time(double base, int row)
{
    double t = base;
    for (int i = 0; i <= row; i++)
        t += scripted_sample(i).interval_s;
    return t;
}

// What the renderer had applied when each scripted row came, in the child.
std::vector<int> s_applied;

int scripted_frame(DynresScriptedFrame* frame)
{
    GlDynresStats st{};
    g_renderer_dynres->dynres_stats(&st);
    s_applied.push_back(st.level);
    const int row = static_cast<int>(s_applied.size()) - 1;
    if (row == 0)
        s_base_s = std::floor(frame->now_s);
    frame->now_s = row_time(s_base_s, row);
    frame->direct = scripted_sample(row);
    const DynresSample& d = frame->direct;
    frame->rt = DynrtSample{d.budget_s, d.interval_s, 1, d.busy_s, 0.0, d.skip, 0.0};
    return 1;
}

int run_scripted_session(const std::string& rom_path)
{
    const std::string bytes = test_read_file(rom_path);
    test_register_rom_backend(std::vector<unsigned char>(bytes.begin(), bytes.end()), "SESSIONROM",
                              gen_session_rom::dispatch_table, gen_session_rom::dispatch_table_count);
    dynres_set_feed_hook(scripted_frame);
    std::vector<std::string> args = {"Kelvarion", "--bios", rom_path, "--no-launcher", "--renderer", "opengl"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
    std::string levels;
    for (int level : s_applied)
        levels += (levels.empty() ? "" : ",") + std::to_string(level);
    std::printf("applied_levels=%s\n", levels.c_str());
    return code;
}

std::vector<int> split_levels(const std::string& text)
{
    std::vector<int> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = text.find(',', at);
        out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

}  // namespace

TEST(DynresSession, TheScaleStepsDownAndBackUpAsTheScriptedTableDrivesTheControllerUnderXvfb)
{
    if (const char* rom = std::getenv("KV_DYNRES_SESSION_ROM")) {
        const int code = run_scripted_session(rom);
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    SavedExeSideFile bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml");
    TempDir dir, cwd;
    SessionRom rom;
    std::string error;
    ASSERT_TRUE(build_session_rom(&rom, &error, kRows + 20)) << error;
    const std::string rom_path = dir.write("session_rom.bin", rom.rom);
    const std::string trace = cwd.file("dynres.csv");
    ChildResult r = run_this_test_under_xvfb(
        cwd.path(),
        {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE", "PSX_RENDER_THREAD",
         "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER", "PSX_DYNRES=1", "PSX_DYNRES_MIN=native",
         "PSX_INTERNAL_RESOLUTION=720p", "PSX_DYNRES_TRACE=" + trace, "KV_DYNRES_SESSION_ROM=" + rom_path});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("kivrel: dynamic resolution on: ([0-9]+)x\\.\\.([0-9]+)x")))
        << r.out;
    const int floor = std::stoi(m[1]), ceiling = std::stoi(m[2]);
    ASSERT_EQ(floor, 1) << "no floor: the native resolution";
    ASSERT_GE(ceiling, 2) << r.out;

    // The controller alone on the same table, from the same start.
    DynresController c;
    dynres_init(&c, nullptr, floor, ceiling, ceiling);
    std::vector<int> want = {ceiling};
    for (int row = 0; row < kRows + 5; row++) {
        const DynresSample s = scripted_sample(row);
        want.push_back(dynres_sample(&c, row_time(1000.0, row), &s));
    }
    std::vector<int> applied = split_levels(child_reported_values(r.out)["applied_levels"]);
    ASSERT_GE(applied.size(), static_cast<size_t>(kRows + 5)) << r.out;
    applied.resize(kRows + 5);
    want.resize(kRows + 5);
    EXPECT_EQ(applied, want) << "the level the renderer had applied as each row came";
    ASSERT_EQ(c.downs, 1u);
    ASSERT_GE(c.ups, 1u);
    const int down_to = want[3];
    EXPECT_LT(down_to, ceiling);

    const std::string csv = test_read_file(trace);
    EXPECT_EQ(csv.rfind("t_s,level,load,late,vblank_hz,decision\n", 0), 0u) << csv;
    EXPECT_EQ(csv.find(",start\n"), std::string::npos) << "a row a decision; the set-up is none: " << csv;
    EXPECT_NE(r.out.find("kivrel: dynamic resolution on: 1x.." + std::to_string(ceiling) + "x (240.." +
                         std::to_string(ceiling * 240) + " lines)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(csv.find("," + std::to_string(down_to) + ",0.950,1,1.00,busy for two windows\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("step " + std::to_string(ceiling) + "->" + std::to_string(down_to) + " "), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("step " + std::to_string(down_to) + "->" + std::to_string(down_to + 1) + " "), std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",headroom\n"), std::string::npos) << csv;
}

}  // namespace KV_TEST_FILE

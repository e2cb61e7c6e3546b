// The whole start-up path with a ROM of the tests' own: main's path with --bios and --no-launcher, the
// session built around the ROM, the guest run from the reset vector (generated code of the ROM's stub)
// through its frames to its exit, and the session's end with its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <stb/stb_image.h>

#include "core/crc32.h"
#include "frontend/input/host_actions.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gen_session_rom_decls.h"
#include "gpu/renderer_diag.h"
#include "gpu/vram.h"
#include "launcher/binds_glue.h"
#include "launcher/key_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/program_entry.h"
#include "startup/session.h"
#include "support/child_run.h"
#include "support/crc_forge.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/guest_image.h"
#include "support/rom_backend.h"
#include "support/session_rom.h"
#include "support/temp_dir.h"
#include "support/xvfb_child.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace {

u32 ram_word(u32 address) { return psx_load_le32(ram + (address & 0x1FFFFF)); }

// At each vertical blank, on the emulation thread: the guest's count of frames drawn is published, and
// the held key (none when 0) pressed again until the guest has drawn 6 of its 8 frames.
u32 s_frames_cell = 0;
std::atomic<u32> s_frames_drawn{0};
SDL_Scancode s_held_key = SDL_SCANCODE_UNKNOWN;
void at_vblank()
{
    s_frames_drawn = ram_word(s_frames_cell);
    if (s_held_key != SDL_SCANCODE_UNKNOWN && s_frames_drawn < 6 && SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = s_held_key;
        SDL_PushEvent(&e);
    }
}

// Runs main's path on the ROM and, afterwards, reports what the guest left: its result cells and the
// CRC-32 of VRAM, one "name=value" line each on standard output.
int run_session(const std::string& rom_path, const GuestImage& program, std::vector<std::string> options)
{
    std::vector<std::string> args = {"Kelvarion", "--bios", rom_path, "--no-launcher"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // KV_SESSION_SHOT_AT=n: once the guest has drawn n frames, the debug server's screenshot request of
    // "session.png" is made from a thread beside the session, as the debug server would.
    // The shooter goes by the guest's frame count as the emulation thread publishes it at each vertical
    // blank, never by reading the running guest's RAM itself.
    s_frames_cell = program.symbol("result_frames");
    s_frames_drawn = 0;
    startup_test_vblank_hook(at_vblank);
    std::atomic<bool> done{false};
    std::thread shooter;
    if (const char* at = std::getenv("KV_SESSION_SHOT_AT")) {
        const u32 frames = static_cast<u32>(std::atoi(at));
        shooter = std::thread([&done, frames] {
            while (!done && s_frames_drawn < frames)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done)
                present_shot_request("session.png");
        });
    }
    // KV_SESSION_HOLD_KEY=scancode: the key is pressed as the window's event queue delivers a key, from
    // the moment SDL is up until the guest has drawn 6 of its 8 frames, so that its last frames read the
    // pad with the key held (at_vblank above).
    if (const char* key = std::getenv("KV_SESSION_HOLD_KEY"))
        s_held_key = static_cast<SDL_Scancode>(std::atoi(key));
    // KV_SESSION_NEAREST: the picture is scaled without smoothing (a session without a game's settings
    // starts from the title's default look, which smooths).
    if (std::getenv("KV_SESSION_NEAREST"))
        video_state().video_aa = g_session_video.title_look[3] = 0;
    int code = kivrel_main(static_cast<int>(args.size()), argv.data());
    done = true;
    if (shooter.joinable())
        shooter.join();
    for (const char* cell : {"result_frames", "result_pad_id", "result_pad_buttons", "result_voice_volume"})
        std::printf("%s=%u\n", cell, ram_word(program.symbol(cell)));
    std::printf("pad_log=");
    for (u32 frame = 0; frame < 8; ++frame)
        std::printf("%s%04X", frame ? "," : "", ram_word(program.symbol("result_pad_log") + 4 * frame) & 0xFFFF);
    std::printf("\n");
    // What the OpenGL presents recorded: their number and how many showed VRAM (path 0).
    u64 vram_presents = 0;
    for (u64 i = 0; i < g_renderer_diag->pres_total(); ++i) {
        PresentRecord record{};
        vram_presents += g_renderer_diag->pres_get(i, &record) && record.path == 0;
    }
    std::printf("gl_presents=%llu\ngl_vram_presents=%llu\n",
                static_cast<unsigned long long>(g_renderer_diag->pres_total()),
                static_cast<unsigned long long>(vram_presents));
    std::printf("vram_crc32=%08X\n", crc32_compute(vram, sizeof vram));
    if (const char* dump = std::getenv("KV_SESSION_VRAM_OUT"))
        if (std::FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(vram, 1, sizeof vram, f);
            std::fclose(f);
        }
    return code;
}

std::string fixture_crc()
{
    return test_read_file(test_fixture_path("startup/session_rom_vram_crc32.txt")).substr(0, 8);
}

class SessionRomRun : public testing::Test {
protected:
    SessionRomRun() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml") {}
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error)) << error;
        rom_path = dir.write("session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
    }

    // The run's checks, the same for every way of presenting it; the last frame's VRAM is the fixture's
    // unless another renderer drew it.
    void expect_a_whole_session(const ChildResult& r, bool software_vram = true)
    {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("kivrel runtime: loading BIOS from " + rom_path + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("kivrel runtime: executing from PC=0xBFC00000\n"), std::string::npos);
        EXPECT_NE(r.err.find("tty: session rom: start\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tty: session rom: pad FFFF\n"), std::string::npos) << "no button is pressed";
        EXPECT_NE(r.err.find("tty: session rom: done\n"), std::string::npos);
        EXPECT_NE(r.out.find("kivrel runtime: execution completed, PC=0x00000000\n"), std::string::npos);
        std::map<std::string, std::string> v = child_reported_values(r.out);
        EXPECT_EQ(v["result_frames"], "8") << "a frame on each of eight VBlank interrupts";
        EXPECT_EQ(v["result_pad_id"], std::to_string(0x73)) << "player 1's analog pad answers in port 1";
        EXPECT_NE(v["result_voice_volume"], "0") << "the tone's voice is sounding";
        if (software_vram) {
            EXPECT_EQ(v["vram_crc32"], fixture_crc()) << "the last frame's VRAM";
        }
        std::string trace = test_read_file(cwd.file("psx_cps_exit_trace.json"));
        EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
    }

    std::vector<std::string> clean_env() const
    {
        return {"PSX_HEADLESS",    "PSX_HIDDEN_WINDOW", "PSX_NETPLAY",
                "PSX_NO_LAUNCHER", "PSX_GAME_MODE",     "SDL_AUDIODRIVER=dummy"};
    }

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir dir, cwd;
    SessionRom rom;
    std::string rom_path;
};

}  // namespace

TEST_F(SessionRomRun, HeadlessRunFromTheResetVectorToTheGuestsExit)
{
    ChildResult r =
        run_in_child([&] { return run_session(rom_path, rom.program, {"--headless"}); }, cwd.path(), clean_env());
    EXPECT_NE(r.out.find("kivrel: headless frontend enabled\n"), std::string::npos) << r.out;
    expect_a_whole_session(r);
}

// What an earlier session of the process left on the display (a toast of ten minutes, a status line) is
// gone once the next one is built: its end was a time on SDL's clock, which starts again with that session.
TEST_F(SessionRomRun, ASessionStartsWithNothingLeftOnTheDisplay)
{
    ChildResult r = run_in_child(
        [&] {
            host_osd_push("left by an earlier session", 600000);
            host_osd_set_status("an earlier status");
            const int code = run_session(rom_path, rom.program, {"--headless"});
            std::printf("osd_shown=%d\n", host_osd_image(nullptr, nullptr, nullptr));
            return code;
        },
        cwd.path(), clean_env());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(child_reported_values(r.out)["osd_shown"], "0") << r.out;
}

TEST_F(SessionRomRun, TheFrameReportAndTheBenchmarkWindowOfAHeadlessRun)
{
    std::vector<std::string> env = clean_env();
    env.insert(env.end(), {"PSX_FRAME_REPORT_MS=1", "PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=10m",
                           "PSX_BENCH_WINDOW=2:6"});
    ChildResult r = run_in_child([&] { return run_session(rom_path, rom.program, {"--headless"}); }, cwd.path(), env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("kivrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='10m'\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("kivrel: runtime perf diagnostics enabled: interval=5000 ms, bench=2:6\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kivrel: frame report every 1 ms\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("kivrel: frames=[0-9]+ elapsed_ms=[0-9]+ fps=[0-9.]+ avg_fps=")))
        << r.out;
    // The window's processor time is the process's own count, so four frames of work never read as none.
    std::smatch bench;
    ASSERT_TRUE(std::regex_search(r.out, bench,
                                  std::regex("\\[BENCH\\] window=2:6 frames=4 wall_ms=[0-9.]+ cpu_ms=([0-9.]+) ")))
        << r.out;
    EXPECT_GT(std::stod(bench[1].str()), 0.0) << r.out;
}

// The determinism self-check on the ROM's own program: the game counts as started when its entry (the
// program's start, named by a game.toml) is dispatched; the first window starts at frame 900.
TEST_F(SessionRomRun, TheSelfCheckReplaysItsWindowsAndPasses)
{
    std::string error;
    ASSERT_TRUE(build_session_rom(&rom, &error, 960)) << error;
    rom_path = dir.write("session_rom_long.bin", rom.rom);
    test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                              gen_session_rom::dispatch_table_count);
    char toml[256];
    std::snprintf(toml, sizeof toml,
                  "[game]\nname = \"Session\"\nexe = \"none.exe\"\nload_address = \"%08X\"\n"
                  "entry_pc = \"%08X\"\ntext_size = \"%zX\"\n[recompiler]\nseeds = \"seeds.toml\"\n",
                  rom.program.base, rom.program.symbol("_start"), (rom.program.bytes.size() + 0xFFF) & ~size_t{0xFFF});
    const std::string text(toml);
    const std::string game = dir.write("game.toml", std::vector<unsigned char>(text.begin(), text.end()));
    const std::string disc = disc_fixture::write_cue_bin(dir, "game");
    // With a fault injected into the first replay's row at span / 2, the second replay reports it as the one
    // cold mismatch, names the part, and the window still passes because replays 2 and 3 agree.
    std::vector<std::string> env = clean_env();
    env.insert(env.end(), {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=4", "PSX_RB_SELFCHECK_FAULT=1"});
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--headless", "--game", game, "--disc", disc});
        },
        cwd.path(), env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck enabled interval=600 span=4 fault=1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 snap boundary=900 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 replay#2 begin pc="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 fault injected idx=2\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 COLD idx=2 parts=ram raw_pc="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=1/4"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("DIVERGE"), std::string::npos) << r.err;
}

TEST_F(SessionRomRun, WithADiscInTheDrive)
{
    std::string disc = disc_fixture::write_cue_bin(dir, "game");
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--headless", "--disc", disc});
        },
        cwd.path(), clean_env());
    EXPECT_NE(r.out.find("kivrel: disc region NTSC-U (serial SLUS-12345)\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("Disc Could Not Be Mounted"), std::string::npos) << r.err;
    expect_a_whole_session(r);

    ChildResult bad = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--headless", "--disc", dir.file("game (Track 1).bin")});
        },
        cwd.path(), clean_env());
    EXPECT_EQ(bad.exit_code, 0) << "a bare BIN is mounted through the sheet that owns it";
}

// A session without a game configuration has no save states, yet the hotkeys that need none still reach
// the host: the toasts, fullscreen, scanlines, the fast-forward speed, the disc tray, the game menu and the
// FPS readout. The save-state slots stay empty, so F7 and F8 answer "closed". The session runs in a new
// program, with the speeds and switches a player's start has, not those earlier tests set in this one.
TEST_F(SessionRomRun, HotkeysThatNeedNoSaveStatesComeWithEverySession)
{
    ChildResult r = run_in_fresh_child(
        [&] {
            const int code = run_session(rom_path, rom.program, {"--headless"});
            const PsxHostActions& a = psx_host_actions();
            std::printf("toast=%d\n", a.toast == host_osd_push);
            std::printf("filled=%d%d%d%d%d\n", a.fullscreen_toggle != nullptr, a.disc_cycle != nullptr,
                        a.open_game_menu != nullptr, a.fps_telemetry_toggle != nullptr,
                        a.fast_forward_multiplier != nullptr);
            std::printf("save_state_slots=%d%d\n", a.savestate_menu_set_open != nullptr, a.rewind_toggle != nullptr);
            const int first = a.scanlines_toggle ? a.scanlines_toggle() : -1;
            const int now = psx_video_get_scanlines(nullptr);
            const int second = a.scanlines_toggle ? a.scanlines_toggle() : -1;
            std::printf("scanlines=%d%d%d%d\n", first, now, second, psx_video_get_scanlines(nullptr));
            std::printf("fast_forward=%.1f\n", a.fast_forward_multiplier ? a.fast_forward_multiplier() : 0.0);
            return code;
        },
        cwd.path(), clean_env());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(v["toast"], "1");
    EXPECT_EQ(v["filled"], "11111");
    EXPECT_EQ(v["save_state_slots"], "00") << "save states need a configured game";
    EXPECT_EQ(v["scanlines"], "1100") << "F6 switches the scanlines on, then off, and says which";
    EXPECT_EQ(v["fast_forward"], "4.0") << "F9 shows the set speed, not \"max\"";
}

TEST_F(SessionRomRun, WindowedRunOnTheOffscreenDriver)
{
    std::vector<std::string> env = clean_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--renderer", "software"});
        },
        cwd.path(), env);
    EXPECT_EQ(r.out.find("headless frontend"), std::string::npos);
    expect_a_whole_session(r);
    EXPECT_EQ(child_reported_values(r.out)["gl_presents"], "0") << "the software renderer presented";
}

// A key bound to cross in the launcher, as its window captures it, and saved before the game starts:
// the session that follows reads the launcher's files, and that key held in the game's window presses
// cross, and nothing else, in the pad word the guest reads through the serial port.
TEST_F(SessionRomRun, AKeyBoundInTheLauncherPressesCrossInThePadWordTheGuestReads)
{
    constexpr i32 k_cross = 6;  // the launcher's input number
    constexpr i32 k_scancode_k = SDL_SCANCODE_K;
    SavedExeSideFile keybinds("keybinds.ini"), input("input.ini"), config("config.ini");
    {
        TrenloLauncherCGameInfo info{};
        info.platform_name = "PLAYSTATION";
        info.max_players = 2;
        info.per_player_sources = 1;
        auto model = std::make_unique<LauncherModel>();
        LauncherModel* m = model.get();
        launcher_model_init(m, nullptr, &info, nullptr);
        launcher_binds_load(m, config.path.c_str(), keybinds.path.c_str());
        m->config_player = 0;
        launcher_model_begin_capture(m, k_cross);
        launcher_model_set_captured_key(m, k_scancode_k);
        launcher_binds_set_button(m, 1, k_cross, m->settings.player_keys[0][k_cross]);
        launcher_model_cancel_capture(m);
        launcher_binds_prepare_psx_launch(m, nullptr, 0);
        ASSERT_FALSE(m->binds_write_failed);
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
    }
    ASSERT_TRUE(std::filesystem::exists(keybinds.path));
    ASSERT_TRUE(std::filesystem::exists(input.path));

    std::vector<std::string> env = clean_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("KV_SESSION_HOLD_KEY=" + std::to_string(k_scancode_k));
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--renderer", "software"});
        },
        cwd.path(), env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(v["result_frames"], "8") << r.out;
    const std::string log = v["pad_log"];
    ASSERT_EQ(log.size(), 8u * 5 - 1) << r.out;
    EXPECT_EQ(log.substr(7 * 5), "BFFF") << log << ": the last frame reads cross pressed (active low), nothing else";
    for (size_t at = 0; at < log.size(); at += 5)
        EXPECT_TRUE(log.substr(at, 4) == "FFFF" || log.substr(at, 4) == "BFFF")
            << log << ": before the key nothing, then cross alone";
}

// The default renderer in a window: the OpenGL renderer sets up on the game window and presents VRAM.
TEST_F(SessionRomRun, WindowedOpenGlRunOnTheOffscreenDriver)
{
    std::vector<std::string> env = clean_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--renderer", "opengl"});
        },
        cwd.path(), env);
    EXPECT_NE(r.out.find("kivrel: GL GPU pipeline ready (internal scale "), std::string::npos) << r.out;
    expect_a_whole_session(r, false);
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_NE(v["gl_presents"], "0");
    EXPECT_EQ(v["gl_vram_presents"], v["gl_presents"]) << "every present showed the display area of VRAM";
}

// The same with the high-resolution window: VRAM at 1x, the displayed columns in a window tile at the
// requested scale, which every present shows.
TEST_F(SessionRomRun, WindowedOpenGlRunThroughTheHighResolutionWindow)
{
    std::vector<std::string> env = clean_env();
    env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "PSX_GL_HIRES_WINDOW=1", "PSX_INTERNAL_RESOLUTION=720p"});
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--renderer", "opengl"});
        },
        cwd.path(), env);
    EXPECT_NE(r.out.find("keeping VRAM at 1x and the displayed area at 3x (high-resolution window)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kivrel: GL high-resolution window x=[0,320) at 3x"), std::string::npos) << r.out;
    expect_a_whole_session(r, false);
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_NE(v["gl_presents"], "0");
    EXPECT_EQ(v["gl_vram_presents"], v["gl_presents"]);
}

// A driver without OpenGL: the run says so once and finishes on the software renderer.
TEST_F(SessionRomRun, WindowedRunWithoutOpenGlFallsBackToSoftware)
{
    std::vector<std::string> env = clean_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("MESA_GL_VERSION_OVERRIDE=3.0");
    ChildResult r = run_in_child(
        [&] {
            return run_session(rom_path, rom.program, {"--renderer", "opengl"});
        },
        cwd.path(), env);
    const size_t first = r.out.find("kivrel: GL context creation failed (");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("kivrel: GL", first + 1), std::string::npos) << "one line: " << r.out;
    expect_a_whole_session(r);
    EXPECT_EQ(child_reported_values(r.out)["gl_presents"], "0");
}

std::vector<u16> read_vram_dump(const std::string& path)
{
    const std::string bytes = test_read_file(path);
    std::vector<u16> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
}

// The hidden OpenGL validation: the renderer draws the session on a hidden window's context, and its
// teardown leaves the card's VRAM in the CPU mirror. The last frame equals the software run's, the
// Gouraud triangle within three steps a channel (the card interpolates on the triangle's plane and
// rounds, the software renderer along edges and rows and truncates).
TEST_F(SessionRomRun, HiddenOpenGlRunDrawsTheSessionOnTheCard)
{
    std::vector<std::string> env = clean_env();
    env.push_back("KV_SESSION_VRAM_OUT=" + cwd.file("software.vram"));
    ChildResult sw = run_in_child([&] { return run_session(rom_path, rom.program, {"--headless"}); }, cwd.path(), env);
    expect_a_whole_session(sw);
    env.back() = "KV_SESSION_VRAM_OUT=" + cwd.file("opengl.vram");
    env.push_back("SDL_VIDEODRIVER=offscreen");
    ChildResult gl =
        run_in_child([&] { return run_session(rom_path, rom.program, {"--headless-opengl"}); }, cwd.path(), env);
    EXPECT_NE(gl.out.find("kivrel: GL GPU pipeline ready (internal scale "), std::string::npos) << gl.out << gl.err;
    EXPECT_NE(gl.out.find("kivrel: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n"),
              std::string::npos)
        << gl.out;
    expect_a_whole_session(gl, false);
    const std::vector<u16> a = read_vram_dump(cwd.file("software.vram")), b = read_vram_dump(cwd.file("opengl.vram"));
    ASSERT_EQ(a.size(), size_t{1024 * 512});
    ASSERT_EQ(b.size(), a.size());
    int gouraud_differences = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const u16 p = a[y * 1024 + x], q = b[y * 1024 + x];
            const bool gouraud = x >= 200 && x <= 300 && y >= 20 && y <= 100;  // the scene's Gouraud triangle
            if (!gouraud) {
                ASSERT_EQ(p, q) << x << ", " << y;
                continue;
            }
            gouraud_differences += p != q;
            for (int k = 0; k < 15; k += 5)
                ASSERT_LE(std::abs(((p >> k) & 31) - ((q >> k) & 31)), 3) << x << ", " << y;
        }
    }
    EXPECT_GT(gouraud_differences, 0) << "the card drew it, not the software renderer";
}

TEST_F(SessionRomRun, RefusedHiddenContextEndsTheRun)
{
    std::vector<std::string> env = clean_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("MESA_GL_VERSION_OVERRIDE=3.0");
    ChildResult r =
        run_in_child([&] { return run_session(rom_path, rom.program, {"--headless-opengl"}); }, cwd.path(), env);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("kivrel: GL context creation failed ("), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kivrel: hidden OpenGL validation unavailable; refusing fallback\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("tty: session rom: start"), std::string::npos) << "the guest never ran";
}

// The same test program runs this case again as the child of an X server of its own, with a window on it
// (KV_SESSION_ROM_WINDOW set); the outer run checks what it reported.
TEST_F(SessionRomRun, WindowedRunUnderXvfb)
{
    if (const char* outer_rom = std::getenv("KV_SESSION_ROM_WINDOW")) {
        int code = run_session(outer_rom, rom.program, {"--renderer", "software"});
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    ChildResult r = run_this_test_under_xvfb(cwd.path(), [&] {
        std::vector<std::string> env = clean_env();
        env.push_back("KV_SESSION_ROM_WINDOW=" + rom_path);
        env.push_back("SDL_VIDEODRIVER");
        return env;
    }());
    expect_a_whole_session(r);
}

// The same window on an X server with each renderer, at 1x and without smoothing: the OpenGL run presents
// path-0 records, and the screenshot the debug server asks for at the fourth frame equals the software
// run's shot of it. The
// Gouraud triangle may differ by three steps a channel (the card interpolates on the triangle's plane,
// the software renderer along edges); the moving triangle is left out, as the shot may catch another
// of its frames.
TEST_F(SessionRomRun, WindowedOpenGlShotMatchesTheSoftwareShotUnderXvfb)
{
    if (const char* outer_rom = std::getenv("KV_SESSION_ROM_GL_WINDOW")) {
        const char* renderer = std::getenv("KV_SESSION_ROM_RENDERER");
        int code = run_session(outer_rom, rom.program,
                               {"--renderer", renderer, "--memcard-dir", std::getenv("KV_SESSION_ROM_CARDS")});
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    auto run_under_xvfb = [&](const char* renderer, const std::string& cards) {
        return run_this_test_under_xvfb(cwd.path(), [&] {
            std::vector<std::string> env = clean_env();
            env.push_back("KV_SESSION_ROM_GL_WINDOW=" + rom_path);
            env.push_back(std::string("KV_SESSION_ROM_RENDERER=") + renderer);
            env.push_back("KV_SESSION_ROM_CARDS=" + cards);
            env.push_back("KV_SESSION_SHOT_AT=4");
            env.push_back("KV_SESSION_NEAREST=1");
            env.push_back("PSX_INTERNAL_RESOLUTION=native");
            env.push_back("SDL_VIDEODRIVER");
            return env;
        }());
    };
    const std::string sw_cards = cwd.file("software_cards"), gl_cards = cwd.file("opengl_cards");
    const ChildResult sw = run_under_xvfb("software", sw_cards);
    expect_a_whole_session(sw);
    const ChildResult gl = run_under_xvfb("opengl", gl_cards);
    EXPECT_NE(gl.out.find("kivrel: GL GPU pipeline ready (internal scale 1x"), std::string::npos) << gl.out;
    expect_a_whole_session(gl, false);
    std::map<std::string, std::string> v = child_reported_values(gl.out);
    EXPECT_NE(v["gl_presents"], "0");
    EXPECT_EQ(v["gl_vram_presents"], v["gl_presents"]) << "frames are VRAM presents";

    int sw_w = 0, sw_h = 0, gl_w = 0, gl_h = 0, n = 0;
    u8* a = stbi_load((sw_cards + "/screenshots/session.png").c_str(), &sw_w, &sw_h, &n, 3);
    u8* b = stbi_load((gl_cards + "/screenshots/session.png").c_str(), &gl_w, &gl_h, &n, 3);
    ASSERT_NE(a, nullptr) << "the software run's shot";
    ASSERT_NE(b, nullptr) << "the OpenGL run's shot";
    ASSERT_EQ(gl_w, sw_w) << "the same window";
    ASSERT_EQ(gl_h, sw_h);
    // The 4:3 picture of the 320 x 240 display fills the window's height. The two presents may place an
    // edge between colours one window pixel apart (each rounds its own scaling), so a pixel matches when
    // one of its neighbours in the other shot has its colour; the Gouraud triangle within three steps.
    const double k = sw_h / 240.0;
    const int dx = static_cast<int>((sw_w - 320 * k) / 2);
    auto at = [&](const u8* img, int x, int y, int c) {
        x = std::clamp(x, 0, sw_w - 1), y = std::clamp(y, 0, sw_h - 1);
        return static_cast<int>(img[(static_cast<size_t>(y) * sw_w + x) * 3 + c]);
    };
    int compared = 0;
    for (int y = 0; y < sw_h; ++y) {
        for (int x = 0; x < sw_w; ++x) {
            const double px = (x - dx) / k, py = y / k;
            if (px >= 30 && px < 40 + 16 * 8 + 70 && py >= 30 && py <= 210)
                continue;  // the moving triangle
            const bool gouraud = px >= 195 && px <= 305 && py >= 15 && py <= 105;
            int best = 1 << 20;
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    int worst = 0;
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(at(a, x, y, c) - at(b, x + ox, y + oy, c)));
                    best = std::min(best, worst);
                }
            ASSERT_LE(best, gouraud ? 3 * 8 + 7 : 0)
                << x << ", " << y << " of " << sw_w << " x " << sw_h << ": software " << at(a, x, y, 0) << " "
                << at(a, x, y, 1) << " " << at(a, x, y, 2) << ", OpenGL " << at(b, x, y, 0) << " " << at(b, x, y, 1)
                << " " << at(b, x, y, 2);
            ++compared;
        }
    }
    EXPECT_GT(compared, sw_w * sw_h / 2);
    stbi_image_free(a);
    stbi_image_free(b);
}

namespace {

// What an X server shows of the session's window while it runs: the first title that carries the FPS
// readout and the icon's size, found with the X utilities by a thread beside the session.
struct XWindowWatch {
    std::string title, icon;
    std::atomic<bool> stop{false};

    static std::string run(const char* program, const std::vector<std::string>& args)
    {
        std::string out;
        platform_run_capture(program, args, &out, 1 << 20);
        return out;
    }
    void watch()
    {
        static const std::regex window_re("(0x[0-9a-f]+) \"([^\"]*\\[Game [^\"]*)\"");
        while (!stop && title.empty()) {
            const std::string tree = run("xwininfo", {"-root", "-tree"});
            std::smatch m;
            if (std::regex_search(tree, m, window_re)) {
                title = m[2];
                const std::string prop =
                    run("xprop", {"-notype", "-id", m[1], "-f", "_NET_WM_ICON", "32c", "=$0,$1", "_NET_WM_ICON"});
                const size_t eq = prop.find("_NET_WM_ICON=");
                icon = eq == std::string::npos ? "none" : prop.substr(eq + 13, prop.find('\n', eq) - eq - 13);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

}  // namespace

// The FPS readout of the real program on an X server: after a second the title carries the game's rate,
// the standard error its "[FPS]" lines, and the window its icon. The run lasts three seconds so that a
// watcher slowed by a loaded machine still sees the window after its first readout. As above, the case runs itself again
// on an X server of its own (KV_SESSION_ROM_FPS set) and the outer run checks its report.
TEST_F(SessionRomRun, FpsReadoutAndWindowIconUnderXvfb)
{
    if (std::getenv("KV_SESSION_ROM_FPS")) {
        SessionRom longer;
        std::string error;
        if (!build_session_rom(&longer, &error, 180))
            _exit(3);
        const std::string path = dir.write("session_rom_long.bin", longer.rom);
        test_register_rom_backend(longer.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
        XWindowWatch watch;
        std::thread watcher([&watch] { watch.watch(); });
        int code = run_session(path, longer.program, {"--window-title", "FPS Test"});
        watch.stop = true;
        watcher.join();
        std::printf("seen_title=%s\nseen_icon=%s\n", watch.title.c_str(), watch.icon.c_str());
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed() || platform_find_program("xwininfo").empty() ||
        platform_find_program("xprop").empty())
        GTEST_SKIP() << "Xvfb or the X utilities are not installed";
    std::vector<std::string> env = clean_env();
    env.insert(env.end(), {"KV_SESSION_ROM_FPS=1", "PSX_FPS_TELEMETRY=1", "SDL_VIDEODRIVER"});
    ChildResult r = run_this_test_under_xvfb(cwd.path(), env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(v["result_frames"], "180");
    std::smatch title;
    ASSERT_TRUE(std::regex_search(r.out, title, std::regex("seen_title=([^\n]*)\n"))) << r.out;
    v["seen_title"] = title[1];
    EXPECT_TRUE(
        std::regex_match(v["seen_title"], std::regex("FPS Test  \\[Game [0-9]+ fps [0-9]+\\.[0-9][0-9]x\\]"
                                                     " \\[Present [0-9.]+ fps, [0-9]+ hitch, max [0-9]+ ms\\]")))
        << v["seen_title"];
    EXPECT_EQ(v["seen_icon"], "64,64") << "the installed icon is set on the window";
    EXPECT_NE(r.err.find("[FPS] game: "), std::string::npos) << r.err;
}

// The toolchain ships the contract alone: its include folder holds the headers of runtime/include/ and
// nothing else (no runtime/ folder) but the toolchain's own code-generation hash, so a module built with
// it, as the test below builds one, compiles against the contract only, and a module that reached for
// another runtime header would fail to build.
TEST(OverlayToolchain, ItsIncludeFolderIsTheContractAlone)
{
    namespace fs = std::filesystem;
    std::set<std::string> shipped, contract;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KV_TOOLCHAIN_DIR) / "include")) {
        EXPECT_TRUE(e.is_regular_file()) << e.path() << " is not a header of the contract";
        shipped.insert(e.path().filename().string());
    }
    for (const fs::directory_entry& e : fs::directory_iterator(KV_CONTRACT_DIR))
        if (e.path().extension() == ".h")
            contract.insert(e.path().filename().string());
    EXPECT_FALSE(contract.empty());
    contract.insert("overlay_codegen_hash.h");
    EXPECT_EQ(shipped, contract);
}

// The session ROM as a user's own BIOS: carrying the CRC-32 of a known retail row (not SCPH-1001, whose
// image arms bus guards), it has no compiled back end, so a packaged program builds a BIOS module from
// it with the installed toolchain and a profile of the tests' own, caches it and runs the guest in the
// module's code; the next run loads the cached module and never starts the builder.
TEST_F(SessionRomRun, AUsersOwnBiosIsBuiltIntoACachedModuleAndRunFromIt)
{
    namespace fs = std::filesystem;
    forge_crc32_tail(rom.rom, 0x8D8CB7E4);  // SCPH-5501
    const std::string own_rom = dir.write("own_bios.bin", rom.rom);
    const fs::path pkg = fs::path(dir.path()) / "package";
    fs::create_directories(pkg);
    fs::copy_file(KV_PROGRAM_PATH, pkg / "Kelvarion");
    fs::copy(KV_TOOLCHAIN_DIR, pkg / "overlay_toolchain", fs::copy_options::recursive);
    const std::string cached = (pkg / "cache/bios/linux-x64/bm3_1bf58ed4_f0/SCPH5501_8D8CB7E4.so").string();

    auto run = [&] {
        return run_in_child(
            [&] {
                std::string text;
                auto collect = [](void* ctx, const char* data, size_t n) {
                    static_cast<std::string*>(ctx)->append(data, n);
                };
                int code = platform_run_streaming((pkg / "Kelvarion").string(),
                                                  {"Kelvarion", "--bios", own_rom, "--no-launcher", "--headless"},
                                                  collect, &text);
                std::fputs(text.c_str(), stdout);
                return code;
            },
            cwd.path(), clean_env());
    };

    // The installed toolchain has no profile for a retail row.
    ChildResult unprofiled = run();
    EXPECT_EQ(unprofiled.exit_code, 1) << unprofiled.out;
    EXPECT_NE(unprofiled.out.find("error: no profile for SCPH5501\n"), std::string::npos) << unprofiled.out;
    // The dialog's text is the builder's own reason, and what the player can do.
    EXPECT_NE(unprofiled.out.find("BIOS Not Prepared: Could not build a backend for this BIOS: no profile for SCPH5501 "
                                  "(bios_module_build.py exited 3)\n\nThe builder's output is in this program's log"),
              std::string::npos)
        << unprofiled.out;
    EXPECT_NE(unprofiled.out.find("Preparing your BIOS: "), std::string::npos) << unprofiled.out;
    EXPECT_FALSE(fs::exists(cached));
    // Known to fail with this toolchain and profile: the next run does not announce the build again.
    ChildResult again = run();
    EXPECT_EQ(again.exit_code, 1) << again.out;
    EXPECT_EQ(again.out.find("Preparing your BIOS: "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Could not build a backend for this BIOS: no profile for SCPH5501"), std::string::npos)
        << again.out;

    fs::copy_file(guest_program_dir() + "/session_rom_stub.sym",
                  pkg / "overlay_toolchain/bios_profiles/session_rom_stub.sym");
    test_write_file((pkg / "overlay_toolchain/bios_profiles/SCPH5501.toml").string(),
                    "[program]\nname = \"Session ROM\"\nid = \"SCPH-5501\"\nrom = \"own_bios.bin\"\n"
                    "load_address = \"BFC00000\"\ntext_size = \"80000\"\n[recompiler]\n"
                    "seeds = \"session_rom_stub.sym\"\n");

    ChildResult first = run();
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("psx_bios_module: building SCPH5501 backend from " + own_rom +
                             " with gcc (one-time; this can take a while)\n"),
              std::string::npos)
        << first.out;
    for (const char* step : {"dump: ", "emit: ", "compile: ", "self-check: ", "PSX_BIOS_MODULE_PUBLISHED "})
        EXPECT_NE(first.out.find(step), std::string::npos) << step;
    EXPECT_NE(first.out.find("psx_bios_module: loaded " + cached + " (SCPH-5501, CRC 8D8CB7E4)\n"), std::string::npos);
    EXPECT_NE(first.out.find("image=SCPH-5501\n"), std::string::npos) << "the module's back end is active";
    EXPECT_NE(first.out.find("kivrel runtime: executing from PC=0xBFC00000\n"), std::string::npos);
    EXPECT_NE(first.out.find("tty: session rom: done\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("kivrel runtime: execution completed, PC=0x00000000\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(cached));

    ChildResult second = run();
    ASSERT_EQ(second.exit_code, 0) << second.out;
    EXPECT_EQ(second.out.find("building"), std::string::npos) << "the builder never starts: " << second.out;
    EXPECT_NE(second.out.find("psx_bios_module: loaded " + cached), std::string::npos);
    EXPECT_NE(second.out.find("tty: session rom: done\n"), std::string::npos);
}

}  // namespace KV_TEST_FILE

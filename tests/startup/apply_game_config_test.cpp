/*
 * Feeds small game.toml texts to apply_game_config and checks what lands in the StartupRun record,
 * in process-wide globals and on the two output streams. The fixture puts the state into a known
 * condition, writes the text to a folder, runs the apply pass with output captured and returns
 * both texts. A test can therefore apply several configurations in a row and see how a later one
 * replaces an earlier one, or set an environment variable in between to see which source wins. The
 * tests near the end call the text image guard, the boot file name parser and the RAM reader
 * directly, without a game.toml.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/game_config_fixture.h"
#include "config/overlay_config_hash.h"
#include "core/bus.h"
#include "core/clock_scale.h"
#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "core/sha256.h"
#include "execution/game_text.h"
#include "execution/idle_skip.h"
#include "execution/vsync_shortcut.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "startup/apply_game_config.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "support/disc_fixture.h"
#include "support/machine.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"
#include "widescreen/ws_config.h"

namespace KV_TEST_FILE {

namespace {

// The overlay floor, the text start and the rewind hotkey are globals that outlive a test, so
// SetUp gives them known values each time. The environment variables are cleared too, because one
// set in the shell that runs the tests could override game.toml and change the results.
struct ApplyGameConfig : testing::Test {
    void SetUp() override
    {
        for (const char* name : {"PSX_IDLE_SKIP", "PSX_IDLE_SKIP_EXT", "PSX_GCS_BATCH", "PSX_GUEST_CYCLE_SCALE",
                                 "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT", "PSX_LANG"})
            env.set(name, nullptr);
        // Starting from zero lets a test tell a value written by the apply pass from one left
        // behind by an earlier test.
        g_overlay_region_floor = 0;
        g_text_image_lo = 0;
        // A value distinct from 1001, which is what binding button a produces; the hotkey test
        // looks for 1272 again when nothing was bound.
        input_settings().hotkey_pad_rewind = 1272;
    }

    // Applies game.toml text; the lines it printed to standard output and standard error.
    bool apply(const std::string& text, std::string* out = nullptr, std::string* err = nullptr)
    {
        // A fresh record keeps fields such as exit_code or the overlay worker's settings from
        // surviving an earlier apply in the same test.
        run = StartupRun();
        run.game_config_path = folder.write(text).string();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = apply_game_config(run);
        // Both captures are ended whether or not the caller wants the text, because googletest
        // allows one capturer per stream at a time and aborts when a second is started. The
        // results are assigned, not appended, so a reused string holds the last apply's output
        // alone.
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (out)
            *out = o;
        if (err)
            *err = e;
        return ok;
    }

    // Members are built in this order and destroyed in reverse, so records exists before SetUp
    // touches the globals and outlives the environment, the folder and the run record.
    SavedRunRecords records;
    ScopedEnv env;
    GameFolder folder;
    StartupRun run;
};

// game_extra is placed before the [recompiler] header, so its keys belong to [game]. tables comes
// after that header and must open with a header of its own, or its keys would land in
// [recompiler].
std::string game_toml(const std::string& game_extra, const std::string& tables = "")
{
    return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nregion = \"NTSC-U\"\nexe = \"MAIN.EXE\"\n"
           "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"40000\"\nstack_base = \"801FFFF0\"\n" +
           game_extra + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

}  // namespace

TEST_F(ApplyGameConfig, AFaultEndsTheRunWithTheLoadersText)
{
    std::string err;
    // A number where a string is expected is enough to refuse the file.
    EXPECT_FALSE(apply("[game]\nname = 3\n", nullptr, &err));
    EXPECT_EQ(run.exit_code, 1);
    // rfind with a start position of 0 can match at the very beginning alone, so this pins the
    // prefix and leaves the wording that follows it free.
    EXPECT_EQ(err.rfind("kivrel: failed to load --game " + run.game_config_path + ": ", 0), 0u) << err;

    // The helper writes a file on each call, so a path that does not exist has to be set up by
    // hand.
    run = StartupRun();
    run.game_config_path = folder.root.string() + "/missing.toml";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_game_config(run));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kivrel: failed to load --game " + run.game_config_path), std::string::npos) << err;
}

TEST_F(ApplyGameConfig, IdentityDiscsAndPerDiscSerials)
{
    std::string out;
    ASSERT_TRUE(apply(game_toml("players = 2\ndiscs = [\"Disc1.cue\", \"disc1.bin\", \"Disc2.cue\"]\n"
                                "disc_serials = [\"SLUS-00001\", \"SLUS-00002\"]\ndisc_crc = \"1234ABCD\"\n",
                                "[runtime]\nwindow_title = \"My Window\"\n[audio]\nbuffer_ms = 90\n"),
                      &out));
    EXPECT_EQ(run.run_game_name, "Test Game");
    EXPECT_EQ(run.run_game_id, "SLUS-00001");
    EXPECT_EQ(run.run_game_region, "NTSC-U");
    EXPECT_EQ(run.run_players, 2);
    EXPECT_TRUE(run.run_disc_crc_known);
    // disc_crc is given as hexadecimal digits without a prefix.
    EXPECT_EQ(run.run_disc_crc, 0x1234ABCDu);
    EXPECT_EQ(run.run_audio_buffer_ms, 90);
    ASSERT_EQ(run.run_disc_roster.size(), 3u);
    EXPECT_EQ(run.run_disc_path, run.run_disc_roster[0]) << "the first disc is the run's disc";
    EXPECT_EQ(run.run_window_title, "My Window");
    // The size is checked before the lookup below, since indexing a map with a missing key would
    // add that key and change the count.
    ASSERT_EQ(g_disc_serials.size(), 1u) << "only the positions both lists have; the same stem shares one key";
    EXPECT_EQ(g_disc_serials["DISC1"], "SLUS-00002") << "a later disc with the same stem wins";
    EXPECT_NE(out.find("kivrel: loaded game config " + run.game_config_path + " (Test Game, SLUS-00001)\n"),
              std::string::npos)
        << out;
    // Two players in the [game] table leave the offline pad count at 1; the two numbers are kept
    // apart.
    EXPECT_EQ(input_settings().offline_pad_count, 1);
}

// The first apply fills the netplay settings. The second gives two viewport keys alone, and its
// checks show that the cue requirement, the width sites and content negotiation do not carry over
// from the first.
TEST_F(ApplyGameConfig, NetplayTableReachesTheDiscExpectationFingerprintsAndViewport)
{
    ASSERT_TRUE(
        apply(game_toml("discs = [\"Disc1.cue\", \"Disc2.cue\", \"Disc3.cue\"]\n",
                        "[netplay]\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0\n"
                        "required_disc_fp = \"ABC\"\nrequired_disc_fps = [\"F1\", \"\"]\n"
                        "local_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"21:9\"\n"
                        "local_viewport_renderer = \"projection\"\nlocal_viewport_width_sites = [\"80012340\"]\n"
                        "content_negotiation = true\n")));
    EXPECT_TRUE(g_netplay_disc_expect.require_cue);
    EXPECT_EQ(g_netplay_disc_expect.required_tracks, 3);
    // A lead-out of 0 still counts as a requirement because the key is present; the separate flag
    // records that, so the number 0 does not have to mean "not given".
    EXPECT_TRUE(g_netplay_disc_expect.has_required_leadout);
    // Fingerprints are folded to lower case: ABC is kept as abc, and F1 further down as f1.
    EXPECT_EQ(g_netplay_disc_expect.required_disc_fp, "abc");
    ASSERT_EQ(g_disc_netplay_fps.size(), 1u) << "an empty fingerprint and a disc without one get no entry";
    EXPECT_EQ(g_disc_netplay_fps["DISC1"], "f1");
    EXPECT_EQ(g_netplay_local_viewport, 1);
    // The aspect is stored as a code, not as a ratio: 21:9 gives 2 here and fixed gives 4 in the
    // second apply.
    EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
    EXPECT_EQ(g_netplay_local_viewport_projection, 1);
    EXPECT_EQ(ws_local_viewport_native, 0) << "a projection renderer turns native-wide local viewports off";
    EXPECT_TRUE(psx_ws_is_local_viewport_width_site(0x80012340));
    EXPECT_TRUE(g_netplay_content_negotiation);

    ASSERT_TRUE(
        apply(game_toml("", "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"fixed\"\n")));
    EXPECT_EQ(g_netplay_local_viewport_aspect, 4);
    // Without local_viewport_renderer the projection renderer is not selected, so native-wide
    // viewports are on again after the first apply had turned them off.
    EXPECT_EQ(ws_local_viewport_native, 1);
    EXPECT_FALSE(psx_ws_is_local_viewport_width_site(0x80012340));
    EXPECT_FALSE(g_netplay_content_negotiation);
    EXPECT_FALSE(g_netplay_disc_expect.require_cue);
}

// Several settings are stored both in a live field and in a title_ field, and the game.toml value
// must reach both. Fractions become integers on the way: a supersample of 1.5 is stored as 1500
// thousandths.
TEST_F(ApplyGameConfig, VideoValuesAndTheTitlesOwnDefaults)
{
    ASSERT_TRUE(apply(game_toml("", "[video]\nsupersampling = 2\ninternal_resolution = \"auto\"\n"
                                    "renderer = \"software\"\naspect_ratio = \"16:9\"\nscanlines = true\n"
                                    "scanline_strength = 0.25\ncrt_filter = \"crt\"\nsupersample = 1.5\n"
                                    "window_width = 1600\nvsync = \"off\"\n[audio]\nspu_hq = true\n")));
    EXPECT_EQ(video_state().video_scale, 2);
    EXPECT_EQ(g_session_video.title_scale, 2);
    // The word auto is stored as the negative marker -2, which cannot be mistaken for a scale
    // factor such as the 2 above.
    EXPECT_EQ(g_session_video.video_internal_res, -2);
    EXPECT_EQ(g_session_video.title_resolution[0], -2);
    EXPECT_EQ(g_session_video.video_dynres, 1) << "automatic resolution means dynamic resolution";
    EXPECT_EQ(g_session_video.title_resolution[1], 1);
    EXPECT_EQ(g_session_video.video_renderer, 0);
    EXPECT_EQ(video_state().video_aspect_num, 16);
    EXPECT_EQ(video_state().video_aspect_den, 9);
    EXPECT_EQ(g_session_video.video_ss_milli, 1500);
    EXPECT_EQ(g_session_video.title_ss_milli, 1500);
    EXPECT_EQ(g_session_video.video_win_w, 1600);
    EXPECT_EQ(video_state().video_vsync, 0);
    // The look settings are compared in the order title_look holds them; the 25 is
    // scanline_strength 0.25 in hundredths.
    const i32 look[7] = {1, 1, 25, 1, 0, 0, 1};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(g_session_video.title_look[i], look[i]) << "look member " << i;
}

// An unknown button does not fail the load: the second apply still succeeds, prints a line that
// names both words and leaves the existing hotkey alone.
TEST_F(ApplyGameConfig, DirectShortcutBindsItsPadHotkey)
{
    ASSERT_TRUE(apply(game_toml("", "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"a\"\n")));
    EXPECT_EQ(input_settings().hotkey_pad_rewind, 1001) << "1000 + the mask of button 0";
    EXPECT_EQ(g_session_video.title_direct_shortcut, 0);
    EXPECT_EQ(g_session_video.title_direct_button, 0);

    // The first apply left 1001 here, so the starting value is put back to make an unwanted
    // binding visible.
    input_settings().hotkey_pad_rewind = 1272;
    std::string err;
    ASSERT_TRUE(apply(game_toml("", "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"wheel\"\n"),
                      nullptr, &err));
    EXPECT_NE(err.find("kivrel: [controller] direct_shortcut 'rewind' / button 'wheel' not recognised; ignored\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(input_settings().hotkey_pad_rewind, 1272) << "nothing is bound";
}

// One deadzone key feeds two fields: 5000 goes to the global deadzone and to player one's. Without
// the key the two differ, with -1 for the global one and 3277 for player one.
TEST_F(ApplyGameConfig, ControllerValues)
{
    ASSERT_TRUE(apply(game_toml("", "[controller]\np1_mode = \"digital\"\np1_device = \"gamepad\"\ndeadzone = 5000\n"
                                    "lock_mode = true\nmultitap_analog = false\nmultitap = false\n")));
    EXPECT_EQ(run.run_p1_mode, 2);
    EXPECT_EQ(run.title_p1_mode, 2);
    EXPECT_EQ(run.run_p1_device, "gamepad");
    EXPECT_EQ(run.run_global_deadzone, 5000);
    EXPECT_EQ(run.run_p1_deadzone, 5000);
    EXPECT_TRUE(run.run_lock_mode);
    EXPECT_FALSE(run.run_multitap_analog);
    EXPECT_FALSE(run.run_multitap);

    ASSERT_TRUE(apply(game_toml("")));
    EXPECT_EQ(run.run_p1_mode, 1) << "defaults without a [controller] table";
    EXPECT_EQ(run.run_p1_device, "keyboard");
    EXPECT_EQ(run.run_global_deadzone, -1);
    EXPECT_EQ(run.run_p1_deadzone, 3277);
}

// The floor is the end of the game's text as a physical address: 0x80010000 without its segment
// bits is 0x10000, and adding the text size 0x40000 gives 0x50000. PSX_OVERLAY_REGION_FLOOR
// replaces that result unless its value is too low.
TEST_F(ApplyGameConfig, OverlayRegionFloorFromTheTextAndItsOverrides)
{
    std::string out;
    ASSERT_TRUE(apply(game_toml(""), &out));  // load 0x80010000, text 0x40000
    EXPECT_EQ(g_overlay_region_floor, 0x50000u);
    EXPECT_EQ(g_text_image_lo, 0u) << "0x10000 is below the lowest text start that counts";
    EXPECT_NE(out.find("kivrel: overlay_region_floor = 0x50000 (game text end), text_image_lo = 0x00000\n"),
              std::string::npos)
        << out;

    std::string shifted = game_toml("");
    // The replaced text is 32 characters long: two quoted addresses of 10 each, a newline and the
    // 11 characters of "entry_pc = ". The count has to follow if that part of game_toml is edited,
    // or the TOML around it is damaged.
    shifted.replace(shifted.find("\"80010000\"\nentry_pc = \"80010000\""), 32, "\"80018000\"\nentry_pc = \"80018000\"");
    ASSERT_TRUE(apply(shifted));
    EXPECT_EQ(g_text_image_lo, 0x18000u);

    env.set("PSX_OVERLAY_REGION_FLOOR", "0x8000");
    ASSERT_TRUE(apply(game_toml("")));
    EXPECT_EQ(g_overlay_region_floor, 0x50000u) << "a floor below 0x10000 is ignored";
    env.set("PSX_OVERLAY_REGION_FLOOR", "0x90000");
    ASSERT_TRUE(apply(game_toml("")));
    EXPECT_EQ(g_overlay_region_floor, 0x90000u);
}

// With the overlay cache on, the worker gets the runtime table's overlay settings, the project root and
// the code-generation hash of the very record that was loaded; with it off it gets nothing.
TEST_F(ApplyGameConfig, TheOverlayCacheFillsTheWorkersSettings)
{
    // sprite_anchor_addr is needed here because the loader refuses sprite_tag_funcs without it.
    const std::string tables = "[runtime]\noverlay_cache = true\noverlay_native_block = [\"80012340\", \"80056780\"]\n"
                               "overlay_backend = \"tcc\"\noverlay_autocompile_cmd = \"make overlays\"\n"
                               "overlay_capture_history = true\noverlay_capture_persist_dir = \"history\"\n"
                               "[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"80020000\"\n";
    std::string err;
    ASSERT_TRUE(apply(game_toml("", tables), nullptr, &err)) << err;
    EXPECT_TRUE(run.run_overlay_cache);
    // This refers into run, and apply assigns a new record to run, so the values have to be
    // checked before the next apply replaces them.
    const OverlayWorkerSettings& w = run.overlay_worker;
    EXPECT_EQ(w.project_root, run.project_root);
    EXPECT_EQ(w.game_id, "SLUS-00001");
    EXPECT_EQ(w.native_block, (std::vector<u32>{0x80012340, 0x80056780}));
    EXPECT_EQ(w.backend, "tcc");
    EXPECT_TRUE(w.has_compile_cmd);
    EXPECT_EQ(w.compile_cmd, "make overlays");
    // Choosing the tcc backend does not fill in its own compile command; overlay_autocompile_cmd
    // sets the general one alone.
    EXPECT_FALSE(w.has_compile_cmd_tcc);
    EXPECT_TRUE(w.capture_history);
    EXPECT_EQ(w.capture_persist_dir, "history");
    // The expected hash comes from loading the same file a second time, so the check holds for
    // whichever fields the hash function reads, without a literal to keep up to date.
    EXPECT_EQ(w.config_hash, KivrelV4::overlay_codegen_config_hash(KivrelV4::load_game_config(run.game_config_path)));
    EXPECT_NE(w.config_hash, 0xC15C8ED0u) << "the sprite tag list is part of the hash";
    EXPECT_FALSE(w.exe_dir.empty());

    ASSERT_TRUE(apply(game_toml("")));
    EXPECT_FALSE(run.run_overlay_cache);
    EXPECT_TRUE(run.overlay_worker.game_id.empty());
}

// An environment override wins over game.toml only when it is usable: 0 and x leave the configured
// 3 in place, while 5 replaces it.
TEST_F(ApplyGameConfig, GuestCycleScaleAndItsOverride)
{
    std::string err;
    ASSERT_TRUE(apply(game_toml("", "[timing]\nguest_cycle_scale = 3\n"), nullptr, &err));
    EXPECT_EQ(psx_guest_cycle_scale_config(), 3u);
    // The scale is also kept as a reciprocal with 16 fraction bits: 65536 / 3 rounded down is
    // 21845, or 0x5555.
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x5555u);
    EXPECT_NE(err.find("[timing] guest_cycle_scale 3 (instructions charge 1/3 of their guest cycles; "
                       "VBlank/timers/CD/SPU/DMA unchanged)\n"),
              std::string::npos)
        << err;
    for (const char* ignored : {"0", "x"}) {
        env.set("PSX_GUEST_CYCLE_SCALE", ignored);
        ASSERT_TRUE(apply(game_toml("", "[timing]\nguest_cycle_scale = 3\n")));
        EXPECT_EQ(psx_guest_cycle_scale_config(), 3u) << ignored;
    }
    env.set("PSX_GUEST_CYCLE_SCALE", "5");
    ASSERT_TRUE(apply(game_toml("", "[timing]\nguest_cycle_scale = 3\n")));
    EXPECT_EQ(psx_guest_cycle_scale_config(), 5u);
    // The variable has to go first, as it would otherwise decide this apply too and hide the
    // default.
    env.set("PSX_GUEST_CYCLE_SCALE", nullptr);
    ASSERT_TRUE(apply(game_toml("")));
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "the next game's default is 1:1";
}

// The environment can turn off what game.toml turns on, and the printed line then names the
// override as the cause.
TEST_F(ApplyGameConfig, IdleSkipFollowsTheEnvironmentOverGameToml)
{
    std::string out;
    ASSERT_TRUE(apply(game_toml("", "[runtime]\nidle_skip = true\n"), &out));
    EXPECT_EQ(g_idle_skip_enabled, 1);
    EXPECT_NE(out.find("kivrel: idle_skip enabled\n"), std::string::npos) << out;
    env.set("PSX_IDLE_SKIP", "0");
    ASSERT_TRUE(apply(game_toml("", "[runtime]\nidle_skip = true\n"), &out));
    EXPECT_EQ(g_idle_skip_enabled, 0);
    EXPECT_NE(out.find("kivrel: idle_skip disabled (environment override)\n"), std::string::npos) << out;
}

// The "calls" counter of the shortcut's statistics.
unsigned long long vsync_calls(std::string* stats = nullptr)
{
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    if (stats)
        *stats = json;
    const char* p = std::strstr(json, "\"calls\":");
    // 8 is the length of the key with its two quotes and the colon, which puts the number parser
    // right behind it.
    return p ? std::strtoull(p + 8, nullptr, 10) : 0;
}

TEST_F(ApplyGameConfig, AVsyncQueryTableArmsTheShortcutAndItsPollingSites)
{
    ASSERT_TRUE(apply(game_toml("", "[load_accel.vsync_query]\nfunc = \"80012000\"\ncounter_addr = \"80090010\"\n"
                                    "gpustat_ptr_addr = \"80090000\"\ntimer1_ptr_addr = \"80090004\"\n"
                                    "timer1_cache_addr = \"80090008\"\nevent_horizon_sites = [\"80013000\"]\n"
                                    "event_horizon_extra_sites = [\"80014000\", \"80014008\"]\n"
                                    "event_horizon_any = true\n")));
    CPUState cpu{};
    // gpr[4] is a0, the register that carries the first argument in the MIPS calling convention.
    cpu.gpr[4] = 0;  // VSync(0): the routine itself runs
    // The counter may already stand above zero from earlier calls in this process, so the check
    // uses the difference.
    const unsigned long long before = vsync_calls();
    // A result of 0 leaves the call to the guest routine, yet the attempt is counted, and that
    // count is how the test sees that the address was accepted.
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0x80012000), 0);
    std::string stats;
    EXPECT_EQ(vsync_calls(&stats), before + 1) << "armed for the routine";
    EXPECT_NE(stats.find("\"horizon_any\":1,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"extra_horizon_sites\":2,"), std::string::npos) << stats;
    // The shortcut's state is global, so the test sets its addresses back to zero. The any-site
    // flag has a setter of its own and needs a second call.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    psx_vsync_query_hle_set_horizon_any(0);
}

// Without compiled text the booted program's own words are the reference.
TEST(TextImageGuard, ProgramFileThenDiscThenWarning)
{
    // A copy of the current tables with an image size of 0 stands for a build without compiled
    // text, which makes the guard turn to the program file and then to the disc.
    PsxGameTextTables no_text = psx_game_text_tables()[0];
    no_text.image_size = 0;
    psx_game_text_set_tables(&no_text);
    TempDir dir;
    // 2048 bytes of header and 16 bytes of text: loaded at 0x80010000, the text ends just before
    // 0x80010010.
    std::vector<unsigned char> exe(2048 + 16, 0x11);
    std::string program = dir.write("MAIN.EXE", exe);
    testing::internal::CaptureStdout();
    arm_text_image_guard(program, 0x80010000, "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "kivrel: text image guard armed (0x80010000..0x80010010, local EXE)\n");
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);

    // A program file of exactly the header's size holds no text: the disc's boot file is used.
    std::string header_only = dir.write("HEADER.EXE", std::vector<unsigned char>(2048, 0));
    std::string iso = disc_fixture::write_iso(dir);
    testing::internal::CaptureStdout();
    arm_text_image_guard(header_only, 0x80010000, iso);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(", disc SLUS_123.45)\n"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    arm_text_image_guard("", 0x80010000, "");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "kivrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
                   "dispatch will be conservative\n");
    // The checks in this test are EXPECT, not ASSERT, so a failed one still reaches this line and
    // the local tables do not stay in use for later tests.
    psx_game_text_set_tables(nullptr);
}

// Tables that carry the words their functions were compiled from make those words the reference, whatever
// the booted program holds, and the booted program is reported as matching them or not by its whole file.
TEST(TextImageGuard, CompiledTextIsTheReferenceAndTheBootedProgramIsComparedWithIt)
{
    TempDir dir;
    std::vector<unsigned char> exe(2048 + 16, 0x22);
    const std::string same = dir.write("SAME.EXE", exe);
    std::vector<unsigned char> other_bytes = exe;
    other_bytes.back() = 0x23;  // one byte of text differs
    const std::string other = dir.write("OTHER.EXE", other_bytes);
    std::vector<unsigned char> header_only_bytes(exe.begin(), exe.begin() + 2048);  // the header alone
    const std::string header_only = dir.write("HEADER.EXE", header_only_bytes);

    static const u8 words[16] = {0x05, 0x00, 0x08, 0x24, 0x08, 0x00, 0xE0, 0x03};
    u8 digest[32];
    // The digest and the CRC cover the whole file, header included. The file's text is 0x22
    // throughout, unlike the compiled words, so the first case can match through these file
    // checksums and not through the text itself.
    psx_sha256_compute(exe.data(), exe.size(), digest);
    const std::string sha = psx_digest_hex(digest, sizeof digest);
    PsxGameTextTables tables = psx_game_text_tables()[0];
    tables.image = words;
    tables.image_lo = 0x80010000;
    tables.image_size = sizeof words;
    tables.image_crc32 = crc32_compute(exe.data(), exe.size());
    // The table borrows the string's buffer, so sha must stay alive and unchanged while the tables
    // are in use.
    tables.image_sha256 = sha.c_str();
    psx_game_text_set_tables(&tables);
    // There is no fixture here to reset these globals, and arming the guard writes to them, so
    // they are saved now and put back at the end.
    const u32 saved_text_lo = g_text_image_lo, saved_floor = g_overlay_region_floor;

    const std::string armed = "kivrel: text image guard armed (0x80010000..0x80010010, compiled text)\n";
    const std::string runs_interpreted = "; its code runs in the interpreter where its words differ from the "
                                         "compiled text\n";
    // Each row gives a program path, a disc path and the second line expected for them. The first
    // line is the same for all rows, since the compiled text is the reference whatever was booted.
    struct Case {
        const char* name;
        std::string program;
        std::string disc;
        std::string second_line;
    };
    const Case cases[] = {
        {"the same file", same, "", "kivrel: the booted program (local EXE) matches the compiled text\n"},
        {"one byte differs", other, "",
         "kivrel: the booted program (local EXE) differs from the compiled text" + runs_interpreted},
        {"the disc's boot file", header_only, disc_fixture::write_iso(dir),
         "kivrel: the booted program (disc SLUS_123.45) differs from the compiled text" + runs_interpreted},
        {"no program at all", "", "",
         "kivrel: no booted program found (no local EXE, no disc boot EXE) to compare with the compiled text\n"},
    };
    CPUState cpu{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine is booted anew for each row because the loop body stores over the text and
        // blesses a patch, which must not reach the next row.
        test_machine_boot(&cpu, dir);
        testing::internal::CaptureStdout();
        arm_text_image_guard(c.program, 0x80010000, c.disc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), armed + c.second_line);
        // The reference bounds are physical addresses with an exclusive end: 0x10000 plus 16 bytes
        // is 0x10010.
        EXPECT_EQ(g_text_ref_lo, 0x10000u);
        EXPECT_EQ(g_text_ref_hi, 0x10010u);
        EXPECT_EQ(g_text_image_lo, 0x10000u) << "the text window is the compiled text's";
        // The floor may lie higher than the end of the compiled text, but must not cut into it.
        EXPECT_GE(g_overlay_region_floor, 0x10010u);
        // Guest stores are compared with the reference: the compiled words leave the text intact, the
        // program's own words do not.
        const u32 range[2] = {0x80010000, sizeof words};
        // Writes the 16 bytes as four little-endian words; the range above holds a start address
        // and a length in bytes, and the 1 passed below is the number of such pairs.
        for (u32 i = 0; i < sizeof words; i += 4)
            psx_write_word(0x80010000 + i, psx_load_le32(words + i));
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(range, 1), 1) << "the compiled words are the reference";
        // The program files are filled with 0x22, so this is their word at 0x80010004. One
        // differing word is enough to make the whole range unfit for native code.
        psx_write_word(0x80010004, 0x22222222);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(range, 1), 0) << "the program's words are not";
        // A blessed patch goes into the reference, a copy, never into the tables' words.
        const u8 patch[4] = {0x22, 0x22, 0x22, 0x22};
        dirty_ram_text_bless(0x80010004, patch, sizeof patch);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(range, 1), 1) << "the patch is blessed";
        // words[4] is the first byte of the word at 0x80010004, the place just patched; it would
        // read 0x22 if the patch had reached the table.
        EXPECT_EQ(words[4], 0x08) << "the compiled words are as they were";
    }
    psx_game_text_set_tables(nullptr);
    g_text_image_lo = saved_text_lo;
    g_overlay_region_floor = saved_floor;
}

// The result is the bare file name: the device, the directories with either kind of slash and the
// ;1 version suffix are dropped. The BOOT key matches in either case, the name keeps its own case,
// and a text without the key gives an empty string.
TEST(TextImageGuard, BootFileNameFromSystemCnf)
{
    EXPECT_EQ(boot_file_from_system_cnf("BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\n"), "SLUS_123.45");
    EXPECT_EQ(boot_file_from_system_cnf("boot=CDROM:\\\\DIR\\MAIN.EXE;1"), "MAIN.EXE");
    EXPECT_EQ(boot_file_from_system_cnf("BOOT = cdrom:/game/run.exe"), "run.exe");
    EXPECT_EQ(boot_file_from_system_cnf("nothing here"), "");
}

TEST(GuestCycleScaleGate, RamReaderCombinesLittleEndianBytesAndWraps)
{
    TempDir dir;
    std::string bios = dir.write("bios.bin", std::vector<unsigned char>(512 * 1024, 0));
    // The size request is cleared before memory_init so that one from an earlier test does not
    // decide the RAM size. The wrap check then uses the size really in effect, not an assumed one.
    psx_ram_reset_size_request();
    memory_init(bios.c_str());
    u32 bytes = memory_get_ram_bytes();
    ram[0x100] = 0x78;
    ram[0x101] = 0x56;
    ram[0x102] = 0x34;
    ram[0x103] = 0x12;
    // The lowest address holds the least significant byte: 78 56 34 12 reads as 0x12345678, and
    // two bytes from 0x101 read as 0x3456. A width of 0 reads nothing and gives 0.
    EXPECT_EQ(gcs_gate_read_ram(0x100, 4), 0x12345678u);
    EXPECT_EQ(gcs_gate_read_ram(0x101, 2), 0x3456u);
    EXPECT_EQ(gcs_gate_read_ram(0x100 + bytes, 1), 0x78u) << "addresses reduce modulo the RAM size";
    EXPECT_EQ(gcs_gate_read_ram(0x100, 0), 0u);
}

}  // namespace KV_TEST_FILE

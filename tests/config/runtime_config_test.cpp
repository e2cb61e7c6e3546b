/*
 * Checks how the runtime tables of game.toml, from [runtime] and [video] to [timing] and
 * [controller], turn into a RuntimeConfig. Each row is a piece of TOML text; with_tables puts it
 * after the required tables, and GameFolder either loads it or gives back the error message. One
 * table of rows pins the messages for refused values, another the stored form of accepted ones.
 * The last two tests cover the old single warm route with its warning on stderr, and psx_ir_parse,
 * which is called directly without a file.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/game_config_fixture.h"
#include "config/video_table.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

namespace {

// game.toml with the given runtime tables after the required ones.
std::string with_tables(const std::string& tables) { return minimal_game_toml() + tables; }

// Builds a TOML array of the integers 0 to n - 1, so repeat_lbas(3) gives [0, 1, 2] and 0 gives
// []. The refusal table asks for 65 entries, one more than a route's lbas may hold.
std::string repeat_lbas(int n)
{
    std::string s = "[";
    for (int i = 0; i < n; i++)
        s += (i ? ", " : "") + std::to_string(i);
    return s + "]";
}

// Builds a [timing] table with n gate predicates that differ in address only. Each address is a
// valid one, so the count alone decides: gates(8) is accepted with all eight stored, and gates(9)
// is refused.
std::string gates(int n)
{
    std::string s = "[timing]\nguest_cycle_scale_gate = [";
    // Addresses step by 4 from 0x80000000 to stay aligned for the default size of 4. They are
    // written in decimal, 2147483648 and then 2147483652, which TOML reads as the same integers as
    // the hex form.
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : "") + "{ addr = " + std::to_string(0x80000000u + 4u * i) + ", value = 1 }";
    return s + "]\n";
}

}  // namespace

// One message per refused value; each names its table and key.
TEST(RuntimeTables, EachRefusedValueGivesItsMessage)
{
    // Many numeric rows sit one step outside a limit, such as 0 and 4097 for 1..4096. The region
    // floor is checked after its segment prefix is taken off: 0x8000FFFF is 0xFFFF physical, one
    // below 0x10000, and 0x00800000 is one above 0x7FFFFF. Routes count as duplicates when the arm
    // LBA and the first LBA agree, so [1, 2] and [1, 3] under arm 5 clash. A route from the single
    // [runtime.warm_cd_route] table takes part too, yet entry numbers count the array alone: its
    // first entry is still entry 0.
    struct Case {
        std::string tables;
        // Compared in full, so a reworded message needs its row changed as well. Some messages
        // show the value in another form than the file does: the controller text Analog comes back
        // as analog. Others quote it unchanged, as with Sharp, which is refused although sharp is
        // a listed fmv_filter.
        const char* message;
    } cases[] = {
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ncontroller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\ninstant_max_per_frame = 4097\n", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -5\nlbas = [1]\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -5"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = []\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = " + repeat_lbas(65) + "\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1, 2147483648]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1]\ninstant_max_per_frame = 0\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1, 2]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1, 3]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 5 / first LBA 1"},
        {"[runtime.warm_cd_route]\narm_lba = 5\nlbas = [1]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 5 / first LBA 1"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:captures\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"/captures\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = '\\captures'\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = 0x8000FFFF\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x8000FFFF"},
        {"[runtime]\noverlay_region_floor = 0x00800000\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x00800000"},
        {"[runtime]\noverlay_region_floor = 4294967296\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 4294967296"},
        {"[runtime]\nidle_skip_store_counter_sites = [\"q\"]\n",
         "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'q' (no hex digits)"},

        {"[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
        {"[video]\ndepth24_trailing_margin = 65\n", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\ninternal_resolution = 1\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
         "display, auto, or a number of lines"},
        {"[video]\ninternal_resolution = 8641\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, "
         "8k, display, auto, or a number of lines"},
        {"[video]\ninternal_resolution = 1080.0\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, "
         "5k, 8k, display, auto, or a number of lines"},
        {"[video]\ndynamic_resolution_min = \"auto\"\n",
         "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, "
         "4k, 5k, 8k, display, or a number of lines"},
        {"[video]\nresolution_reference_lines = 119\n",
         "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nmatch_display_max_lines = 239\n",
         "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"[video]\nsupersample_disable_at_lines = 239\n",
         "[video] supersample_disable_at_lines must be 0 or 240..8640: 239"},
        {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
        {"[video]\nantialiasing_mode = \"msaa\"\n",
         "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": msaa"},
        {"[video]\nbloom = -0.1\n", "[video] bloom out of range (0.0..2.0): -0.1"},
        {"[video]\nsupersample = 4.01\n", "[video] supersample out of range (1.0..4.0): 4.01"},
        {"[video]\nsupersample = 0.5\n", "[video] supersample out of range (1.0..4.0): 0.5"},
        {"[video]\ntexture_filtering = \"trilinear\"\n",
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": trilinear"},
        {"[video]\nfmv_filter = \"Sharp\"\n",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": Sharp"},
        {"[video]\nrenderer = \"OpenGL\"\n", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ntexture_lod = \"on\"\n", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"[video]\nanisotropic_filtering = 17\n", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\ndithering = \"Scaled\"\n", "[video] dithering must be \"on\", \"fine\" or \"off\": Scaled"},
        {"[video]\npgxp_seam = \"narrow\"\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\ncrt_filter = \"pvm\"\n",
         "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_generation_method = \"warp\"\n",
         "[video] frame_generation_method must be \"redraw\"|\"reprojection\": warp"},
        {"[video]\nvsync = \"fast\"\n",
         "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": fast"},
        {"[video]\nframe_interpolation_fps = 89\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -1\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"5:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than "
         "32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},

        {"[tolvesk_timing]\nextra_late = 61\n", "[tolvesk_timing] extra_late out of range (0..60): 61"},
        {"[tolvesk_timing]\nextra_early = -1\n", "[tolvesk_timing] extra_early out of range (0..60): -1"},
        {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {gates(9), "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[timing]\nguest_cycle_scale_gate = { addr = 0x800A0002, value = 1 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = { addr = 0x800A0000, size = 3, value = 1 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = { addr = 0x1F800000, value = 1 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = { addr = 0x800A0000, value = 1, mask = -1 }\n",
         "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
        {"[controller]\ndefault_mode = \"hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
         "Use \"analog\" or \"digital\" here."},
        {"[controller]\ndirect_shortcut = \"rewind\"\n", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"L3\"\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone = -1\n", "[controller] anti_deadzone out of range (0..32767): -1"},
    };
    GameFolder g;
    // EXPECT rather than ASSERT lets the loop go on after a wrong message, and the streamed TOML
    // text shows which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(g.error(with_tables(c.tables)), c.message) << c.tables;
}

// Values at the edges of their ranges, and the spellings each key accepts.
TEST(RuntimeTables, AcceptedValuesAndHowTheyAreStored)
{
    // Rows show where the stored value differs from the text. supersample is kept in thousandths,
    // so 2 becomes 2000 and 4.0 becomes 4000. auto is stored as -2, which no line count can equal.
    // scanline_strength is clamped instead of refused: 3.0 gives 1.0 and -1 gives 0.0. An aspect
    // ratio is not reduced, so 32:18 stays 32 and 18. The region floor keeps its segment prefix
    // although its range is checked on the physical address.
    struct Case {
        std::string tables;
        // Gets the runtime part of the loaded config and checks just the fields its row is about.
        // In the pad rows 1 stands for analog and 2 for digital: default_analog = false sets both
        // players to 2, then p1_mode moves player one to 1. default_mode in turn overrides
        // p1_analog.
        std::function<void(const RuntimeConfig&)> check;
    } cases[] = {
        {"[runtime]\ndebug_port = 0\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.has_debug_port && r.debug_port == 0); }},
        {"[runtime]\ninstant_max_per_frame = 4096\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.instant_max_per_frame, 4096u); }},
        {"[runtime]\noverlay_region_floor = 2147549184\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_region_floor, 0x80010000u); }},
        {"[runtime]\noverlay_region_floor = \"0xA07F0000\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_region_floor, 0xA07F0000u); }},
        {"[runtime]\noverlay_capture_persist_dir = \"./x\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "./x"); }},
        {"[runtime]\noverlay_capture_persist_dir = \".../a//b\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_capture_persist_dir, ".../a//b"); }},
        {"[runtime]\noverlay_autocompile_cmd = \"\"\n",
         [](const RuntimeConfig& r) { EXPECT_FALSE(r.has_overlay_autocompile_cmd); }},
        {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [2]\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.warm_cd_routes.size(), 2u) << "same arm, other first LBA"; }},
        {"[video]\ninternal_resolution = 1080\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 1080); }},
        {"[video]\ninternal_resolution = \"1080P\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 1080); }},
        {"[video]\ninternal_resolution = \"1080\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 1080); }},
        {"[video]\ninternal_resolution = 2\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 2); }},
        {"[video]\ninternal_resolution = \"auto\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, -2); }},
        {"[video]\nmatch_display_max_lines = 0\nsupersample_disable_at_lines = 240\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.supersample_disable_at_lines, 240); }},
        {"[video]\nsupersample = 2\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.supersample, 2000); }},
        {"[video]\nsupersample = 4.0\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.supersample, 4000); }},
        {"[video]\nbloom = 0\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.bloom, 0.0f); }},
        {"[video]\ndithering = \"scaled\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.dithering, 1); }},
        {"[video]\nvsync = \"vsync\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.vsync, 1); }},
        {"[video]\nvsync = \"immediate\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.vsync, 0); }},
        {"[video]\nvsync = \"vrr\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.vsync, 2); }},
        {"[video]\nscanline_strength = 3.0\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.scanline_strength, 1.0); }},
        {"[video]\nscanline_strength = -1\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.scanline_strength, 0.0); }},
        {"[video]\nframe_interpolation_fps = 90\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.frame_interpolation_fps, 90); }},
        {"[video]\naspect_ratio = \" 16:9\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.aspect_ratio_w, 16); }},
        {"[video]\naspect_ratio = \"32:18\"\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.aspect_ratio_w == 32 && r.aspect_ratio_h == 18); }},
        {"[video]\nfov_scale = 2.0\npost_shader = \"\"\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.post_shader.empty()); }},
        {"[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n",
         [](const RuntimeConfig& r) { EXPECT_EQ(r.language, "de"); }},
        {"[localization]\nlanguages = [ {code = \"en\", label = \"English\"}, {code = \"fr\"}, {label = \"x\"}, {code = \"\"} ]\n",
         [](const RuntimeConfig& r) {
             // Four entries are given and two stay: the one without a code and the one with an
             // empty code are dropped without an error. ASSERT stops here on a wrong size, since
             // the next line reads index 1.
             ASSERT_EQ(r.languages.size(), 2u);
             // The entry for fr has no label, so its code is used as the label too.
             EXPECT_EQ(r.languages[1], (RuntimeConfig::LanguageOption{"fr", "fr"}));
         }},
        {"[localization]\nlanguages = \"en\"\n", [](const RuntimeConfig& r) { EXPECT_TRUE(r.languages.empty()); }},
        {"[tolvesk_timing]\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.has_tolvesk_timing && r.tolvesk_mode == "stock"); }},
        {"[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gate = { addr = 0x800A0000, value = 1 }\n",
         [](const RuntimeConfig& r) {
             EXPECT_EQ(r.guest_cycle_scale, 64);
             // A single inline table, without array brackets, is taken as a list of one predicate.
             ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
             // The row gives address and value alone. Size is filled in as 4 and mask as
             // 0xFFFFFFFF, which covers the full 32 bits.
             EXPECT_EQ(r.guest_cycle_scale_gate[0],
                       (RuntimeConfig::GuestCycleScaleGatePred{0x800A0000, 4, 0xFFFFFFFF, 1}));
         }},
        {"[timing]\n[timing.guest_cycle_scale_gate]\naddr = 0xA0001000\nvalue = 2\n",
         [](const RuntimeConfig& r) {
             // The address 0xA0001000 is accepted as well, so main RAM may be named through the
             // KSEG1 prefix and not just through 0x80000000.
             EXPECT_EQ(r.guest_cycle_scale_gate.size(), 1u) << "a sub-table is one predicate";
         }},
        {gates(8), [](const RuntimeConfig& r) { EXPECT_EQ(r.guest_cycle_scale_gate.size(), 8u); }},
        {"[timing]\nguest_cycle_scale_gate = []\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.guest_cycle_scale_gate.empty()); }},
        {"[controller]\ndefault_analog = false\np1_mode = \"analog\"\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.p1_mode == 1 && r.p2_mode == 2 && r.has_pad_modes); }},
        {"[controller]\np1_analog = true\ndefault_mode = \"digital\"\n",
         [](const RuntimeConfig& r) { EXPECT_TRUE(r.p1_mode == 2 && r.p2_mode == 2) << "default_mode comes later"; }},
        {"[controller]\ndefault_mode = \"Digital\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.p2_mode, 2); }},
        {"[controller]\ndefault_mode = \"dualshock\"\n", [](const RuntimeConfig& r) { EXPECT_EQ(r.p1_mode, 1); }},
        {"[controller]\ndirect_shortcut_button = \"L3\"\n",
         [](const RuntimeConfig& r) {
             // The two keys are not treated alike: a shortcut without its button is an error,
             // while a button without a shortcut is dropped and leaves both texts empty.
             EXPECT_TRUE(r.direct_shortcut.empty() && r.direct_shortcut_button.empty())
                 << "ignored without direct_shortcut";
         }},
    };
    GameFolder g;
    for (const Case& c : cases) {
        // Many checks have no message of their own, so the trace adds the TOML text to a failure
        // inside them.
        SCOPED_TRACE(c.tables);
        // If loading a row throws, catching it here turns that into a failure of this row and lets
        // the later ones run.
        try {
            c.check(g.load(with_tables(c.tables)).runtime);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The old [runtime.warm_cd_route] table and the newer array may be used together. The single route
// becomes the first element, the array's routes are added to it, and the user is told once.
TEST(RuntimeTables, DeprecatedSingleWarmRouteComesFirstWithOneWarning)
{
    GameFolder g;
    // Capturing has to begin before the load, which is where the warning is printed.
    testing::internal::CaptureStderr();
    GameConfig c = g.load(with_tables("[runtime.warm_cd_route]\narm_lba = 9\nlbas = [9]\n"
                                      "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\n"
                                      "[[runtime.warm_cd_routes]]\narm_lba = 2\nlbas = [2]\n"));
    std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text proves that the warning comes once and that the load prints nothing
    // else there.
    EXPECT_EQ(err, "kivrel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(c.runtime.warm_cd_routes.size(), 3u);
    EXPECT_EQ(c.runtime.warm_cd_routes[0].arm_lba, 9);
    // The route names no limit of its own and gets 32.
    EXPECT_EQ(c.runtime.warm_cd_routes[0].instant_max_per_frame, 32u);
}

// Exercises psx_ir_parse on its own. Preset names match in any letter case, plain digits are read
// as a number of lines, and the function returns false for everything else in the table. The
// output is written on success only, so a caller's old value survives a bad text.
TEST(RuntimeTables, InternalResolutionTexts)
{
    // display is stored as -1, a code and not a line count. Leading zeros are allowed, so 0240
    // gives 240, but leading blanks are not. A trailing p belongs to the preset names and doesn't
    // work for other heights, which is why 540p fails. 8641 is one above the top of the range. 1
    // is refused as a number, though native gives 1, and 99999999999 does not fit in 32 bits at
    // all.
    struct Case {
        const char* text;
        bool ok;
        i32 lines;
    } cases[] = {
        {"native", true, 1}, {"4K", true, 2160},  {"NATIVE", true, 1}, {"Display", true, -1}, {"8k", true, 4320},
        {"720", true, 720},  {"0240", true, 240}, {"540p", false, 0},  {" 720", false, 0},    {"8641", false, 0},
        {"0", false, 0},     {"1", false, 0},     {"-5", false, 0},    {"", false, 0},        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no row expects: if a failed parse wrote to it, the comparison below would
        // show that.
        i32 lines = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &lines), c.ok) << c.text;
        EXPECT_EQ(lines, c.ok ? c.lines : 12345) << c.text;
    }
    i32 lines = 7;
    EXPECT_FALSE(psx_ir_parse(nullptr, &lines));
    // Nine matches the names listed in the error message: native, 720p, 1080p, 1440p, 4k, 5k, 8k,
    // display and auto.
    EXPECT_EQ(k_psx_ir_preset_count, 9);
    // Display is the eighth preset, index 7, so inserting one before it breaks this line. STREQ
    // compares the characters; EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(k_psx_ir_presets[7].label, "Match display");
}

}  // namespace KV_TEST_FILE

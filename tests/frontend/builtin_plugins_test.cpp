// The built-in plug-ins: the parsers of their option texts, each activation with the options a package
// gives it, and a live option change with no front end to apply it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mods/running_plan.h"
#include "core/memory.h"
#include "devices/pgxp.h"
#include "frontend/present/builtin_plugins.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/host_enh.h"
#include "mods/mod_activation.h"
#include "mods/mod_options.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

namespace {

// The parsers share one signature, so one table covers them. Unknown text gives the parser's own
// fallback: -1 for named choices, 50 for strength and rewind depth, 15 for the rewind interval.
// For the resolution it is 0, because -1 and -2 already stand for "display" and "auto".
TEST(BuiltinPluginParsers, OptionTextsFallBackToTheirDefaults)
{
    using Parser = i32 (*)(const char*);
    const struct {
        Parser parse;
        const char* text;
        i32 expected;
        const char* rule;
    } cases[] = {
        {psx_host_enh_parse_screen_kind, "crt", 1, ""},
        {psx_host_enh_parse_screen_kind, "composite", 2, ""},
        {psx_host_enh_parse_screen_kind, "trinitron", 3, ""},
        {psx_host_enh_parse_screen_kind, "CRT", -1, "texts are exact"},
        {psx_host_enh_parse_screen_kind, nullptr, -1, "null is no preference"},
        {psx_host_enh_parse_tristate, "on", 1, ""},
        {psx_host_enh_parse_tristate, "off", 0, ""},
        {psx_host_enh_parse_tristate, "true", -1, "a tristate is on or off"},
        {psx_host_enh_parse_strength, "0", 50, "0 percent is no strength"},
        {psx_host_enh_parse_strength, "101", 50, "above 100 percent"},
        {psx_host_enh_parse_strength, "100", 100, ""},
        {psx_host_enh_parse_strength, "1", 1, ""},
        {psx_host_enh_parse_strength, "", 50, "empty"},
        {psx_host_enh_parse_strength, "70%", 50, "trailing characters"},
        {psx_host_enh_parse_strength, nullptr, 50, ""},
        {psx_host_enh_parse_smoothing, "smooth", 1, ""},
        {psx_host_enh_parse_smoothing, "sharp", 0, ""},
        {psx_host_enh_parse_smoothing, "soft", -1, ""},
        {psx_host_enh_parse_texture_filter, "nearest", 0, ""},
        {psx_host_enh_parse_texture_filter, "bilinear", 1, ""},
        {psx_host_enh_parse_texture_filter, "xbr", 3, ""},
        {psx_host_enh_parse_texture_filter, "bicubic", -1, "bicubic is a movie filter only"},
        {psx_host_enh_parse_texture_filter, "sharp", -1, "so is sharp"},
        {psx_host_enh_parse_fmv_filter, "nearest", 0, ""},
        {psx_host_enh_parse_fmv_filter, "bilinear", 1, ""},
        {psx_host_enh_parse_fmv_filter, "sharp", 2, ""},
        {psx_host_enh_parse_fmv_filter, "bicubic", 3, ""},
        {psx_host_enh_parse_fmv_filter, "xbr", -1, "xbr is a texture filter only"},
        {psx_host_enh_parse_rewind_depth, "75", 50, "not a depth the launcher offers"},
        {psx_host_enh_parse_rewind_depth, "200", 200, ""},
        {psx_host_enh_parse_rewind_depth, "100", 100, ""},
        {psx_host_enh_parse_rewind_depth, "100 ", 50, "trailing space"},
        {psx_host_enh_parse_rewind_interval, "15", 15, ""},
        {psx_host_enh_parse_rewind_interval, "2", 15, "not an interval the launcher offers"},
        {psx_host_enh_parse_rewind_interval, "30", 30, "the launcher offers 30 too"},
        {psx_host_enh_parse_rewind_interval, "1", 1, ""},
        {psx_host_enh_parse_rewind_interval, "8", 8, ""},
        {psx_host_enh_parse_rewind_interval, "-8", 15, ""},
        {psx_host_enh_parse_internal_resolution, "1080p", 1080, ""},
        {psx_host_enh_parse_internal_resolution, "4k", 2160, ""},
        {psx_host_enh_parse_internal_resolution, "4K", 0, "keys are lower case; a label is no key"},
        {psx_host_enh_parse_internal_resolution, "display", -1, ""},
        {psx_host_enh_parse_internal_resolution, "auto", -2, ""},
        {psx_host_enh_parse_internal_resolution, "default", 0, ""},
        {psx_host_enh_parse_internal_resolution, "720", 0, "a line count is no key"},
        {psx_host_enh_parse_internal_resolution, nullptr, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parse(c.text), c.expected) << (c.text ? c.text : "(null)") << " " << c.rule;

    // Here the caller supplies the fallback. 4294967296 is 2^32 and would wrap to 0 in a u32, so
    // it has to be rejected as too large. 2048 passes: an upper limit is the business of whoever
    // uses the count.
    const struct {
        const char* text;
        u32 fallback, expected;
    } counts[] = {{"8x", 4, 4}, {"0", 4, 4},       {"16", 4, 16},        {"", 32, 32},
                  {"-2", 4, 4}, {"2048", 4, 2048}, {"4294967296", 4, 4}, {nullptr, 32, 32}};
    for (const auto& c : counts)
        EXPECT_EQ(psx_builtin_parse_count(c.text, c.fallback), c.expected) << (c.text ? c.text : "(null)");
}

// The plug-ins of a plan whose options come from the live values; a test plug-in of each package takes
// every change, so the values stay for the built-in activations to read.
class BuiltinPlugins : public testing::Test {
protected:
    void SetUp() override
    {
        running_plan_start();
        psx_host_enh_reset();
        // With no applier installed, a live change has nobody to carry it out, which is the
        // starting point the last test relies on.
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        // -1 marks a setting that no plug-in has touched; the tests compare against it to see a
        // refusal or a withdrawn value.
        g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
        // Returning 1 reports the change as taken, the result that activate() asserts for each
        // option it sets.
        psx_mod_register_option_changed_plugin("kv.test.takes", [](const char*, const char*) { return 1; });
    }
    void TearDown() override
    {
        psx_host_enh_reset();
        // The PGXP request has its own query, pgxp_mod_requested, and is withdrawn here by its own
        // call.
        pgxp_mod_request(0, 0, 0);
        running_plan_end();
    }
    void plugin(const std::string& id, const std::string& package, const std::string& feature)
    {
        running_plan_add_plugin(id, package, feature);
    }
    // Options of the package's feature, then the built-in plug-in's activation.
    void activate(const std::string& id, const std::string& package, const std::string& feature,
                  const std::vector<std::pair<const char*, const char*>>& options)
    {
        // The built-in plug-in must not be in the plan while the options are set. It would be
        // asked about each change itself, and with no applier the answer can be 0, which fails the
        // assertion below.
        mod_runtime_state().plan.plugins.clear();
        plugin("kv.test.takes", package, feature);
        // Drops the options of the previous call. Otherwise an "instant" or "uncapped" set for one
        // case would still hold in the next.
        reset_live_option_overrides();
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // expectations still run and may fail as well.
        for (const auto& [option, value] : options)
            ASSERT_EQ(psx_mod_set_option_live(package.c_str(), feature.c_str(), option, value), 1) << option;
        // Added last, so that plugins.back() below is this plug-in and the scope names its package
        // and feature while the activation reads its options.
        plugin(id, package, feature);
        ASSERT_TRUE(mod_plugin_registered(id)) << id;
        // As activation runs it: the plug-in's own feature is the current one.
        ModPluginCallScope scope(&mod_runtime_state().plan.plugins.back(), nullptr);
        mod_invoke_activation_plugin(id);
    }
};

TEST_F(BuiltinPlugins, EachActivationTurnsItsOptionsIntoTheHostsSettings)
{
    const char* fast = "psx.enhancement.fast-loading";
    // Unusable multipliers fall back to 4, and a granted "uncapped" is stored as 0. Only the exact
    // text "true" grants it: with "yes" the multiplier of 16 counts.
    const struct {
        std::vector<std::pair<const char*, const char*>> options;
        int multiplier;
    } loading[] = {{{{"multiplier", "16"}}, 16},
                   {{{"multiplier", "8x"}}, 4},
                   {{{"multiplier", "0"}}, 4},
                   {{}, 4},
                   {{{"uncapped", "true"}, {"multiplier", "16"}}, 0},
                   {{{"uncapped", "yes"}, {"multiplier", "16"}}, 16},
                   {{{"multiplier", "2000"}}, -1}};  // above the host's limit: it refuses
    for (const auto& c : loading) {
        // Reset in each round, so the refused 2000 shows as -1 and not as the 16 left by the round
        // before.
        g_mod_load_wall_multiplier = -1;
        activate("psx.fast-loading", fast, "fast-loading", c.options);
        EXPECT_EQ(g_mod_load_wall_multiplier, c.multiplier) << c.options.size();
    }

    const char* cd = "psx.enhancement.cd-speed";
    // Instant reading wins over the multiplier given with it: the divisor becomes 0, not 8, and
    // the rate falls back to 32.
    activate("psx.cd-speed", cd, "cd-speed", {{"instant", "true"}, {"multiplier", "8"}});
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 32) << "no budget given";
    activate("psx.cd-speed", cd, "cd-speed", {{"instant", "true"}, {"instant_budget", "64"}});
    EXPECT_EQ(g_mod_disc_instant_rate, 64);
    activate("psx.cd-speed", cd, "cd-speed", {{"multiplier", "8"}});
    EXPECT_EQ(g_mod_disc_speed_divisor, 8);
    // The 64 set by the activation before must not survive once instant reading is no longer asked
    // for.
    EXPECT_EQ(g_mod_disc_instant_rate, -1);

    activate("psx.pgxp", "psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}, {"culling", "false"}});
    int cpu = -1, cull = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
    EXPECT_EQ(cpu, 1);
    EXPECT_EQ(cull, 0);

    // The bezel gets its picture from the plan's resources and not from an option, so the test
    // places one there under the plug-in's package and feature.
    ModResolution::Resource artwork;
    artwork.package = "psx.enhancement.bezel";
    artwork.feature = "bezel";
    artwork.id = "artwork";
    artwork.path = "/art/frame.png";
    mod_runtime_state().plan.resources.push_back(artwork);
    // The video state is shared by the process, so the renderer is saved here and put back after
    // the activation.
    const i32 renderer = video_state().video_renderer;  // artwork asks for the OpenGL renderer
    testing::internal::CaptureStdout();
    activate("psx.bezel", "psx.enhancement.bezel", "bezel", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: mod selected bezel artwork /art/frame.png\n");
    video_state().video_renderer = renderer;
    EXPECT_EQ(video_state().bezel_path, "/art/frame.png");
    // With the resource gone, the second activation has to take the other branch and say that no
    // image is selected.
    mod_runtime_state().plan.resources.clear();
    testing::internal::CaptureStdout();
    activate("psx.bezel", "psx.enhancement.bezel", "bezel", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: bezel artwork enabled with no image selected\n");
    video_state().bezel_path.clear();

    activate("psx.8mb-ram", "psx.enhancement.8mb-ram", "8mb-ram", {});
    // Activation only records the wish for more RAM; the size changes when the request is applied.
    // 0x800000 bytes are 8 MB.
    psx_ram_apply_size_request();
    EXPECT_EQ(g_psx_ram_size, 0x800000u);
    // Resetting the request does not resize anything by itself. The second apply puts the usual
    // size back before other tests use the RAM.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();

    // These five activations add to one set of requests, read once at the end, so this also shows
    // that none wipes out what another asked for.
    activate("psx.crt-filter", "psx.enhancement.crt-filter", "crt-filter",
             {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "101"}});
    activate("psx.image-filtering", "psx.enhancement.image-filtering", "image-filtering",
             {{"smoothing", "sharp"}, {"texture_filtering", "bicubic"}, {"fmv_filtering", "bicubic"}});
    activate("psx.rewind", "psx.feature.rewind", "rewind", {{"buffer", "150"}, {"interval", "30"}});
    activate("psx.internal-resolution", "psx.enhancement.internal-resolution", "internal-resolution",
             {{"resolution", "1440p"}});
    activate("psx.enhanced-audio", "psx.enhancement.enhanced-audio", "enhanced-audio", {});
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_requested, 1);
    EXPECT_EQ(r.screen_kind, 3);
    EXPECT_EQ(r.scanlines, 1);
    // The strength of 101 is out of range and becomes the default of 50, while the valid options
    // beside it are kept.
    EXPECT_EQ(r.scanline_strength, 50);
    EXPECT_EQ(r.image_requested, 1);
    EXPECT_EQ(r.smoothing, 0);
    // The same text "bicubic" went to both filters: it is unknown for textures, hence -1, and is
    // number 3 for movies.
    EXPECT_EQ(r.texture_filter, -1);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.rewind_requested, 1);
    EXPECT_EQ(r.rewind_depth, 150);
    EXPECT_EQ(r.rewind_interval, 30);
    EXPECT_EQ(r.resolution_requested, 1);
    EXPECT_EQ(r.resolution, 1440);
    EXPECT_EQ(r.audio_requested, 1);
}

// Here the built-in plug-ins stand in the plan themselves, without the test plug-in, so each live
// change reaches their own handlers. They are added but not activated: the requests seen below
// come from the changes alone.
TEST_F(BuiltinPlugins, ALiveChangeWithNoApplierUpdatesTheRequestsAndReportsZero)
{
    plugin("psx.crt-filter", "psx.enhancement.crt-filter", "crt-filter");
    plugin("psx.internal-resolution", "psx.enhancement.internal-resolution", "internal-resolution");
    // 0 means that the change was not applied to a running picture, though the request below does
    // hold the new value.
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanline_strength", "100"), 0);
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution", "8k"),
              0);
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_requested, 1) << "the request is made before the applier is asked";
    EXPECT_EQ(r.scanline_strength, 100);
    // No screen model was set, so it stays at -1, no preference, and does not turn into some
    // default model.
    EXPECT_EQ(r.screen_kind, -1);
    EXPECT_EQ(r.resolution_requested, 1);
    EXPECT_EQ(r.resolution, 4320);

    // The applier is a plain function pointer, so the lambda cannot capture; a static vector is
    // still within its reach. It outlives the test, hence the clear before use.
    static std::vector<i32> s_applied;
    s_applied.clear();
    psx_host_enh_set_resolution_applier([](i32 value) {
        s_applied.push_back(value);
        return 1;
    });
    // With an applier present its own result, 1, is handed back, and it receives the parsed value:
    // "720p" arrives as 720.
    EXPECT_EQ(
        psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution", "720p"), 1);
    EXPECT_EQ(s_applied, std::vector<i32>{720});
    // The applier is process-wide, so it is taken out again before another test makes a live
    // change.
    psx_host_enh_set_resolution_applier(nullptr);
}

}  // namespace
}  // namespace KV_TEST_FILE

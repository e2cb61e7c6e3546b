// The settings page's cyclers, setters and labels over the model's settings, and the option lists built
// from them on a scratch copy.
#include "launcher/model_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_rewind.h"

namespace KV_TEST_FILE {

// A null info is allowed and gives a model without a game, which several tests here use for the
// launcher's own defaults.
std::unique_ptr<LauncherModel> model_for(const TrenloLauncherCGameInfo* info)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, info, nullptr);
    return model;
}

// Collects the labels in the order they are visited. The lambda captures nothing, so that it
// converts to a plain function pointer, and the vector reaches it through the user argument.
std::vector<std::string> labels_of(const LauncherModel* m, LauncherCycler cycler, LauncherLabeler labeler, i32* count)
{
    std::vector<std::string> out;
    *count = launcher_model_each_cycle_label(
        m, cycler, labeler,
        [](const char* label, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(label); }, &out);
    return out;
}

TEST(LauncherSettings, OptionListsComeFromAScratchCopy)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    auto m = model_for(&info);
    // The list starts at the current value, so this is set first to make "Off" the opening entry.
    m->settings.fullscreen = 0;
    i32 count = 0;
    EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_fullscreen, launcher_model_fullscreen_label, &count),
              (std::vector<std::string>{"Off", "Borderless", "Exclusive"}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(m->settings.fullscreen, 0) << "the model itself is untouched";
    // Without a cycler there is nothing to step through, so the count is 0.
    EXPECT_EQ(launcher_model_each_cycle_label(
                  m.get(), nullptr, launcher_model_fullscreen_label, [](const char*, void*) {}, nullptr),
              0);

    // Starting at 960 with aspect 1, each height is the width times 9 / 16: 960 gives 540 and 1600
    // gives 900. The list ends once the cycler comes back round to 960.
    m->settings.window_size = 960;
    m->settings.aspect = 1;
    EXPECT_EQ(
        labels_of(m.get(), launcher_model_cycle_window_size, launcher_model_window_size_label, &count),
        (std::vector<std::string>{"960 \xC3\x97 540", "1280 \xC3\x97 720", "1600 \xC3\x97 900", "1920 \xC3\x97 1080"}));
}

TEST(LauncherSettings, WindowHeightFollowsTheAspect)
{
    auto m = model_for(nullptr);
    m->settings.window_size = 1920;
    // For a width of 1920, aspect 1 gives 1920 × 9 / 16 = 1080 and aspect 0 gives 1920 × 3 / 4 =
    // 1440. Aspect 2 works out as 1920 × 9 / 21 = 822.86, and the fraction is dropped.
    const struct {
        i32 aspect;
        const char* label;
    } cases[] = {{1, "1920 \xC3\x97 1080"}, {2, "1920 \xC3\x97 822"}, {0, "1920 \xC3\x97 1440"}};
    for (const auto& c : cases) {
        m->settings.aspect = c.aspect;
        EXPECT_STREQ(launcher_model_window_size_label(m.get()), c.label) << c.aspect;
    }
}

TEST(LauncherSettings, AspectsFollowTheGamesMask)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.aspect_mask = 4;
    auto m = model_for(&info);
    // In the mask, bit n allows aspect n, so 4 allows aspect 2. Aspect 0 needs no bit: the cycle
    // goes 0, 2, 0 and passes over 1.
    m->aspect_mask = 4;
    m->settings.aspect = 0;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect, 2);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect, 0);

    // In fullscreen with adaptive view on, the aspect is the display's and does not change.
    info.adaptive_view_offered = 1;
    auto adaptive = model_for(&info);
    // Bits 1 and 2 are set, so a step from 0 would reach 1. That makes the unchanged 0 in
    // fullscreen a real refusal, and the same step does give 1 once the window is no longer
    // fullscreen.
    adaptive->aspect_mask = 6;
    adaptive->settings.adaptive_view = 1;
    adaptive->settings.fullscreen = 1;
    adaptive->settings.aspect = 0;
    launcher_model_cycle_aspect(adaptive.get());
    EXPECT_EQ(adaptive->settings.aspect, 0);
    EXPECT_STREQ(launcher_model_view_mode_label(adaptive.get()), "Adaptive");
    adaptive->settings.fullscreen = 0;
    launcher_model_cycle_aspect(adaptive.get());
    EXPECT_EQ(adaptive->settings.aspect, 1);
}

TEST(LauncherSettings, ViewModeWithoutAspectChoices)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.widescreen_offered = 1;
    info.adaptive_view_offered = 1;
    auto m = model_for(&info);
    // With no aspects to choose from, the view mode has its own cycle of three, built from the
    // widescreen and adaptive offers.
    m->aspect_mask = 0;
    // Both fields are cleared so that the list opens with "Native".
    m->settings.view_mode = m->settings.adaptive_view = 0;
    i32 count = 0;
    EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label, &count),
              (std::vector<std::string>{"Native", "16:9 fixed", "Adaptive"}));
}

TEST(LauncherSettings, CyclersStepThroughTheirOrders)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.rewind_offered = 1;
    info.vsync_modes_offered = 1;
    auto m = model_for(&info);
    // The table holds pointers to fields of this one model, so it has to stay alive until the loop
    // is done.
    TrenloLauncherCSettings& s = m->settings;
    // Each row sets one field, makes one step and names the value expected. Values off a list have
    // no common rule: a window of 1000 goes up to 1280, while a rewind interval of 7 goes to 30. A
    // frequency of 22050 goes to 32000, although stepping on from 48000 leads to 32040.
    const struct {
        const char* rule;
        i32* field;
        i32 from, to;
        void (*cycle)(LauncherModel*);
    } cases[] = {
        {"frequency off the list", &s.audio_freq, 22050, 32000, launcher_model_cycle_freq},
        {"frequency wraps", &s.audio_freq, 48000, 32040, launcher_model_cycle_freq},
        {"scale wraps", &s.scale, 6, 1, launcher_model_cycle_scale},
        {"window off the list", &s.window_size, 1000, 1280, launcher_model_cycle_window_size},
        {"supersampling 0 counts as 1", &s.supersampling, 0, 2, launcher_model_cycle_supersampling},
        {"supersampling negative", &s.supersampling, -3, 2, launcher_model_cycle_supersampling},
        {"aa 3", &s.aa, 3, 0, launcher_model_cycle_aa},
        {"aa 4", &s.aa, 4, 8, launcher_model_cycle_aa},
        {"fullscreen negative", &s.fullscreen, -1, 1, launcher_model_cycle_fullscreen},
        {"fullscreen above", &s.fullscreen, 7, 0, launcher_model_cycle_fullscreen},
        {"interp fps to display refresh", &s.interp_fps, 240, 0, launcher_model_cycle_interp_fps},
        {"rewind interval 30 wraps", &s.rewind_interval, 30, 1, launcher_model_cycle_rewind_interval},
        {"rewind interval off the list", &s.rewind_interval, 7, 30, launcher_model_cycle_rewind_interval},
        {"rewind depth off the list", &s.rewind_depth, 70, 100, launcher_model_cycle_rewind_depth},
        {"vsync off the list", &s.vsync, 9, 2, launcher_model_cycle_vsync},
    };
    for (const auto& c : cases) {
        *c.field = c.from;
        c.cycle(m.get());
        EXPECT_EQ(*c.field, c.to) << c.rule;
    }
    s.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "30");
}

TEST(LauncherSettings, DeadzoneStepsByFiveForBothPlayers)
{
    auto m = model_for(nullptr);
    // A step goes to the next multiple of five above, so 37 becomes 40 and 47 becomes 50. From 50
    // or more it returns to 0, and a negative value counts as 0, so -4 becomes 5.
    const struct {
        i32 from, to;
    } cases[] = {{37, 40}, {47, 50}, {50, 0}, {0, 5}, {80, 0}, {-4, 5}};
    for (const auto& c : cases) {
        m->settings.deadzone_pct[0] = c.from;
        // The second player's value differs on purpose: the step is worked out from the first
        // player's and written to both.
        m->settings.deadzone_pct[1] = 99;
        launcher_model_cycle_deadzone_pct(m.get());
        EXPECT_EQ(m->settings.deadzone_pct[0], c.to) << c.from;
        EXPECT_EQ(m->settings.deadzone_pct[1], c.to) << c.from;
    }
    m->settings.deadzone_pct[0] = 70;
    // The label holds a stored 70 to the top of the range without a cycle having corrected the
    // setting.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST(LauncherSettings, ShaderPathIsCutAndSelectsTheGlRenderer)
{
    // The game description and the model refer to these names by pointer, so the array is static.
    static const char* const ids[] = {"soft", "gl"};
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.shader_offered = 1;
    info.renderer_ids = ids;
    info.renderer_id_count = 2;
    auto m = model_for(&info);
    // Longer than the field: 511 characters are kept, which with the terminator makes 512.
    const std::string path(600, 'p');
    launcher_model_set_shader_path(m.get(), path.c_str());
    EXPECT_EQ(std::string(m->settings.shader_path), path.substr(0, 511));
    EXPECT_EQ(m->settings.output_method, 2);
    // The renderer is found by its id: "gl" is at index 1 of the list, and both the index and the
    // stored name change together.
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_STREQ(m->settings.renderer_name, "gl");
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");

    // Without the offer nothing changes.
    info.shader_offered = 0;
    auto plain = model_for(&info);
    launcher_model_set_shader_path(plain.get(), "x.glsl");
    EXPECT_STREQ(plain->settings.shader_path, "");
}

TEST(LauncherSettings, RestoringDefaultsKeepsEveryRewindChoice)
{
    // The description points at this object, so changing it before each model is built changes the
    // defaults that model restores.
    TrenloLauncherCSettings defaults{};
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.default_settings = &defaults;
    for (i32 interval : k_launcher_rewind_intervals) {
        defaults.rewind_interval = interval;
        defaults.rewind_depth = 150;
        // Above the accepted range, so restoring has to bring it down to 4, as checked below.
        defaults.run_ahead = 9;
        auto m = model_for(&info);
        m->settings.rewind_interval = 4;
        // Asking marks the restore as pending without changing a setting. The restore itself
        // applies the defaults and clears the mark.
        launcher_model_request_restore_defaults(m.get());
        EXPECT_TRUE(launcher_model_restore_defaults_pending(m.get()));
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->settings.rewind_interval, interval);
        EXPECT_EQ(m->settings.rewind_depth, 150);
        EXPECT_EQ(m->settings.run_ahead, 4);
        EXPECT_FALSE(launcher_model_restore_defaults_pending(m.get()));
    }
    // Neither value is an offered choice, so restoring falls back to the launcher's own interval
    // and depth and does not copy them.
    defaults.rewind_interval = 7;
    defaults.rewind_depth = 3;
    auto m = model_for(&info);
    // Works without a request before it, so the pending mark is for the page's confirmation and is
    // not a condition.
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.rewind_interval, k_launcher_rewind_default_interval);
    EXPECT_EQ(m->settings.rewind_depth, k_launcher_rewind_default_depth);

    auto none = model_for(nullptr);
    // Without a game there are no defaults to return to, so the request is ignored and nothing
    // becomes pending.
    EXPECT_FALSE(launcher_model_can_restore_defaults(none.get()));
    launcher_model_request_restore_defaults(none.get());
    EXPECT_FALSE(launcher_model_restore_defaults_pending(none.get()));
}

TEST(LauncherSettings, CommitHandsTheChoicesBack)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    auto m = model_for(&info);
    m->settings.scale = 2;
    m->settings.fullscreen = 0;
    // One step takes the scale from 2 to 3, and the two that follow take fullscreen from 0 through
    // 1 to 2. The output starts zeroed, so both numbers must come from the commit.
    launcher_model_cycle_scale(m.get());
    launcher_model_cycle_fullscreen(m.get());
    launcher_model_cycle_fullscreen(m.get());
    TrenloLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(out.scale, 3);
    EXPECT_EQ(out.fullscreen, 2);
}

TEST(LauncherSettings, RenderersFromTheGamesLists)
{
    static const char* const ids[] = {"soft", "gl", "vk"};
    static const char* const labels[] = {"Software", "", "Vulkan"};
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.renderer_choice_offered = 1;
    info.renderer_ids = ids;
    info.renderer_id_count = 3;
    info.renderer_labels = labels;
    info.renderer_count = 3;
    auto m = model_for(&info);
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "gl") << "an empty label shows the id";
    // Index 3 equals the count, so it is just past the end and gives an empty label.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
    launcher_model_set_renderer_id(m.get(), "vk");
    EXPECT_EQ(m->settings.renderer, 2);
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");
    // Toggling goes to the next renderer and wraps, here from the last of three to the first, and
    // the stored name follows.
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(m->settings.renderer_name, "soft");
    // An id that is not in the list leaves the choice as it was.
    launcher_model_set_renderer_id(m.get(), "none");
    EXPECT_EQ(m->settings.renderer, 0);
    // An index past the end is brought down to the last renderer, so 10 becomes 2.
    launcher_model_set_renderer(m.get(), 10);
    EXPECT_EQ(m->settings.renderer, 2);

    // With no game list the model falls back to two renderers of its own, Software and OpenGL.
    auto plain = model_for(nullptr);
    plain->settings.renderer = 0;
    EXPECT_STREQ(launcher_model_renderer_label(plain.get()), "Software");
    launcher_model_toggle_renderer(plain.get());
    EXPECT_STREQ(launcher_model_renderer_label(plain.get()), "OpenGL");
}

TEST(LauncherSettings, VsyncForcedOffNamesTheFirstEnabledFeature)
{
    // Static members work as the provider's plain callbacks. All three features want vsync off,
    // but the first is disabled, the second is enabled without a name and the third is enabled and
    // named.
    struct Features {
        static i32 count(void*) { return 3; }
        static i32 get(void*, i32 index, TrenloLauncherCModFeature* out)
        {
            *out = {};
            std::snprintf(out->id, sizeof out->id, "feature-%d", index);
            out->enabled = index != 0;
            out->vsync_off = 1;
            if (index == 2)
                std::snprintf(out->name, sizeof out->name, "Later");
            return 1;
        }
    };
    TrenloLauncherCModProvider provider{};
    provider.feature_count = Features::count;
    provider.feature_get = Features::get;
    auto m = model_for(nullptr);
    // No provider is attached yet, so nothing forces vsync off and the result is null.
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
    m->mod_provider = &provider;
    ASSERT_NE(launcher_model_vsync_forced_off_by(m.get()), nullptr);
    // Feature 0 is passed over as disabled, and the search stops at feature 1, so "Later" from
    // feature 2 must not appear.
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(m.get()), "feature-1") << "no display name: the id";
}

}  // namespace KV_TEST_FILE

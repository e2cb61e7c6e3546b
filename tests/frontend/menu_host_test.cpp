#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "core/host_services.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/pause_loops.h"
#include "launcher/launcher_records.h"
#include "launcher/menu_provider.h"
#include "osd_run_out.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fx = disc_fixture;

namespace {

// A provider that attaches, reports itself open and records what the host asked of it.
struct Recorded {
    int attached = 0, detached = 0, open = 1;
    std::vector<int> set_open;
    const PsxMenuHost* host = nullptr;
} s_rec;

const PsxMenuProvider k_provider = {
    1,
    "recorder",
    &s_rec,
    [](void* c, SDL_Window*, void*, const PsxMenuHost* host) {
        static_cast<Recorded*>(c)->attached++;
        static_cast<Recorded*>(c)->host = host;
        return 1;
    },
    nullptr,
    [](void* c) { return static_cast<Recorded*>(c)->open; },
    [](void* c, int open) { static_cast<Recorded*>(c)->set_open.push_back(open); },
    nullptr,
    [](void* c) { static_cast<Recorded*>(c)->detached++; },
};

struct MenuHost : ::testing::Test {
    TempDir dir;
    std::vector<std::string> paths;
    SessionVideoState saved_video;
    void SetUp() override
    {
        paths = {fx::write_iso(dir, "a.iso"), fx::write_bin(dir, "b.bin"), fx::write_iso(dir, "c.iso")};
        const char* p[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
        cdrom_init(paths[0].c_str());
        cdrom_disc_roster_set(p, 3, 1);
        psx_runtime_menu_init();
        saved_video = video_state();
        video_state().video_renderer = 0;
        video_state().gl_active = 0;
        video_state().headless = 0;
        psx_video_reset_session();
        s_rec = Recorded{};
    }
    void TearDown() override
    {
        trenlo_overlay_shutdown();
        psx_menu_set_provider(nullptr);
        video_state() = saved_video;  // a posted resolution the service applied included
        while (psx_host_pause_depth() > 0)
            psx_host_pause_pop();
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        cdrom_init(nullptr);
        host_osd_run_out();  // the disc's toast, left showing, would be drawn over a later test's picture
    }
    void attach()
    {
        ASSERT_EQ(psx_menu_set_provider(&k_provider), 1);
        video_state().gl_active = 1;  // what the OpenGL presentation would have set
        testing::internal::CaptureStdout();
        trenlo_overlay_setup(nullptr, 0, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: in-game menu ready (recorder)\n");
        video_state().gl_active = 0;
        ASSERT_EQ(g_ovl_on, 1);
    }
};

}  // namespace

TEST_F(MenuHost, WithoutOpenGLNothingAttachesAndTheGameMenuServes)
{
    trenlo_overlay_setup(nullptr, 0, nullptr);
    EXPECT_EQ(g_ovl_on, 0);
    EXPECT_EQ(g_menu_host.default_provider, 1) << "no provider registered: the built-in one was taken";
    EXPECT_EQ(psx_runtime_menu_open(), 1) << "the game menu is the in-game menu";
    psx_runtime_menu_close();
    ASSERT_EQ(psx_menu_set_provider(&k_provider), 1);
    trenlo_overlay_setup(nullptr, 0, nullptr);
    EXPECT_EQ(s_rec.attached, 0);
    setenv("PSX_OVERLAY", "0", 1);
    video_state().gl_active = 1;
    trenlo_overlay_setup(nullptr, 0, nullptr);
    video_state().gl_active = 0;
    unsetenv("PSX_OVERLAY");
    EXPECT_EQ(s_rec.attached, 0) << "PSX_OVERLAY=0 keeps the game menu";
    host_pause_service();  // nothing attached: nothing to do
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

// The built-in provider over the host: F10 reaches it through the input sink and the pause it asks for
// is taken by the next service.
TEST_F(MenuHost, TheBuiltInProviderServesAGameOfSeveralDiscsOnly)
{
    video_state().gl_active = 1;
    setenv("PSX_OVERLAY", "0", 1);
    trenlo_overlay_setup(nullptr, 0, nullptr);
    unsetenv("PSX_OVERLAY");
    EXPECT_EQ(g_ovl_on, 0) << "PSX_OVERLAY=0 keeps the game menu";

    testing::internal::CaptureStdout();
    trenlo_overlay_setup(nullptr, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: in-game menu ready (trenlo-ui)\n");
    ASSERT_EQ(g_ovl_on, 1) << "three discs: the built-in menu attaches";
    SDL_Event f10{};
    f10.type = SDL_KEYDOWN;
    f10.key.keysym.sym = SDLK_F10;
    EXPECT_EQ(psx_host_input_sink_dispatch(&f10), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1) << "the open menu pauses the game";
    EXPECT_EQ(psx_host_input_sink_dispatch(&f10), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "closed, the game runs again";
    trenlo_overlay_shutdown();

    const char* one[1] = {paths[0].c_str()};
    cdrom_disc_roster_set(one, 1, 1);
    trenlo_overlay_setup(nullptr, 0, nullptr);
    video_state().gl_active = 0;
    EXPECT_EQ(g_ovl_on, 0) << "a single-disc game keeps the front end's game menu";
    EXPECT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_close();
}

TEST_F(MenuHost, RequestsWaitInTheMailboxUntilTheNextService)
{
    attach();
    const PsxMenuHost* host = s_rec.host;
    ASSERT_EQ(host, &g_menu_host);
    EXPECT_EQ(host->version, 2u);
    EXPECT_EQ(g_menu_host.default_provider, 0);
    EXPECT_EQ(psx_runtime_menu_open(), 0) << "the game menu's fallback is off";

    EXPECT_EQ(host->disc_count(), 3);
    EXPECT_EQ(host->disc_mounted(), 1);
    EXPECT_EQ(std::string(host->disc_path(2)), paths[1]);
    EXPECT_EQ(host->disc_insert(0), -1);
    EXPECT_EQ(host->disc_insert(4), -1);
    EXPECT_EQ(host->disc_insert(3), 0);
    EXPECT_EQ(host->disc_mounted(), 1) << "not before the service";

    EXPECT_EQ(host->set_paused(1), 1);
    EXPECT_EQ(host->reload_bindings(), 0);
    EXPECT_EQ(host->reload_bindings(), 1) << "answers the earlier request";

    PsxHostVideoSettings v{};
    host->video_get(&v);
    EXPECT_EQ(v.renderer, 0u);
    PsxHostVideoSettings want = v;
    want.internal_resolution = 1080;
    EXPECT_EQ(host->video_apply(&want), 2) << "the software renderer cannot change resolution live";
    want.internal_resolution = v.internal_resolution;
    want.renderer = 1;
    EXPECT_EQ(host->video_apply(nullptr), 0);

    testing::internal::CaptureStdout();
    host_pause_service();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kivrel: in-game menu disc 3 -> 0\n"), std::string::npos) << out;
    EXPECT_EQ(host->disc_mounted(), 3);
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    i32 failed = 0;
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &failed);
    EXPECT_EQ(failed, 1) << "the posted resolution was tried";
    EXPECT_NE(out.find("needs a relaunch"), std::string::npos);

    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1) << "pushed once";
    s_rec.open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "the closed menu releases the pause";
    EXPECT_EQ(psx_host_ui_capture_active(), 0);

    // A disc that cannot be opened keeps the menu open with a toast.
    std::remove(paths[1].c_str());
    EXPECT_EQ(host->disc_insert(2), 0);
    testing::internal::CaptureStdout();
    host_pause_service();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("kivrel: in-game menu disc 2 -> 4\n"), std::string::npos);
    ASSERT_FALSE(s_rec.set_open.empty());
    EXPECT_EQ(s_rec.set_open.back(), 1);
    EXPECT_EQ(host->disc_mounted(), 3);
}

TEST_F(MenuHost, TheOperationsAnswerAtOnce)
{
    attach();
    const PsxMenuHost* host = s_rec.host;
    EXPECT_EQ(host->request_exit(7), 8);
    EXPECT_EXIT(host_pause_service(), testing::ExitedWithCode(0), "") << "an unknown kind quits";
    EXPECT_EQ(host->request_exit(2), 3);
    EXPECT_EQ(host->request_exit(0), 1);
    EXPECT_EXIT(host_pause_service(), testing::ExitedWithCode(0), "");

    EXPECT_EQ(host->mod_set(nullptr, "f", nullptr, "true"), 0);
    EXPECT_EQ(host->mod_set("p", "f", nullptr, nullptr), 0);
    EXPECT_EQ(host->mod_set("p", "f", nullptr, "true"), 0) << "a feature switch is never live";
    EXPECT_EQ(host->netplay_active(), 0);
    EXPECT_EQ(host->set_paused(0), 1);

    TrenloLauncherCGameInfo info;
    PsxMenuHostLauncherExtras extras;
    host->launcher_game_info(&info, &extras);
    EXPECT_STREQ(info.platform_id, "psx");
    EXPECT_STREQ(info.platform_name, "PLAYSTATION");
    EXPECT_STREQ(info.media_noun, "Disc");
    EXPECT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[2], "Vulkan");
    EXPECT_EQ(info.renderer_choice_offered, 1);
    EXPECT_EQ(extras.in_game, 1) << "the menu host's own fields travel beside the record";
    EXPECT_EQ(extras.model_held_bindings, 1);
    host->launcher_game_info(nullptr, nullptr);

    TrenloLauncherCSettings ls{};
    host->launcher_settings_get(&ls, &extras);
    EXPECT_EQ(extras.video_fields_set, 1);
    EXPECT_EQ(ls.renderer, 0);
    ls.renderer = 1;
    ls.fullscreen = 1;
    EXPECT_EQ(host->launcher_settings_apply(&ls, &extras), 1) << "the renderer needs a restart";
    EXPECT_EQ(host->launcher_settings_apply(&ls, nullptr), 1) << "without extras the video threads stay as they run";
    EXPECT_EQ(host->launcher_settings_apply(nullptr, nullptr), 0);

    char json[512];
    const int n = psx_debug_menu_host_json(json, sizeof json);
    EXPECT_GT(n, 0);
    EXPECT_NE(std::string(json).find("\"provider\":\"recorder\",\"attached\":1"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"disc_count\":3,\"disc_mounted\":1"), std::string::npos) << json;
}

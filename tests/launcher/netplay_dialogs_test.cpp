// The netplay dialogs and footers in a real Dear ImGui context without a window: the rules a match starts by,
// what each dialog and footer action asks the netplay table and writes into the model, and what it shows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/neon_cta.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/views.h"
#include "support/headless_imgui.h"

namespace KV_TEST_FILE {

// The launcher's theme for the call-to-action buttons, for as long as the context lives.
struct Ui : HeadlessImgui {
    LauncherTheme theme = launcher_theme_by_name("psx");
    Ui() { g_th = &theme; }
    ~Ui() { g_th = nullptr; }
};

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// ---- Footer rules ----

TEST(NetplayFooterRules, TheInputDelayFollowsTheHighestPeerLatency)
{
    const struct {
        i32 latency_ms;
        bool rollback;
        i32 frames;
    } cases[] = {
        // Without rollback: a round trip's worth of frames plus three, 4 with no latency, at most 20.
        {0, false, 4},
        {1, false, 4},
        {33, false, 4},
        {34, false, 5},
        {66, false, 5},
        {67, false, 6},
        {600, false, 20},
        {-1, false, 4},
        // With rollback: a few frames in steps of distance.
        {0, true, 4},
        {49, true, 4},
        {50, true, 5},
        {79, true, 5},
        {80, true, 7},
        {119, true, 7},
        {120, true, 8},
        {160, true, 9},
        {199, true, 9},
        {200, true, 10},
        {250, true, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(np_auto_input_delay(c.latency_ms, c.rollback), c.frames) << c.latency_ms << " " << c.rollback;
}

TEST(NetplayFooterRules, PredictionIsFourMoreThanTheDelayAndTheRangesHold)
{
    const struct {
        i32 delay, prediction;
    } predictions[] = {{2, 6}, {3, 7}, {4, 8}, {12, 16}, {14, 18}};
    for (const auto& c : predictions)
        EXPECT_EQ(np_auto_prediction(c.delay), c.prediction) << c.delay;
    const struct {
        i32 typed, delay, prediction;
    } clamps[] = {{25, 20, 16}, {1, 2, 2}, {17, 17, 16}, {-5, 2, 2}, {10, 10, 10}};
    for (const auto& c : clamps) {
        EXPECT_EQ(np_clamp_input_delay(c.typed), c.delay) << c.typed;
        EXPECT_EQ(np_clamp_prediction(c.typed), c.prediction) << c.typed;
    }
}

// ---- Footer actions ----

TEST(NetplayFooterActions, ADisabledCallToActionNeverReportsAClick)
{
    Ui ui;
    for (const bool enabled : {false, true}) {
        int clicks = 0;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            if (neon_cta("##probe", "PLAY", ImVec2(200, 46), enabled, true))
                ++clicks;
        };
        ui.click(ImVec2(150, 120), draw);
        EXPECT_EQ(clicks, enabled ? 1 : 0) << enabled;
    }
}

TEST(NetplayFooterActions, HostingWithoutATableAndWithoutANameOnlyOpensTheNamePrompt)
{
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    // Netplay is live for the disc check; the game gives no table.
    m->netplay_live = true;
    m->settings.player_name[0] = '\0';
    m->netplay_lobby_title[0] = '\0';
    std::snprintf(m->name_prompt_note, sizeof m->name_prompt_note, "old note");
    std::snprintf(m->np_status, sizeof m->np_status, "before");
    np_host_lobby_action(m.get());
    EXPECT_TRUE(m->name_prompt_open);
    EXPECT_STREQ(m->name_prompt_note, "");
    EXPECT_FALSE(m->host_dialog_open);
    EXPECT_STREQ(m->np_status, "before");
    EXPECT_STREQ(m->netplay_lobby_title, "");

    // With a name the same action opens the dialog and proposes the room's name.
    m->name_prompt_open = false;
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ana");
    std::snprintf(m->host_password, sizeof m->host_password, "left over");
    np_host_lobby_action(m.get());
    EXPECT_FALSE(m->name_prompt_open);
    EXPECT_TRUE(m->host_dialog_open);
    EXPECT_STREQ(m->netplay_lobby_title, "Ana's Lobby");
    EXPECT_STREQ(m->host_password, "");
}

}  // namespace KV_TEST_FILE

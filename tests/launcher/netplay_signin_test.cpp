// The netplay mode page, the sign-in page and the Player Name and Network Settings dialogs against a
// scripted netplay table whose clock the test moves: no test waits for the seconds it checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/network_settings.h"
#include "launcher/ui/views.h"
#include "support/exe_side.h"
#include "support/fake_netplay_table.h"
#include "support/imgui_page.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The shared fixture: the launcher model calls the scripted table through netplay_callbacks, a
// page draw returns its text as a string, and time moves only when a test assigns net.now. A test
// therefore scripts answers, sets the time, draws, and then checks text, model fields or
// net.calls.
struct SignIn : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    FakeNetplayTable net;
    LauncherTheme theme = launcher_theme_by_name("psx");
    ImguiPage page{ImVec2(1000, 700)};

    void SetUp() override
    {
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &net.table;
        g_np_clock = FakeNetplayTable::clock;
        net.use_clock();
        net.now = 100;
        // The path names no file, so the drawn pages don't depend on an emoji font on the machine.
        trenlo_emoji_set_font_path("/nonexistent/emoji.ttf");
    }
    // The clock hook and the font path are globals that outlive the fixture; left set, they would
    // carry over into the next test in the process.
    void TearDown() override
    {
        g_np_clock = nullptr;
        trenlo_emoji_set_font_path(nullptr);
    }
    std::string mode_page()
    {
        return page.frame([&] { draw_netplay_mode_page(m.get(), theme); });
    }
    std::string sign_in_page()
    {
        return page.frame([&] { draw_sign_in_page(m.get(), theme); });
    }
    // Every frame outside a wait ends it: the page's timers start afresh for each test.
    void reset_waits()
    {
        // A table with no scripted answers, so neither page sees a sign-in being checked. It is a
        // local, so the model must point back at net.table before the function returns. The view
        // is set last because drawing the pages may change it.
        FakeNetplayTable idle;
        m->netplay_callbacks = &idle.table;
        mode_page();
        sign_in_page();
        m->netplay_callbacks = &net.table;
        m->view = LAUNCHER_VIEW_NETPLAY_MODE;
    }
};

TEST_F(SignIn, ASavedSignInStillCheckedLetsThePlayerOnAfterFiveSeconds)
{
    reset_waits();
    net.answer("signin_available", 1).answer("signin_state", 1);
    auto draw = [&] { draw_netplay_mode_page(m.get(), theme); };
    // A card is 420 wide with a gap of 24, so the second card's middle is 420 + 24 + 210 = 654;
    // the first card's is 210.
    const float online_x = 420 + 24 + 210;  // the middle of the second card
    // The wait starts with the first row's frame at 100. At 104.9 only 4.9 seconds have passed and
    // the card stays shut; at 105.0 it opens, so exactly five seconds is enough. Rows must stay in
    // rising time order, since each continues the same wait.
    struct Case {
        double now;
        bool usable;
        const char* card;
        const char* status;
    } const cases[] = {
        {100.0, false, "Checking your saved sign-in\xE2\x80\xA6", "Checking your saved sign-in\xE2\x80\xA6"},
        {104.9, false, "Checking your saved sign-in\xE2\x80\xA6", "Checking your saved sign-in\xE2\x80\xA6"},
        {105.0, true, "Find players on the lobby server. Sign in so your name is yours across sessions.",
         "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."},
    };
    for (const Case& c : cases) {
        net.now = c.now;
        const std::string text = mode_page();
        EXPECT_TRUE(has(text, c.card)) << c.now << ": " << text;
        EXPECT_TRUE(has(text, c.status)) << c.now << ": " << text;
        // No hover spot means that the card doesn't react to the pointer, so an empty list must go
        // with an unusable card.
        EXPECT_EQ(page.hover_spots("pg", online_x, draw).empty(), !c.usable) << c.now;
    }
    const std::vector<ImVec2> spots = page.hover_spots("pg", online_x, draw);
    ASSERT_FALSE(spots.empty());
    page.click(spots[0], draw);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY_MORE) << "still checking: the sign-in page";
}

TEST_F(SignIn, TheCardsLeadOnByTheServersOffer)
{
    // The scripted states are 0 for no sign-in, 1 for one being checked, 2 for signed in and 3 for
    // a failed one. Opening the browser sets np_mode to 1 for LAN or 2 for the lobby server and
    // rewrites the status; the detour to the sign-in page changes only the view.
    struct Case {
        const char* what;
        i32 available, state;
        bool lan;
        i32 view, mode;
        const char* status;
    } const cases[] = {
        {"the LAN card", 1, 0, true, LAUNCHER_VIEW_NETPLAY, 1, ""},
        {"no sign-in offered", 0, 0, false, LAUNCHER_VIEW_NETPLAY, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"signed in already", 1, 2, false, LAUNCHER_VIEW_NETPLAY, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"an account needed", 1, 0, false, LAUNCHER_VIEW_NETPLAY_MORE, 0, "kept"},
    };
    auto draw = [&] { draw_netplay_mode_page(m.get(), theme); };
    for (const Case& c : cases) {
        reset_waits();
        net.answer("signin_available", c.available).answer("signin_state", c.state);
        // Seeded with values that the browser rows must overwrite and the last row must leave
        // alone, so a missing or an unwanted write both show up.
        m->np_mode = 0;
        std::snprintf(m->np_status, sizeof m->np_status, "kept");
        const std::vector<ImVec2> spots = page.hover_spots("pg", c.lan ? 210 : 654, draw);
        ASSERT_FALSE(spots.empty()) << c.what;
        page.click(spots[0], draw);
        EXPECT_EQ(m->view, c.view) << c.what;
        EXPECT_EQ(m->np_mode, c.mode) << c.what;
        EXPECT_STREQ(m->np_status, c.status) << c.what;
    }
    reset_waits();
    net.answer("signin_available", 1).answer("signin_state", 3).text("signin_error", "denied");
    EXPECT_TRUE(has(mode_page(), "Not signed in \xE2\x80\x94 denied"));
    // The name carries a control byte after its readable part, which must still be shown.
    net.answer("signin_state", 2).text("account_name", "Ann\x07");
    EXPECT_TRUE(has(mode_page(), "Signed in as Ann"));
}

TEST_F(SignIn, TheRetryComesAfterTenSecondsAndWaitsTenMoreWhenPressed)
{
    reset_waits();
    net.answer("signin_state", 1);
    auto draw = [&] { draw_sign_in_page(m.get(), theme); };
    // Unlike the five-second wait, this limit is exclusive: at 110 exactly ten seconds have passed
    // and there is no button yet, at 110.5 there is.
    struct Step {
        double now;
        bool retry;
    } const steps[] = {{100, false}, {105, false}, {110, false}, {110.5, true}};
    for (const Step& s : steps) {
        net.now = s.now;
        EXPECT_EQ(has(sign_in_page(), "Retry Sign In"), s.retry) << s.now;
    }
    const ImVec2 retry = page.find("pg", "Retry Sign In", 100, draw);
    ASSERT_GE(retry.y, 0);
    // Cleared after the search, which draws frames of its own, so the exact comparison covers the
    // press alone.
    net.calls.clear();
    page.click(retry, draw);
    EXPECT_EQ(net.calls, std::vector<std::string>{"start_signin"});
    // The press at 110.5 starts a new wait: 120.4 is 9.9 seconds later and still without the
    // button, 120.6 is 10.1 seconds later and has it.
    for (const Step& s : {Step{115, false}, Step{120.4, false}, Step{120.6, true}}) {
        net.now = s.now;
        EXPECT_EQ(has(sign_in_page(), "Retry Sign In"), s.retry) << s.now;
    }
    // Once the state turns to signed in, drawing the page is enough to move on to the lobby
    // browser; no click is needed.
    net.answer("signin_state", 2);
    sign_in_page();
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m->np_mode, 2);
}

// ---- Player Name ----

struct NameDialog : SignIn {
    // The names are written after the view change, so the test's values stand whatever that call
    // does to them.
    void open(const char* name, const char* edit)
    {
        launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "%s", name);
        std::snprintf(m->name_edit, sizeof m->name_edit, "%s", edit);
        m->name_prompt_open = m->name_prompt_seen = true;
        net.calls.clear();
    }
    // Works out the button's x from the layout and lets page.find search for its y, where a
    // negative y means not found. The dialog has to be settled first, because its window and
    // position exist only once it has been drawn. A failed ASSERT leaves this helper only, not the
    // calling test.
    void press(const char* button)
    {
        auto draw = [&] { draw_player_name_modal(m.get(), theme); };
        page.settle(draw);
        ImGuiWindow* dialog = ImGui::FindWindowByName("Player Name");
        ASSERT_NE(dialog, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        const bool save = std::strcmp(button, "Save") == 0;
        // Both buttons are 120 wide with Cancel first, so 60 reaches its middle and Save lies one
        // button and one spacing further right.
        const float x = dialog->Pos.x + style.WindowPadding.x + 60 + (save ? 120 + style.ItemSpacing.x : 0);
        const ImVec2 at = page.find("Player Name", button, x, draw);
        ASSERT_GE(at.y, 0) << button;
        net.calls.clear();
        page.click(at, draw);
    }
};

TEST_F(NameDialog, CancellingWithoutANameLeavesNetplay)
{
    open("", "Half");
    press("Cancel");
    EXPECT_FALSE(m->name_prompt_open);
    EXPECT_FALSE(m->name_prompt_seen) << "asked again next time";
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
    // Cancelling puts the stored name back in the edit field: empty here, "Ann" below.
    EXPECT_STREQ(m->name_edit, "");

    open("Ann", "Half");
    press("Cancel");
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY) << "with a name the browser stays";
    EXPECT_STREQ(m->name_edit, "Ann");
}

TEST_F(NameDialog, TheProposedLobbyNameFollowsTheNameUnlessTyped)
{
    // "Ann's Lobby" is what the old name would propose, so it counts as untyped and follows the
    // change to Bob, as an empty title does. Any other text is kept.
    struct Case {
        const char* lobby;
        const char* after;
    } const cases[] = {
        {"Ann's Lobby", "Bob's Lobby"},
        {"", "Bob's Lobby"},
        {"Friday Race", "Friday Race"},
    };
    for (const Case& c : cases) {
        open("Ann", "Bob");
        std::snprintf(m->netplay_lobby_title, sizeof m->netplay_lobby_title, "%s", c.lobby);
        press("Save");
        EXPECT_STREQ(m->netplay_lobby_title, c.after) << c.lobby;
        EXPECT_STREQ(m->settings.player_name, "Bob");
        EXPECT_FALSE(m->name_prompt_open);
        // The name is checked before it is set, and the exact comparison fixes that order.
        EXPECT_EQ(net.calls, (std::vector<std::string>{"name_rejected Bob", "set_player_name Bob"}));
    }
}

TEST_F(NameDialog, ARefusedNameKeepsTheDialogOpen)
{
    net.answer("name_rejected", 1);
    open("Ann", "Bad");
    press("Save");
    EXPECT_TRUE(m->name_prompt_open);
    EXPECT_STREQ(m->name_prompt_note, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m->settings.player_name, "Ann");

    // Signed in, the account's name is set instead, and its refusal reads the same.
    net.answer("name_rejected", 0).answer("signin_available", 1).answer("signin_state", 2);
    net.text("account_name", "Ann").answer("set_account_name", 1);
    open("Ann", "Taken");
    press("Save");
    // The local check passes this time and the refusal comes from set_account_name, where 1 means
    // refused. set_player_name must not appear for a signed-in player.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"name_rejected Taken", "set_account_name Taken"}));
    EXPECT_TRUE(m->name_prompt_open);
    EXPECT_STREQ(m->name_prompt_note, "That name can't be used. Please pick another one.");
    net.answer("set_account_name", 0);
    open("Ann", "Anne");
    press("Save");
    EXPECT_FALSE(m->name_prompt_open);
    EXPECT_STREQ(m->settings.player_name, "Ann") << "the account carries the name";
}

// ---- Network Settings ----

TEST_F(SignIn, NetworkSettingsSaveNeedsAnAddressThenReconnects)
{
    // The settings file is written to a relative path, so the working directory moves to the
    // temporary one, where the last check reads it back.
    ScopedCwd cwd(dir.path());
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
    m->network_settings_open = true;
    auto draw = [&] { draw_network_settings_modal(m.get(), theme); };
    page.settle(draw);
    ImGuiWindow* dialog = ImGui::FindWindowByName("Network Settings");
    ASSERT_NE(dialog, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float save_x = dialog->Pos.x + style.WindowPadding.x + 120 + style.ItemSpacing.x + 60;
    // The Save button's line: under the field, found while it is enabled.
    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "wss://x");
    const ImVec2 save = page.find("Network Settings", "Save", save_x, draw);
    ASSERT_GE(save.y, 0);

    // Only the address changes, so the point found above can be clicked again for both the refused
    // and the accepted save.
    m->np_lobby_url[0] = '\0';
    net.calls.clear();
    page.click(save, draw);
    EXPECT_TRUE(net.calls.empty()) << "no address, no save";
    EXPECT_TRUE(m->network_settings_open);

    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "wss://lobby.example");
    page.click(save, draw);
    // Server and name must both be set before connecting, and the list is requested last.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"set_lobby_server wss://lobby.example", "set_player_name Ann",
                                                   "connect", "request_lobby_list"}));
    EXPECT_FALSE(m->network_settings_open);
    EXPECT_TRUE(m->np_list_requested);
    EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
    // The line break is part of the search, so an address with anything appended would not match.
    EXPECT_NE(test_read_file(dir.file(kNpNetworkSettingsPath)).find("lobby_url=wss://lobby.example\n"),
              std::string::npos);
}

}  // namespace KV_TEST_FILE
